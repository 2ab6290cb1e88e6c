/*
 * Rewrites date-time cells stored as text or as oversized integers into whole seconds. For each
 * target table, repairTable selects the rows where at least one listed column looks legacy, tests
 * each cell again in C++, converts it with normalizeCell and updates the row by its rowid. The SQL
 * test and isLegacyCell express the same rule and must change together. Cells that cannot be
 * converted keep their old value, and everything runs inside the caller's DbTx.
 */
#include "data/db/legacy_date_time_repair.h"

#include "core/text.h"
#include "data/db/column_info.h"
#include "data/db/db_tx.h"
#include "data/sync/api_date_time.h"
#include "data/sync/lenient_date_time.h"

#include <QRegularExpression>

namespace corvanta {

namespace {

// The range test comes first, so an instant outside the representable milliseconds yields nothing
// and never reaches the normalization.
std::optional<Instant> scaled(Instant value)
{
    if (!isRepresentableEpochMillis(value.millis()))
        return std::nullopt;
    return normalizeApiDateTimeValue(value);
}

// Integer division drops the last three digits: 1,700,000,000,123,456 microseconds become
// 1,700,000,000,123 milliseconds.
std::optional<Instant> fromMicrosecondCount(std::int64_t micros)
{
    return normalizeApiDateTimeMillis(micros / 1000);
}

// The SQL twin of isLegacyCell: a cell matched only there would never be fetched. The result is a
// bare OR chain, fine for joining with more ORs, but it needs brackets before being combined with
// AND.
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
    // Built once on the first call; the references handed out stay valid afterwards.
    static const std::vector<Target> list = {
        {QStringLiteral("source_items"),
            {QStringLiteral("created_at"), QStringLiteral("updated_at"), QStringLiteral("extracted_at")}},
        {QStringLiteral("projects"), {QStringLiteral("created_at"), QStringLiteral("updated_at")}},
        {QStringLiteral("posts"), {QStringLiteral("created_at"), QStringLiteral("updated_at")}},
        {QStringLiteral("bundles"), {QStringLiteral("created_at"), QStringLiteral("updated_at")}},
        {QStringLiteral("drafts"), {QStringLiteral("created_at"), QStringLiteral("updated_at")}},
        {QStringLiteral("variants"), {QStringLiteral("created_at"), QStringLiteral("updated_at")}},
        {QStringLiteral("publish_logs"),
            {QStringLiteral("posted_at"), QStringLiteral("created_at"), QStringLiteral("updated_at")}},
        {QStringLiteral("scheduled_posts"),
            {QStringLiteral("scheduled_for"), QStringLiteral("created_at"), QStringLiteral("updated_at")}},
        {QStringLiteral("style_profiles"), {QStringLiteral("created_at"), QStringLiteral("updated_at")}},
        {QStringLiteral("sync_conflicts"), {QStringLiteral("detected_at"), QStringLiteral("resolved_at")}},
        {QStringLiteral("sync_tombstones"), {QStringLiteral("created_at")}},
    };
    return list;
}

bool LegacyDateTimeRepair::isLegacyCell(const SqlValue& cell)
{
    // Any text counts, even plain digits, because a repaired cell is an integer. NULL, real and
    // blob cells are left alone.
    if (cell.isText())
        return true;
    if (!cell.isInteger())
        return false;
    const std::int64_t v = cell.toInt();
    return v >= kLegacyIntegerThreshold || v <= -kLegacyIntegerThreshold;
}

// Takes every integer as microseconds whatever its size, so call isLegacyCell first: a regular
// cell of 1,700,000,000 seconds would otherwise be read as 1,700,000 milliseconds.
std::optional<Instant> LegacyDateTimeRepair::normalizeCell(const SqlValue& cell)
{
    if (cell.isInteger())
        return fromMicrosecondCount(cell.toInt());
    if (!cell.isText())
        return std::nullopt;

    const QString text = trimText(cell.toText());
    if (text.isEmpty())
        return std::nullopt;

    // Ten digits are seconds and must be caught here, since the integer branch below would take
    // them as milliseconds.
    static const QRegularExpression tenDigits(QStringLiteral("^[0-9]{10}$"));
    if (tenDigits.match(text).hasMatch())
        return scaled(Instant::fromSeconds(text.toLongLong()));

    // Tried before the plain integer reading, so digits that the date parser accepts are taken as
    // a date and not as a count.
    if (auto date = parseDateText(text))
        return date;

    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (integer.match(text).hasMatch()) {
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        if (!ok) // beyond 64 bits
            return std::nullopt;
        // Length picks the unit: "1700000000123" has 13 characters and is read as milliseconds,
        // "1700000000123456" has 16 and is read as microseconds.
        return text.size() >= 16 ? fromMicrosecondCount(n) : normalizeApiDateTimeMillis(n);
    }
    return std::nullopt;
}

std::optional<Instant> LegacyDateTimeRepair::parseDateText(const QString& text)
{
    const auto instant = parseLenientDateTime(text);
    if (!instant)
        return std::nullopt;
    return scaled(*instant);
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
    // One legacy column is enough to select a row, so its other cells may be fine. The rows arrive
    // as a complete vector, so the updates below do not disturb a running query.
    const auto rows = tx.customSelect(QStringLiteral("SELECT rowid, ") + quoted.join(QStringLiteral(", ")) +
        QStringLiteral(" FROM ") + table + QStringLiteral(" WHERE ") + tests.join(QStringLiteral(" OR ")));

    int repaired = 0;
    for (const Row& row : rows) {
        QStringList assignments;
        std::vector<SqlValue> args;
        for (int i = 0; i < target.columns.size(); ++i) {
            // Column 0 of the result is the rowid, which shifts target column i to i + 1.
            const SqlValue& cell = row.at(i + 1);
            if (!isLegacyCell(cell))
                continue;
            const auto instant = normalizeCell(cell);
            // An unreadable cell is skipped alone; the other columns of the row are still
            // repaired.
            if (!instant)
                continue;
            assignments.append(quoted.at(i) + QStringLiteral(" = ?"));
            // Whole seconds, the fraction dropped, as every date-time is written.
            args.emplace_back(instant->micros() / 1'000'000);
        }
        // With nothing to assign, the UPDATE would have an empty SET list and be invalid SQL.
        if (assignments.isEmpty() || !row.at(0).isInteger())
            continue;
        // Goes last because the rowid placeholder follows those of the SET list.
        args.push_back(row.at(0));
        tx.customStatement(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") +
                assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE rowid = ?"),
            args);
        // Counts rows, not cells: a row with two repaired columns adds one.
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
