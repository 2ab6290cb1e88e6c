/*
 * Checks a repository of source items against a temporary database, from the rules for texts and
 * categories on creation to listing, paging, searching, cached link content and deletion. Tests
 * create items through a fixture whose manual clock moves one second per item, then compare stored
 * rows or live query values with expected ones. Rows are read back through the database handle
 * instead of the repository, so a write is judged by what was stored. Raw SQL sets up posts and
 * resets sync states, which keeps a later check from passing on a leftover value.
 */
#include "data/repos/source_repo.h"

#include "support/async_helpers.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The second at which the manual clock starts. Since create() advances the clock before it writes,
// the first item of a test is stamped kStart + 1.
constexpr std::int64_t kStart = 1709640000;

// The values a live query delivers, in order.
template <typename T>
class Emissions {
public:
    // The callback captures this, so the object has to stay where it was built; a copy or a move
    // would leave the callback writing to the old address.
    explicit Emissions(const LiveQuery<T>& query)
    {
        subscription_ = query.subscribe([this](const AsyncValue<T>& v) {
            // A state that carries no value yields null here and is skipped, so nth() counts
            // delivered values and not callback runs.
            if (const T* value = v.valueOrNull())
                values_.push_back(*value);
        });
    }
    // Waits for the n-th value (counting from 1).
    const T& nth(std::size_t n)
    {
        // A timeout is recorded as a failure without ending the test; at() below then throws
        // instead of reading past the end.
        EXPECT_TRUE(waitUntil([&] { return values_.size() >= n; })) << "value " << n << " never came";
        // The reference points into the vector and may dangle once a further value makes it grow,
        // so a caller that keeps writing to the table should hold a copy.
        return values_.at(n - 1);
    }
    std::size_t count() const { return values_.size(); }

private:
    std::vector<T> values_;
    // Declared last and therefore destroyed first, while the vector that its callback fills still
    // exists.
    Subscription subscription_;
};

// Subscribes just long enough to receive one value. It returns a copy because the vector that
// nth() refers into goes away with the local Emissions object.
template <typename T>
T firstValue(const LiveQuery<T>& query)
{
    Emissions<T> emissions(query);
    return emissions.nth(1);
}

// Keeps the order of the items, so comparing the result with a list of ids checks the sorting as
// well as the membership.
QStringList idsOf(const std::vector<SourceItem>& items)
{
    QStringList ids;
    for (const auto& item : items)
        ids.append(item.id);
    return ids;
}

// Sorts its own copy, for comparisons in which the order of the rows is not part of the
// expectation.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

class SourceRepoTest : public ::testing::Test {
protected:
    TempDatabase db;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(kStart));
    // Must follow db and clock, because members are initialised in declaration order and both are
    // passed in here. Sharing the clock lets a test advance the time that the repository sees.
    SourceRepo repo{db.db(), clock};

    // Each item a second after the previous one, so "newest" is well defined.
    QString create(NewSourceItem item)
    {
        // Advancing before the write means that clock->now() still equals the new item's creation
        // time after the call, which later time checks rely on.
        clock->advanceSeconds(1);
        return await(repo.createSourceItem(std::move(item)));
    }
    QString note(const QString& title, std::optional<QString> postId = std::nullopt,
        std::optional<QString> projectId = std::nullopt)
    {
        return create({.type = QStringLiteral("note"), .title = title, .postId = postId, .projectId = projectId});
    }
    SourceItem item(const QString& id)
    {
        return await(db->selectSingle<SourceItem>(Query(Where::eq(QStringLiteral("id"), id))));
    }
    std::vector<SyncTombstone> tombstones() { return await(db->select<SyncTombstone>()); }
};

} // namespace

