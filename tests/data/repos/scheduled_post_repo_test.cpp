/*
 * Checks how scheduled posts are queued, listed, marked, moved and canceled, against a real
 * database. SetUp() stores two drafts with a variant each, and the tests queue entries for those
 * variants through the repository. Where a test needs a known starting state, setStatus() writes
 * to the table around the repository and leaves the entry clean, so a later "dirty" shows that the
 * repository wrote it. The clock stands still between calls of tick(), so two writes get different
 * times only when a tick lies between them.
 */
#include "data/repos/scheduled_post_repo.h"
#include "repo_fixture.h"

using namespace corvanta;
using corvanta::testing::await;
using corvanta::testing::idsOf;
using corvanta::testing::Recorder;

namespace {

class ScheduledPostRepoTest : public corvanta::testing::RepoTest {
protected:
    ScheduledPostRepo repo{db.db(), clock};

    // Builds the chain along which a post is found: "var-1" belongs to "d1", which names
    // "post-of-draft", while "var-none" belongs to "d-none", which names no post.
    void SetUp() override
    {
        DraftsCompanion draft = DraftsCompanion::insert(QStringLiteral("d1"));
        draft.postId = QStringLiteral("post-of-draft");
        seed(draft);
        seed(DraftsCompanion::insert(QStringLiteral("d-none")));
        seed(VariantsCompanion::insert(
            QStringLiteral("var-1"), QStringLiteral("d1"), QStringLiteral("x"), QStringLiteral("t")));
        seed(VariantsCompanion::insert(
            QStringLiteral("var-none"), QStringLiteral("d-none"), QStringLiteral("x"), QStringLiteral("t")));
    }

    QString queue(const QString& variantId, Instant when)
    {
        return await(repo.createScheduledPost(QStringLiteral("text"), QStringLiteral("x"), when, variantId));
    }
    // Sets no change time, so the entry keeps the stamp of its last write through the repository;
    // the check for a blank status relies on that.
    void setStatus(const QString& id, const QString& status, std::optional<QString> url = std::nullopt)
    {
        ScheduledPostsCompanion c;
        c.status = status;
        c.externalUrl = url;
        c.syncStatus = QStringLiteral("clean");
        await(db->update(c, Where::eq(QStringLiteral("id"), id)));
    }
};

} // namespace

