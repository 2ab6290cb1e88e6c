#pragma once

#include "core/instant.h"
#include "data/db/sql_value.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace corvanta {

class DbTx;

// Rewrites date-time cells that earlier versions of the app left as text, or as integers at
// microsecond (or finer) scale, into whole Unix seconds. Runs on every open and before the
// sync engine reads rows for a push.
class LegacyDateTimeRepair {
public:
    struct Target {
        QString table;
        QStringList columns;
    };

    // Integers of this magnitude or more are not seconds (now is about 1.7e9 s, 1.7e15 us).
    static constexpr std::int64_t kLegacyIntegerThreshold = 100'000'000'000'000;

    // The tables and their date-time columns, in the order they are repaired.
    static const std::vector<Target>& targets();

    // Text, or an integer of magnitude 10^14 or more. NULL, reals and smaller integers are not.
    static bool isLegacyCell(const SqlValue& cell);
    // The instant a legacy cell stands for, brought to the right scale; nothing when the cell
    // cannot be read as a date or lies beyond the representable range. Zone-less date texts
    // are read in the device's time zone.
    static std::optional<Instant> normalizeCell(const SqlValue& cell);
    // A trimmed calendar-date text ("2024-03-05T14:07:09Z", "20240305 1407", ...), with months,
    // days and times beyond their range carried into the next larger unit.
    static std::optional<Instant> parseDateText(const QString& text);

    // Repairs one table; returns the number of rows rewritten. Cells that cannot be read are
    // left as they are.
    static int repairTable(DbTx& tx, const Target& target);
    // Every target table. Custom statements: no transaction, no live query woken.
    static void repairAll(DbTx& tx);
};

} // namespace corvanta
