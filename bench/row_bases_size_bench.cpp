// The size of the database file of a device that works alone: drafts of 400 KB each, made and
// pushed, then each edited once (its polish instruction) and pushed again. What the sync keeps
// besides the rows should be small next to them. Prints the file's size, the rows' own text
// and what else the file holds; run it at two commits to compare them side by side.
//   row_bases_size_bench [rows=2000] [kilobytes=400]
#include "data/repos/draft_repo.h"
#include "support/async_helpers.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"

#include <QCoreApplication>

#include <iostream>
#include <string>

using namespace corvanta;
using corvanta::testing::await;

namespace {

// Words and spaces, different for every row.
QString longText(int seed, int bytes)
{
    std::string out;
    out.reserve(std::size_t(bytes));
    unsigned x = 2654435761u * unsigned(seed + 1);
    while (int(out.size()) < bytes) {
        x = x * 1103515245u + 12345u;
        const int length = 3 + int((x >> 16) % 7);
        for (int i = 0; i < length; ++i)
            out.push_back(char('a' + ((x >> (i + 3)) % 26)));
        out.push_back(' ');
    }
    out.resize(std::size_t(bytes));
    return QString::fromStdString(out);
}

std::int64_t cell(testing::SecondDevice& device, const char* sql)
{
    return await(
        device.db->run([&](DbTx& tx) { return tx.customSelect(QString::fromLatin1(sql)).front().at(0).toInt(); }));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::stoi(argv[1]) : 2000;
    const int bytes = (argc > 2 ? std::stoi(argv[2]) : 400) * 1024;

    testing::FakeBackend backend;
    testing::FakeSyncStore store(backend);
    testing::SecondDevice device(backend);
    std::vector<QString> ids;
    for (int i = 0; i < rows; ++i)
        ids.push_back(await(device.drafts.createDraft(longText(i, bytes), std::nullopt, std::nullopt)));
    device.sync();
    for (const QString& id : ids)
        await(device.drafts.updatePolishInstruction(id, QStringLiteral("shorter")));
    device.sync();

    const std::int64_t used = cell(device,
        "SELECT (page_count - freelist_count) * page_size FROM pragma_page_count(), pragma_freelist_count(), "
        "pragma_page_size()");
    const std::int64_t file =
        cell(device, "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()");
    const std::int64_t text = cell(device, "SELECT SUM(length(CAST(canonical_markdown AS BLOB))) FROM drafts");
    const double mb = 1024.0 * 1024.0;
    std::cout << rows << " drafts of " << bytes / 1024 << " KB, made, pushed, edited once and pushed again\n"
              << "database file: " << double(file) / mb << " MB (" << double(used) / mb << " MB in use)\n"
              << "the drafts' text: " << double(text) / mb << " MB; file / text: " << double(file) / double(text)
              << "x\n";
    return 0;
}
