/*
 * Checks how date cells stored as texts or as integers at finer scales become seconds since the
 * epoch. The tests go from single cells (isLegacyCell, normalizeCell) to a repair of a whole
 * database and then to an old file that is opened. Most cases describe the instant kNoon in
 * different forms; zone-less ones are shifted by the Zone under test. A ScopedTimeZone therefore
 * has to be in force before such a text is read.
 */
#include "data/db/legacy_date_time_repair.h"

#include "data/db/app_database.h"
#include "legacy_schema.h"
#include "support/async_helpers.h"
#include "support/temp_database.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

constexpr std::int64_t kNoon = 1709640000; // 2024-03-05T12:00:00Z
constexpr std::int64_t kDay = 86400;

struct Zone {
    // A POSIX zone string counts west as positive, the reverse of offsetSeconds: XST-5:30 lies 5 *
    // 3600 + 1800 = 19800 seconds east, and YST7 lies 25200 seconds west.
    const char* tz;
    std::int64_t offsetSeconds; // east of UTC
};
// No daylight saving in any of them, so the offset holds all year.
const Zone kZones[] = {{"UTC0", 0}, {"XST-5:30", 5 * 3600 + 1800}, {"YST7", -7 * 3600}};

// What a cell becomes: seconds since the epoch (zone-less texts: the wall-clock time, read in
// the zone under test), or nothing.
struct Case {
    SqlValue cell;
    std::optional<std::int64_t> seconds;
    bool wallClock = false;
};

