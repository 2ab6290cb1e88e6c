/*
 * Applies pulled pages to a temporary database and checks the rows, conflict records and
 * tombstones they leave. Tests seed local rows, build a PulledPage from JSON text, run it through
 * applyPulledPage in one transaction and read the rows back by id. The outcome hangs on the local
 * row's sync status, its stamp against the pulled one, and what this device remembers having
 * pushed. The clock stands ten minutes after kNoon, so a time filled in during the apply differs
 * from one taken from a payload. The run state lives as long as the fixture, so its conflict count
 * adds up over several applies in one test. The delete tests add a fixture that seeds a set of
 * linked rows.
 */
#include "data/db/app_database.h"
#include "data/sync/pushed_versions.h"
#include "data/sync/sync_pull_apply.h"
#include "data/sync/sync_row_reader.h"
#include "support/async_helpers.h"
#include "support/temp_database.h"
#include "data/sync/sync_row_payloads.h"

#include <gtest/gtest.h>

#include <functional>

namespace corvanta {
namespace pull_apply_test {

using testing::await;
using testing::TempDatabase;

// Local stamps are written as offsets in seconds from this time and payload stamps as text, so the
// two have to be kept in step by hand: kNoon + 5 is the same moment as "2024-03-01T12:00:05Z".
constexpr std::int64_t kNoon = 1'709'294'400; // 2024-03-01T12:00:00Z

// Parsing throws on malformed text, so a slip in a payload stops the test instead of passing as an
// empty row.
Json obj(const char* text)
{
    return Json::parse(text);
}

// Builds a page that touches one table and has no deletes and no lastListed entries. Tests that
// mix tables, or upserts with deletes, fill a PulledPage themselves.
PulledPage upserts(const QString& table, std::vector<Json> rows)
{
    PulledPage page;
    page.upserts[table] = std::move(rows);
    return page;
}

// The counterpart of upserts: ids only, since a pulled delete carries no row content.
PulledPage deletes(const QString& table, QStringList ids)
{
    PulledPage page;
    page.deletes[table] = std::move(ids);
    return page;
}

// The caller picks the stamp and the status because these two decide whether a pulled version
// replaces the row. The creation time is fixed a day before noon, so it never coincides with a
// stamp under test.
PostsCompanion localPost(const QString& id, const QString& title, Instant updatedAt, const QString& status)
{
    auto c = PostsCompanion::insert(id, title);
    c.createdAt = Instant::fromSeconds(kNoon - 86400);
    c.updatedAt = updatedAt;
    c.syncStatus = status;
    return c;
}

// The stamp is fixed at 11:00 and the title at "Local title"; tests vary the type, url and status.
// A status of "local" marks an item that even a pulled delete leaves alone.
SourceItemsCompanion localSource(
    const QString& id, const QString& type, std::optional<QString> url, const QString& status)
{
    auto c = SourceItemsCompanion::insert(id, type);
    c.url = std::move(url);
    c.title = std::optional<QString>(QStringLiteral("Local title"));
    c.createdAt = Instant::fromSeconds(kNoon - 86400);
    c.updatedAt = Instant::fromSeconds(kNoon - 3600);
    c.syncStatus = status;
    return c;
}

// Googletest builds a new fixture for each test, so the database starts without the rows of other
// tests and the conflict count starts over.
class PullApplyTest : public ::testing::Test {
protected:
    // The whole page runs in one transaction. When applyPulledPage throws, the transaction rolls
    // back and the exception comes out of await, which is what the EXPECT_THROW checks rely on.
    void apply(const PulledPage& page)
    {
        await(db->transaction([&](DbTx& tx) { applyPulledPage(tx, page, state, clock); }));
    }

    // The tables the page's transaction wrote to.
    QSet<QString> applyWritten(const PulledPage& page)
    {
        // The set is read inside the callback, after the page is applied and while tx is still in
        // use. An empty set means the page changed nothing, which is stronger than finding equal
        // values afterwards.
        return await(db->transaction([&](DbTx& tx) {
            applyPulledPage(tx, page, state, clock);
            return tx.writtenTables();
        }));
    }

    // The record type R picks the table. The result is empty when no row has the id, so tests use
    // it both to read columns and to check that a row is gone.
    template <typename R>
    std::optional<R> row(const QString& id)
    {
        return await(db->selectSingleOrNull<R>(Query(Where::eq(QStringLiteral("id"), id))));
    }

    // Stores the companion with the sync status it carries, so a row can start out clean or dirty
    // without a sync run before it.
    template <typename C>
    void seed(const C& c)
    {
        await(db->insert(c));
    }

    // Returns settled records as well as open ones, so an empty result means no conflict was ever
    // stored, and a size of one means a repeated conflict reused its record.
    std::vector<SyncConflict> conflicts() { return await(db->select<SyncConflict>()); }

