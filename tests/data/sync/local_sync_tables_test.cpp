// The local tables of the sync engine, found damaged in the file (dropped, a view or a table of
// other columns under the name, rows no version of this program writes), are made anew at the
// start of the next run, each with its console line, whether or not the run then needs them.

#include "data/sync/local_sync_tables.h"
#include "data/sync/sync_row_payloads.h"
#include "support/async_helpers.h"
#include "support/diagnostic_capture.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;
using testing::FakeSyncStore;
using testing::SecondDevice;

struct LocalTable {
    const char* name;
    const char* rebuiltEvent;
    QStringList columns;
};

struct LocalTableDamage {
    const char* sql;
    // The console line's words for what was found.
    const char* found;
};

// Damages the table between two runs of a device and checks what the second run leaves.
void checkRebuiltByTheNextRun(const LocalTable& table, const LocalTableDamage& damage)
{
    const QString name = QString::fromLatin1(table.name);
    testing::FakeBackend backend;
    FakeSyncStore store{backend};
    SecondDevice device(backend);
    device.sync();
    device.temp.exec(QStringLiteral("DROP TABLE IF EXISTS ") + name);
    device.temp.exec(QString::fromLatin1(damage.sql).arg(name));

    testing::DiagnosticCapture console;
    ASSERT_NO_THROW(device.sync());

    const QStringList lines = console.linesStartingWith(kSyncConsoleName, QString::fromLatin1(table.rebuiltEvent));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().startsWith(
        QString::fromLatin1(table.rebuiltEvent) + QLatin1Char(' ') + QString::fromLatin1(damage.found)))
        << lines.front().toStdString();
    EXPECT_EQ(
        device.temp.cell(QStringLiteral("SELECT type FROM sqlite_master WHERE name = ?"), {SqlValue(name)}).toText(),
        QStringLiteral("table"));
    QStringList columns;
    for (const Row& column :
        device.temp.rows(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {SqlValue(name)}))
        columns << column.at(0).toText();
    EXPECT_EQ(columns, table.columns);
}

TEST(LocalSyncTables, EachDamagedOneIsMadeAnewAtTheStartOfARunWithItsConsoleLine)
{
    const LocalTable tables[] = {
        {"sync_conflict_origins", "sync.conflict_origins.rebuilt",
            {QStringLiteral("id"), QStringLiteral("row_holds"), QStringLiteral("origin"), QStringLiteral("disputed")}},
        {"sync_conflict_moved_on", "sync.conflict_moved_on.rebuilt",
            {QStringLiteral("id"), QStringLiteral("field"), QStringLiteral("side"), QStringLiteral("value")}},
        {"sync_program_made_rows", "sync.program_made_rows.rebuilt",
            {QStringLiteral("digest"), QStringLiteral("entity_type"), QStringLiteral("entity_id")}},
        {"sync_row_bases", "sync.row_bases.rebuilt",
            {QStringLiteral("entity_type"), QStringLiteral("entity_id"), QStringLiteral("base"),
                QStringLiteral("pushed"), QStringLiteral("arrived_at")}},
        {"sync_cleared_links", "sync.cleared_links.rebuilt",
            {QStringLiteral("entity_type"), QStringLiteral("entity_id"), QStringLiteral("column_name"),
                QStringLiteral("linked_id"), QStringLiteral("stamp"), QStringLiteral("sent")}},
        {"sync_set_aside_rows", "sync.set_aside.rebuilt",
            {QStringLiteral("id"), QStringLiteral("version"), QStringLiteral("row"), QStringLiteral("links")}},
        {"sync_pushed_versions", "sync.pushed_versions.rebuilt",
            {QStringLiteral("seq"), QStringLiteral("digest"), QStringLiteral("sent_at"), QStringLiteral("arrived_at"),
                QStringLiteral("settled"), QStringLiteral("listed")}},
    };
    const LocalTableDamage damages[] = {
        {"DROP TABLE IF EXISTS %1", "reason=dropped found=none"},
        {"CREATE VIEW %1 AS SELECT 1 AS other", "reason=not_a_table found=view"},
        {"CREATE TABLE %1 (other TEXT)", "reason=wrong_columns found=table"},
    };
    for (const LocalTable& table : tables) {
        for (const LocalTableDamage& damage : damages) {
            SCOPED_TRACE(std::string(table.name) + ": " + damage.sql);
            checkRebuiltByTheNextRun(table, damage);
        }
    }
}

