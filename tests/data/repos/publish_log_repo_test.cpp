/*
 * Checks how PublishLogRepo records publishing attempts and attaches addresses to them. Creating a
 * log stores most values exactly as given but fills in a missing id and a missing post, the latter
 * by going from the variant to its draft and on to the draft's post. Saving an address updates the
 * newest posted log of the variant or, if there is none, creates one. The seeded drafts and
 * variants provide the chains that these lookups follow, and the clock's ticks decide which log is
 * the newest.
 */
#include "data/repos/publish_log_repo.h"
#include "repo_fixture.h"

using namespace corvanta;
using corvanta::testing::await;
using corvanta::testing::idsOf;
using corvanta::testing::Recorder;

namespace {

class PublishLogRepoTest : public corvanta::testing::RepoTest {
protected:
    PublishLogRepo repo{db.db(), clock};

    // Seeds two chains: v1 leads to d-post and on to a post id, v-none leads to d-none, which has
    // no post.
    void SetUp() override
    {
        DraftsCompanion withPost = DraftsCompanion::insert(QStringLiteral("d-post"));
        // Padded on purpose: the tests expect "post-1", so the repo has to trim the id it takes
        // from the draft.
        withPost.postId = QStringLiteral(" post-1 ");
        seed(withPost);
        seed(DraftsCompanion::insert(QStringLiteral("d-none")));
        seed(VariantsCompanion::insert(
            QStringLiteral("v1"), QStringLiteral("d-post"), QStringLiteral("x"), QStringLiteral("t")));
        seed(VariantsCompanion::insert(
            QStringLiteral("v-none"), QStringLiteral("d-none"), QStringLiteral("x"), QStringLiteral("t")));
    }

    // Gives neither a post id nor a posting time, so the post comes from the variant's draft and
    // postedAt stays null even for the status "posted".
    QString log(const QString& variantId, const QString& status, std::optional<QString> url = std::nullopt)
    {
        return await(repo.createPublishLog({.mode = QStringLiteral("assisted"),
            .platform = QStringLiteral("x"),
            .status = status,
            .variantId = variantId,
            .externalUrl = url}));
    }
};

} // namespace

TEST_F(PublishLogRepoTest, CreateChoosesTheIdAndStoresValuesAsGiven)
{
    // A blank id counts as none, so one is generated. Without a variant there is no draft to
    // follow, and the post stays null.
    const QString generated = await(repo.createPublishLog({.mode = QStringLiteral("llm"),
        .platform = QStringLiteral("humanize"),
        .status = QStringLiteral("draft"),
        .id = QStringLiteral("  ")}));
    EXPECT_TRUE(generated.contains(QLatin1Char('-')));
    const PublishLog humanize = row<PublishLog>(generated);
    EXPECT_EQ(humanize.mode, "llm");
    EXPECT_EQ(humanize.platform, "humanize");
    EXPECT_EQ(humanize.variantId, std::nullopt);
    EXPECT_EQ(humanize.postId, std::nullopt);
    EXPECT_EQ(humanize.postedAt, std::nullopt);
    EXPECT_EQ(humanize.createdAt, clock->now());
    EXPECT_EQ(humanize.updatedAt, humanize.createdAt);
    EXPECT_EQ(humanize.syncStatus, "dirty");

    // Only the id is trimmed. The variant id and address keep their spaces and the status its
    // capital letter, so a caller that wants clean values has to trim them first.
    const QString chosen = await(repo.createPublishLog({.mode = QStringLiteral("assisted"),
        .platform = QStringLiteral("x"),
        .status = QStringLiteral("Posted"),
        .variantId = QStringLiteral(" v1 "),
        .externalUrl = QStringLiteral(" https://x.test/1 "),
        .id = QStringLiteral(" log-1 "),
        .postedAt = at(-5)}));
    EXPECT_EQ(chosen, "log-1");
    const PublishLog posted = row<PublishLog>("log-1");
    EXPECT_EQ(posted.status, "Posted");
    EXPECT_EQ(posted.variantId, " v1 ");
    EXPECT_EQ(posted.externalUrl, " https://x.test/1 ");
    // Five units before the clock's base time: a given posting time is stored and not replaced by
    // the time of the write.
    EXPECT_EQ(posted.postedAt, at(-5));

    // A plain insert: an existing id fails and changes nothing.
    EXPECT_ANY_THROW(await(repo.createPublishLog({.mode = QStringLiteral("m"),
        .platform = QStringLiteral("p"),
        .status = QStringLiteral("s"),
        .id = QStringLiteral("log-1")})));
    EXPECT_EQ(row<PublishLog>("log-1").mode, "assisted");
}

