/*
 * Settles sync conflicts by keeping this device's version or the other one's, then checks the row,
 * the conflict record and the lists built on them. A conflict comes from a pulled page, from a
 * record inserted by hand, or from writeSyncConflict; the resolver is then called with the
 * conflict's id, and the row and record are read back. Pull, record and resolver share one manual
 * clock, so the time stamped on a row or record tells which step wrote it. The conflict has to
 * exist before the resolver is called, because an unknown id changes nothing.
 */
#include "data/db/app_database.h"
#include "data/repos/sync_conflict_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "data/sync/sync_pull_apply.h"
#include "data/sync/sync_row_reader.h"
#include "support/async_helpers.h"
#include "support/diagnostic_capture.h"
#include "support/temp_database.h"
#include "data/sync/sync_row_payloads.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace sync_conflict_resolution_test {

using testing::await;
using testing::TempDatabase;

// Payload times are spelled out while row times count from here: 12:05:00Z in a payload is kNoon +
// 300.
constexpr std::int64_t kNoon = 1'709'294'400; // 2024-03-01T12:00:00Z

Json obj(const char* text)
{
    return Json::parse(text);
}

class ConflictResolutionTest : public ::testing::Test {
protected:
    // Applies one page holding rows of a single table, in one transaction. The run state belongs
    // to the fixture, so several pulls within a test continue the same run.
    void pull(const QString& table, std::vector<Json> rows)
    {
        PulledPage page;
        page.upserts[table] = std::move(rows);
        await(db->transaction([&](DbTx& tx) { applyPulledPage(tx, page, state, *clock); }));
    }

    // A conflict record written directly, with stored payloads of our choosing.
    void record(const QString& table, const QString& rowId, const Json& localPayload,
        const Json& remotePayload = obj(R"({"remote": true})"))
    {
        // Leaves resolution and resolvedAt unset, which makes the record an open conflict. The row
        // it speaks of is neither created nor changed, so a test can pair a record with a row that
        // is missing or holds something else.
        SyncConflictsCompanion c;
        c.id = syncConflictId(table, rowId);
        c.entityType = table;
        c.entityId = rowId;
        c.localPayload = localPayload;
        c.remotePayload = remotePayload;
        c.detectedAt = clock->now();
        await(db->insert(c));
    }

    // Gives an empty optional when no row has the id. Callers that dereference the result directly
    // rely on the row being there.
    template <typename R>
    std::optional<R> row(const QString& id)
    {
        return await(db->selectSingleOrNull<R>(Query(Where::eq(QStringLiteral("id"), id))));
    }

    TempDatabase db;
    // Starts at 12:10, after the 12:05 stamps of the pulled rows, so a row stamped by the resolver
    // can be told from one stamped by the pull's payload.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(kNoon + 600));
    SyncRunState state;
    // Built from db and clock, so it must stay declared after both: members are initialised in
    // declaration order.
    DatabaseSyncConflictResolver resolver{db.db(), clock};
};

