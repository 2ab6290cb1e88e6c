// Two devices on one account, at the pace of one user moving between them: whether the other
// device wrote with this device's words in view is read from what its version holds, weighed
// column by column against the version both last had in common. A version that holds this
// device's change (in another form, with another column changed, or with more typed after it)
// makes no card, however close its stamp is to the push; only columns both sides changed to
// different meanings are a conflict, and there neither text is lost.

#include "data/repos/draft_repo.h"
#include "data/sync/api_date_time.h"
#include "data/sync/row_bases.h"
#include "data/sync/sync_conflict_resolver.h"
#include "support/diagnostic_capture.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"
#include "support/temp_database.h"
#include "support/test_printing.h"

#include <gtest/gtest.h>

#include <functional>

namespace corvanta {
namespace {

using testing::await;
using testing::FakeSyncStore;
using testing::SecondDevice;
using Listing = FakeSyncStore::Listing;

constexpr std::int64_t kStart = 1'800'000'000;

const char* nameOf(Listing listing)
{
    return listing == Listing::everyChange ? "ChangeLog" : "LatestOnly";
}

// Device A and device B on one backend and one clock that the test moves as a user would.
class Account {
public:
    explicit Account(Listing listing) { store.setListing(listing); }

    std::vector<SyncConflict> cards(SecondDevice& device)
    {
        return await(device.db->run([](DbTx& tx) { return openSyncConflictCards(tx); }));
    }
    int openCards() { return int(cards(a).size() + cards(b).size()); }
    // The open conflicts as recorded.
    std::vector<SyncConflict> open(SecondDevice& device)
    {
        return await(device.db->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))));
    }

    // A local edit as the repositories write one: stamped now, dirty.
    template <typename C>
    void edit(SecondDevice& device, const QString& id, C change)
    {
        change.updatedAt = clock->now();
        change.syncStatus = QStringLiteral("dirty");
        await(device.db->update(change, Where::eq(QStringLiteral("id"), id)));
    }
    template <typename C>
    void insert(SecondDevice& device, C row)
    {
        row.createdAt = clock->now();
        row.updatedAt = clock->now();
        row.syncStatus = QStringLiteral("dirty");
        await(device.db->insert(row));
    }
    QString cell(SecondDevice& device, const QString& sql, const QString& id)
    {
        return device.temp.cell(sql, {SqlValue(id)}).toText();
    }

    testing::FakeBackend backend;
    FakeSyncStore store{backend};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(kStart));
    SecondDevice a{backend, clock};
    SecondDevice b{backend, clock};
};

// ---- The program ended right after its push was answered --------------------------------------

class EndedAfterTheAnswer : public ::testing::TestWithParam<Listing> {};

// A's push is stored and answered, and A ends before it marks its row clean. B reads A's words
// a few seconds later and types on after them. At A's next start B's text holds A's words: no
// card, and B's text is everywhere.
TEST_P(EndedAfterTheAnswer, TheOtherDeviceTypingOnAfterTheseWordsIsNoCard)
{
    Account acc(GetParam());
    const QString id = await(acc.a.drafts.createDraft(QStringLiteral("Notes r10F"), std::nullopt, std::nullopt));
    acc.a.sync();
    acc.clock->advanceSeconds(2);
    acc.b.sync();

    acc.clock->advanceSeconds(30);
    await(acc.a.drafts.updateCanonicalMarkdown(QStringLiteral("Notes r10F k7F"), id));
    // The program is killed between the answer and the marking of its row.
    acc.a.temp.exec(QStringLiteral("CREATE TRIGGER killed_after_the_answer BEFORE UPDATE OF sync_status ON drafts "
                                   "WHEN NEW.sync_status = 'clean' AND OLD.canonical_markdown = 'Notes r10F k7F' "
                                   "BEGIN SELECT RAISE(ABORT, 'killed'); END"));
    EXPECT_THROW(acc.a.sync(), std::exception);
    acc.a.temp.exec(QStringLiteral("DROP TRIGGER killed_after_the_answer"));
    ASSERT_EQ(fromStd((*acc.store.row(QStringLiteral("drafts"), id))["canonical_markdown"].get<std::string>()),
        QStringLiteral("Notes r10F k7F"));
    acc.a.restart();

    acc.clock->advanceSeconds(1);
    acc.b.sync();
    acc.clock->advanceSeconds(1);
    await(acc.b.drafts.updateCanonicalMarkdown(QStringLiteral("Notes r10F k7F k7S"), id));
    acc.b.sync();
    acc.clock->advanceSeconds(2);
    acc.a.sync();
    acc.clock->advanceSeconds(2);
    acc.b.sync();

    EXPECT_EQ(acc.openCards(), 0);
    const QString theirs = QStringLiteral("Notes r10F k7F k7S");
    EXPECT_EQ(await(acc.a.drafts.getDraftById(id))->canonicalMarkdown, theirs);
    EXPECT_EQ(await(acc.b.drafts.getDraftById(id))->canonicalMarkdown, theirs);
    EXPECT_EQ(fromStd((*acc.store.row(QStringLiteral("drafts"), id))["canonical_markdown"].get<std::string>()), theirs);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndedAfterTheAnswer, ::testing::Values(Listing::latestOfEachRow, Listing::everyChange),
    [](const ::testing::TestParamInfo<Listing>& info) { return std::string(nameOf(info.param)); });

