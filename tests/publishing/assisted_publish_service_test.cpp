/*
 * Runs the assisted publish service on a temporary database with a clock the tests move by hand.
 * One operation picks the text to post; the other records an outcome by writing a log row and
 * updating scheduled items, either the one named or the queued ones of the variant. The
 * confirmation tests seed items, call the service and read the rows back, so they judge what was
 * stored.
 */
#include "publishing/assisted_publish_service.h"

#include "support/async_helpers.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::await;

namespace {

constexpr std::int64_t kNow = 1'700'000'000;

class AssistedPublishServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both variants belong to this draft, and its post id is what a confirmation logs when the
        // caller gives none.
        DraftsCompanion draft = DraftsCompanion::insert(QStringLiteral("d1"));
        draft.postId = QStringLiteral("post-1");
        seed(draft);
        seed(VariantsCompanion::insert(
            QStringLiteral("v1"), QStringLiteral("d1"), QStringLiteral("x"), QStringLiteral("Latest body")));
        // White space only, which must count as having no body.
        seed(VariantsCompanion::insert(
            QStringLiteral("v-blank"), QStringLiteral("d1"), QStringLiteral("x"), QStringLiteral(" \n ")));
    }

    template <TableCompanion C>
    void seed(C row)
    {
        // Rows start clean and 100 seconds old, so a row changed by the service shows it by
        // turning dirty and taking the clock's time.
        row.syncStatus = QStringLiteral("clean");
        row.createdAt = Instant::fromSeconds(kNow - 100);
        row.updatedAt = Instant::fromSeconds(kNow - 100);
        await(db->insert(row));
    }

    void queueItem(const char* id, const char* variantId, const char* status, std::optional<QString> url = {})
    {
        ScheduledPostsCompanion row = ScheduledPostsCompanion::insert(QString::fromLatin1(id), QStringLiteral("x"),
            QStringLiteral("stored text"), Instant::fromSeconds(kNow + 3600));
        row.variantId = std::optional<QString>(QString::fromLatin1(variantId));
        row.status = QString::fromLatin1(status);
        row.externalUrl = url;
        seed(row);
    }

    ScheduledPost item(const char* id)
    {
        return await(db->selectSingle<ScheduledPost>(Query(Where::eq(QStringLiteral("id"), QString::fromLatin1(id)))));
    }
    PublishLog log(const QString& id)
    {
        return await(db->selectSingle<PublishLog>(Query(Where::eq(QStringLiteral("id"), id))));
    }
    std::size_t logCount() { return await(db->select<PublishLog>()).size(); }

    corvanta::testing::TempDatabase db;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(kNow));
    // Members are initialised in the order they are declared, so db and clock must stay above the
    // service that is built from them. The repos share the fixture's clock, so advancing it moves
    // the time for all of them.
    AssistedPublishService service{std::make_shared<VariantRepo>(db.db(), clock),
        std::make_shared<PublishLogRepo>(db.db(), clock), std::make_shared<ScheduledPostRepo>(db.db(), clock), clock};
};

} // namespace

TEST_F(AssistedPublishServiceTest, ResolveTextPrefersTheVariantsCurrentBody)
{
    const struct {
        std::optional<QString> variantId;
        AssistedPublishText expected;
    } cases[] = {
        {QStringLiteral(" v1 "), {QStringLiteral("Latest body"), true}},
        {QStringLiteral("v-blank"), {QStringLiteral("fallback"), false}},
        {QStringLiteral("missing"), {QStringLiteral("fallback"), false}},
        {QStringLiteral("  "), {QStringLiteral("fallback"), false}},
        {std::nullopt, {QStringLiteral("fallback"), false}},
    };
    // The flag in the result tells whether the text came from the variant. " v1 " is trimmed and
    // found, giving "Latest body" with true; a blank body, an unknown id, a blank id and no id
    // each give the fallback with false.
    for (const auto& c : cases)
        EXPECT_EQ(await(service.resolveText(QStringLiteral("fallback"), c.variantId)), c.expected)
            << c.variantId.value_or(QStringLiteral("<none>")).toStdString();
}

