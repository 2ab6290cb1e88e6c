/*
 * Writes database files in the layout of earlier schema versions, opens them through the app's
 * database class and checks the tables and rows that come out. LegacyFile stages this: it swaps
 * the file of a temporary database for an old one, reopens it and reads its tables, so a test body
 * starts after the upgrade has finished. schemaOf reads the table layout back from SQLite, and
 * expectSchema compares it with that of a newly created file, which currentSchema caches. Tests
 * that pass a fill function also check what the upgrade does to rows already stored.
 */
#include "data/db/app_database.h"
#include "data/db/sqlite_connection.h"
#include "legacy_schema.h"
#include "support/async_helpers.h"
#include "support/temp_database.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <map>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

struct ColumnShape {
    QString type;
    bool notNull = false;
    // The SQL text of the default as SQLite stores it, not its value. It is empty when the column
    // has no DEFAULT clause, which is not the same as a clause whose text is 0 or ''.
    std::optional<QString> defaultSql;
    bool primaryKey = false;
    bool operator==(const ColumnShape&) const = default;
};

// Lets GoogleTest print a readable column when a comparison fails, instead of raw bytes. A column
// without a default prints as "DEFAULT -".
std::ostream& operator<<(std::ostream& os, const ColumnShape& c)
{
    return os << c.type.toStdString() << (c.notNull ? " NOT NULL" : " NULL") << " DEFAULT "
              << c.defaultSql.value_or("-").toStdString() << (c.primaryKey ? " PK" : "");
}

using TableShape = std::map<QString, ColumnShape>;
using SchemaShape = std::map<QString, TableShape>;

// Builds the shape in two passes: the table names from sqlite_master, then the columns of each
// table. Both levels are maps keyed by name, so the order of tables and columns plays no part in a
// comparison; a column appended by an upgrade step equals one declared in the middle of a new
// table. Indexes, triggers and views are not looked at.
SchemaShape schemaOf(TempDatabase& db)
{
    SchemaShape schema;
    for (const Row& table : db.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
        const QString name = table.at(0).toText();
        // A reference into the map, so the inner loop fills the entry in place. The entry exists
        // even before a column has been read.
        TableShape& shape = schema[name];
        for (const Row& c : db.rows(QStringLiteral("PRAGMA table_info(\"%1\")").arg(name))) {
            // SQLite gives pk as the position of the column within the primary key, starting at 1,
            // and 0 for columns outside it. Comparing with 0 keeps membership and drops the
            // position.
            shape[c.value(QStringLiteral("name")).toText()] =
                ColumnShape{c.value(QStringLiteral("type")).toText(), c.value(QStringLiteral("notnull")).toInt() != 0,
                    c.value(QStringLiteral("dflt_value")).toOptText(), c.value(QStringLiteral("pk")).toInt() != 0};
        }
    }
    return schema;
}

// The schema of a file the app creates new.
const SchemaShape& currentSchema()
{
    // The initializer runs once, on the first call. Later calls reuse the result, so the loop over
    // 28 versions creates a single new database for comparison. The temporary database is gone
    // when the lambda returns; the shape is plain data and outlives it.
    static const SchemaShape schema = [] {
        TempDatabase fresh;
        return schemaOf(fresh);
    }();
    return schema;
}

// What a file upgraded from `version` must hold. The one difference from a new file:
// publish_logs.updated_at, added by an upgrade step, can only carry a constant default.
SchemaShape expectedAfterUpgradeFrom(int version)
{
    // A copy, so that changing the default below leaves the cached shape untouched for the next
    // caller.
    SchemaShape expected = currentSchema();
    // Version 1 is the one version here whose publish_logs table lacks updated_at. For it the
    // default is the text 0; from version 2 on the expected shape is exactly that of a new file.
    if (version < 2)
        expected[QStringLiteral("publish_logs")][QStringLiteral("updated_at")].defaultSql = QStringLiteral("0");
    return expected;
}