// ---- Another device's version that holds this device's values -----------------------------------

// One row A changes and B then writes, as B's push would store it, seconds after A's push arrived.
struct HeldCase {
    const char* name;
    const char* table;
    // Makes the row on A (synced to both before A's edit); returns its id.
    std::function<QString(Account&)> make;
    // A's edit.
    std::function<void(Account&, const QString&)> mineEdit;
    // B's version, from the row as the backend holds it after A's push.
    std::function<void(Json&)> theirs;
    // A's row afterwards, read by a select of one cell.
    const char* check;
    const char* expected;
};

QString makePost(Account& acc)
{
    auto post = PostsCompanion::insert(QStringLiteral("p1"), QStringLiteral("Launch"));
    post.goal = std::optional<QString>(QStringLiteral("Ship"));
    acc.insert(acc.a, post);
    return QStringLiteral("p1");
}

QString makeProject(Account& acc)
{
    auto project = ProjectsCompanion::insert(QStringLiteral("pr1"), QStringLiteral("Spring"));
    project.description = std::optional<QString>(QStringLiteral("Plans"));
    acc.insert(acc.a, project);
    return QStringLiteral("pr1");
}

QString makeProfile(Account& acc)
{
    acc.insert(acc.a, StyleProfilesCompanion::insert(QStringLiteral("sp1")));
    return QStringLiteral("sp1");
}

void renamePost(Account& acc, const QString& id)
{
    PostsCompanion change;
    change.title = QStringLiteral("Launch plan");
    acc.edit(acc.a, id, change);
}

std::vector<HeldCase> heldCases()
{
    return {
        {"SpacesAroundTheTitle", "posts", makePost, renamePost,
            [](Json& row) { row["title"] = "  Launch plan "; }, "SELECT title FROM posts WHERE id = ?", "Launch plan"},
        {"NullForAnEmptyText", "posts", makePost,
            [](Account& acc, const QString& id) {
                PostsCompanion change;
                change.goal = std::optional<QString>(QString());
                acc.edit(acc.a, id, change);
            },
            [](Json& row) { row["goal"] = nullptr; }, "SELECT COALESCE(goal, '') FROM posts WHERE id = ?", ""},
        {"MembersInAnotherOrder", "style_profiles", makeProfile,
            [](Account& acc, const QString& id) {
                StyleProfilesCompanion change;
                change.surfaceHabits = Json{{"openers", "short"}, {"closers", "none"}};
                acc.edit(acc.a, id, change);
            },
            [](Json& row) { row["surface_habits"] = Json{{"closers", "none"}, {"openers", "short"}}; },
            "SELECT json_extract(surface_habits, '$.openers') FROM style_profiles WHERE id = ?", "short"},
        {"AnotherColumnOfAPost", "posts", makePost, renamePost, [](Json& row) { row["goal"] = "Ship in May"; },
            "SELECT title || ' / ' || goal FROM posts WHERE id = ?", "Launch plan / Ship in May"},
        {"AnotherColumnOfAProject", "projects", makeProject,
            [](Account& acc, const QString& id) {
                ProjectsCompanion change;
                change.name = QStringLiteral("Spring launch");
                acc.edit(acc.a, id, change);
            },
            [](Json& row) { row["description"] = "Plans for April"; },
            "SELECT name || ' / ' || description FROM projects WHERE id = ?", "Spring launch / Plans for April"},
    };
}

struct HeldRun {
    HeldCase c;
    Listing listing;
    int secondsAfter;
};

std::string heldName(const HeldRun& r)
{
    return std::string(r.c.name) + "_" + nameOf(r.listing) + "_" + std::to_string(r.secondsAfter) + "s";
}

void PrintTo(const HeldRun& r, std::ostream* os)
{
    *os << heldName(r);
}

class HeldValues : public ::testing::TestWithParam<HeldRun> {};

