/*
 * Exercises PostRepo by awaiting its writes and then reading the stored rows straight back, so the
 * checks are on what reached the tables and, apart from the watch and lookup tests, not on what
 * the repo reports. Time comes from a test clock that is moved with tick(), which lets a test say
 * exactly which write stamped a row. Source items are seeded around the repo, because moving a
 * post to another project also has to move the items that name it. Several tests run a table of
 * cases, and some of those reuse one post, so a case starts from what the previous one stored.
 */
#include "data/repos/post_repo.h"
#include "repo_fixture.h"

using namespace corvanta;
using corvanta::testing::await;
using corvanta::testing::idsOf;
using corvanta::testing::Recorder;

namespace {

// Gives each test a repo on the fixture's database, plus helpers for the two kinds of row the
// tests combine: posts created through the repo and source items written past it.
class PostRepoTest : public corvanta::testing::RepoTest {
protected:
    // Shares the fixture's clock, so a stored stamp can be compared for equality with clock->now()
    // or with the value tick() returned.
    PostRepo repo{db.db(), clock};

    // Returns the id the repo generated. Without a projectId the post belongs to no project.
    QString create(const QString& title, std::optional<QString> projectId = std::nullopt)
    {
        return await(repo.createPost({.projectId = projectId, .title = title, .contentType = QStringLiteral("post")}));
    }
    // Writes the item past the repo, so its syncStatus starts as "clean" and a later "dirty" can
    // only come from the write under test. The postId is not checked against the posts table:
    // tests seed items for "other-post" and "ghost", which have no row.
    void seedItem(const QString& id, std::optional<QString> postId, std::optional<QString> projectId)
    {
        SourceItemsCompanion item = SourceItemsCompanion::insert(id, QStringLiteral("link"));
        item.postId = postId;
        item.projectId = projectId;
        // A marker value: moving an item may change its project and its stamps, but this title has
        // to survive.
        item.title = QStringLiteral("kept");
        seed(item);
    }
};

} // namespace

TEST_F(PostRepoTest, CreateNormalisesItsTextsAndStampsOnce)
{
    // Each text is untidy in its own way. Blank optional texts end up as none, a blank content
    // type falls back to "general_post", and the rest are only trimmed.
    const QString id = await(repo.createPost({.projectId = QStringLiteral("   "),
        .title = QStringLiteral("  Launch notes \n"),
        .contentType = QStringLiteral(""),
        .goal = QStringLiteral("  more readers "),
        .audience = QStringLiteral(" "),
        .styleProfileId = QStringLiteral(" profile-1 ")}));

    const Post post = row<Post>(id);
    EXPECT_EQ(post.id, id);
    EXPECT_EQ(post.projectId, std::nullopt);
    EXPECT_EQ(post.title, "Launch notes");
    EXPECT_EQ(post.contentType, "general_post");
    EXPECT_EQ(post.goal, "more readers");
    EXPECT_EQ(post.audience, std::nullopt);
    EXPECT_EQ(post.styleProfileId, "profile-1");
    EXPECT_EQ(post.status, "active");
    EXPECT_EQ(post.syncStatus, "dirty");
    // The clock has not moved since the create, so the stamp must equal it exactly, and both
    // stamps must hold the same instant.
    EXPECT_EQ(post.createdAt, clock->now());
    EXPECT_EQ(post.updatedAt, post.createdAt);
    // Nothing else is set: the column defaults hold.
    EXPECT_DOUBLE_EQ(post.humanizeStrictness, 0.7);
    EXPECT_FALSE(post.voiceModesOverrideEnabled);
    EXPECT_TRUE(post.voiceModesOverride.isEmpty());
    EXPECT_EQ(post.coverImageUrl, std::nullopt);
    EXPECT_EQ(post.toneOverride, std::nullopt);

    // An empty title is kept, not refused; the content type is normalised.
    const QString blank = await(repo.createPost({.title = QString(), .contentType = QStringLiteral(" Coding Guide ")}));
    EXPECT_EQ(row<Post>(blank).title, "");
    // The content type is trimmed, lowercased and joined with underscores: " Coding Guide "
    // becomes "coding_guide".
    EXPECT_EQ(row<Post>(blank).contentType, "coding_guide");
}