// Compares table by table rather than with one equality, so a failure names the table and column.
// An ASSERT that fails leaves this function but not the calling test, which lets a loop over
// versions carry on with the next one.
void expectSchema(const SchemaShape& actual, const SchemaShape& expected)
{
    // Equal counts, together with the lookup of each expected name below, mean that both sides
    // hold the same tables, with none left over.
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [table, columns] : expected) {
        SCOPED_TRACE(table.toStdString());
        ASSERT_TRUE(actual.count(table));
        const TableShape& got = actual.at(table);
        for (const auto& [column, shape] : columns) {
            // Must come before the comparison: at() throws for a missing column, which would end
            // the test without naming it.
            ASSERT_TRUE(got.count(column)) << column.toStdString();
            EXPECT_EQ(got.at(column), shape) << column.toStdString();
        }
        // Catches columns that the upgraded table has in addition to the expected ones; the loop
        // above looks up expected names and would pass over them.
        EXPECT_EQ(got.size(), columns.size());
    }
}

// A database whose file was written by an earlier version of the app before it is opened.
class LegacyFile {
public:
    // The order matters. The connection is closed before its file is removed, the old file is
    // written to the same path, and then the same TempDatabase opens it. `fill` receives a plain
    // SqliteConnection, so its statements meet the old tables before the app has touched them.
    LegacyFile(int version, const std::function<void(SqliteConnection&)>& fill = {})
    {
        db_.close();
        QFile::remove(db_.filePath());
        writeLegacyFile(db_.filePath(), version, fill);
        // Taken just before the reopening, while after_ is taken once all the reads are done. A
        // time stamp that the upgrade writes in whole seconds must therefore lie between the two,
        // both ends included.
        before_ = QDateTime::currentSecsSinceEpoch();
        db_.reopen();
        // Every statement waits for the opening; this one also reads every table.
        readEveryTable();
        after_ = QDateTime::currentSecsSinceEpoch();
    }

    TempDatabase& db() { return db_; }
    std::int64_t openedFrom() const { return before_; }
    std::int64_t openedUntil() const { return after_; }
    int userVersion() { return int(db_.cell(QStringLiteral("PRAGMA user_version")).toInt()); }

    // Selects through the typed layer, which turns each stored row into a record. A missing table
    // or a cell that its column's reader rejects therefore fails here, even when the test looks at
    // other tables. It can be called again after another reopening.
    void readEveryTable()
    {
        await(db_->select<StyleProfile>());
        await(db_->select<Project>());
        await(db_->select<Post>());
        await(db_->select<SourceItem>());
        await(db_->select<Draft>());
        await(db_->select<Variant>());
        await(db_->select<PublishLog>());
        await(db_->select<ScheduledPost>());
        await(db_->select<SyncConflict>());
        await(db_->select<SyncTombstone>());
        await(db_->select<Bundle>());
    }

private:
    TempDatabase db_;
    std::int64_t before_ = 0;
    std::int64_t after_ = 0;
};

constexpr std::int64_t kUpgradeNoon = 1709640000; // 2024-03-05T12:00:00Z

} // namespace

// Walks the whole upgrade path from each starting point. The files have no rows from the test, so
// this is about layout; the tests below cover data.
TEST(SchemaUpgrade, EveryOlderVersionReachesTheCurrentSchemaAndVersion29)
{
    for (int version = 1; version <= 28; ++version) {
        SCOPED_TRACE("from version " + std::to_string(version));
        LegacyFile file(version);
        expectSchema(schemaOf(file.db()), expectedAfterUpgradeFrom(version));
        EXPECT_EQ(file.userVersion(), 29);
    }
}