TEST_F(PublishLogRepoTest, CreateTakesThePostOfTheVariantsDraftUnlessGiven)
{
    struct Case {
        std::optional<QString> variantId;
        std::optional<QString> postId;
        std::optional<QString> want;
    };
    // A given post that is not blank wins and is trimmed; a blank one counts as absent. In the
    // second row " v1 " is trimmed for the lookup, which goes v1, d-post, " post-1 " and ends in
    // "post-1". A variant without a row, or a draft without a post, gives null and not an error.
    const Case cases[] = {
        {QStringLiteral("v1"), std::nullopt, QStringLiteral("post-1")},
        {QStringLiteral(" v1 "), QStringLiteral("  "), QStringLiteral("post-1")},
        {QStringLiteral("v1"), QStringLiteral(" explicit "), QStringLiteral("explicit")},
        {QStringLiteral("v-none"), std::nullopt, std::nullopt},
        {QStringLiteral("missing"), std::nullopt, std::nullopt},
        {QStringLiteral("  "), std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const QString id = await(repo.createPublishLog({.mode = QStringLiteral("assisted"),
            .platform = QStringLiteral("x"),
            .postId = c.postId,
            .status = QStringLiteral("posted"),
            .variantId = c.variantId}));
        EXPECT_EQ(row<PublishLog>(id).postId, c.want) << c.variantId.value_or("<none>").toStdString();
    }
}

// Three logs of one variant, each a tick apart. The newest, skipped, does not count because of its
// status, so of the two posted ones the later has to be updated.
TEST_F(PublishLogRepoTest, SavePublishedUrlUpdatesOnlyTheNewestPostedLog)
{
    const QString older = log("v1", "posted", QStringLiteral("https://old"));
    tick();
    const QString newer = log("v1", "posted");
    tick();
    const QString skipped = log("v1", "skipped");

    const Instant now = tick();
    // The address and the variant id are both trimmed here, unlike in createPublishLog, so " v1 "
    // finds the logs stored under "v1". The returned id names the log that was changed.
    EXPECT_EQ(await(repo.savePublishedUrl(
                  QStringLiteral(" https://x.test/9 "), QStringLiteral("x"), std::nullopt, QStringLiteral(" v1 "))),
        newer);
    const PublishLog updated = row<PublishLog>(newer);
    EXPECT_EQ(updated.externalUrl, "https://x.test/9");
    EXPECT_EQ(updated.updatedAt, now);
    EXPECT_EQ(updated.postedAt, std::nullopt); // stays as it was
    EXPECT_EQ(row<PublishLog>(older).externalUrl, "https://old");
    EXPECT_EQ(row<PublishLog>(skipped).externalUrl, std::nullopt);

    // A blank address clears the stored one.
    EXPECT_EQ(
        await(repo.savePublishedUrl(QStringLiteral("  "), QStringLiteral("x"), std::nullopt, QStringLiteral("v1"))),
        newer);
    EXPECT_EQ(row<PublishLog>(newer).externalUrl, std::nullopt);
    // Neither call added a row: as long as a posted log exists, even a blank address is written to
    // it.
    EXPECT_EQ(all<PublishLog>().size(), 3u);
}

TEST_F(PublishLogRepoTest, SavePublishedUrlRecordsANewPostedLogOnlyWithAnAddress)
{
    // Neither status is "posted", so the calls below find no log to update and have to decide
    // whether to create one.
    log("v1", "skipped");
    log("v1", "failed");

    // A blank variant id ends the call with no value, even though an address is given: there is
    // nothing the log could be tied to.
    EXPECT_EQ(await(repo.savePublishedUrl(
                  QStringLiteral("https://x"), QStringLiteral("x"), std::nullopt, QStringLiteral("   "))),
        std::nullopt);
    // With no posted log whose address could be cleared, a blank one has no effect and must not
    // create an empty log.
    EXPECT_EQ(
        await(repo.savePublishedUrl(QStringLiteral(" "), QStringLiteral("x"), std::nullopt, QStringLiteral("v1"))),
        std::nullopt);
    EXPECT_EQ(all<PublishLog>().size(), 2u);

    const Instant now = tick();
    // An address, a variant and no posted log: now one is created. It stores the trimmed "v1",
    // finds post-1 through the draft and, unlike a log made by createPublishLog without a time,
    // gets postedAt set to now.
    const auto id = await(repo.savePublishedUrl(
        QStringLiteral(" https://x.test/7 "), QStringLiteral("linkedin"), std::nullopt, QStringLiteral(" v1 ")));
    ASSERT_TRUE(id.has_value());
    const PublishLog created = row<PublishLog>(*id);
    EXPECT_EQ(created.mode, "assisted");
    EXPECT_EQ(created.status, "posted");
    EXPECT_EQ(created.platform, "linkedin");
    EXPECT_EQ(created.variantId, "v1");
    EXPECT_EQ(created.postId, "post-1");
    EXPECT_EQ(created.externalUrl, "https://x.test/7");
    EXPECT_EQ(created.postedAt, now);
    EXPECT_EQ(created.createdAt, now);
}

TEST_F(PublishLogRepoTest, WatchListsNewestCreatedFirstAndDeleteLeavesATombstone)
{
    const QString first = log("v1", "posted");
    tick();
    const QString second = log("v1", "failed");
    // Starts after both writes, so its first list already holds the two logs, and the second can
    // only be the one after the delete.
    Recorder<std::vector<PublishLog>> logs(repo.watchPublishLogs());
    EXPECT_EQ(idsOf(logs.waitFor(1)), (QStringList{second, first}));

    const Instant now = tick();
    await(repo.deletePublishLog(second));
    EXPECT_EQ(idsOf(logs.waitFor(2)), (QStringList{first}));
    // An id without a log leaves a tombstone too, which is why two are expected although only one
    // row was removed.
    await(repo.deletePublishLog(QStringLiteral("ghost")));
    const auto stones = tombstones();
    ASSERT_EQ(stones.size(), 2u);
    EXPECT_EQ(stones[0].id, "publish_logs:" + second); // ordered by id: digits first
    EXPECT_EQ(stones[0].entityType, "publish_logs");
    EXPECT_EQ(stones[0].createdAt, now);
    EXPECT_EQ(stones[1].id, "publish_logs:ghost");
    EXPECT_EQ(all<PublishLog>().size(), 1u);
}