TEST_F(PostRepoTest, WatchListsMostRecentlyChangedFirstAndFiltersByTrimmedProject)
{
    // The ticks give every write its own instant, so the expected order never depends on a tie.
    // The status change comes last and lifts a, the oldest post, above c and b.
    const QString a = create("a", QStringLiteral("p1"));
    tick();
    const QString b = create("b", QStringLiteral("p2"));
    tick();
    const QString c = create("c", QStringLiteral("p1"));
    tick();
    await(repo.updatePostStatus(a, QStringLiteral("archived")));

    // This recorder stays open through the whole test. Its second list, awaited at the end, must
    // arrive because of the update alone, without a new watch.
    Recorder<std::vector<Post>> everything(repo.watchPosts());
    EXPECT_EQ(idsOf(everything.waitFor(1)), (QStringList{a, c, b})); // archived posts stay listed
    // A blank project means no filter. If it meant posts outside any project, this list would be
    // empty, since all three posts have one.
    Recorder<std::vector<Post>> blank(repo.watchPosts(QStringLiteral("  ")));
    EXPECT_EQ(idsOf(blank.waitFor(1)), (QStringList{a, c, b}));
    Recorder<std::vector<Post>> project(repo.watchPosts(QStringLiteral(" p1 ")));
    EXPECT_EQ(idsOf(project.waitFor(1)), (QStringList{a, c}));

    // Every update moves the post to the top.
    tick();
    // b was last in the list, so its move to the front can only come from the new stamp.
    await(repo.updateHumanizeStrictness(b, 0.5));
    EXPECT_EQ(idsOf(everything.waitFor(2)), (QStringList{b, a, c}));
}

TEST_F(PostRepoTest, UpdatePostRewritesDescriptiveFieldsAndMovesItsSourceItems)
{
    const QString id = await(repo.createPost({.projectId = QStringLiteral("p1"),
        .title = QStringLiteral("Old"),
        .contentType = QStringLiteral("post"),
        .goal = QStringLiteral("goal"),
        .styleProfileId = QStringLiteral("profile-1")}));
    // Archived before the edit, so that a status which is kept can be told from the default
    // "active".
    await(repo.updatePostStatus(id, QStringLiteral("archived")));
    // Both of the post's items must follow it, whichever project they were in before. The third
    // shares the project p1 but names another post, which shows that items are picked by post and
    // not by project.
    seedItem("mine-1", id, QStringLiteral("p1"));
    seedItem("mine-2", id, std::nullopt);
    seedItem("other", QStringLiteral("other-post"), QStringLiteral("p1"));

    // The post and both moved items must carry this one instant.
    const Instant edited = tick(5);
    // A whole rewrite: an optional field left out is cleared, not kept. Only the status is kept
    // when it is missing. A caller that wants to change one field must therefore pass the others
    // too or use a single-field update.
    await(repo.updatePost(id,
        {.title = QStringLiteral(" New "),
            .contentType = QStringLiteral("How To"),
            .projectId = QStringLiteral(" p2 "),
            .goal = QStringLiteral(""),
            .audience = QStringLiteral(" devs ")}));

    const Post post = row<Post>(id);
    EXPECT_EQ(post.title, "New");
    EXPECT_EQ(post.contentType, "how_to");
    EXPECT_EQ(post.projectId, "p2");
    EXPECT_EQ(post.goal, std::nullopt);
    EXPECT_EQ(post.audience, "devs");
    EXPECT_EQ(post.status, "archived"); // no status given: kept
    EXPECT_EQ(post.styleProfileId, std::nullopt); // not passed: cleared
    EXPECT_EQ(post.updatedAt, edited);
    EXPECT_EQ(post.syncStatus, "dirty");
    for (const char* itemId : {"mine-1", "mine-2"}) {
        const SourceItem item = row<SourceItem>(itemId);
        EXPECT_EQ(item.projectId, "p2") << itemId;
        EXPECT_EQ(item.updatedAt, edited) << itemId;
        EXPECT_EQ(item.syncStatus, "dirty") << itemId;
        EXPECT_EQ(item.title, "kept") << itemId;
    }
    // The item of the other post must not even be stamped, so its syncStatus is checked along with
    // its project.
    const SourceItem other = row<SourceItem>("other");
    EXPECT_EQ(other.projectId, "p1");
    EXPECT_EQ(other.syncStatus, "clean");

    // Out of any project, with a status given as is.
    await(repo.updatePost(id,
        {.title = QStringLiteral("New"),
            .contentType = QStringLiteral("post"),
            .status = QStringLiteral(" active"),
            .styleProfileId = QStringLiteral("profile-2")}));
    // Leaving out projectId takes the post out of p2, and its items go with it.
    EXPECT_EQ(row<Post>(id).projectId, std::nullopt);
    // The leading blank is stored here, while updatePostStatus trims its value.
    EXPECT_EQ(row<Post>(id).status, " active");
    EXPECT_EQ(row<Post>(id).styleProfileId, "profile-2");
    EXPECT_EQ(row<SourceItem>("mine-1").projectId, std::nullopt);
}