// The rows name just columns that version 1 has. Whatever else the records show afterwards was
// supplied by the upgrade, either as a column default or by a step that fills in values.
TEST(SchemaUpgrade, VersionOneFileWithRowsGainsEveryColumnWithBackfilledValues)
{
    LegacyFile file(1, [](SqliteConnection& c) {
        // Two damaged forms of one instant: created_at holds microseconds, 1709640000123456, and
        // updated_at holds ISO text. The checks below expect both to read as second 1709640000,
        // with the fraction of .123456 dropped.
        c.execute(QStringLiteral("INSERT INTO style_profiles (id, voice_name, banned_phrases, created_at, updated_at) "
                                 "VALUES ('sp1', 'Ann', '[\"delve\"]', ?, ?)"),
            {SqlValue(kUpgradeNoon * 1000000 + 123456), SqlValue("2024-03-05T12:00:00Z")});
        c.execute(QStringLiteral("INSERT INTO source_items (id, type, url, tags, created_at, updated_at) VALUES ('s1', "
                                 "'link', 'https://a.example', '[\"x\"]', ?, ?)"),
            {SqlValue(kUpgradeNoon), SqlValue(kUpgradeNoon)});
        c.execute(
            QStringLiteral(
                "INSERT INTO drafts (id, canonical_markdown, created_at, updated_at) VALUES ('d1', '# Hi', ?, ?)"),
            {SqlValue(kUpgradeNoon), SqlValue(kUpgradeNoon)});
        c.execute(QStringLiteral("INSERT INTO variants (id, draft_id, platform, text, created_at, updated_at) VALUES "
                                 "('v1', 'd1', 'x', 'Hi', ?, ?)"),
            {SqlValue(kUpgradeNoon), SqlValue(kUpgradeNoon)});
        c.execute(
            QStringLiteral("INSERT INTO publish_logs (id, variant_id, platform, mode, status, posted_at, created_at) "
                           "VALUES ('l1', 'v1', 'x', 'assisted', 'posted', NULL, ?)"),
            {SqlValue(kUpgradeNoon)});
    });
    EXPECT_EQ(file.userVersion(), 29);
    expectSchema(schemaOf(file.db()), expectedAfterUpgradeFrom(1));

    const StyleProfile profile = await(file.db()->selectSingle<StyleProfile>(Query()));
    EXPECT_EQ(profile.voiceName, "Ann");
    EXPECT_EQ(profile.bannedPhrases, QStringList{"delve"});
    EXPECT_EQ(profile.confidence, 0.7);
    EXPECT_EQ(profile.modeStrength, 0.4);
    EXPECT_TRUE(profile.voiceModes.isEmpty());
    EXPECT_TRUE(profile.personalTraits.isEmpty());
    EXPECT_EQ(profile.customPrompt, std::nullopt);
    EXPECT_EQ(profile.surfaceHabits, Json::object());
    EXPECT_EQ(profile.syncStatus, "dirty");
    // Both legacy time stamps were repaired to whole seconds.
    EXPECT_EQ(profile.createdAt, Instant::fromSeconds(kUpgradeNoon));
    EXPECT_EQ(profile.updatedAt, Instant::fromSeconds(kUpgradeNoon));

    const SourceItem item = await(file.db()->selectSingle<SourceItem>(Query()));
    EXPECT_EQ(item.category, "standard");
    EXPECT_EQ(item.syncStatus, "dirty");
    EXPECT_EQ(item.projectId, std::nullopt);
    EXPECT_EQ(item.postId, std::nullopt);
    EXPECT_EQ(item.extractionStatus, std::nullopt);
    EXPECT_EQ(item.tags, QStringList{"x"});

    const Draft draft = await(file.db()->selectSingle<Draft>(Query()));
    EXPECT_EQ(draft.syncStatus, "dirty");
    EXPECT_TRUE(draft.polishExcludedSourceIds.isEmpty());
    EXPECT_EQ(draft.polishInstruction, std::nullopt);
    EXPECT_EQ(draft.updatedAt, Instant::fromSeconds(kUpgradeNoon)); // no polish settings: not stamped

    EXPECT_EQ(await(file.db()->selectSingle<Variant>(Query())).syncStatus, "dirty");

    // The log gained updated_at stamped with the second of the upgrade, not the constant.
    const PublishLog log = await(file.db()->selectSingle<PublishLog>(Query()));
    // The exact second of the upgrade is unknown, so the stamp is checked against the bounds
    // LegacyFile took. The constant default 0 would fail the lower one.
    EXPECT_GE(log.updatedAt.seconds(), file.openedFrom());
    EXPECT_LE(log.updatedAt.seconds(), file.openedUntil());
    EXPECT_EQ(log.postedAt, std::nullopt);
    EXPECT_EQ(log.postId, std::nullopt);
    EXPECT_EQ(log.syncStatus, "dirty");
}