    TempDatabase db;
    // Stands at 12:10:00. Detection times and defaults for missing times come from here, so a test
    // that expects kNoon + 600 is checking that the payload's own value was absent or unreadable.
    ManualClock clock{Instant::fromSeconds(kNoon + 600)};
    // Handed to each apply and not reset in between, so detectedConflicts is a running total for
    // the test.
    SyncRunState state;
};

// A local edit at least as new as the pulled row stays, and another device's different
// version is kept as a conflict beside it; an older one is kept as a conflict and replaced.
// This device's own push coming back is no conflict, and a clean row holding what this device
// pushed is not replaced silently by an older copy, nor by a version edited before that push had
// arrived. The local version that stays over a kept one goes out stamped just after that version,
// or at its own edit when that is later.
TEST_F(PullApplyTest, DirtyLocalRowsWinUnlessOlderAndEitherLosingVersionIsKept)
{
    // What this device pushed of the row and has not pulled back yet: the pulled row itself,
    // the local row as it stands, or another text under the pulled row's stamp.
    enum class Pushed { nothing, thePulledRow, theLocalRow, otherTextSameStamp };
    // replaced and conflict are independent, and all four pairings occur below: a row can lose
    // with a record (equal) or without one (clean_local), and stay with a record (older) or
    // without one (older_same_text). The stored fields give the stamp and status expected after
    // the page.
    struct Case {
        const char* id;
        std::int64_t localUpdated;
        const char* localStatus;
        const char* updatedAt; // JSON value of "updated_at", or nullptr for none
        const char* remoteTitle;
        Pushed pushedHere;
        bool replaced;
        bool conflict;
        std::int64_t storedUpdated;
        const char* storedStatus;
    };
    // To read an entry, take half_second_newer: the local edit is dirty at 12:00:05 and the pulled
    // row says 12:00:05.5, so the pulled title wins, the local text goes into a record, and the
    // row ends clean. Its stored stamp is kNoon + 5 because the fraction is dropped, although the
    // fraction still counted in the comparison.
    const Case cases[] = {
        // Stamps that tie cannot order the two: the row takes the pulled version, as the device
        // that wrote it keeps it, and this device's words are kept beside it.
        {"equal", kNoon + 5, "dirty", "\"2024-03-01T12:00:05Z\"", "Remote", Pushed::nothing, true, true, kNoon + 5,
            "clean"},
        {"older", kNoon + 5, "dirty", "\"2024-03-01T12:00:04Z\"", "Remote", Pushed::nothing, false, true, kNoon + 5,
            "dirty"},
        {"older_same_text", kNoon + 5, "dirty", "\"2024-03-01T12:00:04Z\"", "Local", Pushed::nothing, false, false,
            kNoon + 5, "dirty"},
        {"own_push_back", kNoon + 5, "dirty", "\"2024-03-01T12:00:02Z\"", "Remote", Pushed::thePulledRow, false, false,
            kNoon + 5, "dirty"},
        // Another device's text under the stamp of a version pushed here is no push of this one.
        {"other_text_same_stamp_as_own_push", kNoon + 5, "dirty", "\"2024-03-01T12:00:02Z\"", "Remote",
            Pushed::otherTextSameStamp, false, true, kNoon + 5, "dirty"},
        // Local times hold whole seconds: half a second later is newer.
        {"half_second_newer", kNoon + 5, "dirty", "\"2024-03-01T12:00:05.5Z\"", "Remote", Pushed::nothing, true, true,
            kNoon + 5, "clean"},
        // A row whose stamp cannot be read never replaces a local edit.
        {"no_time", kNoon + 5, "dirty", nullptr, "Remote", Pushed::nothing, false, true, kNoon + 5, "dirty"},
        {"epoch_number", kNoon + 5, "dirty", "1709294405", "Remote", Pushed::nothing, false, true, kNoon + 5, "dirty"},
        {"local_in_future", kNoon + 3600, "dirty", nullptr, "Remote", Pushed::nothing, false, true, kNoon + 3600,
            "dirty"},
        {"clean_local", kNoon + 5, "clean", "\"2024-03-01T11:00:00Z\"", "Remote", Pushed::nothing, true, false,
            kNoon - 3600, "clean"},
        {"clean_pushed_here_older_pulled", kNoon + 5, "clean", "\"2024-03-01T11:00:00Z\"", "Remote",
            Pushed::theLocalRow, false, true, kNoon + 5, "dirty"},
        // This device's pushes had arrived by 12:00:06.2; the clocks of the devices may be a few
        // seconds apart.
        {"clean_pushed_here_newer_pulled", kNoon + 5, "clean", "\"2024-03-01T12:00:12Z\"", "Remote",
            Pushed::theLocalRow, true, false, kNoon + 12, "clean"},
        {"clean_pushed_here_newer_edited_before_it_arrived", kNoon + 5, "clean", "\"2024-03-01T12:00:05.5Z\"",
            "Remote", Pushed::theLocalRow, true, true, kNoon + 5, "clean"},
        {"clean_pushed_here_newer_within_clock_difference", kNoon + 5, "clean", "\"2024-03-01T12:00:09Z\"",
            "Remote", Pushed::theLocalRow, true, true, kNoon + 9, "clean"},
    };
    // The push happens one second after the local edits at 12:00:05.
    const Instant pushedAt = Instant::fromSeconds(kNoon + 6);
    // Pulled stamps are measured against this time, 12:00:06.2, with an allowance for clocks that
    // differ. A version from 12:00:09 is 2.8 seconds later and is still treated as possibly edited
    // before the push arrived, so a record is kept. One from 12:00:12 is 5.8 seconds later and
    // replaces the row without a record.
    const Instant arrivedBy = Instant::fromMicros((kNoon + 6) * 1'000'000 + 200'000);
    // All cases travel in one page, each under its own id, so one case cannot change the outcome
    // of another and the total of conflicts can be checked at the end.
    std::vector<Json> rows;
    for (const auto& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        if (c.pushedHere == Pushed::theLocalRow) {
            // Edited over a synced version, pushed and marked clean.
            seed(localPost(id, QStringLiteral("Synced"), Instant::fromSeconds(c.localUpdated - 60), QStringLiteral("clean")));
            // The edit is an update of a stored row, not a second seed, so the row goes from
            // "Synced" to "Local" the way a user's change would, with a stamp 60 seconds later.
            PostsCompanion edit;
            edit.title = QStringLiteral("Local");
            edit.updatedAt = Instant::fromSeconds(c.localUpdated);
            edit.syncStatus = QStringLiteral("dirty");
            await(db->update(edit, Where::eq(QStringLiteral("id"), id)));
            // Only the status changes here. Title and stamp must stay as edited, because the
            // payload remembered as pushed is built from this row further down.
            await(db->customStatement(QStringLiteral("UPDATE posts SET sync_status = 'clean' WHERE id = ?"), {SqlValue(id)}));
        } else {
            seed(localPost(id, QStringLiteral("Local"), Instant::fromSeconds(c.localUpdated), QString::fromLatin1(c.localStatus)));
        }
        Json row = {{"id", c.id}, {"title", c.remoteTitle}};
        // The value is parsed so that a case can give either quoted text or a bare number, as
        // epoch_number does. A nullptr leaves the key out altogether, which differs from sending a
        // null.
        if (c.updatedAt)
            row["updated_at"] = Json::parse(c.updatedAt);
        rows.push_back(row);
        // Stays null for Pushed::nothing, and then no version is remembered. The local row has to
        // be seeded before this point because theLocalRow reads it back; the call needs this->
        // since the Json named row hides the member of that name.
        Json pushed;
        if (c.pushedHere == Pushed::thePulledRow)
            pushed = row;
        else if (c.pushedHere == Pushed::otherTextSameStamp)
            pushed = {{"id", c.id}, {"title", "Pushed from here"}, {"updated_at", row["updated_at"]}};
        else if (c.pushedHere == Pushed::theLocalRow)
            pushed = pushPayloadOf(*this->row<Post>(id));
        if (!pushed.is_null())
            await(db->transaction([&](DbTx& tx) {
                // Remembering a version and noting its answer are two steps. The digest from the
                // first ties the second to the same version, and the arrival time given there is
                // what the clean_pushed_here cases are judged against.
                const auto digest = rememberPushedVersion(tx, QStringLiteral("posts"), pushed, pushedAt);
                notePushedDigestsAnswered(tx, {*digest}, arrivedBy, true);
            }));
    }
    apply(upserts(QStringLiteral("posts"), rows));

    std::int64_t expectedConflicts = 0;
    for (const auto& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        const auto post = row<Post>(id);
        ASSERT_TRUE(post) << c.id;
        // In older_same_text the remote title is "Local" too, so the title alone cannot show which
        // version stayed; the stamp and status checks below settle it.
        EXPECT_EQ(post->title, c.replaced ? QString::fromLatin1(c.remoteTitle) : QStringLiteral("Local")) << c.id;
        EXPECT_EQ(post->syncStatus, c.storedStatus) << c.id;
        EXPECT_EQ(post->updatedAt, Instant::fromSeconds(c.storedUpdated)) << c.id;
        // The record's id is derived from the table and the row id, so a row has at most one
        // record and it can be looked up directly.
        const auto conflict = row<SyncConflict>(syncConflictId(QStringLiteral("posts"), id));
        EXPECT_EQ(conflict.has_value(), c.conflict) << c.id;
        if (conflict) {
            // Whichever version the row lost is in the record.
            EXPECT_EQ(conflict->localPayload["title"], "Local") << c.id;
            EXPECT_EQ(conflict->remotePayload["title"], c.remoteTitle) << c.id;
        }
        expectedConflicts += c.conflict ? 1 : 0;
    }
    // The expected total is summed from the table above, so a new case needs no second number. A
    // mismatch here while the checks per row pass means a conflict was counted twice or not at
    // all.
    EXPECT_EQ(state.detectedConflicts, expectedConflicts);

    // The same page again (a run that failed pulls it once more): nothing is told twice.
    apply(upserts(QStringLiteral("posts"), rows));
    // The count was not reset, so an equal number means the second pass added none. Rows that took
    // the pulled version now match it, and rows that kept the local one already have this remote
    // version on record.
    EXPECT_EQ(state.detectedConflicts, expectedConflicts);
}

// The remote payload has an unknown key and values of unexpected kinds in tone_override and
// created_at. The record must hold it exactly as sent, not as the columns would read it, or what
// the other device wrote could not be shown in full.
TEST_F(PullApplyTest, ConflictKeepsTheLocalPayloadAndTheRowAsSentAndReopensLater)
{
    auto local =
        localPost(QStringLiteral("p1"), QStringLiteral("Mine"), Instant::fromSeconds(kNoon), QStringLiteral("dirty"));
    local.toneOverride = std::optional<double>(0.25);
    local.voiceModesOverride = QStringList{QStringLiteral("mentoring")};
    seed(local);
    // Read before the page is applied, because the apply replaces the row and the record's local
    // payload can then be compared only with this copy.
    const Post before = *row<Post>(QStringLiteral("p1"));

    const Json remote = obj(R"({"id": "p1", "title": "Theirs", "updated_at": "2024-03-01T12:01:00Z",
        "tone_override": 7, "unknown_key": {"nested": [1, "two"]}, "created_at": 42})");
    apply(upserts(QStringLiteral("posts"), {remote}));

    // The id is spelled out here instead of being built with syncConflictId, which pins its form:
    // records already stored would no longer be found if the form changed.
    const auto conflict = row<SyncConflict>(QStringLiteral("conflict:posts:p1"));
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->entityType, "posts");
    EXPECT_EQ(conflict->entityId, "p1");
    EXPECT_EQ(conflict->localPayload, postToPayload(before));
    EXPECT_EQ(conflict->remotePayload, remote);
    // Detection time is the clock's 12:10:00, not the 12:01:00 of the pulled row or the 12:00:00
    // of the local edit.
    EXPECT_EQ(conflict->detectedAt, Instant::fromSeconds(kNoon + 600));
    EXPECT_FALSE(conflict->resolvedAt);
    EXPECT_FALSE(conflict->resolution);
    EXPECT_EQ(row<Post>(QStringLiteral("p1"))->title, "Theirs");

