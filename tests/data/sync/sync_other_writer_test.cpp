// Another program writing to the same database file all along (a second copy of the
// application, a backup tool): a sync run waits for each of its short writes instead of failing
// with "database is locked".
#include "sync_fixture.h"

#include <sqlite3.h>

#include <atomic>
#include <thread>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Commits a row of its own every couple of milliseconds through a connection of its own.
class OtherWriter {
public:
    explicit OtherWriter(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return;
        // Waits for the application's writes in turn; its own commits are kept short.
        sqlite3_busy_timeout(db_, 60'000);
        exec("PRAGMA synchronous=OFF");
        exec("CREATE TABLE IF NOT EXISTS other_writer (n INTEGER)");
        thread_ = std::thread([this] {
            while (!stop_) {
                if (exec("INSERT INTO other_writer VALUES (1)"))
                    ++commits_;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~OtherWriter()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        sqlite3_close(db_);
    }
    bool isOpen() const { return db_ && thread_.joinable(); }
    int commits() const { return commits_; }

private:
    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    sqlite3* db_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> commits_{0};
};

TEST_F(SyncRunTest, RunsCompleteWhileAnotherProgramKeepsWritingToTheFile)
{
    await(device.db->select<Project>()); // the file exists
    for (int i = 0; i < 40; ++i)
        device.insert(variantRow(QStringLiteral("v%1").arg(i), QStringLiteral("text %1").arg(i)));
    OtherWriter other(device.temp.filePath());
    ASSERT_TRUE(other.isOpen());
    ASSERT_TRUE(waitUntil([&] { return other.commits() > 0; }));

    for (int run = 0; run < 6; ++run) {
        device.insert(variantRow(QStringLiteral("late%1").arg(run), QStringLiteral("edited during the writes")));
        // The run's pull reaches everything stored before its own push.
        const std::int64_t before = store.cursor();
        const SyncSummary summary = await(service.syncNow());
        EXPECT_EQ(summary.cursor, before) << "run " << run;
    }
    EXPECT_EQ(device.cell(QStringLiteral("SELECT COUNT(*) FROM variants WHERE sync_status != 'clean'")).toInt(), 0);
}

} // namespace
