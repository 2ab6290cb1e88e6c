/*
 * Opens real SQLite files in temporary folders and checks what the database does with them: the
 * schema it creates, the create, upgrade and beforeOpen steps, how errors reach the callers, and
 * how the file, its companions and its folder are treated. Most tests run statements through the
 * database, then look at the file with a plain connection or at its mode and neighbours. The file
 * is opened by the first job, so a test has to await a statement before anything on disk can be
 * judged. To prepare a file, a test closes the database, changes the file and opens it again.
 */
#include "data/db/app_database.h"
#include "data/db/database_worker_end.h"
#include "data/db/sqlite_connection.h"
#include "support/log_capture.h"
#include "support/scoped_umask.h"
#include "support/temp_database.h"
#include "support/unprivileged.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvanta;
using corvanta::testing::await;
using corvanta::testing::TempDatabase;
using corvanta::testing::fileMode;
using corvanta::testing::ScopedUmask;
using corvanta::testing::LogCapture;
using corvanta::testing::UnprivilegedWhileRoot;
using corvanta::testing::waitUntil;

namespace {

// Defaults are compared as the text SQLite reports for them, so this has to match the declaration
// to the letter. It yields the current time in whole seconds.
const char* const kNow = "CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)";

struct ExpectedColumn {
    const char* name;
    const char* type;
    bool notNull;
    const char* defaultSql; // nullptr: no default
};

// The columns stand in declared order, because they are compared by position, and the first one is
// expected to be the primary key.
struct ExpectedTable {
    const char* name;
    std::vector<ExpectedColumn> columns;
    std::vector<std::pair<const char*, const char*>> references; // column -> table (id)
};

// The three columns go at the end, where the tables declare them. sync_conflicts and
// sync_tombstones lack them and are therefore listed without this helper.
std::vector<ExpectedColumn> withStandard(std::vector<ExpectedColumn> columns)
{
    columns.push_back({"created_at", "INTEGER", true, kNow});
    columns.push_back({"updated_at", "INTEGER", true, kNow});
    columns.push_back({"sync_status", "TEXT", true, "'dirty'"});
    return columns;
}

// The schema as the product defines it, written out independently of the table code.
const std::vector<ExpectedTable>& expectedSchema()
{
    // The tables stand in the order in which they are created, and each refers only to tables
    // above it. bundles has columns for a draft and a post but declares no reference for them. The
    // list is built once, so the returned reference stays valid.
    static const std::vector<ExpectedTable> schema = {
        {"style_profiles",
            withStandard({{"id", "TEXT", true, nullptr}, {"voice_name", "TEXT", true, "'Tovin'"},
                {"casual_formal", "REAL", true, "0.6"}, {"punchiness", "REAL", true, "0.7"},
                {"emoji_level", "TEXT", true, "'light'"}, {"confidence", "REAL", true, "0.7"},
                {"banned_phrases", "TEXT", true, "'[]'"}, {"personal_traits", "TEXT", true, "'[]'"},
                {"voice_modes", "TEXT", true, "'[]'"}, {"mode_strength", "REAL", true, "0.4"},
                {"preferred_discourse_markers", "TEXT", true, "'[]'"},
                {"avoided_discourse_markers", "TEXT", true, "'[]'"}, {"differentiation_points", "TEXT", true, "'[]'"},
                {"custom_prompt", "TEXT", false, nullptr}, {"surface_habits", "TEXT", true, "'{}'"}}),
            {}},
        {"projects",
            withStandard({{"id", "TEXT", true, nullptr}, {"name", "TEXT", true, nullptr},
                {"description", "TEXT", false, nullptr}, {"style_profile_id", "TEXT", false, nullptr},
                {"status", "TEXT", true, "'active'"}}),
            {{"style_profile_id", "style_profiles"}}},
        {"posts",
            withStandard({{"id", "TEXT", true, nullptr}, {"project_id", "TEXT", false, nullptr},
                {"title", "TEXT", true, nullptr}, {"content_type", "TEXT", true, "'general_post'"},
                {"goal", "TEXT", false, nullptr}, {"audience", "TEXT", false, nullptr},
                {"style_profile_id", "TEXT", false, nullptr}, {"tone_override", "REAL", false, nullptr},
                {"punchiness_override", "REAL", false, nullptr}, {"emoji_level_override", "TEXT", false, nullptr},
                {"confidence_override", "REAL", false, nullptr}, {"cover_image_url", "TEXT", false, nullptr},
                {"cover_image_data_uri", "TEXT", false, nullptr}, {"cover_image_prompt", "TEXT", false, nullptr},
                {"humanize_strictness", "REAL", true, "0.7"}, {"draft_template_type", "TEXT", false, nullptr},
                {"polish_instruction", "TEXT", false, nullptr}, {"voice_modes_override_enabled", "INTEGER", true, "0"},
                {"voice_modes_override", "TEXT", true, "'[]'"}, {"mode_strength_override", "REAL", false, nullptr},
                {"status", "TEXT", true, "'active'"}}),
            {{"project_id", "projects"}, {"style_profile_id", "style_profiles"}}},
        {"source_items",
            withStandard(
                {{"id", "TEXT", true, nullptr}, {"type", "TEXT", true, nullptr}, {"url", "TEXT", false, nullptr},
                    {"title", "TEXT", false, nullptr}, {"user_note", "TEXT", false, nullptr},
                    {"tags", "TEXT", true, "'[]'"}, {"category", "TEXT", true, "'standard'"},
                    {"bundle_id", "TEXT", false, nullptr}, {"project_id", "TEXT", false, nullptr},
                    {"post_id", "TEXT", false, nullptr}, {"extracted_url", "TEXT", false, nullptr},
                    {"extracted_title", "TEXT", false, nullptr}, {"extracted_summary", "TEXT", false, nullptr},
                    {"extracted_content", "TEXT", false, nullptr}, {"extracted_at", "INTEGER", false, nullptr},
                    {"extraction_status", "TEXT", false, nullptr}, {"extraction_error", "TEXT", false, nullptr}}),
            {{"project_id", "projects"}, {"post_id", "posts"}}},
        {"drafts",
            withStandard({{"id", "TEXT", true, nullptr}, {"canonical_markdown", "TEXT", true, "''"},
                {"intent", "TEXT", false, nullptr}, {"tone", "REAL", false, nullptr},
                {"punchiness", "REAL", false, nullptr}, {"emoji_level", "TEXT", false, nullptr},
                {"confidence", "REAL", false, nullptr}, {"audience", "TEXT", false, nullptr},
                {"post_id", "TEXT", false, nullptr}, {"content_type", "TEXT", false, nullptr},
                {"polish_instruction", "TEXT", false, nullptr}, {"polish_excluded_source_ids", "TEXT", true, "'[]'"}}),
            {{"post_id", "posts"}}},
        {"variants",
            withStandard({{"id", "TEXT", true, nullptr}, {"draft_id", "TEXT", true, nullptr},
                {"platform", "TEXT", true, nullptr}, {"text", "TEXT", true, nullptr}}),
            {{"draft_id", "drafts"}}},
        {"publish_logs",
            withStandard({{"id", "TEXT", true, nullptr}, {"variant_id", "TEXT", false, nullptr},
                {"post_id", "TEXT", false, nullptr}, {"platform", "TEXT", true, nullptr},
                {"mode", "TEXT", true, nullptr}, {"status", "TEXT", true, "'draft'"},
                {"external_url", "TEXT", false, nullptr}, {"posted_at", "INTEGER", false, nullptr}}),
            {{"variant_id", "variants"}, {"post_id", "posts"}}},
        {"scheduled_posts",
            withStandard({{"id", "TEXT", true, nullptr}, {"variant_id", "TEXT", false, nullptr},
                {"post_id", "TEXT", false, nullptr}, {"platform", "TEXT", true, nullptr},
                {"content", "TEXT", true, nullptr}, {"scheduled_for", "INTEGER", true, nullptr},
                {"status", "TEXT", true, "'queued'"}, {"external_url", "TEXT", false, nullptr}}),
            {{"variant_id", "variants"}, {"post_id", "posts"}}},
        {"sync_conflicts",
            {{"id", "TEXT", true, nullptr}, {"entity_type", "TEXT", true, nullptr},
                {"entity_id", "TEXT", true, nullptr}, {"local_payload", "TEXT", true, "'{}'"},
                {"remote_payload", "TEXT", true, "'{}'"}, {"detected_at", "INTEGER", true, kNow},
                {"resolved_at", "INTEGER", false, nullptr}, {"resolution", "TEXT", false, nullptr}},
            {}},
        {"sync_tombstones",
            {{"id", "TEXT", true, nullptr}, {"entity_type", "TEXT", true, nullptr},
                {"entity_id", "TEXT", true, nullptr}, {"created_at", "INTEGER", true, kNow}},
            {}},
        {"bundles",
            withStandard({{"id", "TEXT", true, nullptr}, {"name", "TEXT", true, nullptr},
                {"anchor_type", "TEXT", true, "'youtube'"}, {"anchor_ref", "TEXT", false, nullptr},
                {"canonical_draft_id", "TEXT", false, nullptr}, {"post_id", "TEXT", false, nullptr},
                {"related_variant_ids", "TEXT", true, "'[]'"}, {"notes", "TEXT", false, nullptr}}),
            {}},
    };
    return schema;
}

// Works on the file without AppDatabase, so no schema step runs. The connection ends with the
// function and the file is free for the next opening. A missing file is created, which the tests
// that remove it first rely on.
void writeRawFile(const QString& path, const std::function<void(SqliteConnection&)>& fill)
{
    auto connection = SqliteConnection::open(path);
    fill(*connection);
}

// Takes the first cell of the first row, so the statement must return at least one row; a COUNT
// does so even for an empty table.
std::int64_t rawCount(const QString& path, const QString& sql)
{
    auto connection = SqliteConnection::open(path);
    return connection->query(sql).front().at(0).toInt();
}

// Reads the version without running the steps that would change it.
int rawUserVersion(const QString& path)
{
    auto connection = SqliteConnection::open(path);
    return int(connection->query(QStringLiteral("PRAGMA user_version")).front().at(0).toInt());
}

// Counts the schema steps the database runs while opening.
struct CountingStrategy {
    int creates = 0;
    int upgrades = 0;
    int beforeOpens = 0;
    // The from and to versions of each upgrade, in the order they ran.
    std::vector<std::pair<int, int>> upgradeVersions;