TEST_F(ScheduledPostRepoTest, CreateQueuesTheEntryAndFindsItsPost)
{
    const QString id = await(
        repo.createScheduledPost(QStringLiteral(" text "), QStringLiteral("X"), at(3600), QStringLiteral(" var-1 ")));
    const ScheduledPost entry = row<ScheduledPost>(id);
    EXPECT_EQ(entry.content, " text ");
    EXPECT_EQ(entry.platform, "X");
    EXPECT_EQ(entry.scheduledFor, at(3600));
    EXPECT_EQ(entry.variantId, " var-1 "); // found through "var-1", stored as given
    EXPECT_EQ(entry.postId, "post-of-draft");
    EXPECT_EQ(entry.status, "queued");
    EXPECT_EQ(entry.externalUrl, std::nullopt);
    EXPECT_EQ(entry.createdAt, clock->now());
    EXPECT_EQ(entry.updatedAt, entry.createdAt);
    EXPECT_EQ(entry.syncStatus, "dirty");

    struct Case {
        QString variantId;
        std::optional<QString> postId;
        std::optional<QString> want;
    };
    // A post id passed in wins and is trimmed. A blank one counts as not given, so the second case
    // falls back to the draft's post. An unknown or blank variant still creates an entry, only
    // without a post.
    const Case cases[] = {
        {QStringLiteral("var-1"), QStringLiteral(" post-1 "), QStringLiteral("post-1")},
        {QStringLiteral("var-1"), QStringLiteral("  "), QStringLiteral("post-of-draft")},
        {QStringLiteral("var-none"), std::nullopt, std::nullopt},
        {QStringLiteral("unknown"), std::nullopt, std::nullopt},
        {QStringLiteral(" "), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const QString created =
            await(repo.createScheduledPost(QStringLiteral("t"), QStringLiteral("x"), at(1), c.variantId, c.postId));
        EXPECT_EQ(row<ScheduledPost>(created).postId, c.want) << c.variantId.toStdString();
    }
}

// Entries come with the earliest due time first, and among equal due times the one changed last
// comes first.
TEST_F(ScheduledPostRepoTest, WatchOrdersByDueTimeThenMostRecentlyChanged)
{
    const QString late = queue("var-1", at(7200));
    tick();
    const QString sameA = queue("var-1", at(3600));
    // Without this step both entries due at 3600 would carry the same change time, and nothing
    // checked here would decide their order.
    tick();
    const QString sameB = queue("var-1", at(3600));
    Recorder<std::vector<ScheduledPost>> entries(repo.watchScheduledPosts());
    EXPECT_EQ(idsOf(entries.waitFor(1)), (QStringList{sameB, sameA, late}));

    tick();
    // Canceling renews the change time, so sameA moves ahead of sameB. The entry also stays in the
    // list after it is canceled.
    await(repo.markCanceled(sameA));
    EXPECT_EQ(idsOf(entries.waitFor(2)), (QStringList{sameA, sameB, late}));
}

// The status is trimmed and put in lower case, the address is trimmed, and a blank address leaves
// the stored one in place.
TEST_F(ScheduledPostRepoTest, MarkStatusNormalisesAndKeepsTheAddressUnlessGiven)
{
    const QString id = queue("var-1", at(60));
    setStatus(id, QStringLiteral("queued"), QStringLiteral("https://stored"));

    const Instant now = tick();
    await(repo.markStatus(id, QStringLiteral(" Skipped "), QStringLiteral("  ")));
    ScheduledPost entry = row<ScheduledPost>(id);
    EXPECT_EQ(entry.status, "skipped");
    EXPECT_EQ(entry.externalUrl, "https://stored");
    EXPECT_EQ(entry.updatedAt, now);
    EXPECT_EQ(entry.syncStatus, "dirty");

    await(repo.markStatus(id, QStringLiteral("FAILED"), QStringLiteral(" https://new ")));
    EXPECT_EQ(row<ScheduledPost>(id).status, "failed");
    EXPECT_EQ(row<ScheduledPost>(id).externalUrl, "https://new");

    // Makes the entry clean again and then moves the clock, so a write by the next call would show
    // in both the sync status and the time.
    setStatus(id, QStringLiteral("failed"));
    tick();
    await(repo.markStatus(id, QStringLiteral("   "), QStringLiteral("https://ignored")));
    entry = row<ScheduledPost>(id);
    EXPECT_EQ(entry.status, "failed");
    EXPECT_EQ(entry.syncStatus, "clean"); // nothing written
    EXPECT_EQ(entry.updatedAt, now);
}

// Unlike markStatus(), this call does not trim the address, and leaving it out clears the stored
// one.
TEST_F(ScheduledPostRepoTest, MarkPostedWritesTheAddressExactlyAsGiven)
{
    const QString id = queue("var-1", at(60));
    await(repo.markPosted(id, QStringLiteral(" https://x.test/1 ")));
    EXPECT_EQ(row<ScheduledPost>(id).status, "posted");
    EXPECT_EQ(row<ScheduledPost>(id).externalUrl, " https://x.test/1 ");
    await(repo.markPosted(id));
    EXPECT_EQ(row<ScheduledPost>(id).externalUrl, std::nullopt);
}

TEST_F(ScheduledPostRepoTest, MarkPostedByVariantIdTouchesOnlyQueuedEntriesOfThatVariant)
{
    const QString queuedA = queue("var-1", at(60));
    const QString queuedB = queue("var-1", at(120));
    const QString otherVariant = queue("var-none", at(60));
    std::map<QString, QString> others;
    for (const char* status : {"scheduled", "canceled", "failed"}) {
        const QString id = queue("var-1", at(60));
        setStatus(id, QString::fromLatin1(status), QStringLiteral("https://kept"));
        others[id] = QString::fromLatin1(status);
    }

    // A blank variant id matches nothing, so the queued entries stay as they are.
    await(repo.markPostedByVariantId(QStringLiteral(" "), QStringLiteral("https://x")));
    EXPECT_EQ(row<ScheduledPost>(queuedA).status, "queued");

    const Instant now = tick();
    await(repo.markPostedByVariantId(QStringLiteral(" var-1 "), QStringLiteral(" https://x.test/2 ")));
    for (const QString& id : {queuedA, queuedB}) {
        const ScheduledPost entry = row<ScheduledPost>(id);
        EXPECT_EQ(entry.status, "posted");
        EXPECT_EQ(entry.externalUrl, "https://x.test/2");
        EXPECT_EQ(entry.updatedAt, now);
    }
    // Still clean means these rows were not written at all, not merely given their old status
    // back.
    for (const auto& [id, status] : others) {
        EXPECT_EQ(row<ScheduledPost>(id).status, status);
        EXPECT_EQ(row<ScheduledPost>(id).syncStatus, "clean");
    }
    EXPECT_EQ(row<ScheduledPost>(otherVariant).status, "queued");
}

// Rescheduling puts even a posted entry back in the queue, with its old address still on it.
TEST_F(ScheduledPostRepoTest, RescheduleAndCancelKeepTheAddress)
{
    const QString id = queue("var-1", at(60));
    setStatus(id, QStringLiteral("posted"), QStringLiteral("https://kept"));

    const Instant now = tick();
    await(repo.reschedule(id, at(9000)));
    ScheduledPost entry = row<ScheduledPost>(id);
    EXPECT_EQ(entry.status, "queued");
    EXPECT_EQ(entry.scheduledFor, at(9000));
    EXPECT_EQ(entry.externalUrl, "https://kept");
    EXPECT_EQ(entry.updatedAt, now);
    EXPECT_EQ(entry.syncStatus, "dirty");

    await(repo.markCanceled(id));
    EXPECT_EQ(row<ScheduledPost>(id).status, "canceled");
    EXPECT_EQ(row<ScheduledPost>(id).externalUrl, "https://kept");

    await(repo.markCanceled(QStringLiteral("ghost")));
    // Entry ids are matched exactly, unlike variant ids: with a leading space this one finds no
    // row, so the due time stays at 9000. Neither this call nor the one for an unknown id adds an
    // entry.
    await(repo.reschedule(QStringLiteral(" ") + id, at(1)));
    EXPECT_EQ(all<ScheduledPost>().size(), 1u);
    EXPECT_EQ(row<ScheduledPost>(id).scheduledFor, at(9000));
}