std::vector<Case> normalisationCases()
{
    // Some sums behind the rows: month 14 of 2023 is February 2024, and 5 February is 29 days
    // before 5 March in that leap year. Day 0 of March is 29 February, 5 days back, and 30
    // February is 1 March, 4 days back. Day +275760-09-13 lies 100'000'000 days after the epoch,
    // or 8'640'000'000'000 seconds; the expected cell is a thousandth of that.
    return {
        // Integers at microsecond and nanosecond scale.
        {SqlValue(kNoon * 1'000'000 + 123'456), kNoon},
        {SqlValue(kNoon * 1'000'000'000 + 123'456'789), kNoon},
        {SqlValue(-kNoon * 1'000'000 - 123'456), -kNoon},
        // Calendar texts with a zone.
        {SqlValue("2024-03-05T12:00:00Z"), kNoon},
        {SqlValue("  2024-03-05T12:00:00.999z  "), kNoon},
        {SqlValue("2024-03-05 13:00:00,5+01:00"), kNoon},
        {SqlValue("20240305T103000-0130"), kNoon},
        {SqlValue("2024-03-05T12:00:00 Z"), kNoon},
        {SqlValue("2024-03-05T12 +00"), kNoon},
        // Fields beyond their range carry over.
        {SqlValue("2023-14-05T12:00:00Z"), kNoon - 29 * kDay},
        {SqlValue("2024-03-00T12:00:00Z"), kNoon - 5 * kDay},
        {SqlValue("2024-03-04T36:00:00Z"), kNoon},
        {SqlValue("2024-03-05T11:59:60Z"), kNoon},
        {SqlValue("2024-03-05T11:60:00Z"), kNoon},
        // Digit texts: seconds, milliseconds, microseconds, nanoseconds.
        {SqlValue("1709640000"), kNoon},
        {SqlValue("1709640000000"), kNoon},
        {SqlValue("1709640000000000"), kNoon},
        {SqlValue("+1709640000000000"), kNoon},
        {SqlValue("1709640000123456789"), kNoon},
        // The last representable day, then brought back from its too-fine scale.
        {SqlValue("+275760-09-13T00:00:00Z"), 8'640'000'000},
        // Zone-less texts are the device's wall-clock time.
        {SqlValue("2024-03-05 12:00"), kNoon, true},
        {SqlValue("2024-03-05"), kNoon - 12 * 3600, true},
        {SqlValue("20240305T120000"), kNoon, true},
        {SqlValue("2024-02-30T12:00"), kNoon - 4 * kDay, true},
        // Nothing readable.
        {SqlValue("   "), std::nullopt},
        {SqlValue(""), std::nullopt},
        {SqlValue("yesterday"), std::nullopt},
        {SqlValue("2024-3-5"), std::nullopt},
        {SqlValue("2024-03-05T12:00:00+1"), std::nullopt},
        {SqlValue("0x1F"), std::nullopt},
        // Beyond the representable range: left as they are.
        {SqlValue(std::int64_t(9'000'000'000'000'000'000)), std::nullopt},
        {SqlValue(std::numeric_limits<std::int64_t>::min()), std::nullopt},
        {SqlValue("99999999999999999999"), std::nullopt},
        {SqlValue("+275760-09-14T00:00:00Z"), std::nullopt},
        {SqlValue("999999-01-01"), std::nullopt},
    };
}

// A wall-clock case holds its time as if read in UTC. A zone to the east reaches that time
// earlier, so its offset is subtracted: noon in XST-5:30 is 1709640000 - 19800 = 1709620200.
std::optional<std::int64_t> expectedIn(const Case& c, const Zone& zone)
{
    // Unreadable cells and cells with a fixed instant are the same in every zone; returning here
    // also keeps an empty value from being dereferenced below.
    if (!c.seconds || !c.wallClock)
        return c.seconds;
    return *c.seconds - zone.offsetSeconds;
}

std::optional<std::int64_t> secondsOf(const std::optional<Instant>& instant)
{
    if (!instant)
        return std::nullopt;
    // Integer division cuts toward zero, so 1709640000123456 gives 1709640000 and its negative
    // gives -1709640000. A fraction that normalizeCell keeps, or cuts toward zero, makes no
    // difference to these tests.
    return instant->micros() / 1'000'000;
}

} // namespace

TEST(LegacyDateTimeRepair, LegacyCellsAreTextsAndIntegersAtFinerScales)
{
    struct Legacy {
        SqlValue cell;
        bool legacy;
    };
    // For integers the line is 10^14 in absolute value: 99'999'999'999'999 is left alone and
    // 100'000'000'000'000 is legacy, with either sign. The smallest 64-bit integer is a case of
    // its own, as its absolute value does not fit the type. Texts count as legacy even when empty
    // or already in seconds; NULL and a real number do not, however large.
    const Legacy cases[] = {
        {SqlValue(), false},
        {SqlValue(1.7e15), false},
        {SqlValue(kNoon), false},
        {SqlValue(std::int64_t(99'999'999'999'999)), false},
        {SqlValue(std::int64_t(100'000'000'000'000)), true},
        {SqlValue(std::int64_t(-100'000'000'000'000)), true},
        {SqlValue(std::numeric_limits<std::int64_t>::min()), true},
        {SqlValue(""), true},
        {SqlValue("1709640000"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LegacyDateTimeRepair::isLegacyCell(c.cell), c.legacy) << c.cell.debugText().toStdString();
}

TEST(LegacyDateTimeRepair, CellsNormaliseToTheSameInstantInEveryZone)
{
    for (const Zone& zone : kZones) {
        // Set anew in each round and before the first cell is read, because the zone-less cases
        // depend on it.
        ScopedTimeZone scoped(zone.tz);
        for (const Case& c : normalisationCases()) {
            SCOPED_TRACE(std::string(zone.tz) + " " + c.cell.debugText().toStdString());
            EXPECT_EQ(secondsOf(LegacyDateTimeRepair::normalizeCell(c.cell)), expectedIn(c, zone));
        }
    }
}

TEST(LegacyDateTimeRepair, ZonelessTimesAroundDaylightSavingChangesStayReadable)
{
    // Five hours behind UTC in winter and four in summer; clocks go forward on the second Sunday
    // of March and back on the first Sunday of November.
    ScopedTimeZone scoped("EST5EDT,M3.2.0,M11.1.0");
    struct Dst {
        const char* text;
        std::int64_t seconds;
    };
    // The skipped 02:30 at five hours behind is 07:30 UTC, and so is 03:30 at four hours behind;
    // that is why two rows share 1710055800.
    const Dst cases[] = {
        {"2024-03-10 01:30", 1710052200}, // EST, before the jump
        {"2024-03-10 02:30", 1710055800}, // skipped: read with the offset before the jump
        {"2024-03-10 03:30", 1710055800}, // EDT
        {"2024-07-01 12:00", 1719849600}, // EDT
    };
    for (const auto& c : cases)
        EXPECT_EQ(secondsOf(LegacyDateTimeRepair::normalizeCell(SqlValue(c.text))), c.seconds) << c.text;
}

TEST(LegacyDateTimeRepair, RepairRewritesLegacyCellsOfEveryTableAndLeavesTheRest)
{
    for (const Zone& zone : kZones) {
        SCOPED_TRACE(zone.tz);
        ScopedTimeZone scoped(zone.tz);
        TempDatabase db;
        // One row mixes microseconds, plain seconds and a text, so each cell has to be judged by
        // itself and not by its row.
        db.exec(QStringLiteral("INSERT INTO source_items (id, type, created_at, updated_at, extracted_at) VALUES "
                               "('s1', 'link', ?, ?, ?)"),
            {kNoon * 1'000'000 + 5, kNoon - 60, "2024-03-05T12:00:00Z"});
        // Two texts that cannot be read and a NULL: the repair has to leave all three as they are.
        db.exec(QStringLiteral("INSERT INTO source_items (id, type, created_at, updated_at, extracted_at) VALUES "
                               "('s2', 'note', '   ', 'soon', NULL)"));
        db.exec(QStringLiteral("INSERT INTO publish_logs (id, platform, mode, posted_at, created_at, updated_at) "
                               "VALUES ('l1', 'x', 'assisted', NULL, ?, ?)"),
            {"2024-03-05 12:00", kNoon * 1'000'000'000});
        db.exec(QStringLiteral("INSERT INTO scheduled_posts (id, platform, content, scheduled_for) VALUES ('q1', 'x', "
                               "'Hi', '20240305T120000')"));
        db.exec(QStringLiteral("INSERT INTO sync_conflicts (id, entity_type, entity_id, detected_at, resolved_at) "
                               "VALUES ('c1', 'posts', 'p1', ?, NULL)"),
            {kNoon * 1'000'000});
        // Legacy by its size but beyond the representable range, so it is looked at and then kept.
        db.exec(
            QStringLiteral(
                "INSERT INTO sync_tombstones (id, entity_type, entity_id, created_at) VALUES ('t1', 'posts', 'p1', ?)"),
            {std::int64_t(9'000'000'000'000'000'000)});

        // Attached after the inserts, so the count covers the repair alone.
        QSignalSpy changes(&db.db(), &AppDatabase::tablesChanged);
        await(db->repairLegacyDateTimeRows());

        // The instant of noon on the wall clock, expected below for the two zone-less texts; cells
        // with a zone or a numeric scale give kNoon itself.
        const std::int64_t localNoon = kNoon - zone.offsetSeconds;
        auto cell = [&db](const char* sql) { return db.cell(QString::fromLatin1(sql)); };
        EXPECT_EQ(cell("SELECT created_at FROM source_items WHERE id = 's1'"), SqlValue(kNoon));
        EXPECT_EQ(cell("SELECT updated_at FROM source_items WHERE id = 's1'"), SqlValue(kNoon - 60)); // already seconds
        EXPECT_EQ(cell("SELECT extracted_at FROM source_items WHERE id = 's1'"), SqlValue(kNoon));
        EXPECT_EQ(cell("SELECT created_at FROM source_items WHERE id = 's2'"), SqlValue("   "));
        EXPECT_EQ(cell("SELECT updated_at FROM source_items WHERE id = 's2'"), SqlValue("soon"));
        EXPECT_TRUE(cell("SELECT extracted_at FROM source_items WHERE id = 's2'").isNull());
        EXPECT_TRUE(cell("SELECT posted_at FROM publish_logs").isNull());
        EXPECT_EQ(cell("SELECT created_at FROM publish_logs"), SqlValue(localNoon));
        EXPECT_EQ(cell("SELECT updated_at FROM publish_logs"), SqlValue(kNoon));
        EXPECT_EQ(cell("SELECT scheduled_for FROM scheduled_posts"), SqlValue(localNoon));
        EXPECT_EQ(cell("SELECT detected_at FROM sync_conflicts"), SqlValue(kNoon));
        EXPECT_TRUE(cell("SELECT resolved_at FROM sync_conflicts").isNull());
        EXPECT_EQ(cell("SELECT created_at FROM sync_tombstones"), SqlValue(std::int64_t(9'000'000'000'000'000'000)));
        EXPECT_EQ(changes.count(), 0); // custom statements wake no live query

        // A second run finds only the cells it cannot read, and changes nothing.
        const int rewritten = await(db->run([](DbTx& tx) {
            // The results of repairTable are summed over all targets within one job, so a rewrite
            // in a single table would already make the total differ from zero.
            int n = 0;
            for (const auto& target : LegacyDateTimeRepair::targets())
                n += LegacyDateTimeRepair::repairTable(tx, target);
            return n;
        }));
        EXPECT_EQ(rewritten, 0);
        EXPECT_EQ(cell("SELECT created_at FROM source_items WHERE id = 's2'"), SqlValue("   "));
    }
}

TEST(LegacyDateTimeRepair, OpeningAnOldFileReadsZonelessTextsInTheDeviceZone)
{
    for (const Zone& zone : kZones) {
        SCOPED_TRACE(zone.tz);
        ScopedTimeZone scoped(zone.tz);
        TempDatabase db;
        // The connection is closed before its file is removed, and the old file is written in its
        // place before reopen(), which then meets a database at version 1.
        db.close();
        QFile::remove(db.filePath());
        // writeLegacyFile creates the tables before it calls this lambda, so the insert may name
        // only columns that a version 1 file has.
        writeLegacyFile(db.filePath(), 1, [](SqliteConnection& c) {
            c.execute(QStringLiteral("INSERT INTO drafts (id, created_at, updated_at) VALUES ('d1', '2024-03-05 "
                                     "12:00:00', '2024-03-05T12:00:00Z')"));
        });
        db.reopen();
        const Draft draft = await(db->selectSingle<Draft>(Query()));
        // In YST7 the zone-less noon becomes 1709640000 + 25200 = 1709665200, while updated_at,
        // whose text ends in Z, stays at kNoon.
        EXPECT_EQ(draft.createdAt, Instant::fromSeconds(kNoon - zone.offsetSeconds));
        EXPECT_EQ(draft.updatedAt, Instant::fromSeconds(kNoon));
    }
}
