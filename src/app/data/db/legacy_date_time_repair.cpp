#include "data/db/legacy_date_time_repair.h"

#include "core/text.h"
#include "data/db/column_info.h"
#include "data/db/db_tx.h"
#include "data/sync/api_date_time.h"

#include <QDateTime>
#include <QRegularExpression>

namespace corvanta {

namespace {

constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Days since 1970-01-01 of a proleptic Gregorian date (year 0 is 1 BC).
constexpr std::int64_t daysFromCivil(std::int64_t y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

static_assert(daysFromCivil(1970, 1, 1) == 0);
static_assert(daysFromCivil(2000, 3, 1) == 11017);

constexpr std::int64_t kSecondsPerDay = 86'400;
// Seconds of the representable range, with a day of slack for zone offsets; the exact
// bound is checked on the millisecond count afterwards.
constexpr std::int64_t kSecondsBound = kMaxRepresentableEpochMillis / 1000 + kSecondsPerDay;

// The UTC second at which the device's clock shows this wall-clock second (given as if it
// were UTC).
std::optional<std::int64_t> localWallClockToUtcSeconds(std::int64_t wallSeconds)
{
    const QDateTime wall = QDateTime::fromSecsSinceEpoch(wallSeconds, Qt::UTC);
    const QDateTime local(wall.date(), wall.time(), Qt::LocalTime);
    if (local.isValid())
        return local.toSecsSinceEpoch();
    // A wall-clock time the clocks skipped (spring forward) takes the offset in force before
    // the jump, which lands it after the gap, rather than staying unreadable.
    const QDateTime dayBefore = QDateTime::fromSecsSinceEpoch(wallSeconds - kSecondsPerDay, Qt::UTC).toLocalTime();
    if (!dayBefore.isValid())
        return std::nullopt;
    return wallSeconds - dayBefore.offsetFromUtc();
}

std::optional<Instant> scaled(Instant value)
{
    if (!isRepresentableEpochMillis(value.millis()))
        return std::nullopt;
    return normalizeApiDateTimeValue(value);
}

std::optional<Instant> fromMicrosecondCount(std::int64_t micros)
{
    return normalizeApiDateTimeMillis(micros / 1000);
}

QString columnTest(const QString& column)
{
    const QString c = quoteIdentifier(column);
    // Written without abs(): SQLite's abs() fails on the smallest 64-bit integer.
    return QStringLiteral("typeof(%1) = 'text' OR (typeof(%1) = 'integer' AND (%1 >= %2 OR %1 <= -%2))")
        .arg(c)
        .arg(LegacyDateTimeRepair::kLegacyIntegerThreshold);
}

} // namespace

const std::vector<LegacyDateTimeRepair::Target>& LegacyDateTimeRepair::targets()
{
    static const std::vector<Target> list = {
        {QStringLiteral("source_items"), {QStringLiteral("created_at"), QStringLiteral("updated_at"), QStringLiteral("extracted_at")}},
        {QStringLiteral("projects"), {QStringLiteral("created_at"), QStringLiteral("updated_at")}},
        {QStringLiteral("posts"), {QStringLiteral("created_at"), QStringLiteral("updated_at")}},
        {QStringLiteral("bundles"), {QStringLiteral("created_at"), QStringLiteral("updated_at")}},
        {QStringLiteral("drafts"), {QStringLiteral("created_at"), QStringLiteral("updated_at")}},
        {QStringLiteral("variants"), {QStringLiteral("created_at"), QStringLiteral("updated_at")}},
        {QStringLiteral("publish_logs"), {QStringLiteral("posted_at"), QStringLiteral("created_at"), QStringLiteral("updated_at")}},
        {QStringLiteral("scheduled_posts"), {QStringLiteral("scheduled_for"), QStringLiteral("created_at"), QStringLiteral("updated_at")}},
        {QStringLiteral("style_profiles"), {QStringLiteral("created_at"), QStringLiteral("updated_at")}},
        {QStringLiteral("sync_conflicts"), {QStringLiteral("detected_at"), QStringLiteral("resolved_at")}},
        {QStringLiteral("sync_tombstones"), {QStringLiteral("created_at")}},
    };
    return list;
}

bool LegacyDateTimeRepair::isLegacyCell(const SqlValue& cell)
{
    if (cell.isText())
        return true;
    if (!cell.isInteger())
        return false;
    const std::int64_t v = cell.toInt();
    return v >= kLegacyIntegerThreshold || v <= -kLegacyIntegerThreshold;
}

std::optional<Instant> LegacyDateTimeRepair::normalizeCell(const SqlValue& cell)
{
    if (cell.isInteger())
        return fromMicrosecondCount(cell.toInt());
    if (!cell.isText())
        return std::nullopt;

    const QString text = trimText(cell.toText());
    if (text.isEmpty())
        return std::nullopt;

    static const QRegularExpression tenDigits(QStringLiteral("^[0-9]{10}$"));
    if (tenDigits.match(text).hasMatch())
        return scaled(Instant::fromSeconds(text.toLongLong()));

    if (auto date = parseDateText(text))
        return date;

    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (integer.match(text).hasMatch()) {
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        if (!ok) // beyond 64 bits
            return std::nullopt;
        return text.size() >= 16 ? fromMicrosecondCount(n) : normalizeApiDateTimeMillis(n);
    }
    return std::nullopt;
}

std::optional<Instant> LegacyDateTimeRepair::parseDateText(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2})"
        "(?:[ T]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?"
        "( ?[zZ]| ?([-+])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    auto number = [&m](int group) { return m.captured(group).toLongLong(); };
    std::int64_t year = number(1);
    std::int64_t monthIndex = number(2) - 1;
    year += floorDiv(monthIndex, 12);
    monthIndex -= floorDiv(monthIndex, 12) * 12;
    const std::int64_t days = daysFromCivil(year, int(monthIndex) + 1, 1) + number(3) - 1;
    std::int64_t seconds = days * kSecondsPerDay + number(4) * 3600 + number(5) * 60 + number(6);