// Rows no version of this program writes, in a table of the right form, are dropped at the start
// of the next run with the table's console line; the rows it wrote stay.
TEST(LocalSyncTables, GarbledRowsAreDroppedAtTheStartOfARunWithTheConsoleLine)
{
    struct Garbled {
        const char* table;
        const char* rebuiltEvent;
        const char* garbage;
        const char* good;
    };
    const Garbled cases[] = {
        {"sync_conflict_origins", "sync.conflict_origins.rebuilt",
            "INSERT INTO sync_conflict_origins VALUES ('conflict:drafts:x', 'sideways', 'pulled', '[]')",
            "INSERT INTO sync_conflict_origins VALUES ('conflict:drafts:y', 'mine', 'pulled', '[\"title\"]')"},
        {"sync_conflict_moved_on", "sync.conflict_moved_on.rebuilt",
            "INSERT INTO sync_conflict_moved_on VALUES ('conflict:drafts:x', 'title', 'mine', 'not json')",
            "INSERT INTO sync_conflict_moved_on VALUES ('conflict:drafts:y', 'title', 'mine', '[\"words\"]')"},
        {"sync_cleared_links", "sync.cleared_links.rebuilt",
            "INSERT INTO sync_cleared_links VALUES ('drafts', 'x', 'title', 'p', 1, 0)",
            "INSERT INTO sync_cleared_links VALUES ('drafts', 'y', 'post_id', 'p', 1, 0)"},
        {"sync_set_aside_rows", "sync.set_aside.rebuilt",
            "INSERT INTO sync_set_aside_rows VALUES ('drafts:x', '{}', '{}', 'not json')",
            "INSERT INTO sync_set_aside_rows VALUES ('drafts:y', '{}', '{}', '[]')"},
    };
    for (const Garbled& c : cases) {
        SCOPED_TRACE(c.table);
        testing::FakeBackend backend;
        FakeSyncStore store{backend};
        SecondDevice device(backend);
        // A draft the good note names, unlinked, so that the note is one still in force.
        await(device.drafts.createDraft(
            QStringLiteral("unlinked"), std::nullopt, std::nullopt, {.id = QStringLiteral("y")}));
        device.sync();
        device.temp.exec(QString::fromLatin1(c.garbage));
        device.temp.exec(QString::fromLatin1(c.good));

        testing::DiagnosticCapture console;
        ASSERT_NO_THROW(device.sync());
        const QStringList lines = console.linesStartingWith(kSyncConsoleName, QString::fromLatin1(c.rebuiltEvent));
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.front().contains(QStringLiteral("reason=garbled_rows"))) << lines.front().toStdString();
        const QString table = QString::fromLatin1(c.table);
        EXPECT_EQ(device.temp.cell(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(), 1);
        EXPECT_EQ(device.temp
                      .cell(QStringLiteral("SELECT COUNT(*) FROM ") + table + QStringLiteral(" WHERE ") +
                          (table == QLatin1String("sync_cleared_links") ? QStringLiteral("entity_id")
                                                                        : QStringLiteral("id")) +
                          QStringLiteral(" LIKE '%y'"))
                      .toInt(),
            1);
    }
}

// A newer version of the program (a downgrade, or two versions on one file) added a column to
// a local table: the table holds all this program needs, so the next run uses it as it is,
// keeping its rows and the newer column's values, and says nothing was rebuilt.
TEST(LocalSyncTables, ATableWithOneMoreColumnKeepsItsRows)
{
    struct Kept {
        const char* table;
        const char* rebuiltEvent;
        const char* row;
        // Finds the row again.
        const char* where;
    };
    const Kept cases[] = {
        {"sync_conflict_origins", "sync.conflict_origins.rebuilt",
            "INSERT INTO sync_conflict_origins VALUES ('conflict:drafts:y', 'mine', 'pulled', '[\"title\"]')",
            "id = 'conflict:drafts:y'"},
        {"sync_conflict_moved_on", "sync.conflict_moved_on.rebuilt",
            "INSERT INTO sync_conflict_moved_on VALUES ('conflict:drafts:y', 'title', 'mine', '[\"words\"]')",
            "id = 'conflict:drafts:y'"},
        {"sync_program_made_rows", "sync.program_made_rows.rebuilt",
            "INSERT INTO sync_program_made_rows VALUES (7, 'drafts', 'y')", "digest = 7"},
        {"sync_row_bases", "sync.row_bases.rebuilt",
            "INSERT INTO sync_row_bases (entity_type, entity_id, base) VALUES ('drafts', 'y', '{}')",
            "entity_id = 'y'"},
        {"sync_cleared_links", "sync.cleared_links.rebuilt",
            "INSERT INTO sync_cleared_links VALUES ('drafts', 'y', 'post_id', 'p', 1, 0)", "entity_id = 'y'"},
        {"sync_set_aside_rows", "sync.set_aside.rebuilt",
            "INSERT INTO sync_set_aside_rows VALUES ('drafts:y', '{}', '{}', '[]')", "id = 'drafts:y'"},
        {"sync_pushed_versions", "sync.pushed_versions.rebuilt",
            "INSERT INTO sync_pushed_versions (digest, sent_at) VALUES (7, 1)", "digest = 7"},
        {"sync_local_tables", "sync.local_tables.rebuilt", "INSERT INTO sync_local_tables VALUES ('sync_other')",
            "name = 'sync_other'"},
    };
    for (const Kept& c : cases) {
        SCOPED_TRACE(c.table);
        testing::FakeBackend backend;
        FakeSyncStore store{backend};
        SecondDevice device(backend);
        // A draft the rows name, unlinked, so that they are rows still in force.
        await(device.drafts.createDraft(
            QStringLiteral("unlinked"), std::nullopt, std::nullopt, {.id = QStringLiteral("y")}));
        device.sync();
        const QString table = QString::fromLatin1(c.table);
        device.temp.exec(QString::fromLatin1(c.row));
        device.temp.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN newer_note TEXT").arg(table));
        device.temp.exec(QStringLiteral("UPDATE %1 SET newer_note = 'kept'").arg(table));

        testing::DiagnosticCapture console;
        ASSERT_NO_THROW(device.sync());
        EXPECT_TRUE(console.linesStartingWith(kSyncConsoleName, QString::fromLatin1(c.rebuiltEvent)).isEmpty())
            << console.linesStartingWith(kSyncConsoleName, QString::fromLatin1(c.rebuiltEvent)).join(' ').toStdString();
        EXPECT_EQ(device.temp
                      .cell(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 AND newer_note = 'kept'")
                              .arg(table, QString::fromLatin1(c.where)))
                      .toInt(),
            1);
    }
}