TEST_P(HeldValues, AVersionHoldingThisDevicesValuesIsNoCard)
{
    const HeldRun& r = GetParam();
    Account acc(r.listing);
    const QString id = r.c.make(acc);
    const QString table = QString::fromLatin1(r.c.table);
    acc.a.sync();
    acc.clock->advanceSeconds(2);
    acc.b.sync();

    acc.clock->advanceSeconds(30);
    r.c.mineEdit(acc, id);
    acc.a.sync();
    const Instant arrived = acc.clock->now();
    // B read A's push and wrote its version within seconds of it arriving.
    acc.clock->advanceSeconds(r.secondsAfter);
    Json theirs = *acc.store.row(table, id);
    r.c.theirs(theirs);
    theirs["updated_at"] = formatApiDateTime(arrived.plusSeconds(r.secondsAfter)).toStdString();
    acc.store.putRow(table, theirs);
    acc.clock->advanceSeconds(1);
    acc.a.sync();

    EXPECT_EQ(acc.cards(acc.a).size(), 0u);
    EXPECT_EQ(acc.cell(acc.a, QString::fromLatin1(r.c.check), id), QString::fromUtf8(r.c.expected));
    EXPECT_EQ(acc.cell(acc.a, QStringLiteral("SELECT sync_status FROM %1 WHERE id = ?").arg(table), id),
        QStringLiteral("clean"));
}