    // Settled, then the same row conflicts again in a later run: still one record, open
    // again, with the newer payloads and time.
    SyncConflictsCompanion settled;
    // Both fields are filled so that the checks at the end can show that a new conflict clears
    // them again.
    settled.resolvedAt = std::optional<Instant>(Instant::fromSeconds(kNoon + 700));
    settled.resolution = std::optional<QString>(QStringLiteral("remote"));
    await(db->update(settled, Where::eq(QStringLiteral("id"), QStringLiteral("conflict:posts:p1"))));
    auto edit = PostsCompanion();
    edit.title = QStringLiteral("Mine again");
    // The new edit is at 12:13:20 and the pulled row below is from 12:14:00, so the pulled one is
    // 40 seconds newer and replaces a dirty row once more. The clock moves on to 12:15:00 to give
    // the second detection a time of its own.
    edit.updatedAt = Instant::fromSeconds(kNoon + 800);
    edit.syncStatus = QStringLiteral("dirty");
    await(db->update(edit, Where::eq(QStringLiteral("id"), QStringLiteral("p1"))));
    clock.set(Instant::fromSeconds(kNoon + 900));
    const Json newer = obj(R"({"id": "p1", "title": "Theirs again", "updated_at": "2024-03-01T12:14:00Z"})");
    apply(upserts(QStringLiteral("posts"), {newer}));

    const auto all = conflicts();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].localPayload["title"], "Mine again");
    EXPECT_EQ(all[0].remotePayload, newer);
    EXPECT_EQ(all[0].detectedAt, Instant::fromSeconds(kNoon + 900));
    EXPECT_FALSE(all[0].resolvedAt);
    EXPECT_FALSE(all[0].resolution);
    // The count follows detections, not records: two conflicts were found although a single record
    // remains.
    EXPECT_EQ(state.detectedConflicts, 2);
}

// The project and the first post are valid and would be written if the page were applied row by
// row. The post p1 would also leave a conflict record, being dirty and older than the pulled
// 12:05:00, so the checks cover a new row, a replaced row and a record.
TEST_F(PullApplyTest, AValueOfTheWrongKindRollsTheWholePageBack)
{
    seed(localPost(QStringLiteral("p1"), QStringLiteral("Mine"), Instant::fromSeconds(kNoon), QStringLiteral("dirty")));
    PulledPage page;
    page.upserts[QStringLiteral("projects")] = {obj(R"({"id": "pr1", "name": "New project"})")};
    page.upserts[QStringLiteral("posts")] = {
        obj(R"({"id": "p1", "title": "Theirs", "updated_at": "2024-03-01T12:05:00Z"})"),
        obj(R"({"id": "p2", "title": 12})"),
    };
    // A number in the title is an error and not a missing value, unlike the columns that fall back
    // to a default when the kind is wrong.
    EXPECT_THROW(apply(page), SyncRowTypeError);

    EXPECT_FALSE(row<Project>(QStringLiteral("pr1")));
    EXPECT_EQ(row<Post>(QStringLiteral("p1"))->title, "Mine");
    EXPECT_FALSE(row<Post>(QStringLiteral("p2")));
    EXPECT_TRUE(conflicts().empty());
}

// A missing, empty or null id skips that row and the rest of the page goes on; so does a missing
// or empty draft_id for a variant. No draft d1 exists here, yet v3 is stored, so a variant may
// arrive before its draft.
TEST_F(PullApplyTest, RowsWithoutIdAndVariantsWithoutDraftAreSkipped)
{
    PulledPage page;
    page.upserts[QStringLiteral("posts")] = {obj(R"({"title": "no id"})"), obj(R"({"id": "", "title": "empty id"})"),
        obj(R"({"id": null})"), obj(R"({"id": "p1"})")};
    page.upserts[QStringLiteral("variants")] = {
        obj(R"({"id": "v1", "draft_id": ""})"), obj(R"({"id": "v2"})"), obj(R"({"id": "v3", "draft_id": "d1"})")};
    apply(page);
    EXPECT_EQ(await(db->select<Post>()).size(), 1u);
    const auto variants = await(db->select<Variant>());
    ASSERT_EQ(variants.size(), 1u);
    EXPECT_EQ(variants[0].id, "v3");
    // Absent platform and body become empty text, and the absent creation time becomes the clock's
    // 12:10:00.
    EXPECT_EQ(variants[0].platform, "");
    EXPECT_EQ(variants[0].body, "");
    EXPECT_EQ(variants[0].createdAt, Instant::fromSeconds(kNoon + 600));
}