// A table this program cannot read (a column it needs is missing) is made anew at the next run,
// with its console line; what it held is lost, and the file keeps how much, for the System page.
TEST(LocalSyncTables, ATableThatCannotBeReadIsMadeAnewAndWhatItLostIsKept)
{
    testing::FakeBackend backend;
    FakeSyncStore store{backend};
    SecondDevice device(backend);
    device.sync();
    EXPECT_EQ(await(device.db->run([](DbTx& tx) { return localSyncTableLoss(tx); })), std::nullopt);
    device.temp.exec(QStringLiteral("DROP TABLE sync_set_aside_rows"));
    device.temp.exec(QStringLiteral("CREATE TABLE sync_set_aside_rows (id TEXT PRIMARY KEY, version TEXT, row TEXT)"));
    device.temp.exec(QStringLiteral("INSERT INTO sync_set_aside_rows VALUES ('drafts:x', '{}', '{}'), "
                                    "('drafts:y', '{}', '{}')"));

    testing::DiagnosticCapture console;
    ASSERT_NO_THROW(device.sync());
    const QStringList lines = console.linesStartingWith(kSyncConsoleName, QStringLiteral("sync.set_aside.rebuilt"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().contains(QStringLiteral("reason=wrong_columns"))) << lines.front().toStdString();
    const auto loss = await(device.db->run([](DbTx& tx) { return localSyncTableLoss(tx); }));
    ASSERT_TRUE(loss.has_value());
    EXPECT_EQ(loss->entries, 2);
}

// A file whose table of bases has the form earlier versions made (no arrival column) keeps its
// entries: the next run adds the column instead of making the table anew.
TEST(LocalSyncTables, TheEarlierFormOfTheBasesKeepsItsEntries)
{
    testing::FakeBackend backend;
    FakeSyncStore store{backend};
    SecondDevice device(backend);
    device.sync();
    device.temp.exec(QStringLiteral("DROP TABLE sync_row_bases"));
    device.temp.exec(QStringLiteral("CREATE TABLE sync_row_bases (entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, "
                                    "base TEXT NOT NULL, pushed TEXT, PRIMARY KEY (entity_type, entity_id)) WITHOUT ROWID"));
    device.temp.exec(QStringLiteral("INSERT INTO sync_row_bases (entity_type, entity_id, base) VALUES ('drafts', 'd', '{}')"));

    testing::DiagnosticCapture console;
    ASSERT_NO_THROW(device.sync());
    EXPECT_TRUE(console.linesStartingWith(kSyncConsoleName, QStringLiteral("sync.row_bases.rebuilt")).isEmpty());
    EXPECT_EQ(device.temp.cell(QStringLiteral("SELECT COUNT(*) FROM sync_row_bases")).toInt(), 1);
    EXPECT_EQ(device.temp.cell(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('sync_row_bases') WHERE name = "
                                              "'arrived_at'")).toInt(),
        1);
}

} // namespace
} // namespace corvanta
