// The local tables of the sync engine, found damaged in the file (a view, or a table of other
// columns, under the name), are made anew at the start of the next run, each with its console
// line, whether or not the run then needs them.

#include "data/sync/sync_row_payloads.h"
#include "support/diagnostic_capture.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::FakeSyncStore;
using testing::SecondDevice;

struct LocalTable {
    const char* name;
    const char* rebuiltEvent;
    QStringList columns;
};

struct Damage {
    const char* sql;
    // The console line's words for what was found.
    const char* found;
};

// Damages the table between two runs of a device and checks what the second run leaves.
void checkRebuiltByTheNextRun(const LocalTable& table, const Damage& damage)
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
            {QStringLiteral("entity_type"), QStringLiteral("entity_id"), QStringLiteral("base"), QStringLiteral("pushed"),
                QStringLiteral("arrived_at")}},
    };
    const Damage damages[] = {
        {"CREATE VIEW %1 AS SELECT 1 AS other", "reason=not_a_table found=view"},
        {"CREATE TABLE %1 (other TEXT)", "reason=wrong_columns found=table"},
    };
    for (const LocalTable& table : tables) {
        for (const Damage& damage : damages) {
            SCOPED_TRACE(std::string(table.name) + ": " + damage.sql);
            checkRebuiltByTheNextRun(table, damage);
        }
    }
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
