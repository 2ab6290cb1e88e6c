#pragma once

#include "core/instant.h"
#include "core/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvanta {

// One line of the log file as the log viewer shows it.
struct LogDisplayEntry {
    QString displayText; // the rendered block
    QString rawLine; // the line as read
    std::optional<Instant> timestamp; // "timestamp" when it is an ISO-8601 text
    std::optional<QString> timestampText; // "timestamp" when it is text
    std::optional<QString> level; // "level" in its text form; none when absent or null
    std::optional<QString> message; // "message" likewise; the whole line when it is no JSON object
    Json fields = Json::object(); // the other members, in file order
    int sequence = 0; // position among the kept non-blank lines, from 0
};

// What the log viewer shows of the log file's text: the latest part, newest first.
struct LogDisplayTail {
    QList<LogDisplayEntry> entries;
    QString text;
    bool truncated = false;

    static constexpr int kMaxLines = 800;
    static constexpr int kMaxChars = 120000;
    static inline const QString kEmptyText = QStringLiteral("(log file is empty)");
    static inline const QString kTruncatedBanner =
        QStringLiteral("[showing latest log tail; file truncated for display]\n");
};

// Turns the whole text of the log file into the display; never fails.
LogDisplayTail buildLogDisplayTail(const QString& rawText);

// Reads an ISO-8601 date-time ("2024-03-05T14:07:09.123456", a blank instead of "T", optional
// "Z" or "+hh:mm"); without a zone it is local time. None when the text is not such a date-time.
std::optional<Instant> parseLogTimestamp(const QString& text);

} // namespace corvanta