// Three outcomes are told apart for a key: absent, null, and present with an unusable value. Some
// columns keep the local value only when the key is absent, so leaving a key out and sending null
// must not be treated alike.
TEST_F(PullApplyTest, PostColumnsFollowTheirRulesAndKeptColumnsKeepLocalValues)
{
    auto local = localPost(
        QStringLiteral("kept"), QStringLiteral("Local"), Instant::fromSeconds(kNoon - 60), QStringLiteral("clean"));
    // The local values differ from the defaults, 0.3 against 0.7 for example, so a kept value
    // cannot be mistaken for a default that was filled in.
    local.humanizeStrictness = 0.3;
    local.voiceModesOverride = QStringList{QStringLiteral("humorous")};
    local.voiceModesOverrideEnabled = true;
    local.styleProfileId = std::optional<QString>(QStringLiteral("sp1"));
    local.modeStrengthOverride = std::optional<double>(0.9);
    seed(local);
    // This row also has a style profile, but its payload sends an explicit null, which must clear
    // the link that the row above keeps.
    auto cleared = localPost(
        QStringLiteral("cleared"), QStringLiteral("Local"), Instant::fromSeconds(kNoon - 60), QStringLiteral("clean"));
    cleared.styleProfileId = std::optional<QString>(QStringLiteral("sp1"));
    seed(cleared);

    struct Case {
        const char* row;
        std::function<void(const Post&)> check;
    };
    const Case cases[] = {
        {R"({"id": "a"})",
            [](const Post& p) {
                EXPECT_EQ(p.title, "Untitled post");
                EXPECT_EQ(p.contentType, "general_post");
                EXPECT_EQ(p.status, "active");
                EXPECT_EQ(p.humanizeStrictness, 0.7);
                EXPECT_FALSE(p.voiceModesOverrideEnabled);
                EXPECT_TRUE(p.voiceModesOverride.isEmpty());
            }},
        {R"({"id": "b", "title": null, "content_type": " Coding Guide "})",
            [](const Post& p) {
                EXPECT_EQ(p.title, "Untitled post");
                // The content type is normalized: outer spaces go, letters become lower case and
                // the inner space turns into an underscore, so " Coding Guide " is stored as
                // coding_guide.
                EXPECT_EQ(p.contentType, "coding_guide");
            }},
        {R"({"id": "c", "title": "", "humanize_strictness": "0.9", "emoji_level_override": "  high "})",
            [](const Post& p) {
                // An empty title is a value and stays; only an absent or null one becomes
                // "Untitled post". The strictness sent as the text "0.9" is not converted to a
                // number, so the default 0.7 applies.
                EXPECT_EQ(p.title, "");
                EXPECT_EQ(p.humanizeStrictness, 0.7);
                EXPECT_EQ(p.emojiLevelOverride, "high");
            }},
        {R"({"id": "kept", "title": "Remote"})",
            [](const Post& p) {
                // The payload has no updated_at, yet the title is replaced: a missing stamp
                // protects a dirty row, not a clean one.
                EXPECT_EQ(p.title, "Remote");
                EXPECT_EQ(p.humanizeStrictness, 0.3);
                EXPECT_EQ(p.voiceModesOverride, QStringList{QStringLiteral("humorous")});
                EXPECT_TRUE(p.voiceModesOverrideEnabled);
                EXPECT_EQ(p.styleProfileId, "sp1");
                EXPECT_EQ(p.modeStrengthOverride, 0.9);
            }},
        {R"({"id": "cleared", "style_profile_id": null, "voice_modes_override": "x", "mode_strength_override": "1"})",
            [](const Post& p) {
                // The null clears the link. Text where a list or a number belongs reads as an
                // empty list and as no value, without failing the page.
                EXPECT_EQ(p.styleProfileId, std::nullopt);
                EXPECT_TRUE(p.voiceModesOverride.isEmpty());
                EXPECT_EQ(p.modeStrengthOverride, std::nullopt);
            }},
    };
    std::vector<Json> rows;
    for (const auto& c : cases)
        rows.push_back(obj(c.row));
    apply(upserts(QStringLiteral("posts"), rows));
    for (const auto& c : cases) {
        // The id is taken from the payload again, so it is written in one place and a case cannot
        // check another case's row.
        const QString id = fromStd(obj(c.row)["id"].get<std::string>());
        const auto post = row<Post>(id);
        ASSERT_TRUE(post) << c.row;
        // The checks inside the lambdas do not print the payload themselves; the trace adds it to
        // their failures.
        SCOPED_TRACE(c.row);
        c.check(*post);
        EXPECT_EQ(post->syncStatus, "clean");
    }
}

// Text is trimmed and compared without regard to case, and only "true" and "1" count, so "yes" is
// false. Numbers such as 1 and 2.5 are true and 0 is false. A null or a list reads as false
// instead of failing the page.
TEST_F(PullApplyTest, VoiceModeFlagReadsBooleansNumbersAndTwoWords)
{
    const std::pair<const char*, bool> cases[] = {{"true", true}, {"\"TRUE\"", true}, {"\" True \"", true},
        {"\"1\"", true}, {"1", true}, {"2.5", true}, {"false", false}, {"0", false}, {"\"0\"", false},
        {"\"yes\"", false}, {"null", false}, {"[true]", false}};
    std::vector<Json> rows;
    int i = 0;
    for (const auto& [value, _] : cases)
        rows.push_back({{"id", "p" + std::to_string(i++)}, {"voice_modes_override_enabled", Json::parse(value)}});
    apply(upserts(QStringLiteral("posts"), rows));
    // Ids were handed out by position, p0 for the first case and so on, so the count has to start
    // over for the second loop to meet the same rows.
    i = 0;
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(row<Post>(QStringLiteral("p%1").arg(i++))->voiceModesOverrideEnabled, expected) << value;
}

