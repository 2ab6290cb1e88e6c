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

// A large row amid small ones makes a page oversized even when it is asked for with two rows.
// The pages past that row grow again as the small rows allow, so the run pulls everything in a
// dozen or so pages instead of one row per page. Once with a page past the allowance (the budget
// lowered to 16 KB), once with a page beyond the client's cap (lowered to 64 KB).
TEST_F(SyncRunTest, PagesGrowBackOncePastTheRowsOfAnOversizedPage)
{
    struct Case {
        const char* name;
        qsizetype budget;
        qint64 answerCap;
        int largeBytes;
    };
    const std::vector<Case> cases = {
        {"past the allowance", 16 * 1024, HttpResponse::kMaxBodyBytes, 80 * 1024},
        {"beyond the answer cap", SyncService::kPageBytesBudget, 64 * 1024, 40 * 1024},
    };
    constexpr int kSmallRows = 100;
    for (const Case& c : cases) {
        backend.clearRequests();
        FakeSyncStore rows(backend);
        SyncDevice d(backend, applyPulledPageSimply);
        d.service->setPageBytesBudget(c.budget);
        d.client->setMaxBodyBytes(c.answerCap);
        rows.putRow(QStringLiteral("posts"), postOfBytes(QStringLiteral("large1"), c.largeBytes));
        rows.putRow(QStringLiteral("posts"), postOfBytes(QStringLiteral("small0"), 8));
        rows.putRow(QStringLiteral("posts"), postOfBytes(QStringLiteral("large2"), c.largeBytes));
        for (int i = 1; i <= kSmallRows; ++i)
            rows.putRow(QStringLiteral("posts"), postOfBytes(QStringLiteral("small%1").arg(i), 8));

        const SyncSummary summary = await(d.service->syncNow());
        EXPECT_EQ(summary.pulledPosts, kSmallRows + 3) << c.name;
        EXPECT_EQ(summary.cursor, rows.cursor()) << c.name;

        const std::vector<int> limits = askedLimits(pulls());
        ASSERT_FALSE(limits.empty()) << c.name;
        EXPECT_GE(limits.back(), 32) << c.name << ": the pages grew again";
        EXPECT_LT(limits.size(), 25u) << c.name << ": not a page per row";
    }
}