    // Starts from the app's strategy and replaces its three callbacks. Creating still makes all
    // tables, while the upgrade and beforeOpen merely count, so the app's own work in them does
    // not run. The callbacks hold a pointer to this object, which therefore has to outlive the
    // database; the tests declare it first for that reason.
    MigrationStrategy strategy()
    {
        MigrationStrategy s = appMigrationStrategy();
        s.onCreate = [this](Migrator& m) {
            ++creates;
            m.createAll();
        };
        s.onUpgrade = [this](Migrator&, int from, int to) {
            ++upgrades;
            upgradeVersions.emplace_back(from, to);
        };
        s.beforeOpen = [this](Migrator&) { ++beforeOpens; };
        return s;
    }
};

} // namespace

TEST(DatabaseSchema, NewFileGetsElevenTablesInOrderAndVersion29)
{
    TempDatabase db;
    // Entries of sqlite_master in rowid order are in the order of their creation, so this also
    // checks the sequence.
    const auto rows = db.rows(QStringLiteral("SELECT type, name FROM sqlite_master ORDER BY rowid"));
    QStringList tables;
    for (const auto& row : rows) {
        const QString type = row.at(0).toText();
        const QString name = row.at(1).toText();
        // The sync engine's local tables of row bases and of the tables it made, and the
        // triggers that fill the first.
        if (name == QLatin1String("sync_row_bases") || name == QLatin1String("sync_local_tables") ||
            (type == QLatin1String("trigger") && name.startsWith(QLatin1String("sync_row_base_"))))
            continue;
        if (type == QLatin1String("table"))
            tables.append(name);
        else // only the implicit index of each primary key; nothing declared
            EXPECT_TRUE(type == QLatin1String("index") && name.startsWith(QLatin1String("sqlite_autoindex_")))
                << name.toStdString();
    }
    QStringList expected;
    for (const auto& t : expectedSchema())
        expected.append(QString::fromLatin1(t.name));
    EXPECT_EQ(tables, expected);
    EXPECT_EQ(db.cell(QStringLiteral("PRAGMA user_version")).toInt(), 29);

    // The list the program keeps of its own tables must agree with the same expectation, in names
    // and in order.
    QStringList described;
    for (const TableInfo* t : AppDatabase::allSchemaEntities())
        described.append(t->name());
    EXPECT_EQ(described, expected);
}