// The four source items cover the cases of deriving a project from a post: a post with a project,
// a post without one, a post id that matches no row, and no post at all. In the last three the
// project must stay NULL.
TEST(SchemaUpgrade, VersionEightFileGetsSyncStatusOnProjectsAndPostsAndSourceProjects)
{
    LegacyFile file(8, [](SqliteConnection& c) {
        c.execute(QStringLiteral("INSERT INTO projects (id, name) VALUES ('pr1', 'Launch')"));
        c.execute(QStringLiteral("INSERT INTO posts (id, project_id, title) VALUES ('po1', 'pr1', 'Hello')"));
        c.execute(QStringLiteral("INSERT INTO posts (id, project_id, title) VALUES ('po2', NULL, 'Loose')"));
        c.execute(QStringLiteral("INSERT INTO source_items (id, type, post_id) VALUES ('s1', 'note', 'po1')"));
        c.execute(QStringLiteral("INSERT INTO source_items (id, type, post_id) VALUES ('s2', 'note', 'po2')"));
        c.execute(QStringLiteral("INSERT INTO source_items (id, type, post_id) VALUES ('s3', 'note', 'gone')"));
        c.execute(QStringLiteral("INSERT INTO source_items (id, type, post_id) VALUES ('s4', 'note', NULL)"));
    });
    TempDatabase& db = file.db();
    expectSchema(schemaOf(db), expectedAfterUpgradeFrom(8));
    EXPECT_EQ(db.cell(QStringLiteral("SELECT sync_status FROM projects WHERE id = 'pr1'")).toText(), "dirty");
    EXPECT_EQ(db.cell(QStringLiteral("SELECT sync_status FROM posts WHERE id = 'po1'")).toText(), "dirty");

    std::map<QString, std::optional<QString>> projects;
    for (const SourceItem& s : await(db->select<SourceItem>()))
        projects[s.id] = s.projectId;
    EXPECT_EQ(projects[QStringLiteral("s1")], QStringLiteral("pr1")); // took its post's project
    EXPECT_EQ(projects[QStringLiteral("s2")], std::nullopt);
    EXPECT_EQ(projects[QStringLiteral("s3")], std::nullopt);
    EXPECT_EQ(projects[QStringLiteral("s4")], std::nullopt);
}