TEST_F(AssistedPublishServiceTest, PostedWithoutAnItemMarksTheVariantsQueuedItems)
{
    queueItem("q1", "v1", "queued");
    queueItem("q2", "v1", "queued");
    queueItem("c1", "v1", "canceled");
    queueItem("other", "v-blank", "queued");
    // Moves the time to kNow + 5, so an updatedAt equal to now can't be the seeded kNow - 100.
    clock->advanceSeconds(5);

    // An empty status counts as posted, and with no postedAt the clock's time is logged. The
    // platform is trimmed and lower-cased to "x", while the mode is trimmed but keeps its case.
    const QString id = await(service.confirmPosted({.variantId = QStringLiteral(" v1 "),
        .platform = QStringLiteral(" X "),
        .mode = QStringLiteral("  Manual_Retry "),
        .status = QStringLiteral(""),
        .externalUrl = QStringLiteral(" https://x.com/p/1 ")}));

    for (const char* queued : {"q1", "q2"}) {
        EXPECT_EQ(item(queued).status, "posted");
        EXPECT_EQ(item(queued).externalUrl, "https://x.com/p/1");
        EXPECT_EQ(item(queued).updatedAt, clock->now());
        EXPECT_EQ(item(queued).syncStatus, "dirty");
    }
    // Neither a canceled item of the same variant nor a queued item of another variant may move.
    EXPECT_EQ(item("c1").status, "canceled");
    EXPECT_EQ(item("other").status, "queued");

    const PublishLog written = log(id);
    EXPECT_EQ(written.status, "posted");
    EXPECT_EQ(written.mode, "Manual_Retry");
    EXPECT_EQ(written.platform, "x");
    EXPECT_EQ(written.variantId, "v1");
    EXPECT_EQ(written.postId, "post-1") << "found through the variant's draft";
    EXPECT_EQ(written.externalUrl, "https://x.com/p/1");
    EXPECT_EQ(written.postedAt, clock->now());
    EXPECT_EQ(written.syncStatus, "dirty");
}

TEST_F(AssistedPublishServiceTest, NamedItemGetsTheOutcome)
{
    queueItem("auto", "v1", "queued", QStringLiteral("auto://run/7"));
    // Both items are queued under v1, so naming one shows that the other isn't swept along.
    // Neither confirmation below gives a URL.
    queueItem("keep", "v1", "queued", QStringLiteral("https://old.example/1"));
    const Instant passed = Instant::fromSeconds(kNow - 30);

    // A blank publishLogId counts as not given, so the service makes an id. The postId given here
    // wins over post-1 from the draft.
    const QString postedId = await(service.confirmPosted({.variantId = QStringLiteral("v1"),
        .postId = QStringLiteral("post-given"),
        .platform = QStringLiteral("x"),
        .mode = QStringLiteral("auto_approved_assisted"),
        .status = QStringLiteral("posted"),
        .postedAt = passed,
        .publishLogId = QStringLiteral("   "),
        .scheduledPostId = QStringLiteral(" auto ")}));
    EXPECT_EQ(item("auto").status, "posted");
    EXPECT_EQ(item("auto").externalUrl, std::nullopt) << "the automation marker is replaced";
    EXPECT_EQ(item("keep").status, "queued") << "a named item leaves the variant's other items";
    EXPECT_FALSE(postedId.trimmed().isEmpty());
    EXPECT_EQ(log(postedId).postedAt, passed);
    EXPECT_EQ(log(postedId).postId, "post-given");

    const QString failedId = await(service.confirmPosted({.variantId = QStringLiteral("v1"),
        .platform = QStringLiteral("x"),
        .status = QStringLiteral(" Skipped "),
        .postedAt = passed,
        .publishLogId = QStringLiteral("log-fixed"),
        .scheduledPostId = QStringLiteral("keep")}));
    EXPECT_EQ(failedId, "log-fixed");
    EXPECT_EQ(item("keep").status, "skipped");
    EXPECT_EQ(item("keep").externalUrl, "https://old.example/1") << "no URL given keeps the stored one";
    EXPECT_EQ(log(failedId).status, "skipped");
    EXPECT_EQ(log(failedId).mode, "assisted");
    // The time passed in is dropped, since a skipped item was never posted.
    EXPECT_EQ(log(failedId).postedAt, std::nullopt);
}

TEST_F(AssistedPublishServiceTest, FailingLogInsertLeavesTheQueueAsItWas)
{
    queueItem("q1", "v1", "queued");
    queueItem("q2", "v1", "queued");
    // With neither a variant nor an item given, this only writes the log row that takes the id
    // "dup"; q1 and q2 stay queued.
    const QString existing = await(service.confirmPosted(
        {.platform = QStringLiteral("x"), .status = QStringLiteral("failed"), .publishLogId = QStringLiteral("dup")}));
    ASSERT_EQ(existing, "dup");
    const ScheduledPost before = item("q1");
    clock->advanceSeconds(60);

    // The same log id again: the insert fails after the queue update has run.
    for (auto scheduled : {std::optional<QString>(QStringLiteral("q1")), std::optional<QString>()}) {
        // The first round names q1 and the second reaches q1 and q2 through the variant, so both
        // ways of updating the queue must be undone when the insert fails.
        EXPECT_ANY_THROW(await(service.confirmPosted({.variantId = QStringLiteral("v1"),
            .platform = QStringLiteral("x"),
            .publishLogId = QStringLiteral("dup"),
            .scheduledPostId = scheduled})));
        // Comparing the whole row also catches a changed updatedAt or syncStatus, and the 60
        // seconds added above make a new timestamp visible.
        EXPECT_EQ(item("q1"), before);
        EXPECT_EQ(item("q2").status, "queued");
    }
    EXPECT_EQ(logCount(), 1u);
}