TEST(DatabaseSchema, EveryTableHasTheDefinedColumnsDefaultsAndReferences)
{
    TempDatabase db;
    for (const auto& table : expectedSchema()) {
        SCOPED_TRACE(table.name);
        // table_info returns one row for each column in declared order, which lets row i be
        // compared with expected column i. The size is asserted first because the loop indexes
        // both lists.
        const auto info = db.rows(QStringLiteral("PRAGMA table_info(\"%1\")").arg(QLatin1String(table.name)));
        ASSERT_EQ(info.size(), table.columns.size());
        for (std::size_t i = 0; i < info.size(); ++i) {
            const Row& row = info[i];
            const ExpectedColumn& c = table.columns[i];
            SCOPED_TRACE(c.name);
            EXPECT_EQ(row.value("name").toText(), QLatin1String(c.name));
            EXPECT_EQ(row.value("type").toText(), QLatin1String(c.type));
            EXPECT_EQ(row.value("notnull").toInt(), c.notNull ? 1 : 0);
            // A column without a default reports NULL. That differs from a default of empty text,
            // which is reported as two quote marks, as for canonical_markdown.
            EXPECT_EQ(row.value("dflt_value").toOptText(),
                c.defaultSql ? std::optional<QString>(QString::fromLatin1(c.defaultSql)) : std::nullopt);
            EXPECT_EQ(row.value("pk").toInt(), i == 0 ? 1 : 0);
        }
        const auto keys = db.rows(QStringLiteral("PRAGMA foreign_key_list(\"%1\")").arg(QLatin1String(table.name)));
        // Sets are compared because the order in which SQLite lists foreign keys is of no interest
        // here.
        std::set<std::pair<QString, QString>> references;
        for (const auto& key : keys) {
            EXPECT_EQ(key.value("to").toText(), "id");
            EXPECT_EQ(key.value("on_delete").toText(), "NO ACTION");
            references.emplace(key.value("from").toText(), key.value("table").toText());
        }
        std::set<std::pair<QString, QString>> expected;
        for (const auto& [from, to] : table.references)
            expected.emplace(QString::fromLatin1(from), QString::fromLatin1(to));
        EXPECT_EQ(references, expected);
    }
    // The references are declared but SQLite does not enforce them: a row may name a project that
    // does not exist, and code must not count on the database to refuse it.
    EXPECT_EQ(db.cell(QStringLiteral("PRAGMA foreign_keys")).toInt(), 0);
}

TEST(DatabaseSchema, OpeningAgainRunsNoCreateOrUpgradeButBeforeOpenEveryTime)
{
    // Declared before the database, so it is destroyed after it; the strategy's callbacks write to
    // it.
    CountingStrategy counts;
    TempDatabase db(counts.strategy());
    // The select is there to make the database open its file. Before a first job all counters
    // would still be zero.
    await(db->select<Project>());
    EXPECT_EQ(counts.creates, 1);
    EXPECT_EQ(counts.beforeOpens, 1);

    db.reopen(counts.strategy());
    await(db->select<Project>());
    EXPECT_EQ(counts.creates, 1);
    EXPECT_EQ(counts.upgrades, 0);
    // beforeOpen ran once for each of the two openings, while the matching version kept the second
    // one from creating or upgrading.
    EXPECT_EQ(counts.beforeOpens, 2);
}

TEST(DatabaseSchema, UpgradeRunsForOtherVersionsAndTheVersionIsWrittenLast)
{
    CountingStrategy counts;
    TempDatabase db(counts.strategy());
    await(db->select<Project>());
    db.close();
    // The tables are complete and only the number is turned back, so an upgrade that merely counts
    // leaves a working file.
    writeRawFile(db.filePath(), [](SqliteConnection& c) { c.execute(QStringLiteral("PRAGMA user_version = 8")); });

    MigrationStrategy strategy = counts.strategy();
    int versionSeenBeforeOpen = -1;
    strategy.beforeOpen = [&](Migrator& m) {
        // Reads the version from within the step, where 8 shows that the new number is not written
        // yet. If beforeOpen fails, the file still carries the old version and the next start
        // upgrades again.
        versionSeenBeforeOpen = int(m.tx().customSelect(QStringLiteral("PRAGMA user_version")).front().at(0).toInt());
    };
    db.reopen(strategy);
    await(db->select<Project>());
    EXPECT_EQ(counts.upgradeVersions, (std::vector<std::pair<int, int>>{{8, 29}}));
    EXPECT_EQ(versionSeenBeforeOpen, 8);
    EXPECT_EQ(db.cell(QStringLiteral("PRAGMA user_version")).toInt(), 29);
}

TEST(DatabaseSchema, FailedUpgradeReachesTheCallerKeepsItsStepsAndTheOldVersion)
{
    TempDatabase db;
    db.close();
    // Removing the file lets the raw connection start an empty one, which holds nothing but the
    // version number 5.
    QFile::remove(db.filePath());
    writeRawFile(db.filePath(), [](SqliteConnection& c) { c.execute(QStringLiteral("PRAGMA user_version = 5")); });
    MigrationStrategy strategy = appMigrationStrategy();
    bool beforeOpenRan = false;
    strategy.onUpgrade = [](Migrator& m, int from, int) {
        // The table is made before the error is thrown, to see whether work done by a failed
        // upgrade stays.
        m.createTable(TableTraits<Project>::table());
        throw StateError(QStringLiteral("no step from %1").arg(from));
    };
    strategy.beforeOpen = [&](Migrator&) { beforeOpenRan = true; };
    db.reopen(strategy);
    try {
        await(db->select<Project>());
        FAIL() << "opening should fail";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), "no step from 5");
    }
    // A failed upgrade ends the opening there, so beforeOpen must not work on a half upgraded
    // schema.
    EXPECT_FALSE(beforeOpenRan);
    db.close();
    EXPECT_EQ(rawUserVersion(db.filePath()), 5);
    auto raw = SqliteConnection::open(db.filePath());
    // The one table is the one the failed step made: it was not rolled back, and the version is
    // still 5. The next start therefore runs the same upgrade on a file that holds part of its
    // work, so upgrade steps have to cope with what is already there.
    EXPECT_EQ(raw->query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")).size(), 1u);
}