// A draft counts as having polish settings when its instruction is more than blanks or its list of
// excluded sources is not empty. d1 meets the first condition and d2 the second, so both are
// marked and stamped; d3 holds just blanks and d4 nothing, so they stay as stored.
TEST(SchemaUpgrade, PolishBackfillsMarkDraftsDirtyAndGivePostsTheirDraftsInstruction)
{
    LegacyFile file(19, [](SqliteConnection& c) {
        c.execute(QStringLiteral("INSERT INTO posts (id, title) VALUES ('p1', 'One'), ('p2', 'Two')"));
        // All drafts start as 'clean' with time 100, far from the time of the upgrade, so an
        // untouched draft is easy to tell from a stamped one.
        const QString draft = QStringLiteral("INSERT INTO drafts (id, post_id, polish_instruction, "
                                             "polish_excluded_source_ids, sync_status, created_at, updated_at) "
                                             "VALUES (?, ?, ?, ?, 'clean', 100, 100)");
        c.execute(draft, {"d1", "p1", " tighten ", "[]"});
        c.execute(draft, {"d2", "p1", SqlValue(), "[\"s1\"]"});
        c.execute(draft, {"d3", "p2", "   ", "[]"});
        c.execute(draft, {"d4", "p2", SqlValue(), "[]"});
    });
    TempDatabase& db = file.db();
    std::map<QString, Draft> drafts;
    for (const Draft& d : await(db->select<Draft>()))
        drafts.emplace(d.id, d);
    for (const char* id : {"d1", "d2"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(drafts.at(id).syncStatus, "dirty");
        EXPECT_GE(drafts.at(id).updatedAt.seconds(), file.openedFrom());
        EXPECT_LE(drafts.at(id).updatedAt.seconds(), file.openedUntil());
    }
    for (const char* id : {"d3", "d4"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(drafts.at(id).syncStatus, "clean");
        EXPECT_EQ(drafts.at(id).updatedAt, Instant::fromSeconds(100));
    }
    // The instruction is copied with its surrounding blanks; blankness decides whether it counts,
    // but the text is not trimmed. The second draft of p1 has none and does not get in the way.
    EXPECT_EQ(db.cell(QStringLiteral("SELECT polish_instruction FROM posts WHERE id = 'p1'")).toText(), " tighten ");
    EXPECT_TRUE(db.cell(QStringLiteral("SELECT polish_instruction FROM posts WHERE id = 'p2'")).isNull());
}

TEST(SchemaUpgrade, UpgradeFromTwentyRunsAgainOverItsOwnResult)
{
    LegacyFile file(20, [](SqliteConnection& c) {
        c.execute(QStringLiteral("INSERT INTO posts (id, title) VALUES ('p1', 'One')"));
        const QString draft = QStringLiteral("INSERT INTO drafts (id, post_id, polish_instruction, sync_status, "
                                             "created_at, updated_at) VALUES (?, 'p1', ?, 'clean', 100, ?)");
        // Three candidates for one post. d3 is the latest at 300 but blank, so it is passed over,
        // and d2 at 200 beats d1 at 100: the post gets "newer".
        c.execute(draft, {"d1", "older", 100});
        c.execute(draft, {"d2", "newer", 200});
        c.execute(draft, {"d3", "  ", 300});
    });
    TempDatabase& db = file.db();
    const QString instruction = QStringLiteral("SELECT polish_instruction FROM posts WHERE id = 'p1'");
    EXPECT_EQ(db.cell(instruction).toText(), "newer");
    // Step 20 is behind this file: its drafts stay as they were.
    EXPECT_EQ(db.cell(QStringLiteral("SELECT COUNT(*) FROM drafts WHERE sync_status = 'clean'")).toInt(), 3);

    // As after an upgrade that stopped before the version was written.
    db.exec(QStringLiteral("UPDATE posts SET polish_instruction = NULL"));
    // Puts the file back to version 20 while its tables already have the current layout. The next
    // opening runs the later steps again, so they have to cope with columns that exist and still
    // fill in the instruction just cleared.
    db.exec(QStringLiteral("PRAGMA user_version = 20"));
    db.reopen();
    file.readEveryTable();
    EXPECT_EQ(int(db.cell(QStringLiteral("PRAGMA user_version")).toInt()), 29);
    expectSchema(schemaOf(db), expectedAfterUpgradeFrom(20));
    EXPECT_EQ(db.cell(instruction).toText(), "newer");
}

// A version above 29 has no steps to run, yet opening still repairs time stamps and writes 29 as
// the version. Tables the app does not know must survive.
TEST(SchemaUpgrade, NewerVersionRunsNoStepIsRepairedAndMarked29)
{
    LegacyFile file(30, [](SqliteConnection& c) {
        c.execute(QStringLiteral("CREATE TABLE later_things (id TEXT NOT NULL PRIMARY KEY)"));
        c.execute(QStringLiteral("INSERT INTO posts (id, title, polish_instruction) VALUES ('p1', 'One', '')"));
        // This draft would be marked dirty by the polish step, as the test from version 19 shows,
        // so finding it still 'clean' proves that the step was skipped. Its created_at is in
        // microseconds to give the repair something to do.
        c.execute(
            QStringLiteral("INSERT INTO drafts (id, post_id, polish_instruction, sync_status, created_at, updated_at) "
                           "VALUES ('d1', 'p1', 'tighten', 'clean', ?, ?)"),
            {SqlValue(kUpgradeNoon * 1000000), SqlValue(kUpgradeNoon)});
    });
    TempDatabase& db = file.db();
    EXPECT_EQ(file.userVersion(), 29);
    SchemaShape expected = expectedAfterUpgradeFrom(29);
    // Adds the foreign table to the expectation, since expectSchema compares the number of tables
    // and would otherwise report it as surplus.
    expected[QStringLiteral("later_things")][QStringLiteral("id")] =
        ColumnShape{QStringLiteral("TEXT"), true, std::nullopt, true};
    expectSchema(schemaOf(db), expected);
    // Neither polish back-fill ran; the microsecond stamp was repaired.
    EXPECT_EQ(db.cell(QStringLiteral("SELECT polish_instruction FROM posts WHERE id = 'p1'")).toText(), "");
    const Draft draft = await(db->selectSingle<Draft>(Query()));
    EXPECT_EQ(draft.syncStatus, "clean");
    EXPECT_EQ(draft.createdAt, Instant::fromSeconds(kUpgradeNoon));
}
