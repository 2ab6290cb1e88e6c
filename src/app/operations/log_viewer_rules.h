#pragma once

#include "logging/log_display_tail.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvanta {

// The log viewer's segments, in their order.
enum class LogStatusFilter { all, normal, error };
QString logStatusFilterLabel(LogStatusFilter filter);

// "status_code": an integer as is, another number truncated, a decimal text parsed; else none.
std::optional<std::int64_t> statusCodeOf(const LogDisplayEntry& entry);
// Level "ERROR" (any case, blanks around) or a status code of 400 or more.
bool isErrorEntry(const LogDisplayEntry& entry);
bool matchesStatusFilter(const LogDisplayEntry& entry, LogStatusFilter filter);

// The tail's entries the filter keeps, newest first.
QList<LogDisplayEntry> visibleLogEntries(const LogDisplayTail& tail, LogStatusFilter filter);
// The text "Copy visible" copies: the truncation line when truncated, then each entry's
// rendered text, entries separated by an empty line, trailing blanks removed.
QString buildVisibleLogText(const LogDisplayTail& tail, LogStatusFilter filter);
// The list's message when the filter keeps no entry.
QString logEmptyStateMessage(LogStatusFilter filter);

// Colour families of the pills; the dialog maps them onto the theme.
enum class LogPillTone { primary, secondary, tertiary, error };
LogPillTone logLevelTone(const QString& level);
LogPillTone logStatusTone(std::int64_t statusCode);

struct LogMetaPill {
    QString name;
    QString value;
    LogPillTone tone = LogPillTone::secondary;
    bool operator==(const LogMetaPill&) const = default;
};

struct LogDetailRow {
    QString label;
    QString value;
    bool operator==(const LogDetailRow&) const = default;
};

// What one entry card shows, row by row.
struct LogEntryCardContent {
    std::optional<LogMetaPill> level;
    QString message; // empty when blank
    std::optional<LogMetaPill> time;
    std::vector<LogMetaPill> request; // METHOD, STATUS, URL
    std::vector<LogMetaPill> sizes; // ELAPSED, REQ, RESP
    std::vector<LogDetailRow> details; // every other field, by name
    std::optional<QString> rawLine; // only for a line that carries nothing else
};
LogEntryCardContent buildLogEntryCard(const LogDisplayEntry& entry);

// Local "yyyy-MM-dd HH:mm:ss.zzz" of the parsed time, else the timestamp text, else "-".
QString formatLogTimestamp(const LogDisplayEntry& entry);

} // namespace corvanta