TEST(DatabaseSchema, FailedOpenFailsTheFirstAndEveryLaterStatementWithThatError)
{
    TempDatabase db;
    db.close();
    QFile file(db.filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A page of this filling has no SQLite header, so SQLite reports SQLITE_NOTADB once it reads
    // the file.
    file.write(QByteArray(4096, 'x'));
    file.close();
    // Reopening does not report the damage itself; it shows when a statement is awaited.
    db.reopen();

    auto first = db->select<Post>();
    auto second = db->insert(ProjectsCompanion::insert(QStringLiteral("p1"), QStringLiteral("P")));
    // Awaits a task and returns the message of its error. The task is moved from, so each one may
    // be passed in once.
    auto messageOf = [](auto&& task) -> QString {
        try {
            await(std::move(task));
        } catch (const SqliteException& e) {
            EXPECT_EQ(e.primaryCode(), SQLITE_NOTADB);
            return e.message();
        }
        return QStringLiteral("no error");
    };
    const QString firstError = messageOf(first);
    EXPECT_TRUE(firstError.contains(QLatin1String("not a database"))) << firstError.toStdString();
    // The database remembers how its opening failed. Later statements get that same message, not a
    // different error from a connection that was never ready.
    EXPECT_EQ(messageOf(second), firstError);
    EXPECT_EQ(messageOf(db->customSelect(QStringLiteral("SELECT 1"))), firstError);
}

TEST(DatabaseSchema, MissingDocumentsFolderIsCreatedAndTempDirectorySetBeforeOpening)
{
    QTemporaryDir parent;
    // Neither of the two levels exists yet, so the whole path has to be made and not just the last
    // folder.
    const QString folder = parent.filePath(QStringLiteral("nested/Documents"));
    AppDatabase db(std::make_shared<FixedStandardDirectories>(folder, QDir::tempPath()));
    await(db.select<Post>());
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/brellow.sqlite")));
    EXPECT_EQ(db.filePath(), folder + QStringLiteral("/brellow.sqlite"));
    // SQLite keeps this path in one variable for the whole process and not for each connection.
    ASSERT_NE(sqlite3_temp_directory, nullptr);
    EXPECT_EQ(QString::fromUtf8(sqlite3_temp_directory), QDir::toNativeSeparators(QDir::tempPath()));
}

TEST(DatabaseSchema, TheFileIsOpenedByTheFirstJobNotByCreatingTheDatabase)
{
    QTemporaryDir root;
    const QString file = root.filePath(QStringLiteral("brellow.sqlite"));
    {
        AppDatabase idle(std::make_shared<FixedStandardDirectories>(root.path(), QDir::tempPath()));
        // Gives anything the constructor might have queued a chance to run, so a missing file
        // really means that nothing was asked for.
        QCoreApplication::processEvents();
        EXPECT_FALSE(QFile::exists(file)) << "nobody asked anything";
    }
    {
        AppDatabase closed(std::make_shared<FixedStandardDirectories>(root.path(), QDir::tempPath()));
        closed.closeAfterPendingJobs();
        // A statement after closing is refused with StateError. It must not open the file after
        // all.
        EXPECT_THROW(await(closed.select<Post>()), StateError);
        EXPECT_FALSE(QFile::exists(file)) << "closed before its first job";
    }
    // The counterpart to the two cases above: one select, even on an empty table, is enough to
    // create the file.
    AppDatabase used(std::make_shared<FixedStandardDirectories>(root.path(), QDir::tempPath()));
    EXPECT_TRUE(await(used.select<Post>()).empty());
    EXPECT_TRUE(QFile::exists(file));
}

// The event loop may never run again once a quit has ended it: a job still running then
// ends when the database goes, and whoever awaits it goes on (and is released) there and then,
// once, whether the job wrote or failed, and so does a close awaited then.
TEST(DatabaseSchema, JobsTheEventLoopDidNotDeliverEndWhenTheDatabaseGoes)
{
    struct Ends {
        int wrote = 0;
        int failed = 0;
        int closed = 0;
    };
    // The counters are shared with the coroutines, so they stay valid no matter when the last of
    // them ends.
    auto ends = std::make_shared<Ends>();
    // The coroutines take what they need as parameters and capture nothing. Parameters are kept in
    // the coroutine's own frame, whereas captures would live in the lambda object.
    auto write = [](AppDatabase& db, std::shared_ptr<Ends> ends) -> Task<void> {
        co_await db.customStatement(
            QStringLiteral("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p1', 'Kept', 1, 1)"));
        ++ends->wrote;
    };
    auto fail = [](AppDatabase& db, std::shared_ptr<Ends> ends) -> Task<void> {
        try {
            // The table does not exist, so this job ends with an error, which has to reach the
            // catch block just as a success reaches the line after co_await.
            co_await db.customStatement(QStringLiteral("INSERT INTO no_such_table VALUES (1)"));
        } catch (const std::exception&) {
            ++ends->failed;
        }
    };
    auto close = [](AppDatabase& db, std::shared_ptr<Ends> ends) -> Task<void> {
        co_await db.close();
        ++ends->closed;
    };
    TempDatabase db;
    // All three are started without the event loop running in between, so whatever the worker
    // finishes has not been delivered by the loop.
    runDetached(write(db.db(), ends));
    runDetached(fail(db.db(), ends));
    runDetached(close(db.db(), ends));
    // Taking the database down has to resume the three coroutines before it returns; the counters
    // are read right after it with no event processing.
    db.close();
    EXPECT_EQ(ends->wrote, 1);
    EXPECT_EQ(ends->failed, 1);
    EXPECT_EQ(ends->closed, 1);
    // The loop running later delivers nothing twice.
    QCoreApplication::processEvents();
    EXPECT_EQ(ends->wrote, 1);
    EXPECT_EQ(ends->failed, 1);
    EXPECT_EQ(ends->closed, 1);
    // A fresh opening shows that the write was really carried out and not merely reported as done.
    db.reopen();
    EXPECT_EQ(db.cell(QStringLiteral("SELECT COUNT(*) FROM projects")).toInt(), 1);
}

TEST(DatabaseSchema, CommitsAreSyncedThroughALogThatClosingFoldsBackIntoTheOneFile)
{
    TempDatabase db;
    EXPECT_EQ(db.cell(QStringLiteral("PRAGMA journal_mode")).toText(), QStringLiteral("wal"));
    // Level 2 is FULL in SQLite. With a write-ahead log, level 1 leaves out the sync at each
    // commit, and a power failure could take the latest commits with it.
    EXPECT_EQ(db.cell(QStringLiteral("PRAGMA synchronous")).toInt(), 2) << "every commit is synced";
    db.exec(QStringLiteral("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p1', 'Kept', 1, 1)"));

    // A committed row is there for another reader while the database is open ...
    EXPECT_EQ(rawCount(db.filePath(), QStringLiteral("SELECT COUNT(*) FROM projects WHERE name = 'Kept'")), 1);
    // ... and after closing, the file alone holds it: a copy without any companion file.
    db.close();
    // Closing the last connection moves the log into the file and removes it. Copying the main
    // file alone then shows that no row was left behind in the log.
    EXPECT_FALSE(QFile::exists(db.filePath() + QStringLiteral("-wal")));
    const QString copy = db.folder() + QStringLiteral("/copy/brellow.sqlite");
    ASSERT_TRUE(QDir().mkpath(db.folder() + QStringLiteral("/copy")));
    ASSERT_TRUE(QFile::copy(db.filePath(), copy));
    EXPECT_EQ(rawCount(copy, QStringLiteral("SELECT COUNT(*) FROM projects WHERE name = 'Kept'")), 1);
}

// The file holds the user's writing: under the common umask 022 it and its -wal and -shm
// files are still readable by the user only, and files an earlier version left open to
// others are tightened when the database opens.
TEST(DatabaseSchema, TheFileAndItsCompanionsAreReadableByTheUserOnlyWhateverTheUmask)
{
    // Under this mask a new file would ordinarily get 0644, so the 0600 expected below has to come
    // from the database code.
    ScopedUmask mask(022);
    TempDatabase db;
    db.exec(QStringLiteral("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p1', 'Mine', 1, 1)"));
    EXPECT_EQ(fileMode(db.filePath()), 0600);
    EXPECT_EQ(fileMode(db.filePath() + QStringLiteral("-wal")), 0600);
    EXPECT_EQ(fileMode(db.filePath() + QStringLiteral("-shm")), 0600);

    db.close();
    const QString wal = db.filePath() + QStringLiteral("-wal");
    {
        // An empty log under the companion's name makes the next start meet an existing file
        // instead of creating one with the right mode.
        QFile leftOver(wal);
        ASSERT_TRUE(leftOver.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::setPermissions(db.filePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_TRUE(QFile::setPermissions(wal, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // Confirms the starting point; without it the check for 0600 below could pass on a file that
    // had been private all along.
    ASSERT_EQ(fileMode(db.filePath()), 0644);
    db.reopen();
    // The query is what opens the file, so the modes can be checked only after it. It also shows
    // that tightening them left the data readable.
    EXPECT_EQ(db.cell(QStringLiteral("SELECT name FROM projects")).toText(), QStringLiteral("Mine"));
    EXPECT_EQ(fileMode(db.filePath()), 0600);
    EXPECT_EQ(fileMode(db.filePath() + QStringLiteral("-shm")), 0600);
    EXPECT_EQ(fileMode(wal), 0600);
}

namespace {

// Opens a pipe for writing without waiting and feeds it, so a reader stuck on it goes on (a
// failing case then ends instead of holding the test).
void feedPipe(const QString& path)
{
    // Opening a pipe for writing with O_NONBLOCK fails when nobody has it open for reading, and
    // the function then does nothing. Callers repeat the call until a reader is there.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    const QByteArray zeros(65536, '\0');
    // Ends when the pipe is full or otherwise refuses more, as write then returns -1 instead of
    // waiting.
    while (::write(fd, zeros.constData(), size_t(zeros.size())) > 0) {
    }
    ::close(fd);
}

} // namespace

// SQLite opens the file's journal, write-ahead log and shared memory by their names. In a
// documents folder shared with a group, another member may put anything there under those
// names: a pipe held the start, a link handed SQLite and the start another file of the user's.
// Anything but a regular file of the user's is set aside, the start goes on, and the log says
// that the folder is open to others.
TEST(DatabaseSchema, WhatOthersPutUnderTheCompanionsNamesIsSetAsideAndTheStartGoesOn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another member's files can only be made by the superuser";
    // With this mask the notes file below is made with 0664, a mode that would visibly change if
    // the start followed the link and tightened its target.
    ScopedUmask mask(002);
    LogCapture log;
    const uid_t member = UnprivilegedWhileRoot::uid();
    struct Case {
        const char* name;
        const char* companion;
        bool pipe; // else a link to another file of the user's
    };
    const Case cases[] = {
        {"a pipe as the shared memory", "-shm", true},
        {"a pipe as the write-ahead log", "-wal", true},
        {"a pipe as the journal", "-journal", true},
        {"a link as the journal", "-journal", false},
        {"a link as the write-ahead log", "-wal", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        // Shared with a group the user is not alone in.
        const QString folder = home.filePath(QStringLiteral("shared"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), ::geteuid(), 100), 0);
        // Group members may add entries of their own to the folder, and the set-group-ID bit
        // passes the folder's group on to new files.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 02775), 0);
        const auto directories = std::make_shared<FixedStandardDirectories>(folder, QDir::tempPath());
        const QString file = QDir(folder).filePath(QString::fromLatin1(kDatabaseFileName));
        {
            // Makes a proper database with one row. Its scope ends before anything is planted, so
            // it has closed and the companion names are free; mkfifo and symlink would fail on a
            // name in use.
            AppDatabase earlier(directories, appMigrationStrategy());
            await(earlier.customStatement(
                QStringLiteral("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p1', 'Mine', 1, 1)")));
        }
        const QString other = QDir(folder).filePath(QStringLiteral("notes.txt"));
        {
            QFile notes(other);
            ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
            notes.write("the user's notes");
        }
        ASSERT_EQ(fileMode(other), 0664);
        // The name SQLite will use for the companion: the file name with the suffix added.
        const QString planted = file + QLatin1String(c.companion);
        const QByteArray native = QFile::encodeName(planted);
        if (c.pipe)
            ASSERT_EQ(::mkfifo(native.constData(), 0666), 0);
        else
            ASSERT_EQ(::symlink(QFile::encodeName(other).constData(), native.constData()), 0);
        // lchown changes the owner of the link itself. chown would follow it and give the notes
        // file to the other user.
        ASSERT_EQ(::lchown(native.constData(), member, 100), 0);
        // The capture spans all cases, so the lines of earlier ones are counted first and the
        // check below looks for one more.
        const qsizetype toldBefore = log.lines(QStringLiteral("app.database.folder_open_to_others")).size();

        AppDatabase db(directories, appMigrationStrategy());
        // Stays empty unless the query returns. An empty table would give an empty string, so the
        // two outcomes can be told apart.
        std::optional<QString> answer;
        QString failure;
        bool ended = false;
        // The lambda object is gone after this statement while the coroutine may still be waiting,
        // so the variables are passed as parameters and not captured. They are references, which
        // is why the function must not leave this block before ended is set.
        runDetached([](AppDatabase& db, std::optional<QString>& answer, QString& failure, bool& ended) -> Task<void> {
            try {
                const auto rows = co_await db.customSelect(QStringLiteral("SELECT name FROM projects"));
                answer = rows.empty() ? QString() : rows.front().at(0).toText();
            } catch (const std::exception& e) {
                failure = QString::fromLocal8Bit(e.what());
            }
            ended = true;
        }(db, answer, failure, ended));
        // The wait is bounded because an opening stuck on a pipe would otherwise hang the whole
        // test run.
        const bool inTime = waitUntil([&] { return ended; }, 20'000);
        if (!inTime) {
            // Free the worker: the database cannot go while its worker waits on the pipe.
            waitUntil([&] {
                // Done at each poll, because the pipe accepts data only while the worker has it
                // open for reading.
                feedPipe(planted);
                return ended;
            });
        }
        EXPECT_TRUE(inTime) << "the start waited on what was put there";
        EXPECT_EQ(answer, QStringLiteral("Mine")) << failure.toStdString();
        // Had the start tightened modes through the link, this file would now have 0600. Its
        // content is compared too, in case SQLite wrote through the link.
        EXPECT_EQ(fileMode(other), 0664) << "the other file keeps its mode";
        QFile notes(other);
        ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
        EXPECT_EQ(notes.readAll(), QByteArray("the user's notes"));
        // QDir lists pipes and links without a target only when System is asked for, so without it
        // the pipes set aside would be missed.
        const QStringList aside = QDir(folder).entryList(
            {QString::fromLatin1(kDatabaseFileName) + QLatin1String(c.companion) + QStringLiteral(".set-aside-*")},
            QDir::AllEntries | QDir::System);
        EXPECT_EQ(aside.size(), 1) << "kept beside the file for whoever wants to look";
        // Filtered by the full path, which differs for each case because every one has its own
        // temporary folder.
        EXPECT_EQ(log.lines(QStringLiteral("app.database.companion_set_aside")).filter(planted).size(), 1);
        const QStringList told = log.lines(QStringLiteral("app.database.folder_open_to_others"));
        EXPECT_EQ(told.size(), toldBefore + 1) << "said once by this start";
        ASSERT_TRUE(db.exposedFolder().has_value());
        EXPECT_TRUE(db.exposedFolder()->contains(folder)) << db.exposedFolder()->toStdString();
    }
}

// The documents folder reached through a link that another user owns in a folder where anyone
// may add (as the system's temporary folder): that user may point it elsewhere at any time,
// though the folder it names now is the user's alone. The log and the System page say so.
TEST(DatabaseSchema, ADocumentsFolderReachedThroughAnotherUsersLinkIsToldAsNotTheUsersAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's link can only be made by the superuser";
    LogCapture log;
    QTemporaryDir home;
    const QString common = home.filePath(QStringLiteral("common"));
    const QString mine = home.filePath(QStringLiteral("mine"));
    ASSERT_TRUE(QDir().mkpath(common));
    ASSERT_TRUE(QDir().mkpath(mine));
    // Anyone may add entries here, and the sticky bit keeps users from removing those of others,
    // as in a system's temporary folder.
    ASSERT_EQ(::chmod(QFile::encodeName(common).constData(), 01777), 0);
    // The target itself is closed to everyone else, so a check that looked at the resolved folder
    // alone would find nothing to tell.
    ASSERT_EQ(::chmod(QFile::encodeName(mine).constData(), 0700), 0);
    const QString link = QDir(common).filePath(QStringLiteral("Documents"));
    ASSERT_EQ(::symlink(QFile::encodeName(mine).constData(), QFile::encodeName(link).constData()), 0);
    // Changes the owner of the link and leaves the folder behind it to the user.
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), UnprivilegedWhileRoot::uid(), 100), 0);

    AppDatabase db(std::make_shared<FixedStandardDirectories>(link, QDir::tempPath()), appMigrationStrategy());
    await(db.customStatement(
        QStringLiteral("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p1', 'Mine', 1, 1)")));
    ASSERT_TRUE(db.exposedFolder().has_value()) << "the link's owner may lead the database elsewhere unnoticed";
    // The message names the link as it was configured, since that is where the other user has a
    // say, and not the folder it leads to.
    EXPECT_TRUE(db.exposedFolder()->contains(link)) << db.exposedFolder()->toStdString();
    EXPECT_EQ(log.lines(QStringLiteral("app.database.folder_open_to_others")).size(), 1);
}

// A start after a crash finds the user's last commits in the write-ahead log only. A second
// name of that log (a backup made with hard links, as snapshot tools make them) does not make
// it any less the user's: the rows are there after the start, and the other name keeps what it
// held.
TEST(DatabaseSchema, CommittedRowsInALogThatHasASecondNameSurviveTheStart)
{
    ScopedUmask mask(002);
    QTemporaryDir home;
    const QString before = home.filePath(QStringLiteral("running"));
    const QString folder = home.filePath(QStringLiteral("Documents"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString name = QString::fromLatin1(kDatabaseFileName);
    {
        AppDatabase earlier(std::make_shared<FixedStandardDirectories>(before, QDir::tempPath()), appMigrationStrategy());
        await(earlier.customStatement(
            QStringLiteral("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p1', 'Folded', 1, 1)")));
    }
    // The files as a crash leaves them: the last commit in the log, not yet in the file.
    {
        // This connection stays open while the files are copied. Closing it would fold the log
        // into the file and take away the state the test needs.
        auto running = SqliteConnection::open(QDir(before).filePath(name));
        // Switches off automatic checkpoints, so the next commit stays in the log.
        running->query(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
        running->execute(
            QStringLiteral("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p2', 'Only in the log', 1, 1)"));
        // If the log were empty the rest would prove nothing, so this is asserted before copying.
        ASSERT_GT(QFileInfo(QDir(before).filePath(name + QStringLiteral("-wal"))).size(), 0);
        // The -shm file is left out on purpose: SQLite rebuilds that index from the log when it
        // opens the database.
        for (const QString& part : {name, name + QStringLiteral("-wal")})
            ASSERT_TRUE(QFile::copy(QDir(before).filePath(part), QDir(folder).filePath(part)));
    }
    const QString wal = QDir(folder).filePath(name + QStringLiteral("-wal"));
    const QString snapshot = home.filePath(QStringLiteral("snapshot-wal"));
    // A hard link makes both names refer to one file, so a write through either shows under the
    // other.
    ASSERT_EQ(::link(QFile::encodeName(wal).constData(), QFile::encodeName(snapshot).constData()), 0);
    QFile snapshotFile(snapshot);
    ASSERT_TRUE(snapshotFile.open(QIODevice::ReadOnly));
    // The bytes are taken before the start, to be compared once the database has read and written
    // its log.
    const QByteArray held = snapshotFile.readAll();
    snapshotFile.close();

    {
        AppDatabase db(std::make_shared<FixedStandardDirectories>(folder, QDir::tempPath()), appMigrationStrategy());
        const auto rows = await(db.customSelect(QStringLiteral("SELECT name FROM projects ORDER BY id")));
        ASSERT_EQ(rows.size(), 2u) << "the commit in the log was lost";
        EXPECT_EQ(rows.at(1).at(0).toText(), QStringLiteral("Only in the log"));
        // A further commit goes into the log in use. If that were still the file shared with the
        // snapshot, the snapshot would change with it.
        await(db.customStatement(
            QStringLiteral("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p3', 'Later', 1, 1)")));
    }
    // The database has closed here, so the main file has to hold all three rows: the folded one,
    // the one from the log and the later one.
    EXPECT_EQ(rawCount(QDir(folder).filePath(name), QStringLiteral("SELECT COUNT(*) FROM projects")), 3);
    ASSERT_TRUE(snapshotFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(snapshotFile.readAll(), held) << "the other name's file was written through";
}

// Files this process writes may grow no larger than `bytes` while it lives (a full disk, as
// far as a copy is concerned); the signal of a write past it is ignored meanwhile.
class ScopedFileSizeLimit {
public:
    // The limit applies to the whole process, which is how it reaches the database's worker
    // thread. It must therefore live no longer than the one step that is meant to fail.
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        // By default this signal ends the process. When it is ignored, a write past the limit
        // fails with an error the program can handle.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is lifted before the signal's handling is restored, so there is no moment in which
    // a large write could end the process.
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previous_);
    }
    // A copy would restore the old limit a second time, possibly while another limit is in force.
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit before_{};
    void (*previous_)(int) = SIG_DFL;
};

// The same crash, the log with a second name, but the copy that would give the log a name of its
// own cannot be written (the disk is full): the log is not set aside, which would lose its
// rows, nor written through. The start says why and leaves the file and the log as they are;
// once the copy can be made, every row is there.
TEST(DatabaseSchema, ALogWithCommittedRowsWhoseCopyFailsIsLeftWithTheDatabaseAndTheStartSaysWhy)
{
    QTemporaryDir home;
    const QString before = home.filePath(QStringLiteral("running"));
    const QString folder = home.filePath(QStringLiteral("Documents"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString name = QString::fromLatin1(kDatabaseFileName);
    // Builds one INSERT for each id from `from` up to but not including `to`, so insert(0, 100)
    // makes p0 to p99.
    const auto insert = [](int from, int to) {
        QString sql;
        for (int i = from; i < to; ++i)
            sql += QStringLiteral("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p%1', 'n', 1, 1);").arg(i);
        return sql;
    };
    {
        AppDatabase earlier(std::make_shared<FixedStandardDirectories>(before, QDir::tempPath()), appMigrationStrategy());
        // Deletes nothing; the statement is there to open the database and so create its schema.
        await(earlier.customStatement(QStringLiteral("DELETE FROM projects WHERE 0")));
    }
    {
        auto running = SqliteConnection::open(QDir(before).filePath(name));
        running->executeScript(insert(0, 100));
        // Moves the first 100 rows into the main file and empties the log. The 50 rows written
        // next stay in the log, so a start that dropped the log would find a sound database with
        // 100 rows instead of 150.
        running->query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        running->query(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
        running->executeScript(insert(100, 150));
        for (const QString& part : {name, name + QStringLiteral("-wal")})
            ASSERT_TRUE(QFile::copy(QDir(before).filePath(part), QDir(folder).filePath(part)));
    }
    // Confirms that the source really holds 150 rows when its log is read too.
    ASSERT_EQ(rawCount(QDir(before).filePath(name), QStringLiteral("SELECT COUNT(*) FROM projects")), 150);
    const QString wal = QDir(folder).filePath(name + QStringLiteral("-wal"));
    const qint64 walSize = QFileInfo(wal).size();
    // The log has to be larger than the 1024 bytes allowed below, or copying it would succeed.
    ASSERT_GT(walSize, 4096);
    const QString snapshot = home.filePath(QStringLiteral("snapshot-wal"));
    ASSERT_EQ(::link(QFile::encodeName(wal).constData(), QFile::encodeName(snapshot).constData()), 0);

    QString failure;
    std::optional<QString> told;
    {
        AppDatabase db(std::make_shared<FixedStandardDirectories>(folder, QDir::tempPath()), appMigrationStrategy());
        {
            // Held around the first job only, since that is when the file is opened and the log
            // copied. The checks and the second start run without it.
            ScopedFileSizeLimit full(1024);
            try {
                await(db.customSelect(QStringLiteral("SELECT COUNT(*) FROM projects")));
            } catch (const std::exception& e) {
                failure = QString::fromLocal8Bit(e.what());
            }
        }
        EXPECT_FALSE(failure.isEmpty()) << "the database opened without the log's rows";
        // The failure is polled for, as it need not be visible at the moment the job's own error
        // arrives.
        EXPECT_TRUE(waitUntil([&] { return db.storageFailure().has_value(); }));
        // Taken out of the database because it is examined after the scope has ended.
        told = db.storageFailure();
    }
    ASSERT_TRUE(told.has_value());
    EXPECT_TRUE(told->contains(wal) && told->contains(QStringLiteral("not yet in the database")))
        << told->toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(wal).constData(), &st), 0) << "the log is where it was";
    EXPECT_EQ(qint64(st.st_size), walSize);
    // Two names still mean one shared file. A log replaced by a copy would have a count of one.
    EXPECT_EQ(st.st_nlink, 2u) << "not replaced";
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.set-aside-*")}, QDir::AllEntries | QDir::System).isEmpty());

    {
        // The same folder again, now without the limit: the copy succeeds and the 100 rows in the
        // file and 50 in the log add up.
        AppDatabase db(std::make_shared<FixedStandardDirectories>(folder, QDir::tempPath()), appMigrationStrategy());
        const auto rows = await(db.customSelect(QStringLiteral("SELECT COUNT(*) FROM projects")));
        EXPECT_EQ(rows.front().at(0).toInt(), 150) << "no row lost";
    }
}

// A job that never returns (an open waiting on a pipe put under a companion's name after the
// start looked) does not hold the program's end: past the bound the worker is left to it.
TEST(DatabaseSchema, EndingTheWorkerIsBoundedWhenAJobNeverReturns)
{
    QTemporaryDir home;
    // Held by a pointer so that the test can end it at a chosen point, after the job has let go.
    auto db = std::make_shared<AppDatabase>(
        std::make_shared<FixedStandardDirectories>(home.path(), QDir::tempPath()), appMigrationStrategy());
    // Opens the file beforehand, so the job below is alone in keeping the worker busy.
    await(db->customStatement(QStringLiteral("DELETE FROM projects WHERE 0")));
    // The job has its own share of both flags, so they remain valid if an assertion leaves the
    // test while it still runs.
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto job = db->run([released, started](DbTx&) {
        *started = true;
        // Gives up after 120'000 waits of a millisecond, about two minutes, so a failing test
        // cannot keep the worker for good.
        for (int i = 0; i < 120'000 && !*released; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // Without this wait the worker might be asked to end before the job had begun, and the bound
    // would not be put to the test.
    ASSERT_TRUE(waitUntil([&] { return started->load(); }));
    // False means that the worker had not ended within the 200 milliseconds; the call returns all
    // the same.
    EXPECT_FALSE(endDatabaseWorker(*db, std::chrono::milliseconds(200))) << "the job still runs";
    // Let go only now, so that nothing the job holds goes before it ends.
    *released = true;
    // The job is awaited before the database is released, so nothing it uses disappears under it.
    await(std::move(job));
    db.reset();
}

// The documents folder is the user's, not the program's: one that is there keeps its mode
// (shared with a group, open to everyone, a link to a folder elsewhere), and a missing one is
// made as an ordinary folder, never open to others' writes whatever the umask. The file itself
// is the user's alone.
TEST(DatabaseSchema, TheDocumentsFolderKeepsItsModeAndOnlyTheFileIsMadePrivate)
{
    // With an empty mask nothing is taken away from the modes a program asks for, so 0755 and 0600
    // below have to be its own choice.
    ScopedUmask mask(0000);
    QTemporaryDir home;
    struct Case {
        const char* name;
        QString folder;
        int before; // -1: missing
        int after;
        // The folder is a link to this one.
        QString linkedTo = {};
    };
    // In the first row both profile and Documents are missing, and the end of the loop checks the
    // upper one as well. The 2 and 1 in front of the other modes are the set-group-ID and sticky
    // bits, which must survive too.
    const Case cases[] = {
        {"made with the folder above it", home.filePath(QStringLiteral("profile/Documents")), -1, 0755},
        {"shared with a group", home.filePath(QStringLiteral("group")), 02775, 02775},
        {"open to everyone", home.filePath(QStringLiteral("open")), 0777, 0777},
        {"open to everyone, sticky", home.filePath(QStringLiteral("sticky")), 01777, 01777},
        {"the user's", home.filePath(QStringLiteral("private")), 0750, 0750},
        {"a link to a folder elsewhere", home.filePath(QStringLiteral("linked")), 0775, 0775,
            home.filePath(QStringLiteral("elsewhere/Documents"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Modes are set and checked on the folder itself; for the last row that is the link's
        // target and not the path the database is given.
        const QString real = c.linkedTo.isEmpty() ? c.folder : c.linkedTo;
        if (c.before >= 0) {
            ASSERT_TRUE(QDir().mkpath(real));
            // chmod sets the exact mode, special bits included, independently of how mkpath made
            // the folder.
            ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), mode_t(c.before)), 0);
            if (!c.linkedTo.isEmpty()) {
                ASSERT_TRUE(QFile::link(real, c.folder));
            }
        }
        {
            AppDatabase db(std::make_shared<FixedStandardDirectories>(c.folder, QDir::tempPath()), appMigrationStrategy());
            // The insert opens the file, and the scope closes it again, so the modes are judged
            // after a complete run.
            await(db.customStatement(QStringLiteral("INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p1', 'Mine', 1, 1)")));
        }
        EXPECT_EQ(fileMode(real), c.after);
        EXPECT_EQ(fileMode(QDir(c.folder).filePath(QString::fromLatin1(kDatabaseFileName))), 0600);
        if (c.before < 0) {
            EXPECT_EQ(fileMode(home.filePath(QStringLiteral("profile"))), 0755);
        }
    }
}

// A transaction synced later commits without its own sync, and every job after it is synced
// again, whether it committed or rolled back.
TEST(DatabaseSchema, ATransactionSyncedLaterLeavesEveryOtherCommitSynced)
{
    TempDatabase db;
    // Asks for the level on the connection the job runs on. It has the shape of a job, so it can
    // be called inside a transaction and also be passed to run and transaction directly.
    auto syncLevel = [](DbTx& tx) {
        return tx.customSelect(QStringLiteral("PRAGMA synchronous")).front().at(0).toInt();
    };
    std::int64_t inside = -1;
    // Level 1 is NORMAL, which in write-ahead mode commits without a sync. The value is carried
    // out by reference, and await returns only after the job has ended.
    await(db->transactionSyncedLater([&](DbTx& tx) {
        inside = syncLevel(tx);
        tx.insert(ProjectsCompanion::insert(QStringLiteral("p1"), QStringLiteral("Marked")));
    }));
    EXPECT_EQ(inside, 1) << "committed without a sync of its own";
    // A later job on the same connection must find level 2 again, or every following commit would
    // go unsynced.
    EXPECT_EQ(await(db->run(syncLevel)), 2);
    EXPECT_EQ(rawCount(db.filePath(), QStringLiteral("SELECT COUNT(*) FROM projects WHERE name = 'Marked'")), 1);

    // The error leaves the transaction by another path than a commit, and the level has to be put
    // back on that path too.
    EXPECT_THROW(await(db->transactionSyncedLater([](DbTx& tx) {
        tx.insert(ProjectsCompanion::insert(QStringLiteral("p2"), QStringLiteral("Rolled back")));
        throw StateError(QStringLiteral("stop"));
    })),
        StateError);
    EXPECT_EQ(await(db->run(syncLevel)), 2);
    EXPECT_EQ(await(db->transaction(syncLevel)), 2);
    // Still one row: p2 was rolled back.
    EXPECT_EQ(rawCount(db.filePath(), QStringLiteral("SELECT COUNT(*) FROM projects")), 1);
}

TEST(DatabaseSchema, MigratorAddsOnlyMissingColumnsWithTheirDeclaration)
{
    TempDatabase db;
    db.close();
    QFile::remove(db.filePath());
    writeRawFile(db.filePath(), [](SqliteConnection& c) {
        // An old table with nothing but its key, and one row in it, so that adding a column also
        // has to give existing rows a value.
        c.execute(QStringLiteral("CREATE TABLE style_profiles (id TEXT NOT NULL, PRIMARY KEY (id))"));
        c.execute(QStringLiteral("INSERT INTO style_profiles (id) VALUES ('s1')"));
        // A version other than the current 29 makes the next opening run onUpgrade.
        c.execute(QStringLiteral("PRAGMA user_version = 22"));
    });
    MigrationStrategy strategy = appMigrationStrategy();
    std::vector<bool> added;
    strategy.onUpgrade = [&](Migrator& m, int, int) {
        const auto& profiles = TableTraits<StyleProfile>::table();
        // The result tells whether a column was added: true for the first call, false for the
        // second because the column is there by then, and false for id, which was there from the
        // start.
        added.push_back(m.addColumnIfMissing(profiles, QStringLiteral("voice_modes")));
        added.push_back(m.addColumnIfMissing(profiles, QStringLiteral("voice_modes")));
        added.push_back(m.addColumnIfMissing(profiles, QStringLiteral("id")));
    };
    // The file holds one table only; the date repair needs them all.
    strategy.beforeOpen = nullptr;
    db.reopen(strategy);
    // The old row has the declared default. SQLite accepts a new NOT NULL column only with a
    // default that is not null, so the column has to be added with its full declaration. This
    // query also opens the file, so it has to come before the check of added.
    EXPECT_EQ(db.cell(QStringLiteral("SELECT voice_modes FROM style_profiles WHERE id = 's1'")).toText(), "[]");
    EXPECT_EQ(added, (std::vector<bool>{true, false, false}));
}