// A pulled post with a cover prompt but null image columns keeps the image held here, because a
// data URI or a file path may exist on this device alone. The three rows vary one condition each:
// local image with prompt, no local image, and local image without prompt.
TEST_F(PullApplyTest, ALocalOnlyCoverSurvivesItsPostComingBackWithoutOne)
{
    auto local = localPost(
        QStringLiteral("p1"), QStringLiteral("Post"), Instant::fromSeconds(kNoon - 60), QStringLiteral("clean"));
    local.coverImageDataUri = std::optional<QString>(QStringLiteral("data:image/png;base64,AAAA"));
    local.coverImageUrl = std::optional<QString>(QStringLiteral("file:///tmp/cover.png"));
    seed(local);
    // Has no cover of its own, so the pulled url is taken, with its outer spaces removed.
    seed(localPost(
        QStringLiteral("p2"), QStringLiteral("Post"), Instant::fromSeconds(kNoon - 60), QStringLiteral("clean")));
    // Same local cover as p1 under another id. Only the missing prompt in its payload differs, so
    // the prompt must be what decides.
    auto noPrompt = local;
    noPrompt.id = QStringLiteral("p3");
    seed(noPrompt);

    apply(upserts(QStringLiteral("posts"),
        {obj(R"({"id": "p1", "cover_image_prompt": "A lake", "cover_image_data_uri": null, "cover_image_url": null})"),
            obj(R"({"id": "p2", "cover_image_prompt": "A lake", "cover_image_url": " https://cdn/x.png "})"),
            obj(R"({"id": "p3", "cover_image_data_uri": null, "cover_image_url": null})")}));

    const auto p1 = row<Post>(QStringLiteral("p1"));
    EXPECT_EQ(p1->coverImageDataUri, "data:image/png;base64,AAAA");
    EXPECT_EQ(p1->coverImageUrl, "file:///tmp/cover.png");
    EXPECT_EQ(p1->coverImagePrompt, "A lake");
    EXPECT_EQ(row<Post>(QStringLiteral("p2"))->coverImageUrl, "https://cdn/x.png");
    // Without a prompt the pulled nulls win.
    EXPECT_EQ(row<Post>(QStringLiteral("p3"))->coverImageDataUri, std::nullopt);
}

// An absent url does not mean the same for every item: an image keeps its data URI, a very long
// url is kept whatever the type, and an ordinary link loses its url.
TEST_F(PullApplyTest, SourceItemUrlsTagsCategoriesAndCaptures)
{
    const QString dataUri = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
    // The prefix adds 23 characters to the 96,000. The item is a note, so keeping this url can
    // only come from its size and not from the rule for images.
    const QString hugeUrl = QStringLiteral("https://example.com/?q=") + QString(96'000, QLatin1Char('a'));
    seed(localSource(QStringLiteral("img_absent"), QStringLiteral("image"), dataUri, QStringLiteral("clean")));
    seed(localSource(QStringLiteral("img_blank"), QStringLiteral("image"), dataUri, QStringLiteral("clean")));
    seed(localSource(QStringLiteral("img_new"), QStringLiteral("image"), dataUri, QStringLiteral("clean")));
    seed(localSource(QStringLiteral("note_huge"), QStringLiteral("note"), hugeUrl, QStringLiteral("clean")));
    seed(localSource(QStringLiteral("link_cleared"), QStringLiteral("link"), QStringLiteral("https://a.example"),
        QStringLiteral("clean")));
    // The payload for this row sends captured text but neither a url nor tags. Without a url
    // nothing is extracted, so the summary stays, while the absent tags empty the local list.
    auto tagged = localSource(QStringLiteral("tagged"), QStringLiteral("link"), std::nullopt, QStringLiteral("clean"));
    tagged.tags = QStringList{QStringLiteral("a")};
    tagged.extractedSummary = std::optional<QString>(QStringLiteral("kept summary"));
    seed(tagged);

    // The whitespace between the two runs of letters is mixed on purpose: the extracted content
    // must keep it as sent, and the summary must reduce it to one space.
    const QString captured = QString(150, QLatin1Char('x')) + QStringLiteral(" \n  ") + QString(160, QLatin1Char('y'));
    Json capture = {{"id", "captured"}, {"type", "link"}, {"url", " https://example.com/a b "}, {"title", " Title "},
        {"captured_text", jsonText(captured)}, {"updated_at", "2024-03-01T11:00:00Z"}};
    apply(upserts(QStringLiteral("source_items"),
        {obj(R"({"id": "img_absent", "type": "image"})"), obj(R"({"id": "img_blank", "type": "image", "url": "  "})"),
            obj(R"({"id": "img_new", "url": "https://cdn.example/i.png"})"),
            obj(R"({"id": "note_huge", "type": "note"})"),
            obj(R"({"id": "link_cleared", "type": "link", "url": null})"),
            obj(R"({"id": "tagged", "type": "link", "captured_text": "text but no url"})"),
            obj(R"({"id": "secret", "category": "  PRIVATE ", "title": "first"})"), capture}));

    // Both an absent url and one made of spaces leave the image's data URI in place; a real url,
    // as for img_new, replaces it.
    EXPECT_EQ(row<SourceItem>(QStringLiteral("img_absent"))->url, dataUri);
    EXPECT_EQ(row<SourceItem>(QStringLiteral("img_blank"))->url, dataUri);
    EXPECT_EQ(row<SourceItem>(QStringLiteral("img_new"))->url, "https://cdn.example/i.png");
    EXPECT_EQ(
        row<SourceItem>(QStringLiteral("img_new"))->type, "note"); // the stored type is the row's, never the local one
    // The push leaves a url this large out, so its row coming back without one keeps it.
    EXPECT_EQ(row<SourceItem>(QStringLiteral("note_huge"))->url, hugeUrl);
    EXPECT_EQ(row<SourceItem>(QStringLiteral("link_cleared"))->url, std::nullopt);

    const auto t = row<SourceItem>(QStringLiteral("tagged"));
    EXPECT_TRUE(t->tags.isEmpty());
    EXPECT_EQ(t->extractedSummary, "kept summary");

    const auto secret = row<SourceItem>(QStringLiteral("secret"));
    // The category is trimmed and put in lower case when stored, so the later check for a private
    // item finds it although it was sent as "  PRIVATE ".
    EXPECT_EQ(secret->category, "private");
    EXPECT_EQ(secret->syncStatus, "clean");
    EXPECT_EQ(secret->type, "note");

    const auto c = row<SourceItem>(QStringLiteral("captured"));
    EXPECT_EQ(c->title, " Title ");
    // The row's url is only trimmed and keeps its inner space, while the extracted url is
    // percent-encoded. The title works the other way round: the row keeps the outer spaces and the
    // extracted title drops them.
    EXPECT_EQ(c->url, "https://example.com/a b");
    EXPECT_EQ(c->extractedUrl, "https://example.com/a%20b");
    EXPECT_EQ(c->extractedTitle, "Title");
    EXPECT_EQ(c->extractedContent, captured);
    // The summary holds 280 characters before the ellipsis: 150 x, one space for the whole run of
    // whitespace, and 129 of the 160 y.
    EXPECT_EQ(c->extractedSummary,
        QString(150, QLatin1Char('x')) + QLatin1Char(' ') + QString(129, QLatin1Char('y')) + QChar(0x2026));
    // Extraction time is the payload's updated_at of 11:00:00, not the clock's 12:10:00.
    EXPECT_EQ(c->extractedAt, Instant::fromSeconds(kNoon - 3600));
    EXPECT_EQ(c->extractionStatus, "ready");

    // A private item is never replaced, whatever its status.
    apply(upserts(QStringLiteral("source_items"), {obj(R"({"id": "secret", "title": "second"})")}));
    EXPECT_EQ(row<SourceItem>(QStringLiteral("secret"))->title, "first");
    // Refusing the pulled version of the private item leaves no record either, so its content is
    // not copied into the conflicts table.
    EXPECT_TRUE(conflicts().empty());
}

// Covers the columns of the remaining tables, with payloads that are nearly empty or hold values
// of the wrong kind. The draft d_kept shows the other side: keys left out of its payload keep what
// the local row had.
TEST_F(PullApplyTest, TheOtherTablesTakeTheirDefaults)
{
    auto draft = DraftsCompanion::insert(QStringLiteral("d_kept"));
    draft.confidence = std::optional<double>(0.4);
    draft.polishExcludedSourceIds = QStringList{QStringLiteral("s1")};
    draft.syncStatus = QStringLiteral("clean");
    seed(draft);

    PulledPage page;
    page.upserts[QStringLiteral("projects")] = {obj(R"({"id": "pr"})")};
    // The number in this list is dropped, but the repeated id and the empty one stay. The list of
    // excluded sources on the draft below is cleaned further.
    page.upserts[QStringLiteral("bundles")] = {obj(R"({"id": "b", "related_variant_ids": ["v1", 3, "v1", ""]})")};
    page.upserts[QStringLiteral("drafts")] = {
        obj(R"({"id": "d", "content_type": "", "polish_excluded_source_ids": [" s1 ", "", "s2", "s1"], "polish_instruction": "  "})"),
        obj(R"({"id": "d_kept", "canonical_markdown": "# hi"})")};
    page.upserts[QStringLiteral("publish_logs")] = {obj(R"({"id": "l", "posted_at": "not a time"})")};
    page.upserts[QStringLiteral("style_profiles")] = {obj(
        R"({"id": "sp", "preferred_discourse_markers": ["So yes", "Look"], "avoided_discourse_markers": ["look"], "surface_habits": [1]})")};
    // The number is the same moment as kNoon. If it were read as a time the row would hold
    // 12:00:00; the check for kNoon + 600 shows that it is not, and that the clock fills in
    // instead.
    page.upserts[QStringLiteral("scheduled_posts")] = {obj(R"({"id": "s", "scheduled_for": 1709294400})")};
    apply(page);

    const auto project = row<Project>(QStringLiteral("pr"));
    EXPECT_EQ(project->name, "Untitled project");
    EXPECT_EQ(project->status, "active");
    const auto bundle = row<Bundle>(QStringLiteral("b"));
    EXPECT_EQ(bundle->name, "Untitled bundle");
    EXPECT_EQ(bundle->anchorType, "youtube");
    EXPECT_EQ(bundle->relatedVariantIds, (QStringList{QStringLiteral("v1"), QStringLiteral("v1"), QString()}));
    const auto d = row<Draft>(QStringLiteral("d"));
    EXPECT_EQ(d->canonicalMarkdown, "");
    EXPECT_EQ(d->contentType, "general_post");
    // Entries are trimmed, empty ones dropped and repeats removed in order of first appearance, so
    // " s1 ", "", "s2", "s1" becomes s1, s2.
    EXPECT_EQ(d->polishExcludedSourceIds, (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));
    // An instruction made only of spaces counts as none.
    EXPECT_EQ(d->polishInstruction, std::nullopt);
    const auto kept = row<Draft>(QStringLiteral("d_kept"));
    EXPECT_EQ(kept->canonicalMarkdown, "# hi");
    EXPECT_EQ(kept->confidence, 0.4);
    EXPECT_EQ(kept->polishExcludedSourceIds, QStringList{QStringLiteral("s1")});
    const auto log = row<PublishLog>(QStringLiteral("l"));
    EXPECT_EQ(log->platform, "");
    EXPECT_EQ(log->mode, "assisted");
    EXPECT_EQ(log->status, "draft");
    // An unreadable posting time becomes no time, whereas an unreadable scheduled time takes the
    // clock's: a log may lack the first.
    EXPECT_EQ(log->postedAt, std::nullopt);
    const auto profile = row<StyleProfile>(QStringLiteral("sp"));
    EXPECT_EQ(profile->voiceName, "Tovin");
    EXPECT_EQ(profile->casualFormal, 0.6);
    EXPECT_EQ(profile->modeStrength, 0.4);
    // Markers are put in lower case before the lists are compared, so "Look" matches the avoided
    // "look" and leaves the preferred list: the avoided list wins.
    EXPECT_EQ(profile->preferredDiscourseMarkers, QStringList{QStringLiteral("so yes")});
    EXPECT_EQ(profile->avoidedDiscourseMarkers, QStringList{QStringLiteral("look")});
    // Surface habits must be an object; the array sent here is replaced by an empty one.
    EXPECT_EQ(profile->surfaceHabits, Json::object());
    const auto scheduled = row<ScheduledPost>(QStringLiteral("s"));
    EXPECT_EQ(scheduled->scheduledFor, Instant::fromSeconds(kNoon + 600));
    EXPECT_EQ(scheduled->status, "queued");
}

// ---- Deletes --------------------------------------------------------------------------------

class PulledDeleteTest : public PullApplyTest {
protected:
    // Seeds one project with a post, a draft under the post, two variants under the draft, and a
    // log, a scheduled post, a source item and three bundles that point into them. The source item
    // and b_dirty hold unpushed edits and the rest is clean, so the tests can check that unlinking
    // leaves either status as it was.
    void SetUp() override
    {
        // An hour before noon, while the clock is at 12:10:00, so a row that an unlink stamped
        // anew would stand out.
        const Instant old = Instant::fromSeconds(kNoon - 3600);
        auto project = ProjectsCompanion::insert(QStringLiteral("pr"), QStringLiteral("Project"));
        project.updatedAt = old;
        project.syncStatus = QStringLiteral("clean");
        seed(project);
        auto post = localPost(QStringLiteral("p"), QStringLiteral("Post"), old, QStringLiteral("clean"));
        post.projectId = std::optional<QString>(QStringLiteral("pr"));
        seed(post);
        auto source = localSource(
            QStringLiteral("s"), QStringLiteral("link"), QStringLiteral("https://a"), QStringLiteral("dirty"));
        source.postId = std::optional<QString>(QStringLiteral("p"));
        source.projectId = std::optional<QString>(QStringLiteral("pr"));
        source.bundleId = std::optional<QString>(QStringLiteral("b_clean"));
        seed(source);
        auto draft = DraftsCompanion::insert(QStringLiteral("d"));
        draft.postId = std::optional<QString>(QStringLiteral("p"));
        draft.updatedAt = old;
        draft.syncStatus = QStringLiteral("clean");
        seed(draft);
        for (const char* id : {"v1", "v2"}) {
            auto variant = VariantsCompanion::insert(
                QString::fromLatin1(id), QStringLiteral("d"), QStringLiteral("x"), QStringLiteral("text"));
            variant.syncStatus = QStringLiteral("clean");
            seed(variant);
        }
        auto log = PublishLogsCompanion::insert(QStringLiteral("log"), QStringLiteral("x"), QStringLiteral("assisted"));
        // The log points to v1 and the scheduled post to v2, so deleting one variant must unlink
        // the first and leave the second alone.
        log.variantId = std::optional<QString>(QStringLiteral("v1"));
        log.postId = std::optional<QString>(QStringLiteral("p"));
        log.updatedAt = old;
        log.syncStatus = QStringLiteral("clean");
        seed(log);
        auto scheduled =
            ScheduledPostsCompanion::insert(QStringLiteral("sched"), QStringLiteral("x"), QStringLiteral("c"), old);
        scheduled.variantId = std::optional<QString>(QStringLiteral("v2"));
        scheduled.postId = std::optional<QString>(QStringLiteral("p"));
        scheduled.updatedAt = old;
        scheduled.syncStatus = QStringLiteral("clean");
        seed(scheduled);
        // The two bundles that differ only in status show whether pruning preserves it. The third
        // names neither the draft nor its variants, so only its link to the post can be affected.
        for (const char* id : {"b_clean", "b_dirty", "b_other"}) {
            auto bundle = BundlesCompanion::insert(QString::fromLatin1(id), QStringLiteral("Bundle"));
            // Compared through QLatin1String because id is a plain char pointer, and == on
            // pointers would compare addresses instead of text.
            const bool other = QLatin1String(id) == QLatin1String("b_other");
            // The entry v9 stands for no seeded variant and sits between v1 and v2, so pruning has
            // to remove entries at both ends and leave an unknown one in place.
            bundle.relatedVariantIds = other
                ? QStringList{QStringLiteral("v9")}
                : QStringList{QStringLiteral("v1"), QStringLiteral("v9"), QStringLiteral("v2")};
            bundle.canonicalDraftId = std::optional<QString>(other ? QStringLiteral("d9") : QStringLiteral("d"));
            bundle.postId = std::optional<QString>(QStringLiteral("p"));
            bundle.updatedAt = old;
            bundle.syncStatus =
                QLatin1String(id) == QLatin1String("b_dirty") ? QStringLiteral("dirty") : QStringLiteral("clean");
            seed(bundle);
        }
    }
};

// Rows that pointed to the deleted post or project stay and lose only the link. The id "unknown"
// matches no row and must pass without an error.
TEST_F(PulledDeleteTest, APostOrProjectDeleteUnlinksItsRowsWithoutTouchingTheirStamps)
{
    PulledPage page;
    page.deletes[QStringLiteral("posts")] = {QStringLiteral("p")};
    page.deletes[QStringLiteral("projects")] = {QStringLiteral("pr"), QStringLiteral("unknown")};
    apply(page);

    EXPECT_FALSE(row<Post>(QStringLiteral("p")));
    EXPECT_FALSE(row<Project>(QStringLiteral("pr")));
    const auto source = row<SourceItem>(QStringLiteral("s"));
    EXPECT_EQ(source->postId, std::nullopt);
    EXPECT_EQ(source->projectId, std::nullopt);
    // The item was dirty before and its unpushed edit must still go out; a clean status here would
    // lose it for the other devices.
    EXPECT_EQ(source->syncStatus, "dirty");
    EXPECT_EQ(source->updatedAt, Instant::fromSeconds(kNoon - 3600));
    const auto draft = row<Draft>(QStringLiteral("d"));
    EXPECT_EQ(draft->postId, std::nullopt);
    EXPECT_EQ(draft->syncStatus, "clean");
    EXPECT_EQ(draft->updatedAt, Instant::fromSeconds(kNoon - 3600));
    EXPECT_EQ(row<PublishLog>(QStringLiteral("log"))->postId, std::nullopt);
    EXPECT_EQ(row<ScheduledPost>(QStringLiteral("sched"))->postId, std::nullopt);
    EXPECT_EQ(row<Bundle>(QStringLiteral("b_other"))->postId, std::nullopt);
    // A clean row stays clean after the unlink, so the next push has nothing to send for it.
    EXPECT_EQ(row<Bundle>(QStringLiteral("b_other"))->syncStatus, "clean");
    // Tombstones tell the backend of deletes. These two came from there and took no further rows
    // along, so none may be written.
    EXPECT_TRUE(await(db->select<SyncTombstone>()).empty());
}

// The variants go with their draft, while the log and the scheduled post outlive them with the
// link cleared.
TEST_F(PulledDeleteTest, ADraftDeleteTakesItsVariantsAndPrunesBundlesKeepingDirtyOnesDirty)
{
    apply(deletes(QStringLiteral("drafts"), {QStringLiteral("d")}));

    EXPECT_FALSE(row<Draft>(QStringLiteral("d")));
    EXPECT_TRUE(await(db->select<Variant>()).empty());
    // The deleting device may not have known these variants: the backend is told of them.
    QStringList tombstones;
    // Sorted by id, so the comparison with a fixed list does not depend on the order in which the
    // variants were deleted.
    for (const SyncTombstone& t : await(db->select<SyncTombstone>(Query().orderBy(QStringLiteral("id")))))
        tombstones.append(t.id);
    // The draft itself is not listed, because its delete is what was pulled.
    EXPECT_EQ(tombstones, (QStringList{QStringLiteral("variants:v1"), QStringLiteral("variants:v2")}));
    EXPECT_EQ(row<PublishLog>(QStringLiteral("log"))->variantId, std::nullopt);
    EXPECT_EQ(row<ScheduledPost>(QStringLiteral("sched"))->variantId, std::nullopt);

    const auto clean = row<Bundle>(QStringLiteral("b_clean"));
    EXPECT_EQ(clean->relatedVariantIds, QStringList{QStringLiteral("v9")});
    EXPECT_EQ(clean->canonicalDraftId, std::nullopt);
    // Pruned alike on every device: the stamp stays.
    EXPECT_EQ(clean->updatedAt, Instant::fromSeconds(kNoon - 3600));
    EXPECT_EQ(clean->syncStatus, "clean");
    // Unpushed edits of a bundle must still be pushed after the pruning.
    const auto dirty = row<Bundle>(QStringLiteral("b_dirty"));
    EXPECT_EQ(dirty->relatedVariantIds, QStringList{QStringLiteral("v9")});
    EXPECT_EQ(dirty->syncStatus, "dirty");
    // This bundle refers to d9 and v9, so the delete must leave its stamp and its draft link as
    // they were.
    const auto other = row<Bundle>(QStringLiteral("b_other"));
    EXPECT_EQ(other->updatedAt, Instant::fromSeconds(kNoon - 3600));
    EXPECT_EQ(other->canonicalDraftId, "d9");
}

// Deleting v1 alone turns the bundle's list v1, v9, v2 into v9, v2, in the same order, and leaves
// the draft link. No tombstone is written, unlike for variants that go along with a draft, since
// this delete was itself pulled.
TEST_F(PulledDeleteTest, AVariantDeleteUnlinksLogsAndPrunesBundles)
{
    apply(deletes(QStringLiteral("variants"), {QStringLiteral("v1")}));
    EXPECT_FALSE(row<Variant>(QStringLiteral("v1")));
    EXPECT_TRUE(row<Variant>(QStringLiteral("v2")));
    EXPECT_EQ(row<PublishLog>(QStringLiteral("log"))->variantId, std::nullopt);
    EXPECT_EQ(row<ScheduledPost>(QStringLiteral("sched"))->variantId, "v2");
    EXPECT_EQ(row<Bundle>(QStringLiteral("b_clean"))->relatedVariantIds,
        (QStringList{QStringLiteral("v9"), QStringLiteral("v2")}));
    EXPECT_EQ(row<Bundle>(QStringLiteral("b_clean"))->canonicalDraftId, "d");
    EXPECT_TRUE(await(db->select<SyncTombstone>()).empty());
}

TEST_F(PulledDeleteTest, PrivateSourceItemsSurviveDeletesAndAnUpsertThenDeleteEndsDeleted)
{
    auto byCategory =
        localSource(QStringLiteral("private_cat"), QStringLiteral("note"), std::nullopt, QStringLiteral("clean"));
    // The capital letter is deliberate: an item whose category is written "Private" must be
    // protected just like "private".
    byCategory.category = QStringLiteral("Private");
    seed(byCategory);
    // Has no private category; its status "local" alone has to protect it.
    seed(localSource(QStringLiteral("local_status"), QStringLiteral("note"), std::nullopt, QStringLiteral("local")));

    PulledPage page;
    page.upserts[QStringLiteral("bundles")] = {obj(R"({"id": "b_new", "name": "fresh"})")};
    // Upserts and deletes sit in separate maps, which do not say which came last for an id that is
    // in both. Only b_new needs the entry below; b_clean is named in the deletes alone.
    page.deletes[QStringLiteral("bundles")] = {QStringLiteral("b_new"), QStringLiteral("b_clean")};
    // As the pull learnt it: the delete of b_new came after its version.
    page.lastListed[QStringLiteral("bundles")].insert(QStringLiteral("b_new"), PulledPage::Last::deletion);
    page.deletes[QStringLiteral("source_items")] = {
        QStringLiteral("private_cat"), QStringLiteral("local_status"), QStringLiteral("s")};
    apply(page);

    EXPECT_TRUE(row<SourceItem>(QStringLiteral("private_cat")));
    EXPECT_TRUE(row<SourceItem>(QStringLiteral("local_status")));
    EXPECT_FALSE(row<SourceItem>(QStringLiteral("s"))); // dirty, but a pulled delete wins
    EXPECT_FALSE(row<Bundle>(QStringLiteral("b_new")));
    EXPECT_FALSE(row<Bundle>(QStringLiteral("b_clean")));
}

// Local rows are looked up a few hundred ids at a time: rows on both sides of a lookup's
// bounds follow the same rules, and rows missing locally are inserted.
TEST_F(PullApplyTest, ALargePageKeepsNewerDirtyRowsOnEitherSideOfTheLookupBounds)
{
    // Must stay a multiple of four for kRows / 4 to be the exact number of newer edits: of 1100
    // rows, 550 exist locally and 275 of those are dirty.
    constexpr int kRows = 1100;
    await(db->transaction([](DbTx& tx) {
        for (int i = 0; i < kRows; i += 2) {
            // Even rows exist locally; every fourth one holds a newer unpushed edit.
            const bool newer = i % 4 == 0;
            // The pulled stamp is 12:00:00 throughout. Dirty rows are stamped 12:01:00 and must
            // stay; clean ones at 11:59:00 are replaced.
            tx.insert(localPost(QStringLiteral("p%1").arg(i), QStringLiteral("Local"),
                Instant::fromSeconds(newer ? kNoon + 60 : kNoon - 60),
                newer ? QStringLiteral("dirty") : QStringLiteral("clean")));
        }
    }));
    std::vector<Json> rows;
    for (int i = 0; i < kRows; ++i)
        rows.push_back(Json{{"id", QStringLiteral("p%1").arg(i).toStdString()}, {"title", "Remote"},
            {"updated_at", "2024-03-01T12:00:00Z"}});
    apply(upserts(QStringLiteral("posts"), rows));

    const auto posts = await(db->select<Post>());
    // The 550 even rows were there already and the 550 odd ones are inserted by the page, so a row
    // skipped or stored twice at a bound changes the total.
    ASSERT_EQ(posts.size(), std::size_t(kRows));
    int kept = 0;
    for (const Post& post : posts) {
        // The row's number is read back from its id, p12 giving 12, because the order of the
        // select is not fixed here.
        const int i = post.id.mid(1).toInt();
        EXPECT_EQ(post.title, i % 4 == 0 ? "Local" : "Remote") << post.id.toStdString();
        kept += post.title == QLatin1String("Local") ? 1 : 0;
    }
    EXPECT_EQ(kept, kRows / 4);
    // Each newer local edit keeps the other version beside it.
    EXPECT_EQ(state.detectedConflicts, kRows / 4);
}

// The second copy of a row in one page meets what the first copy wrote, not the row as it
// was before the page.
TEST_F(PullApplyTest, ARowListedTwiceInOnePageMeetsItsFirstCopy)
{
    seed(localPost(
        QStringLiteral("p1"), QStringLiteral("Local"), Instant::fromSeconds(kNoon + 5), QStringLiteral("dirty")));
    // Held against the row as it was before the page, the second copy at 12:00:01 would be older
    // than the dirty edit at 12:00:05 and would lose. It wins because the first copy, from
    // 12:00:10, has already left the row clean.
    apply(upserts(QStringLiteral("posts"),
        {obj(R"({"id": "p1", "title": "First", "updated_at": "2024-03-01T12:00:10Z"})"),
            obj(R"({"id": "p1", "title": "Second", "updated_at": "2024-03-01T12:00:01Z"})")}));

    // The first copy is newer than the dirty row (a conflict) and leaves it clean, so the
    // older second copy replaces it too.
    const auto post = row<Post>(QStringLiteral("p1"));
    ASSERT_TRUE(post);
    EXPECT_EQ(post->title, "Second");
    EXPECT_EQ(post->updatedAt, Instant::fromSeconds(kNoon + 1));
    EXPECT_EQ(state.detectedConflicts, 1);
}

// After a push the pull brings the same rows back: a row as this device already holds it is
// not written again, so the pages showing its table are not woken for nothing.
TEST_F(PullApplyTest, ARowPulledBackAsHeldIsNotWrittenAgain)
{
    // Both payloads fill columns that are stored in another form than they are sent, such as
    // lists, times and the extracted fields of the link. These too must compare as equal, or the
    // repeat would write again.
    const Json post = obj(R"({"id": "p1", "title": "Same", "goal": "g", "voice_modes_override": ["a"],
        "created_at": "2024-03-01T11:00:00.000Z", "updated_at": "2024-03-01T12:00:00.000Z"})");
    const Json source = obj(R"({"id": "s1", "type": "link", "url": "https://example.com/a", "tags": ["x"],
        "captured_text": "Body", "created_at": "2024-03-01T11:00:00.000Z", "updated_at": "2024-03-01T12:00:00.000Z"})");
    PulledPage page;
    page.upserts[QStringLiteral("posts")] = {post};
    page.upserts[QStringLiteral("source_items")] = {source};
    const QSet<QString> both{QStringLiteral("posts"), QStringLiteral("source_items")};
    const QSet<QString> posts{QStringLiteral("posts")};

    // The first apply inserts both rows, which shows that the empty set expected next is not just
    // what applyWritten reports every time.
    EXPECT_EQ(applyWritten(page), both);
    EXPECT_EQ(applyWritten(page), QSet<QString>()) << "the same rows again";
    Json fractional = post;
    fractional["updated_at"] = "2024-03-01T12:00:00.250Z";
    EXPECT_EQ(applyWritten(upserts(QStringLiteral("posts"), {fractional})), QSet<QString>())
        << "a fraction of a second the file does not keep";

    Json retitled = post;
    retitled["title"] = "Changed";
    // The stamp is the same as the one held and only the title differs, which is enough to write
    // the row. Only posts is in the set, so no conflict record was written.
    EXPECT_EQ(applyWritten(upserts(QStringLiteral("posts"), {retitled})), posts);
    EXPECT_EQ(row<Post>(QStringLiteral("p1"))->title, "Changed");

    // Held dirty with the same values and an older stamp: the two mean the same, so no
    // conflict; the row takes the pulled stamp and has nothing left to push.
    // Set by hand: an edit made through the repositories never moves a stamp back.
    await(db->customStatement(QStringLiteral("UPDATE posts SET updated_at = ?, sync_status = 'dirty' WHERE id = 'p1'"),
        {SqlValue(kNoon - 60)}));
    // A conflict would add its own table to this set, so the exact match also rules out a record
    // that the counter missed.
    EXPECT_EQ(applyWritten(upserts(QStringLiteral("posts"), {retitled})), posts);
    EXPECT_EQ(row<Post>(QStringLiteral("p1"))->syncStatus, "clean");
    EXPECT_EQ(row<Post>(QStringLiteral("p1"))->updatedAt, Instant::fromSeconds(kNoon));
    EXPECT_EQ(state.detectedConflicts, 0);
}

// Counts how often the watching query delivers: once on subscribing, once for a page of two rows
// and not at all for a page that fails.
TEST_F(PullApplyTest, LiveQueriesWakeOnceThePageHasCommitted)
{
    // Declared before the subscription so that it is destroyed after it, because the callback
    // writes to this vector by reference.
    std::vector<std::size_t> sizes;
    auto subscription = db->watch<Post>().subscribe([&](const AsyncValue<std::vector<Post>>& value) {
        if (const auto* posts = value.valueOrNull())
            sizes.push_back(posts->size());
    });
    // The first, empty result has to arrive before the page is applied. Otherwise it could already
    // include the new rows, and a second delivery might never come.
    ASSERT_TRUE(testing::waitUntil([&] { return sizes.size() == 1; }));
    apply(upserts(QStringLiteral("posts"), {obj(R"({"id": "p1"})"), obj(R"({"id": "p2"})")}));
    // One delivery for two inserted rows: the query wakes for the committed page and not for each
    // row.
    ASSERT_TRUE(testing::waitUntil([&] { return sizes.size() == 2; }));
    EXPECT_EQ(sizes.back(), 2u);

    // A page that fails wakes nothing.
    EXPECT_THROW(
        apply(upserts(QStringLiteral("posts"), {obj(R"({"id": "p3"})"), obj(R"({"id": 4})")})), SyncRowTypeError);
    // Runs the event loop for a moment, so that a delivery sent by mistake has time to arrive
    // before the count is checked. The valid row p3 was part of the failed page and could have
    // caused one.
    QTest::qWait(50);
    EXPECT_EQ(sizes.size(), 2u);
}

} // namespace
} // namespace corvanta