// Runs each way of writing a post, whole update and saved edit, with and without a change of
// project. The item's syncStatus then tells whether its row was touched.
TEST_F(PostRepoTest, SourceItemsAreWrittenOnlyWhenTheirPostMoves)
{
    // A stamp on an item that did not change would make this device's older copy of it win
    // over another device's change of it.
    struct Case {
        const char* name;
        std::function<Task<void>(const QString& post)> write;
        // Also the project in which the second item, "there", is seeded.
        std::optional<QString> itemProjectAfter;
        // True exactly for the cases that take the post out of p1.
        bool itemWritten;
    };
    // Sets the project field even when the value is none. That differs from leaving the field out,
    // as titled does: the first moves the post out of its project, the second leaves its project
    // alone.
    const auto posts = [](const std::optional<QString>& project) {
        PostsCompanion c;
        c.projectId = project;
        return c;
    };
    const auto titled = [](const QString& title) {
        PostsCompanion c;
        c.title = title;
        return c;
    };
    const std::vector<Case> cases = {
        {"whole update, same project",
            [&](const QString& post) {
                return repo.updatePost(post, {.title = QStringLiteral("Renamed"), .contentType = QStringLiteral("post"),
                                                 .projectId = QStringLiteral("p1")});
            },
            QStringLiteral("p1"), false},
        {"whole update, other project",
            [&](const QString& post) {
                return repo.updatePost(post, {.title = QStringLiteral("t"), .contentType = QStringLiteral("post"),
                                                 .projectId = QStringLiteral("p2")});
            },
            QStringLiteral("p2"), true},
        {"saved title",
            [&](const QString& post) -> Task<void> {
                // The first companion holds the values as they stand, here the title "t" given at
                // creation, and the second the wanted ones. The lambda is a coroutine, so its
                // captures and the post reference must outlive the task: the closure stays in
                // cases, and the loop awaits the task while its post is still in scope.
                auto save = repo.saveEdit(post, titled(QStringLiteral("t")), titled(QStringLiteral("Renamed")));
                co_await save;
            },
            QStringLiteral("p1"), false},
        {"saved move",
            [&](const QString& post) -> Task<void> {
                auto save = repo.saveEdit(post, posts(QStringLiteral("p1")), posts(QStringLiteral("p2")));
                co_await save;
            },
            QStringLiteral("p2"), true},
        {"saved move out of any project",
            [&](const QString& post) -> Task<void> {
                // None on the wanted side is a real change from p1, so the item must lose its
                // project and be marked dirty.
                auto save = repo.saveEdit(post, posts(QStringLiteral("p1")), posts(std::nullopt));
                co_await save;
            },
            std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case seeds the same two item ids, so the rows of the previous case have to go
        // first. Old posts can stay, because each case works on a post of its own.
        await(db->customStatement(QStringLiteral("DELETE FROM source_items")));
        const QString post = create("t", QStringLiteral("p1"));
        seedItem("item", post, QStringLiteral("p1"));
        // One item already sits where the post goes: a move leaves it as it is.
        seedItem("there", post, c.itemProjectAfter);
        tick();
        await(c.write(post));
        const SourceItem item = row<SourceItem>("item");
        EXPECT_EQ(item.projectId, c.itemProjectAfter);
        EXPECT_EQ(item.syncStatus, c.itemWritten ? "dirty" : "clean");
        // In a move the item already at the target must stay clean although it names the same
        // post: the write has to skip rows whose project is already right, not stamp every item of
        // the post.
        if (c.itemWritten) {
            EXPECT_EQ(row<SourceItem>("there").syncStatus, "clean");
        }
    }
}

TEST_F(PostRepoTest, UpdatePostOfUnknownIdChangesNothing)
{
    // No post has this id; only the item names it.
    seedItem("item", QStringLiteral("ghost"), QStringLiteral("p1"));
    await(repo.updatePost(
        QStringLiteral("ghost"), {.title = QStringLiteral("x"), .contentType = QStringLiteral("post")}));
    // An update must not insert the missing post.
    EXPECT_TRUE(all<Post>().empty());
    // Items that name the id still follow: the post may arrive later through sync.
    EXPECT_EQ(row<SourceItem>("item").projectId, std::nullopt);
    // Ids are compared exactly as given.
    const QString id = create("t");
    // With the added blank the id matches no row, so the post keeps its status "active".
    await(repo.updatePostStatus(QStringLiteral(" ") + id, QStringLiteral("archived")));
    EXPECT_EQ(row<Post>(id).status, "active");
}

// All cases run in order on one post, and some rely on the one before. The blank status proves its
// fallback to "active" because the post was just archived, and the blank template type proves
// clearing because "news" was just stored.
TEST_F(PostRepoTest, SingleFieldUpdatesNormaliseTheirValues)
{
    const QString id = create("t");
    // Taken before any tick, to show that none of the updates touches createdAt.
    const Instant created = clock->now();

    struct Case {
        const char* name;
        std::function<Task<void>()> update;
        std::function<void(const Post&)> check;
    };
    // Strictness is clamped to the range 0 to 1, so 1.5 is stored as 1.0 and -0.2 as 0.0. Blank
    // optional texts become none.
    const std::vector<Case> cases = {
        {"status archived", [&] { return repo.updatePostStatus(id, QStringLiteral(" archived ")); },
            [](const Post& p) { EXPECT_EQ(p.status, "archived"); }},
        {"status blank", [&] { return repo.updatePostStatus(id, QStringLiteral("  ")); },
            [](const Post& p) { EXPECT_EQ(p.status, "active"); }},
        {"strictness above", [&] { return repo.updateHumanizeStrictness(id, 1.5); },
            [](const Post& p) { EXPECT_DOUBLE_EQ(p.humanizeStrictness, 1.0); }},
        {"strictness below", [&] { return repo.updateHumanizeStrictness(id, -0.2); },
            [](const Post& p) { EXPECT_DOUBLE_EQ(p.humanizeStrictness, 0.0); }},
        {"template type", [&] { return repo.updateDraftTemplateType(id, QStringLiteral(" news ")); },
            [](const Post& p) { EXPECT_EQ(p.draftTemplateType, "news"); }},
        {"template type blank", [&] { return repo.updateDraftTemplateType(id, QStringLiteral(" ")); },
            [](const Post& p) { EXPECT_EQ(p.draftTemplateType, std::nullopt); }},
        {"polish instruction", [&] { return repo.updatePolishInstruction(id, QStringLiteral(" shorter\n")); },
            [](const Post& p) { EXPECT_EQ(p.polishInstruction, "shorter"); }},
        {"polish instruction empty", [&] { return repo.updatePolishInstruction(id, QString()); },
            [](const Post& p) { EXPECT_EQ(p.polishInstruction, std::nullopt); }},
        {"style profile", [&] { return repo.updatePostStyleProfile(id, QStringLiteral(" sp ")); },
            [](const Post& p) { EXPECT_EQ(p.styleProfileId, "sp"); }},
        {"style profile none", [&] { return repo.updatePostStyleProfile(id, std::nullopt); },
            [](const Post& p) { EXPECT_EQ(p.styleProfileId, std::nullopt); }},
        {"cover",
            [&] {
                // The arguments are the URL, the data URI and the prompt, in that order. All three
                // are replaced on each call, so a none clears its column.
                return repo.updatePostCover(
                    id, QStringLiteral(" https://img/x.png "), std::nullopt, QStringLiteral("a fox"));
            },
            [](const Post& p) {
                EXPECT_EQ(p.coverImageUrl, "https://img/x.png");
                EXPECT_EQ(p.coverImageDataUri, std::nullopt);
                EXPECT_EQ(p.coverImagePrompt, "a fox");
            }},
        {"cover removed",
            [&] { return repo.updatePostCover(id, QStringLiteral(""), QStringLiteral("  "), std::nullopt); },
            [](const Post& p) {
                EXPECT_EQ(p.coverImageUrl, std::nullopt);
                EXPECT_EQ(p.coverImageDataUri, std::nullopt);
                EXPECT_EQ(p.coverImagePrompt, std::nullopt);
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new instant for each case, so that a matching updatedAt must come from this update and
        // not from an earlier one.
        const Instant now = tick();
        await(c.update());
        const Post post = row<Post>(id);
        c.check(post);
        EXPECT_EQ(post.updatedAt, now);
        EXPECT_EQ(post.createdAt, created);
        EXPECT_EQ(post.syncStatus, "dirty");
    }
}

TEST_F(PostRepoTest, StyleControlOverridesAreWrittenTogether)
{
    const QString id = create("t");
    struct Case {
        // The inputs come first, then the stored values expected for them. None means no override.
        std::optional<double> tone, punchiness, confidence;
        std::optional<QString> emoji;
        std::optional<double> wantTone, wantPunchiness, wantConfidence;
        std::optional<QString> wantEmoji;
    };
    // Numbers are clamped to 0 to 1: 1.4 becomes 1.0 and -1.0 becomes 0.0. A tone of 0.0 is a real
    // value and must not turn into none. The emoji level is trimmed and lowercased, and an unknown
    // or blank one becomes "light"; only a missing one is stored as none.
    const Case cases[] = {
        {0.3, 1.4, -1.0, QStringLiteral("  HIGH "), 0.3, 1.0, 0.0, QStringLiteral("high")},
        {0.0, std::nullopt, std::nullopt, QStringLiteral("lots"), 0.0, std::nullopt, std::nullopt,
            QStringLiteral("light")},
        {std::nullopt, std::nullopt, std::nullopt, QStringLiteral(" "), std::nullopt, std::nullopt, std::nullopt,
            QStringLiteral("light")},
        // The reset to the profile's values clears all four.
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt},
    };
    // The cases share one post, so a none must overwrite what the case before stored: the second
    // case has to clear the punchiness of 1.0 left by the first.
    for (const auto& c : cases) {
        await(repo.updateStyleControlOverrides(id, c.tone, c.punchiness, c.confidence, c.emoji));
        const Post post = row<Post>(id);
        EXPECT_EQ(post.toneOverride, c.wantTone);
        EXPECT_EQ(post.punchinessOverride, c.wantPunchiness);
        EXPECT_EQ(post.confidenceOverride, c.wantConfidence);
        EXPECT_EQ(post.emojiLevelOverride, c.wantEmoji);
    }
}

TEST_F(PostRepoTest, VoiceModeOverrideStoresStrengthOnlyWhileOnWithModes)
{
    const QString id = create("t");
    struct Case {
        bool enabled;
        QStringList modes;
        std::optional<double> strength;
        QStringList wantModes;
        std::optional<double> wantStrength;
    };
    // " Dry Sarcasm " and "dry-sarcasm" both normalise to "dry_sarcasm" and are stored once. A
    // missing strength becomes 0.4 and 3.0 is clamped to 1.0. "" and "!!" leave no mode, so 0.8 is
    // dropped although the override is on. When it is off the modes are still stored, but the
    // strength is not.
    const Case cases[] = {
        {true, {" Dry Sarcasm ", "dry-sarcasm", "Mentoring"}, 0.9, {"dry_sarcasm", "mentoring"}, 0.9},
        {true, {"mentoring"}, std::nullopt, {"mentoring"}, 0.4},
        {true, {"mentoring"}, 3.0, {"mentoring"}, 1.0},
        {true, {"", "!!"}, 0.8, {}, std::nullopt},
        {false, {"Humorous"}, 0.8, {"humorous"}, std::nullopt},
    };
    for (const auto& c : cases) {
        await(repo.updateVoiceModeOverride(id, c.enabled, c.modes, c.strength));
        const Post post = row<Post>(id);
        EXPECT_EQ(post.voiceModesOverrideEnabled, c.enabled);
        EXPECT_EQ(post.voiceModesOverride, c.wantModes);
        EXPECT_EQ(post.modeStrengthOverride, c.wantStrength);
    }
}

TEST_F(PostRepoTest, UnawaitedUpdatesLandInCallOrder)
{
    const QString id = create("t");
    // All three updates are called before any is awaited, and the second is awaited before the
    // first. The value left must be 0.3, that of the last call.
    auto first = repo.updateHumanizeStrictness(id, 0.1);
    auto second = repo.updateHumanizeStrictness(id, 0.2);
    auto third = repo.updateHumanizeStrictness(id, 0.3);
    await(std::move(second));
    await(std::move(first));
    await(std::move(third));
    EXPECT_DOUBLE_EQ(row<Post>(id).humanizeStrictness, 0.3);
}

TEST_F(PostRepoTest, ReadsAnUnknownIdAsNone)
{
    EXPECT_EQ(await(repo.getPostById(QStringLiteral("nope"))), std::nullopt);
    const QString id = create("here");
    const auto post = await(repo.getPostById(id));
    // A fatal check, because the next line dereferences the optional.
    ASSERT_TRUE(post.has_value());
    EXPECT_EQ(post->title, "here");
}

TEST_F(PostRepoTest, FailedUpdatePostLeavesBothTablesUnchanged)
{
    const QString id = create("Old", QStringLiteral("p1"));
    seedItem("item", id, QStringLiteral("p1"));
    // The trigger makes any update of an item fail. ABORT undoes only the failing statement, so
    // the post's own change disappears only if both writes share a transaction that is rolled
    // back.
    db.exec(QStringLiteral(
        "CREATE TRIGGER refuse_move BEFORE UPDATE ON source_items BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    // The project has to change here: an update that stays in p1 writes no items, so the trigger
    // would not fire.
    EXPECT_ANY_THROW(await(repo.updatePost(id,
        {.title = QStringLiteral("New"), .contentType = QStringLiteral("post"), .projectId = QStringLiteral("p2")})));
    EXPECT_EQ(row<Post>(id).title, "Old");
    EXPECT_EQ(row<Post>(id).projectId, "p1");
    EXPECT_EQ(row<SourceItem>("item").projectId, "p1");
}
