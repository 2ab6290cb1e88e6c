// How many rows the pull asks for per page as the rows' sizes change. The page budget is lowered
// to 16 KB here (a page is then given up past 64 KB), instead of sending megabytes.
#include "sync_fixture.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

Json postOfBytes(const QString& id, int bytes)
{
    return Json{{"id", toStd(id)}, {"title", "Post"}, {"goal", std::string(std::size_t(bytes), 'g')}};
}

std::vector<int> askedLimits(const std::vector<RecordedRequest>& requests)
{
    std::vector<int> limits;
    for (const RecordedRequest& r : requests)
        limits.push_back(r.queryValue(QStringLiteral("limit")).value_or(QString()).toInt());
    return limits;
}

} // namespace

// Thirty rows of 4 KB, then sixty of a few bytes. The first page, asked for with 500 rows, is
// given up once it passes the allowance, long before the client's cap, and asked for again with
// as many rows as the part read shows fit; the large rows then come a few per page, never past
// the allowance, and once the rows are small the pages grow again.
TEST_F(SyncRunTest, PagesFollowTheSizeOfTheRowsAndAreGivenUpPastTheirAllowance)
{
    constexpr qsizetype kBudget = 16 * 1024;
    SyncDevice d(backend, applyPulledPageSimply);
    d.service->setPageBytesBudget(kBudget);
    for (int i = 0; i < 30; ++i)
        store.putRow(QStringLiteral("posts"), postOfBytes(QStringLiteral("large%1").arg(i), 4096));
    for (int i = 0; i < 60; ++i)
        store.putRow(QStringLiteral("posts"), postOfBytes(QStringLiteral("small%1").arg(i), 8));

    const SyncSummary summary = await(d.service->syncNow());
    EXPECT_EQ(summary.pulledPosts, 90);
    EXPECT_EQ(summary.cursor, store.cursor());
    EXPECT_EQ(d.cell(QStringLiteral("SELECT count(*) FROM posts")).toInt(), 90);

    const std::vector<int> limits = askedLimits(pulls());
    ASSERT_GE(limits.size(), 3u);
    EXPECT_EQ(limits.front(), 500);
    // 64 KB hold about fifteen of the large rows, and 16 KB four.
    EXPECT_GE(limits[1], 2);
    EXPECT_LE(limits[1], 4) << "asked for again with the rows that fit the budget, not half of them";
    const QStringList given = consoleLines(QStringLiteral("sync.pull.page_over_budget"));
    ASSERT_EQ(given.size(), 1);
    EXPECT_TRUE(given.front().contains(QStringLiteral("bytes_read=%1 ").arg(SyncService::kPageBytesAllowance * kBudget)))
        << given.front().toStdString();
    EXPECT_TRUE(consoleLines(QStringLiteral("sync.pull.page_too_large")).isEmpty());
    // Thirty large rows a few at a time, then the small ones in growing pages: a few dozen
    // requests, not one per row.
    EXPECT_GT(limits.back(), 8) << "the pages grew again";
    EXPECT_LT(limits.size(), 20u);
}