std::vector<HeldRun> heldRuns()
{
    std::vector<HeldRun> runs;
    int seconds = 1;
    for (const HeldCase& c : heldCases()) {
        for (const Listing listing : {Listing::latestOfEachRow, Listing::everyChange}) {
            runs.push_back(HeldRun{c, listing, seconds});
            seconds = seconds % 4 + 1;
        }
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldValues, ::testing::ValuesIn(heldRuns()),
    [](const ::testing::TestParamInfo<HeldRun>& info) { return heldName(info.param); });

// ---- Both sides changed the same text -------------------------------------------------------------

class SameSecond : public ::testing::TestWithParam<Listing> {};

// Both devices replace the text within one second, neither having seen the other's; B syncs in
// the second A's push arrived. The stamps tie: the row takes A's text, and B keeps its own
// words as an open card that shows them as its own. Nothing else is a card.
TEST_P(SameSecond, BothTextsStayReachable)
{
    Account acc(GetParam());
    const QString id = await(acc.a.drafts.createDraft(QStringLiteral("as synced"), std::nullopt, std::nullopt));
    acc.a.sync();
    acc.clock->advanceSeconds(2);
    acc.b.sync();

    acc.clock->advanceSeconds(30);
    await(acc.a.drafts.updateCanonicalMarkdown(QStringLiteral("written on A"), id));
    await(acc.b.drafts.updateCanonicalMarkdown(QStringLiteral("written on B"), id));
    acc.a.sync();
    acc.b.sync();
    for (int round = 0; round < 2; ++round) {
        acc.clock->advanceSeconds(3);
        acc.a.sync();
        acc.clock->advanceSeconds(3);
        acc.b.sync();
    }

    const QString row = await(acc.a.drafts.getDraftById(id))->canonicalMarkdown;
    EXPECT_EQ(await(acc.b.drafts.getDraftById(id))->canonicalMarkdown, row);
    EXPECT_EQ(fromStd((*acc.store.row(QStringLiteral("drafts"), id))["canonical_markdown"].get<std::string>()), row);
    // Each conflict on a device holds that device's own words as its local side.
    std::vector<QString> kept;
    for (auto [device, own] :
        {std::pair{&acc.a, QStringLiteral("written on A")}, std::pair{&acc.b, QStringLiteral("written on B")}}) {
        for (const SyncConflict& card : acc.open(*device)) {
            const QString local = fromStd(card.localPayload.value("canonical_markdown", std::string()));
            EXPECT_EQ(local, own);
            kept.push_back(local);
        }
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept.front(), row);
}

INSTANTIATE_TEST_SUITE_P(Cases, SameSecond, ::testing::Values(Listing::latestOfEachRow, Listing::everyChange),
    [](const ::testing::TestParamInfo<Listing>& info) { return std::string(nameOf(info.param)); });

// Columns only one side changed are merged whatever the stamps: A's title and B's goal, changed
// in the same second without either seeing the other, both end up everywhere, and no card.
TEST(MergedColumns, EachSidesColumnStays)
{
    Account acc(Listing::latestOfEachRow);
    const QString id = makePost(acc);
    acc.a.sync();
    acc.clock->advanceSeconds(2);
    acc.b.sync();
    acc.clock->advanceSeconds(30);
    renamePost(acc, id);
    PostsCompanion goal;
    goal.goal = std::optional<QString>(QStringLiteral("Ship in May"));
    acc.edit(acc.b, id, goal);
    acc.b.sync();
    acc.a.sync();
    acc.clock->advanceSeconds(2);
    acc.b.sync();

    const QString both = QStringLiteral("Launch plan / Ship in May");
    const QString sql = QStringLiteral("SELECT title || ' / ' || goal FROM posts WHERE id = ?");
    EXPECT_EQ(acc.cell(acc.a, sql, id), both);
    EXPECT_EQ(acc.cell(acc.b, sql, id), both);
    EXPECT_EQ(acc.openCards(), 0);
}

// ---- A damaged base table ----------------------------------------------------------------------------

// A view (or a table of other columns) under the name of the base table is rebuilt when the
// file is opened, with the cost said on the console. What the rows had in common with the
// account was lost with it: a row from before is not its own base but has none known, while a
// row written since keeps its base again.
TEST(DamagedBaseTable, IsRebuiltWhenTheFileOpens)
{
    for (const char* damage : {"CREATE VIEW sync_row_bases AS SELECT 'drafts' AS entity_type, 'x' AS entity_id",
             "CREATE TABLE sync_row_bases (id TEXT PRIMARY KEY, base TEXT)", ""}) {
        SCOPED_TRACE(damage);
        testing::DiagnosticCapture console;
        testing::TempDatabase temp;
        auto row = DraftsCompanion::insert(QStringLiteral("d1"));
        row.canonicalMarkdown = QStringLiteral("as synced");
        row.syncStatus = QStringLiteral("clean");
        await(temp->insert(row));
        temp.exec(QStringLiteral("DROP TABLE sync_row_bases"));
        if (*damage)
            temp.exec(QString::fromLatin1(damage));
        temp.reopen();

        EXPECT_EQ(temp.cell(QStringLiteral("SELECT type FROM sqlite_master WHERE name = 'sync_row_bases'")).toText(),
            QStringLiteral("table"));
        if (*damage) {
            EXPECT_EQ(console.linesStartingWith(kSyncConsoleName, QStringLiteral("sync.row_bases.rebuilt")).size(), 1);
        }
        row.id = QStringLiteral("d2");
        await(temp->insert(row));
        DraftsCompanion edit;
        edit.canonicalMarkdown = QStringLiteral("typed");
        edit.syncStatus = QStringLiteral("dirty");
        await(temp->update(edit, Where::in(QStringLiteral("id"), {SqlValue(QStringLiteral("d1")), SqlValue(QStringLiteral("d2"))})));
        const auto bases = await(temp->run([](DbTx& tx) {
            return readSyncRowBases(tx, QStringLiteral("drafts"), {SqlValue(QStringLiteral("d1")), SqlValue(QStringLiteral("d2"))});
        }));
        ASSERT_TRUE(bases.contains(QStringLiteral("d1")));
        EXPECT_FALSE(bases.value(QStringLiteral("d1")).base.has_value());
        ASSERT_TRUE(bases.contains(QStringLiteral("d2")));
        ASSERT_TRUE(bases.value(QStringLiteral("d2")).base.has_value());
        EXPECT_EQ(bases.value(QStringLiteral("d2")).base->value("canonical_markdown", Json()), "as synced");
    }
}

// A view put in its place while the program runs is rebuilt by the next sync run, which then
// goes through.
TEST(DamagedBaseTable, IsRebuiltByTheNextRun)
{
    testing::DiagnosticCapture console;
    Account acc(Listing::latestOfEachRow);
    const QString id = await(acc.a.drafts.createDraft(QStringLiteral("first"), std::nullopt, std::nullopt));
    acc.a.sync();
    acc.a.temp.exec(QStringLiteral("DROP TABLE sync_row_bases"));
    acc.a.temp.exec(QStringLiteral("CREATE VIEW sync_row_bases AS SELECT 1 AS entity_type"));
    acc.clock->advanceSeconds(2);
    EXPECT_NO_THROW(acc.a.sync());
    EXPECT_EQ(console.linesStartingWith(kSyncConsoleName, QStringLiteral("sync.row_bases.rebuilt")).size(), 1);
    acc.clock->advanceSeconds(2);
    await(acc.a.drafts.updateCanonicalMarkdown(QStringLiteral("second"), id));
    EXPECT_NO_THROW(acc.a.sync());
    acc.clock->advanceSeconds(2);
    acc.b.sync();
    EXPECT_EQ(await(acc.b.drafts.getDraftById(id))->canonicalMarkdown, QStringLiteral("second"));
}

} // namespace
} // namespace corvanta