    // The fraction's first six digits are microseconds; further digits are dropped.
    std::int64_t micros = 0;
    const QString fraction = m.captured(7).left(6);
    if (!fraction.isEmpty())
        micros = fraction.leftJustified(6, QLatin1Char('0')).toLongLong();

    const bool hasZone = !m.captured(8).isEmpty();
    if (hasZone && !m.captured(9).isEmpty()) {
        const std::int64_t offset = number(10) * 3600 + number(11) * 60;
        seconds += m.captured(9) == QLatin1String("-") ? offset : -offset;
    }
    if (seconds > kSecondsBound || seconds < -kSecondsBound)
        return std::nullopt;
    if (!hasZone) {
        const auto utc = localWallClockToUtcSeconds(seconds);
        if (!utc)
            return std::nullopt;
        seconds = *utc;
    }
    return scaled(Instant::fromMicros(seconds * 1'000'000 + micros));
}

int LegacyDateTimeRepair::repairTable(DbTx& tx, const Target& target)
{
    QStringList tests;
    QStringList quoted;
    for (const QString& column : target.columns) {
        tests.append(columnTest(column));
        quoted.append(quoteIdentifier(column));
    }
    const QString table = quoteIdentifier(target.table);
    const auto rows = tx.customSelect(QStringLiteral("SELECT rowid, ") + quoted.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
        + table + QStringLiteral(" WHERE ") + tests.join(QStringLiteral(" OR ")));

    int repaired = 0;
    for (const Row& row : rows) {
        QStringList assignments;
        std::vector<SqlValue> args;
        for (int i = 0; i < target.columns.size(); ++i) {
            const SqlValue& cell = row.at(i + 1);
            if (!isLegacyCell(cell))
                continue;
            const auto instant = normalizeCell(cell);
            if (!instant)
                continue;
            assignments.append(quoted.at(i) + QStringLiteral(" = ?"));
            // Whole seconds, the fraction dropped, as every date-time is written.
            args.emplace_back(instant->micros() / 1'000'000);
        }
        if (assignments.isEmpty() || !row.at(0).isInteger())
            continue;
        args.push_back(row.at(0));
        tx.customStatement(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "))
                + QStringLiteral(" WHERE rowid = ?"),
            args);
        ++repaired;
    }
    return repaired;
}

void LegacyDateTimeRepair::repairAll(DbTx& tx)
{
    for (const Target& target : targets())
        repairTable(tx, target);
}

} // namespace corvanta