// Slugifying drops case, outer blanks and punctuation before the comparison, so "private!" and
// "--private--" both count as private. A separator inside the word survives in some form: "pri
// vate" and "private_notes" are different categories, and any such other text normalises to
// "standard".
TEST(SourceCategory, OnlyPrivateAfterSlugifyingIsPrivate)
{
    struct Case {
        std::optional<QString> text;
        bool isPrivate;
    };
    const Case cases[] = {
        {QStringLiteral(" Private "), true},
        {QStringLiteral("PRIVATE"), true},
        {QStringLiteral("private!"), true},
        {QStringLiteral("--private--"), true},
        {QStringLiteral("private"), true},
        {QStringLiteral("pri vate"), false},
        {QStringLiteral("team"), false},
        {QStringLiteral("private_notes"), false},
        {QStringLiteral("standard"), false},
        {QString(), false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        // The label prints an empty text for the null QString and "none" for the missing optional,
        // which tells the last two cases apart when one fails.
        EXPECT_EQ(SourceRepo::isPrivateCategory(c.text), c.isPrivate) << c.text.value_or("none").toStdString();
        EXPECT_EQ(SourceRepo::normalizeCategory(c.text), c.isPrivate ? "private" : "standard");
    }
}

TEST_F(SourceRepoTest, CreateTrimsTextsAndTagsAndMarksPrivateItemsLocal)
{
    // One item carries several oddities at once: blank url, null note, padded title and bundle id,
    // upper-case category. Blank texts are expected as missing values and not as empty strings.
    const QString id = create({.type = QStringLiteral(" Link "),
        .url = QStringLiteral("   "),
        .title = QStringLiteral("  Title  "),
        .userNote = QString(),
        .tags = {QStringLiteral(" ai "), QStringLiteral("  "), QStringLiteral("ai"), QStringLiteral("Go")},
        .category = QStringLiteral("PRIVATE"),
        .bundleId = QStringLiteral(" b1 ")});
    const SourceItem stored = item(id);
    // The type is stored exactly as given, blanks and capital included, unlike the title and the
    // bundle id.
    EXPECT_EQ(stored.type, " Link ");
    EXPECT_EQ(stored.url, std::nullopt);
    EXPECT_EQ(stored.title, QStringLiteral("Title"));
    EXPECT_EQ(stored.userNote, std::nullopt);
    // Tags are trimmed and blank ones dropped, but duplicates stay and case is kept: the four
    // inputs " ai ", "  ", "ai", "Go" become three.
    EXPECT_EQ(stored.tags, (QStringList{"ai", "ai", "Go"}));
    EXPECT_EQ(stored.category, "private");
    EXPECT_EQ(stored.syncStatus, "local");
    EXPECT_EQ(stored.bundleId, QStringLiteral("b1"));
    EXPECT_EQ(stored.createdAt, clock->now());
    EXPECT_EQ(stored.updatedAt, clock->now());
    EXPECT_EQ(stored.extractionStatus, std::nullopt);

    // An unknown category is the counterpart: "team" falls back to "standard", and the item starts
    // out as "dirty" instead of "local".
    const SourceItem team = item(create({.type = QStringLiteral("note"), .category = QStringLiteral("team")}));
    EXPECT_EQ(team.category, "standard");
    EXPECT_EQ(team.syncStatus, "dirty");
}

TEST_F(SourceRepoTest, PostLevelItemsTakeTheirPostsProjectUnlessOneIsGiven)
{
    // post-2 has no project on purpose, to show that looking up a post's project may find nothing.
    db.exec(QStringLiteral(
        "INSERT INTO posts (id, title, project_id) VALUES ('post-1', 'A', 'proj-1'), ('post-2', 'B', NULL)"));
    struct Case {
        std::optional<QString> postId;
        std::optional<QString> projectId;
        std::optional<QString> expectedPost;
        std::optional<QString> expectedProject;
    };
    // A project id counts as given only if something is left after trimming, so "   " still takes
    // proj-1 from the post while " proj-9 " overrides it. The id "ghost" is stored although no
    // such post exists, and it brings no project. A blank post id is stored as none.
    const Case cases[] = {
        {QStringLiteral("post-1"), std::nullopt, QStringLiteral("post-1"), QStringLiteral("proj-1")},
        {QStringLiteral(" post-1 "), QStringLiteral("   "), QStringLiteral("post-1"), QStringLiteral("proj-1")},
        {QStringLiteral("post-1"), QStringLiteral(" proj-9 "), QStringLiteral("post-1"), QStringLiteral("proj-9")},
        {QStringLiteral("post-2"), std::nullopt, QStringLiteral("post-2"), std::nullopt},
        {QStringLiteral("ghost"), std::nullopt, QStringLiteral("ghost"), std::nullopt},
        {std::nullopt, QStringLiteral("proj-1"), std::nullopt, QStringLiteral("proj-1")},
        {QStringLiteral("  "), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const SourceItem stored = item(note(QStringLiteral("n"), c.postId, c.projectId));
        EXPECT_EQ(stored.postId, c.expectedPost) << c.postId.value_or("none").toStdString();
        EXPECT_EQ(stored.projectId, c.expectedProject) << c.postId.value_or("none").toStdString();
    }
}

TEST_F(SourceRepoTest, ScopedListsShowThePostProjectAndGlobalItemsTheSwitchesAllow)
{
    // Both posts share proj-1, so a list that matched by project id alone would wrongly pull in
    // the sibling's item.
    db.exec(QStringLiteral(
        "INSERT INTO posts (id, title, project_id) VALUES ('post-1', 'A', 'proj-1'), ('post-2', 'B', 'proj-1')"));
    // The five notes cover each kind of placement: the post itself, another post of the same
    // project, the project without a post, neither, and a different project.
    const QString own = note(QStringLiteral("own"), QStringLiteral("post-1"));
    const QString sibling = note(QStringLiteral("sibling"), QStringLiteral("post-2"));
    const QString projectLevel = note(QStringLiteral("project"), std::nullopt, QStringLiteral("proj-1"));
    const QString global = note(QStringLiteral("global"));
    const QString otherProject = note(QStringLiteral("other"), std::nullopt, QStringLiteral("proj-2"));

    const std::optional<QString> post = QStringLiteral("post-1");
    const std::optional<QString> project = QStringLiteral("proj-1");
    struct Case {
        const char* name;
        SourceScope scope;
        QStringList expected;
    };
    // In a scope the third field admits global items and the fourth admits project-level ones,
    // meaning items with a project but no post. A post alone does not bring in its project's
    // items: the scope has to name the project too. An empty scope with both switches on lists
    // everything, whereas turning the global switch off with no project named leaves nothing to
    // match.
    const Case cases[] = {
        {"post, project, both on", {post, project, true, true}, {global, projectLevel, own}},
        {"post, project, both off", {post, project, false, false}, {own}},
        {"post only, both on", {post, std::nullopt, true, true}, {global, own}},
        {"project only, project on", {std::nullopt, project, false, true}, {projectLevel}},
        {"nothing, both on: every item", {}, {otherProject, global, projectLevel, sibling, own}},
        {"nothing, project only", {std::nullopt, std::nullopt, false, true}, {}},
        {"blank ids, global only", {QStringLiteral(" "), QStringLiteral(" "), true, false}, {global}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Newest first.
        EXPECT_EQ(idsOf(firstValue(repo.watchSourceItems(c.scope))), c.expected);
        // Only membership is compared here, as this list goes by time of update; its order has a
        // test of its own. Five items also stay below its cap of twelve.
        EXPECT_EQ(sorted(idsOf(await(repo.getRecentSourceItemsForPost(c.scope)))), sorted(c.expected));
    }
}

TEST_F(SourceRepoTest, RecentListHoldsTheTwelveMostRecentlyUpdated)
{
    QStringList ids;
    for (int i = 0; i < 15; ++i)
        ids.append(note(QStringLiteral("n%1").arg(i)));
    // The oldest item is touched last, so it counts as recent.
    clock->advanceSeconds(10);
    // Clearing a bundle that was never set still stamps the update time, which is what moves this
    // item to the front.
    await(repo.assignBundle(std::nullopt, ids.first()));

    const auto recent = await(repo.getRecentSourceItemsForPost({}));
    // The touched item 0 comes first, followed by items 14 down to 4: 1 + 11 = 12. Items 1, 2 and
    // 3 fall off the end. The fatal assert protects the front() and back() calls below.
    ASSERT_EQ(recent.size(), 12u);
    EXPECT_EQ(recent.front().id, ids.first());
    EXPECT_EQ(recent.back().id, ids.at(4));
}

TEST_F(SourceRepoTest, LatestUnbundledSourceIsTheNewestWithoutABundle)
{
    db.exec(QStringLiteral("INSERT INTO posts (id, title, project_id) VALUES ('post-1', 'A', 'proj-1')"));
    const QString older = note(QStringLiteral("older"), QStringLiteral("post-1"));
    const QString newer = note(QStringLiteral("newer"), std::nullopt, QStringLiteral("proj-1"));
    // The last two notes are newer than the expected one but must be passed over, one for its
    // bundle and the other for its project.
    create({.type = QStringLiteral("note"), .bundleId = QStringLiteral("b1"), .postId = QStringLiteral("post-1")});
    note(QStringLiteral("elsewhere"), std::nullopt, QStringLiteral("proj-2"));

    // An item matches through either the post or the project: "newer" has only the project,
    // "older" was filed under the post. Bundling each in turn exposes the next candidate until
    // none is left.
    EXPECT_EQ(await(repo.getLatestUnbundledSource(QStringLiteral("post-1"), QStringLiteral("proj-1")))->id, newer);
    await(repo.assignBundle(QStringLiteral("b2"), newer));
    EXPECT_EQ(await(repo.getLatestUnbundledSource(QStringLiteral("post-1"), QStringLiteral("proj-1")))->id, older);
    await(repo.assignBundle(QStringLiteral("b2"), older));
    EXPECT_EQ(await(repo.getLatestUnbundledSource(QStringLiteral("post-1"), QStringLiteral("proj-1"))), std::nullopt);
}

TEST_F(SourceRepoTest, PagesReadOneRowMoreToKnowWhetherMoreFollow)
{
    for (int i = 0; i < 50; ++i)
        note(QStringLiteral("n%1").arg(i));

    // Exactly as many rows as the limit is the boundary case: a read of up to 51 rows finds 50, so
    // nothing follows.
    const SourceItemsPage exact = firstValue(repo.watchSourceItemsPage({.limit = 50}));
    EXPECT_EQ(exact.items.size(), 50u);
    EXPECT_FALSE(exact.hasMore);

    Emissions<SourceItemsPage> page(repo.watchSourceItemsPage({.limit = 50}));
    // The first page has to arrive before the next insert. Otherwise the first read could already
    // include the new note, and a second value might never come.
    page.nth(1);
    const QString newest = note(QStringLiteral("n50"));
    const SourceItemsPage grown = page.nth(2);
    // With 51 rows the extra one is cut from the items and shows up only as hasMore.
    EXPECT_EQ(grown.items.size(), 50u);
    EXPECT_TRUE(grown.hasMore);
    EXPECT_EQ(grown.items.front().id, newest);

    // Limits below one are raised to one, so 0 and -3 both give a page with just the newest item.
    for (int limit : {0, -3}) {
        const SourceItemsPage one = firstValue(repo.watchSourceItemsPage({.limit = limit}));
        ASSERT_EQ(one.items.size(), 1u);
        EXPECT_EQ(one.items.front().id, newest);
        EXPECT_TRUE(one.hasMore);
    }
}

TEST_F(SourceRepoTest, SearchTreatsWildcardsLiterallyAndIgnoresLetterCase)
{
    // The titles come in pairs that differ where a wildcard would match: an unescaped "50%" would
    // also find "500 off", and an unescaped "a_b" would also find "axb".
    const QString percent = note(QStringLiteral("50% off"));
    const QString fiveHundred = note(QStringLiteral("500 off"));
    const QString underscore = note(QStringLiteral("a_b"));
    const QString axb = note(QStringLiteral("axb"));
    const QString backslash = note(QStringLiteral("back\\slash"));
    const QString backX = note(QStringLiteral("backXslash"));
    const QString tagged = create({.type = QStringLiteral("Note"),
        .url = QStringLiteral("https://EXAMPLE.com/Page"),
        .tags = {QStringLiteral("AI")}});
    const QString noted = create({.type = QStringLiteral("link"), .userNote = QStringLiteral("Ask Pat")});

    struct Case {
        std::optional<QString> type;
        std::optional<QString> search;
        QStringList expected;
    };
    // " OFF " has to be trimmed to match, since neither title ends in a blank. The search text
    // ignores case but the type filter does not: "note" leaves out the item of type "Note". The
    // bracket finds every item because tags are searched as stored text, where even an empty list
    // has brackets. A blank search filters nothing.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("50%"), {percent}},
        {std::nullopt, QStringLiteral(" OFF "), {fiveHundred, percent}},
        {std::nullopt, QStringLiteral("a_b"), {underscore}},
        {std::nullopt, QStringLiteral("k\\s"), {backslash}},
        {std::nullopt, QStringLiteral("%"), {percent}},
        {std::nullopt, QStringLiteral("_"), {underscore}},
        {std::nullopt, QStringLiteral("ai"), {tagged}}, // the stored tags text
        {std::nullopt, QStringLiteral("example.com/page"), {tagged}}, // the url, whatever its case
        {std::nullopt, QStringLiteral("pat"), {noted}}, // the note
        {std::nullopt, QStringLiteral("["), {noted, tagged, backX, backslash, axb, underscore, fiveHundred, percent}},
        {std::nullopt, QStringLiteral("   "), {noted, tagged, backX, backslash, axb, underscore, fiveHundred, percent}},
        {QStringLiteral("note"), std::nullopt, {backX, backslash, axb, underscore, fiveHundred, percent}},
        {QStringLiteral("Note"), QStringLiteral("ai"), {tagged}},
        {QStringLiteral("note"), QStringLiteral("ai"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type.value_or("any").toStdString() + " / " + c.search.value_or("none").toStdString());
        const SourceItemsPage page =
            firstValue(repo.watchSourceItemsPage({.type = c.type, .search = c.search, .limit = 50}));
        EXPECT_EQ(idsOf(page.items), c.expected);
        EXPECT_FALSE(page.hasMore);
    }
    // The input A\%_b is lower-cased, each of the three special characters gets a backslash in
    // front, and the result is wrapped in percent signs: %a\\\%\_b%.
    EXPECT_EQ(SourceRepo::containsLikePattern(QStringLiteral("A\\%_b")), QStringLiteral("%a\\\\\\%\\_b%"));
}

TEST_F(SourceRepoTest, AssignScopeTombstonesOnlyWhenAnItemTurnsPrivate)
{
    db.exec(QStringLiteral("INSERT INTO posts (id, title, project_id) VALUES ('post-1', 'A', 'proj-1')"));
    const QString id = note(QStringLiteral("n"), std::nullopt, QStringLiteral("proj-2"));
    // Starting from "clean" makes sure that the states checked below were set by assignScope() and
    // not left over from creation.
    db.exec(QStringLiteral("UPDATE source_items SET sync_status = 'clean'"));

    clock->advanceSeconds(5);
    // The item moves from proj-2 to post-1 with no project given, so it takes proj-1 from the post
    // instead of keeping its old project.
    await(repo.assignScope(id, QStringLiteral("Private"), QStringLiteral("post-1"), std::nullopt));
    SourceItem stored = item(id);
    EXPECT_EQ(stored.category, "private");
    EXPECT_EQ(stored.syncStatus, "local");
    EXPECT_EQ(stored.postId, QStringLiteral("post-1"));
    EXPECT_EQ(stored.projectId, QStringLiteral("proj-1"));
    EXPECT_EQ(stored.updatedAt, clock->now());
    auto written = tombstones();
    ASSERT_EQ(written.size(), 1u);
    // The tombstone id joins entity type and item id with a colon. The item's own row is still
    // there: turning private removes nothing locally.
    EXPECT_EQ(written[0].id, QStringLiteral("source_items:") + id);
    EXPECT_EQ(written[0].entityType, "source_items");
    EXPECT_EQ(written[0].entityId, id);
    EXPECT_EQ(written[0].createdAt, clock->now());

    // Emptying the table lets the two later checks see only tombstones written by the calls that
    // follow.
    db.exec(QStringLiteral("DELETE FROM sync_tombstones"));
    // Already private, so this call writes no second tombstone. Missing ids clear the stored post
    // and project instead of leaving them as they were.
    await(repo.assignScope(id, QStringLiteral("private"), std::nullopt, std::nullopt));
    stored = item(id);
    EXPECT_EQ(stored.syncStatus, "local");
    EXPECT_EQ(stored.postId, std::nullopt);
    EXPECT_EQ(stored.projectId, std::nullopt);
    EXPECT_TRUE(tombstones().empty());

    await(repo.assignScope(id, QStringLiteral("standard"), std::nullopt, QStringLiteral("proj-3")));
    stored = item(id);
    EXPECT_EQ(stored.category, "standard");
    EXPECT_EQ(stored.syncStatus, "dirty");
    EXPECT_EQ(stored.projectId, QStringLiteral("proj-3"));
    EXPECT_TRUE(tombstones().empty());
}

TEST_F(SourceRepoTest, AttachingABundleMarksEvenPrivateItemsDirty)
{
    // A private item starts as "local", so the "dirty" state below can only come from assigning
    // the bundle; the category stays as it was.
    const QString id = create({.type = QStringLiteral("note"), .category = QStringLiteral("private")});
    clock->advanceSeconds(5);
    await(repo.assignBundle(QStringLiteral("b1"), id));
    SourceItem stored = item(id);
    EXPECT_EQ(stored.bundleId, QStringLiteral("b1"));
    EXPECT_EQ(stored.syncStatus, "dirty");
    EXPECT_EQ(stored.category, "private");
    EXPECT_EQ(stored.updatedAt, clock->now());

    await(repo.assignBundle(std::nullopt, id));
    EXPECT_EQ(item(id).bundleId, std::nullopt);
}

TEST_F(SourceRepoTest, ExtractionCacheNeitherStampsNorDirtiesAndAFailureDropsTheText)
{
    const QString id = create({.type = QStringLiteral("link"), .url = QStringLiteral("https://a.example")});
    // Without this reset the item would still be "dirty" from its creation, and the check that
    // caching leaves the sync state alone would prove nothing.
    db.exec(QStringLiteral("UPDATE source_items SET sync_status = 'clean'"));
    const Instant created = clock->now();
    Emissions<std::vector<SourceItem>> list(repo.watchSourceItems());
    list.nth(1);

    // Later than the clock's own time, so extractedAt must come from the argument, while updatedAt
    // has to keep the creation time.
    const Instant fetched = clock->now().plusSeconds(30);
    await(repo.cacheExtractedLinkContent(id, QStringLiteral("https://a.example/"), QStringLiteral("T"),
        QStringLiteral("S"), QStringLiteral("Body"), fetched));
    SourceItem stored = item(id);
    EXPECT_EQ(stored.extractedUrl, QStringLiteral("https://a.example/"));
    EXPECT_EQ(stored.extractedTitle, QStringLiteral("T"));
    EXPECT_EQ(stored.extractedSummary, QStringLiteral("S"));
    EXPECT_EQ(stored.extractedContent, QStringLiteral("Body"));
    EXPECT_EQ(stored.extractedAt, fetched);
    EXPECT_EQ(stored.extractionStatus, QStringLiteral("ready"));
    EXPECT_EQ(stored.extractionError, std::nullopt);
    EXPECT_EQ(stored.updatedAt, created);
    EXPECT_EQ(stored.syncStatus, "clean");
    EXPECT_EQ(list.nth(2).front().extractionStatus, QStringLiteral("ready")); // the list redraws

    const Instant failed = fetched.plusSeconds(60);
    // Runs on the item that was just cached as "ready", so the missing title, summary and content
    // show that a failure clears the earlier text.
    await(repo.cacheExtractedLinkFailure(id, QStringLiteral("https://a.example/"), QStringLiteral("HTTP 500"), failed));
    stored = item(id);
    EXPECT_EQ(stored.extractedTitle, std::nullopt);
    EXPECT_EQ(stored.extractedSummary, std::nullopt);
    EXPECT_EQ(stored.extractedContent, std::nullopt);
    EXPECT_EQ(stored.extractedAt, failed);
    EXPECT_EQ(stored.extractionStatus, QStringLiteral("failed"));
    EXPECT_EQ(stored.extractionError, QStringLiteral("HTTP 500"));
    EXPECT_EQ(stored.updatedAt, created);
    EXPECT_EQ(stored.syncStatus, "clean");

    // An id without a row is accepted quietly: the item may be gone by the time a fetch ends.
    EXPECT_NO_THROW(
        await(repo.cacheExtractedLinkFailure(QStringLiteral("ghost"), std::nullopt, QStringLiteral("x"), failed)));
}

TEST_F(SourceRepoTest, DeletingTombstonesAllButPrivateItems)
{
    const QString standard = note(QStringLiteral("s"));
    const QString hidden = create({.type = QStringLiteral("note"), .category = QStringLiteral("private")});

    await(repo.deleteSourceItemById(hidden));
    EXPECT_TRUE(tombstones().empty());

    await(repo.deleteSourceItemById(standard));
    // An id without a row is not known to be private, so it gets a tombstone as well.
    await(repo.deleteSourceItemById(QStringLiteral("never-existed")));
    QStringList ids;
    for (const auto& t : tombstones())
        ids.append(t.id);
    // The clock did not move between these deletions and the select names no order, so both sides
    // are sorted before comparing.
    EXPECT_EQ(sorted(ids),
        sorted({QStringLiteral("source_items:") + standard, QStringLiteral("source_items:never-existed")}));
    EXPECT_TRUE(await(db->select<SourceItem>()).empty());
}