// The local row is dirty and the pulled one is five minutes newer, so the pull replaces the row
// and keeps the local version in a conflict record. Keeping mine then has to bring the values back
// from that record alone.
TEST_F(ConflictResolutionTest, KeepMineRestoresEveryPostFieldAsAFreshLocalEdit)
{
    auto local = PostsCompanion::insert(QStringLiteral("p1"), QStringLiteral("Mine"));
    local.goal = std::optional<QString>(QStringLiteral("my goal"));
    local.toneOverride = std::optional<double>(0.2);
    local.punchinessOverride = std::optional<double>(0.3);
    local.emojiLevelOverride = std::optional<QString>(QStringLiteral("none"));
    local.confidenceOverride = std::optional<double>(0.4);
    local.voiceModesOverrideEnabled = true;
    local.voiceModesOverride = QStringList{QStringLiteral("mentoring"), QStringLiteral("humorous")};
    local.modeStrengthOverride = std::optional<double>(0.8);
    local.coverImageDataUri = std::optional<QString>(QStringLiteral("data:image/png;base64,AAAA"));
    local.createdAt = Instant::fromSeconds(kNoon - 86400);
    local.updatedAt = Instant::fromSeconds(kNoon);
    local.syncStatus = QStringLiteral("dirty");
    await(db->insert(local));
    // Read back from the database rather than built by hand, so the final comparison also covers
    // columns the insert filled with defaults.
    const Post mine = *row<Post>(QStringLiteral("p1"));

    // Each field differs from the local one, with nulls, false and an empty list among them, so a
    // field that keeping mine forgets shows up in the comparison. The confidence is a whole number
    // here, where the column holds a double.
    pull(QStringLiteral("posts"), {obj(R"({"id": "p1", "title": "Theirs", "goal": null, "tone_override": 0.9,
        "punchiness_override": null, "emoji_level_override": "high", "confidence_override": 1,
        "voice_modes_override_enabled": false, "voice_modes_override": [], "mode_strength_override": null,
        "cover_image_data_uri": null, "updated_at": "2024-03-01T12:05:00Z"})")});
    // Without this check the test could pass on a pull that never replaced the local row.
    ASSERT_EQ(row<Post>(QStringLiteral("p1"))->title, "Theirs");

    // Moves to 12:15, a time found in neither version nor used by the pull, so both the row's new
    // updatedAt and the record's resolvedAt must come from the resolver.
    clock->set(Instant::fromSeconds(kNoon + 900));
    await(resolver.resolveConflictUseLocal(QStringLiteral("conflict:posts:p1")));

    // Every field of mine; the creation time stays the row's.
    Post expected = mine;
    expected.createdAt = row<Post>(QStringLiteral("p1"))->createdAt;
    expected.updatedAt = Instant::fromSeconds(kNoon + 900);
    expected.syncStatus = QStringLiteral("dirty");
    EXPECT_EQ(*row<Post>(QStringLiteral("p1")), expected);
    const auto conflict = row<SyncConflict>(QStringLiteral("conflict:posts:p1"));
    EXPECT_EQ(conflict->resolution, "local");
    EXPECT_EQ(conflict->resolvedAt, Instant::fromSeconds(kNoon + 900));
}

// The pull already put the other version in the row, so keeping it touches the conflict record and
// nothing else. A second call on a closed record is accepted and moves resolvedAt from kNoon + 600
// to kNoon + 660.
TEST_F(ConflictResolutionTest, KeepTheirsOnlyClosesTheRecordAndAgainRenewsItsTime)
{
    auto local = PostsCompanion::insert(QStringLiteral("p1"), QStringLiteral("Mine"));
    // No sync status is set, so the test relies on the insert's default to make the pull record a
    // conflict.
    local.updatedAt = Instant::fromSeconds(kNoon);
    await(db->insert(local));
    pull(QStringLiteral("posts"), {obj(R"({"id": "p1", "title": "Theirs", "updated_at": "2024-03-01T12:05:00Z"})")});
    const Post pulled = *row<Post>(QStringLiteral("p1"));

    await(resolver.resolveConflictKeepRemote(QStringLiteral("conflict:posts:p1")));
    auto conflict = row<SyncConflict>(QStringLiteral("conflict:posts:p1"));
    EXPECT_EQ(conflict->resolution, "remote");
    EXPECT_EQ(conflict->resolvedAt, Instant::fromSeconds(kNoon + 600));

    clock->advanceSeconds(60);
    await(resolver.resolveConflictKeepRemote(QStringLiteral("conflict:posts:p1")));
    conflict = row<SyncConflict>(QStringLiteral("conflict:posts:p1"));
    EXPECT_EQ(conflict->resolvedAt, Instant::fromSeconds(kNoon + 660));
    // Compares the whole row, updatedAt and syncStatus included: a fresh stamp or a dirty mark
    // here would send the other device's text back as a local edit.
    EXPECT_EQ(*row<Post>(QStringLiteral("p1")), pulled);
}

TEST_F(ConflictResolutionTest, KeepMineEdgeCasesPerTable)
{
    // The pulled versions are in place; the stored remote version names none of their fields.
    for (const char* table : {"variants", "drafts", "style_profiles"}) {
        // Each of the three tables receives all four ids, though the cases below look at v1 in
        // variants, d1 and d2 in drafts and sp1 in style_profiles. The loop stays simple because
        // one row shape serves the three tables.
        std::vector<Json> rows;
        for (const char* id : {"v1", "d1", "d2", "sp1"})
            rows.push_back(Json{{"id", id}, {"draft_id", "d1"}, {"updated_at", "2024-03-01T12:05:00Z"}});
        pull(QString::fromLatin1(table), rows);
    }
    // The row was deleted here since: keeping mine does not bring it back.
    record(QStringLiteral("projects"), QStringLiteral("pr1"),
        obj(R"({"id": "pr1", "name": null, "description": "d", "created_at": "2024-02-01T00:00:00.000Z"})"),
        obj(R"({"id": "pr1", "name": "Theirs", "description": "e"})"));
    // A variant without its draft writes nothing but is resolved.
    record(QStringLiteral("variants"), QStringLiteral("v1"), obj(R"({"id": "v1", "draft_id": "", "text": "x"})"),
        obj(R"({"id": "v1", "draft_id": "d1", "text": "y"})"));
    // Stored values are normalised on their way back into the row: a null content_type becomes
    // general_post, "  tighten  " is trimmed to "tighten", and [" a ", "a", ""] shrinks to ["a"]
    // once trimmed, stripped of the empty entry and freed of the duplicate.
    record(QStringLiteral("drafts"), QStringLiteral("d1"),
        obj(R"({"id": "d1", "content_type": null, "polish_instruction": "  tighten  ", "polish_excluded_source_ids": [" a ", "a", ""]})"),
        obj(R"({"id": "d1", "content_type": "thread", "polish_instruction": "loosen", "polish_excluded_source_ids": ["b"]})"));
    // Names just the markdown. The polish fields, absent from the payload, must end up as no
    // instruction and an empty list.
    record(QStringLiteral("drafts"), QStringLiteral("d2"), obj(R"({"id": "d2", "canonical_markdown": "body"})"),
        obj(R"({"id": "d2", "canonical_markdown": "other"})"));
    // Markers are lowercased before the two lists are compared, and a marker found in both stays
    // with the avoided ones: "look" and "LOOK" meet, so preferred keeps "honestly" and avoided
    // keeps "look".
    record(QStringLiteral("style_profiles"), QStringLiteral("sp1"),
        obj(R"({"id": "sp1", "preferred_discourse_markers": ["Honestly", "look"], "avoided_discourse_markers": ["LOOK"]})"),
        obj(R"({"id": "sp1", "preferred_discourse_markers": [], "avoided_discourse_markers": []})"));
    // There is no table to write to, yet the record must still close; otherwise it would stay open
    // with no way to settle it.
    record(QStringLiteral("unknown_table"), QStringLiteral("x1"), obj(R"({"id": "x1"})"));
    // Taken before the resolver runs, so the later check shows that keeping mine preserves the
    // creation time of the pulled row.
    const Instant pulledCreated = row<Draft>(QStringLiteral("d1"))->createdAt;

    for (const char* id : {"conflict:projects:pr1", "conflict:variants:v1", "conflict:drafts:d1", "conflict:drafts:d2",
             "conflict:style_profiles:sp1", "conflict:unknown_table:x1"}) {
        // The six records close as "local" whether or not a row could be written.
        await(resolver.resolveConflictUseLocal(QString::fromLatin1(id)));
        EXPECT_EQ(row<SyncConflict>(QString::fromLatin1(id))->resolution, "local") << id;
    }

    EXPECT_FALSE(row<Project>(QStringLiteral("pr1")));
    // The status the pull left behind shows that the row was not written: a kept local version
    // would have marked it dirty.
    EXPECT_EQ(row<Variant>(QStringLiteral("v1"))->syncStatus, "clean");
    const auto d1 = row<Draft>(QStringLiteral("d1"));
    EXPECT_EQ(d1->contentType, "general_post");
    EXPECT_EQ(d1->polishInstruction, "tighten");
    EXPECT_EQ(d1->polishExcludedSourceIds, QStringList{QStringLiteral("a")});
    EXPECT_EQ(d1->createdAt, pulledCreated);
    EXPECT_EQ(d1->updatedAt, Instant::fromSeconds(kNoon + 600));
    EXPECT_EQ(d1->syncStatus, "dirty");
    const auto d2 = row<Draft>(QStringLiteral("d2"));
    EXPECT_EQ(d2->canonicalMarkdown, "body");
    EXPECT_EQ(d2->polishInstruction, std::nullopt);
    EXPECT_TRUE(d2->polishExcludedSourceIds.isEmpty());
    const auto profile = row<StyleProfile>(QStringLiteral("sp1"));
    EXPECT_EQ(profile->preferredDiscourseMarkers, QStringList{QStringLiteral("honestly")});
    EXPECT_EQ(profile->avoidedDiscourseMarkers, QStringList{QStringLiteral("look")});
}

// The row holds the side chosen: no column is written. This device's own words go out stamped
// now, newer than the version the card was made over and than one the other device wrote
// meanwhile unseen here (the next run pulls that first, and keeps it on a card); the other
// device's, pushed by it, are not sent again.
TEST_F(ConflictResolutionTest, KeepingTheSideTheRowHoldsWritesNoColumn)
{
    // keepMine chooses both the side the record says the row holds and the resolver method called.
    // stampedNow tells whether the row should go out again as a new local edit.
    struct Case {
        const char* name;
        const char* rowStatus;
        const char* rowTitle; // the side the row holds
        bool keepMine;
        bool stampedNow;
    };
    const Case cases[] = {
        {"mine, clean", "clean", "Mine", true, true},
        {"mine, not pushed yet", "dirty", "Mine", true, true},
        {"theirs, clean", "clean", "Theirs", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database and reuse the id p1, so the previous row and its conflict
        // record have to go first.
        await(db->customStatement(QStringLiteral("DELETE FROM posts")));
        await(db->customStatement(QStringLiteral("DELETE FROM sync_conflicts")));
        auto post = PostsCompanion::insert(QStringLiteral("p1"), QString::fromLatin1(c.rowTitle));
        // Lies between the payloads' 12:05:00 (kNoon + 300) and the clock's kNoon + 600. An
        // unchanged row, one given a payload's time and one stamped now therefore have three
        // different times.
        post.updatedAt = Instant::fromSeconds(kNoon + 400);
        post.syncStatus = QString::fromLatin1(c.rowStatus);
        await(db->insert(post));
        const Post before = *row<Post>(QStringLiteral("p1"));
        const Json mine = obj(R"({"id": "p1", "title": "Mine", "updated_at": "2024-03-01T12:05:00Z"})");
        const Json theirs = obj(R"({"id": "p1", "title": "Theirs", "updated_at": "2024-03-01T12:05:00Z"})");
        // Writes the record without a pull, which lets the case state directly which side the row
        // holds.
        await(db->transaction([&](DbTx& tx) {
            writeSyncConflict(tx, QStringLiteral("posts"), QStringLiteral("p1"), mine, theirs, clock->now(),
                c.keepMine ? ConflictRowHolds::mine : ConflictRowHolds::theirs);
        }));
        if (c.keepMine)
            await(resolver.resolveConflictUseLocal(QStringLiteral("conflict:posts:p1")));
        else
            await(resolver.resolveConflictKeepRemote(QStringLiteral("conflict:posts:p1")));
        // Starts from the row as it was and changes two fields at most, so the comparison fails if
        // the resolver touches another column.
        Post expected = before;
        if (c.stampedNow) {
            expected.updatedAt = clock->now();
            expected.syncStatus = QStringLiteral("dirty");
        }
        EXPECT_EQ(*row<Post>(QStringLiteral("p1")), expected);
        EXPECT_TRUE(row<SyncConflict>(QStringLiteral("conflict:posts:p1"))->resolvedAt);
    }
}

// A card is about two texts: the same two met again, stamped anew or written in another form,
// re-open that card instead of making a second one; other texts keep the first card aside.
TEST_F(ConflictResolutionTest, TheSameTwoTextsMetAgainAreOneCard)
{
    auto post = PostsCompanion::insert(QStringLiteral("p1"), QStringLiteral("Mine"));
    await(db->insert(post));
    // Records one meeting of two versions of p1. The clock moves on afterwards, so successive
    // meetings have different detection times and cannot be matched by time.
    const auto meet = [&](const char* mine, const char* theirs) {
        await(db->transaction([&](DbTx& tx) {
            writeSyncConflict(tx, QStringLiteral("posts"), QStringLiteral("p1"), obj(mine), obj(theirs), clock->now(),
                ConflictRowHolds::mine);
        }));
        clock->advanceSeconds(5);
    };
    // Counts records without a resolved_at. None is resolved in this test, so the number equals
    // the distinct cards made.
    const auto open = [&] {
        return await(db->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at"))))).size();
    };
    meet(R"({"id": "p1", "title": "Mine", "goal": null, "updated_at": "2024-03-01T12:01:00Z"})",
        R"({"id": "p1", "title": "Theirs", "goal": "", "updated_at": "2024-03-01T12:02:00Z"})");
    // Same titles as before, but the goals swap null and the empty string, mine has a later stamp,
    // and theirs writes its time with milliseconds. None of these counts as a different text, so
    // one card stays open.
    meet(R"({"id": "p1", "title": "Mine", "goal": "", "updated_at": "2024-03-01T12:03:00Z"})",
        R"({"id": "p1", "title": "Theirs", "goal": null, "updated_at": "2024-03-01T12:02:00.000Z"})");
    EXPECT_EQ(open(), 1u);
    // The new title makes this a different pair of texts, so a second card opens and the first
    // stays open beside it.
    meet(R"({"id": "p1", "title": "Mine, later", "updated_at": "2024-03-01T12:04:00Z"})",
        R"({"id": "p1", "title": "Theirs", "updated_at": "2024-03-01T12:02:00Z"})");
    EXPECT_EQ(open(), 2u);
}

// An image held as a data URI stays on this device: the conflict's stored payload leaves url out,
// and so does the pulled row. Both the pull and keeping mine must read a missing url as "leave the
// column alone", or the only copy of the image would be lost.
TEST_F(ConflictResolutionTest, AnImageKeptOnlyHereSurvivesThePullAndKeepingMine)
{
    const QString dataUri = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
    auto local = SourceItemsCompanion::insert(QStringLiteral("s1"), QStringLiteral("image"));
    local.url = std::optional<QString>(dataUri);
    local.title = std::optional<QString>(QStringLiteral("mine"));
    local.updatedAt = Instant::fromSeconds(kNoon);
    await(db->insert(local));

    pull(QStringLiteral("source_items"),
        {obj(R"({"id": "s1", "type": "image", "title": "theirs", "updated_at": "2024-03-01T12:05:00Z"})")});
    const auto conflict = row<SyncConflict>(QStringLiteral("conflict:source_items:s1"));
    ASSERT_TRUE(conflict);
    EXPECT_FALSE(conflict->localPayload.contains("url"));
    EXPECT_EQ(row<SourceItem>(QStringLiteral("s1"))->url, dataUri);

    // The stored payload has a title but no url, so the title returns to "mine" while the url has
    // to survive from the row itself.
    await(resolver.resolveConflictUseLocal(conflict->id));
    const auto item = row<SourceItem>(QStringLiteral("s1"));
    EXPECT_EQ(item->url, dataUri);
    EXPECT_EQ(item->title, "mine");
    EXPECT_EQ(item->syncStatus, "dirty");
}

// Two ways of ending without a resolution: an unknown id is quietly ignored and creates no record,
// while a payload that cannot be read throws and leaves both the row and the record as they were.
TEST_F(ConflictResolutionTest, UnknownIdsChangeNothingAndAFailedKeepMineLeavesTheConflictOpen)
{
    await(resolver.resolveConflictUseLocal(QStringLiteral("conflict:posts:none")));
    await(resolver.resolveConflictKeepRemote(QStringLiteral("conflict:posts:none")));
    EXPECT_TRUE(await(db->select<SyncConflict>()).empty());

    auto existing = PostsCompanion::insert(QStringLiteral("p1"), QStringLiteral("Current"));
    existing.syncStatus = QStringLiteral("clean");
    await(db->insert(existing));
    // The title is a number where text is expected. The stored remote title equals the row's, so
    // keeping mine cannot be settled by the row as it stands and has to read the bad value.
    record(QStringLiteral("posts"), QStringLiteral("p1"), obj(R"({"id": "p1", "title": 5})"),
        obj(R"({"id": "p1", "title": "Current"})"));
    // The error must reach the caller, and the record must not be closed before the row is
    // written; a conflict marked resolved here would hide the local version from the user.
    EXPECT_THROW(await(resolver.resolveConflictUseLocal(QStringLiteral("conflict:posts:p1"))), SyncRowTypeError);
    const auto conflict = row<SyncConflict>(QStringLiteral("conflict:posts:p1"));
    EXPECT_FALSE(conflict->resolvedAt);
    EXPECT_EQ(row<Post>(QStringLiteral("p1"))->title, "Current");
}

TEST_F(ConflictResolutionTest, ResolvedConflictsLeaveTheLiveListOfOpenOnes)
{
    record(QStringLiteral("posts"), QStringLiteral("a"), obj(R"({"id": "a"})"));
    // Gives b a later detection time than a. The list shows the newest first, so b is expected
    // before a.
    clock->advanceSeconds(10);
    record(QStringLiteral("posts"), QStringLiteral("b"), obj(R"({"id": "b"})"));

    // The subscription's callback writes here by reference, so this has to be declared before it
    // and thus be destroyed after it.
    std::vector<QStringList> seen;
    SyncConflictRepo repo(db.db());
    auto subscription = repo.watchOpenConflicts().subscribe([&](const AsyncValue<std::vector<SyncConflict>>& value) {
        // Values that carry no list, such as a loading state, are skipped, so the size of seen
        // counts real lists.
        if (const auto* list = value.valueOrNull()) {
            QStringList ids;
            for (const auto& c : *list)
                ids.append(c.entityId);
            seen.push_back(ids);
        }
    });
    ASSERT_TRUE(testing::waitUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen.back(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    await(resolver.resolveConflictKeepRemote(QStringLiteral("conflict:posts:b")));
    // The resolver's write alone must trigger a new list; nothing here asks the repo again.
    ASSERT_TRUE(testing::waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.back(), QStringList{QStringLiteral("a")});
}

// "Keep mine" over a pulled delete of a variant lists it again in its bundle and links its log
// to it again, the log as it was (the backend's log still names the variant). A damaged file in
// between costs what the push leaves out and the bundle's listing, never the resolution itself
// nor the log's link; anything but the table this program makes under its name (a view of the
// same columns included) is made anew before the pull sets the row aside, said on the console.
TEST_F(ConflictResolutionTest, KeepMineOverAPulledDeleteOfAVariantLinksItAgain)
{
    // beforeThePull is null when the table is left as the program makes it. relisted says whether
    // the bundle should name v1 again after keeping mine.
    struct Case {
        const char* name;
        const char* beforeThePull; // what the file holds under the table's name
        bool damagedAfterThePull;
        bool relisted;
    };
    const Case cases[] = {
        {"as kept", nullptr, false, true},
        {"a view of the same columns before the pull",
            "CREATE VIEW sync_set_aside_rows AS SELECT '' AS id, '' AS version, '' AS row, '' AS links", false, true},
        {"a table without its key before the pull",
            "CREATE TABLE sync_set_aside_rows (id TEXT, version TEXT, row TEXT, links TEXT)", false, true},
        {"table damaged after the pull", nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new database for each case, since the cases replace or drop a table and would spoil
        // the next one. The resolver must be bound to it too, as the fixture's own works on
        // another database.
        TempDatabase fresh;
        DatabaseSyncConflictResolver onFresh{fresh.db(), clock};
        // Takes the companion by value and with a deduced type, so one helper stamps drafts,
        // variants, bundles and logs alike.
        auto stamp = [&](auto row, const char* status) {
            row.createdAt = row.updatedAt = clock->now();
            row.syncStatus = QString::fromLatin1(status);
            return row;
        };
        auto draft = DraftsCompanion::insert(QStringLiteral("d1"));
        await(fresh->insert(stamp(draft, "clean")));
        // The variant is dirty, so the pulled delete meets an unsent edit and leaves a conflict to
        // resolve.
        await(fresh->insert(stamp(VariantsCompanion::insert(QStringLiteral("v1"), QStringLiteral("d1"),
                                      QStringLiteral("x"), QStringLiteral("edited here")),
            "dirty")));
        auto bundle = BundlesCompanion::insert(QStringLiteral("b1"), QStringLiteral("Bundle"));
        // v0 comes before v1 to show that the delete removes v1 alone and that relisting puts it
        // back in its old place.
        bundle.relatedVariantIds = QStringList{QStringLiteral("v0"), QStringLiteral("v1")};
        await(fresh->insert(stamp(bundle, "clean")));
        auto log = PublishLogsCompanion::insert(QStringLiteral("l1"), QStringLiteral("x"), QStringLiteral("assisted"));
        log.variantId = QStringLiteral("v1");
        await(fresh->insert(stamp(log, "clean")));

        if (c.beforeThePull) {
            await(fresh->transaction(
                [&](DbTx& tx) { tx.customStatement(QString::fromLatin1(c.beforeThePull)); }));
        }
        // Capturing starts after the table was tampered with, right before the pull, so the
        // rebuilt line counted below comes from the pull.
        testing::DiagnosticCapture console;
        PulledPage page;
        page.deletes[QStringLiteral("variants")] = {QStringLiteral("v1")};
        await(fresh->transaction([&](DbTx& tx) { applyPulledPage(tx, page, state, *clock); }));
        EXPECT_EQ(console.linesStartingWith(kSyncConsoleName, QStringLiteral("sync.set_aside.rebuilt")).size(),
            c.beforeThePull ? 1 : 0);
        ASSERT_FALSE(await(fresh->selectSingleOrNull<Variant>(Query(Where::eq(QStringLiteral("id"), "v1")))));
        // Puts a view with an unrelated column under the table's name, so what the pull set aside
        // is gone by the time mine is kept.
        if (c.damagedAfterThePull) {
            await(fresh->transaction([](DbTx& tx) {
                tx.customStatement(QStringLiteral("DROP TABLE sync_set_aside_rows"));
                tx.customStatement(QStringLiteral("CREATE VIEW sync_set_aside_rows AS SELECT 1 AS other"));
            }));
        }

        clock->advanceSeconds(5);
        await(onFresh.resolveConflictUseLocal(syncConflictId(QStringLiteral("variants"), QStringLiteral("v1"))));
        const auto variant = await(fresh->selectSingleOrNull<Variant>(Query(Where::eq(QStringLiteral("id"), "v1"))));
        ASSERT_TRUE(variant);
        EXPECT_EQ(variant->body, "edited here");
        EXPECT_EQ(variant->syncStatus, "dirty");
        const auto b1 = await(fresh->selectSingleOrNull<Bundle>(Query(Where::eq(QStringLiteral("id"), "b1"))));
        const auto l1 = await(fresh->selectSingleOrNull<PublishLog>(Query(Where::eq(QStringLiteral("id"), "l1"))));
        // Holds in the damaged case too. The log returns to its earlier state and stays clean, so
        // it is not sent again, whereas the relisted bundle below turns dirty and is.
        EXPECT_EQ(l1->variantId, QStringLiteral("v1"));
        EXPECT_EQ(l1->syncStatus, "clean");
        if (c.relisted) {
            EXPECT_EQ(b1->relatedVariantIds, (QStringList{QStringLiteral("v0"), QStringLiteral("v1")}));
            EXPECT_EQ(b1->syncStatus, "dirty");
        } else {
            // With the set-aside row lost, the bundle stays as the pull left it.
            EXPECT_EQ(b1->relatedVariantIds, QStringList{QStringLiteral("v0")});
        }
    }
}

} // namespace
} // namespace corvanta
