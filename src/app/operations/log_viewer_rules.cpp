/*
 * Turns parsed log entries into what the log viewer shows: the entries a segment keeps, the text
 * to copy, and the pills and rows of one entry's card. statusCodeOf and isErrorEntry settle what
 * counts as an error, and both the list and the copied text filter through matchesStatusFilter, so
 * they agree on the entries. The functions hold no state, and named JSON fields are read through
 * one lookup that copes with fields that are not an object.
 */
#include "operations/log_viewer_rules.h"

#include <cmath>
#include <map>

namespace corvanta {

namespace {

// Null means the entry has no such field; a field present with a JSON null still gives a pointer,
// which plainText then writes as "null". The pointer reaches into the entry and must not outlive
// it.
const Json* field(const LogDisplayEntry& entry, const char* name)
{
    if (!entry.fields.is_object())
        return nullptr;
    auto it = entry.fields.find(name);
    return it == entry.fields.end() ? nullptr : &*it;
}

// A field's value as the card writes it: text unchanged, null as "null", anything else in
// its JSON form.
QString plainText(const Json& value)
{
    if (value.is_string())
        return fromStd(value.get<std::string>());
    if (value.is_null())
        return QStringLiteral("null");
    return jsonCompact(value);
}

// Names listed here are kept out of the card's detail rows, so a field given its own pill in
// buildLogEntryCard belongs in this list too.
bool isShownInPills(const std::string& name)
{
    static const char* const names[] = {"url", "method", "status_code", "elapsed_ms", "body_bytes", "response_bytes"};
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

QString detailLabel(const QString& name)
{
    if (name == QLatin1String("stack_trace"))
        return QStringLiteral("STACK TRACE");
    QString label = name;
    label.replace(QLatin1Char('_'), QLatin1Char(' '));
    return label.toUpper();
}

} // namespace

QString logStatusFilterLabel(LogStatusFilter filter)
{
    switch (filter) {
    case LogStatusFilter::all:
        return QStringLiteral("All");
    case LogStatusFilter::normal:
        return QStringLiteral("Normal");
    case LogStatusFilter::error:
        return QStringLiteral("Error");
    }
    return {};
}

std::optional<std::int64_t> statusCodeOf(const LogDisplayEntry& entry)
{
    const Json* value = field(entry, "status_code");
    if (!value)
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // The bound lies below the largest 64-bit integer, about 9.22e18, because casting a double
        // outside that range is undefined. Within it, 404.9 gives 404.
        if (!std::isfinite(d) || std::abs(d) > 9.0e18)
            return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(d));
    }
    if (value->is_string()) {
        bool ok = false;
        // The whole trimmed text must be a number: " 404 " gives 404, "404 Not Found" gives none.
        const qlonglong parsed = fromStd(value->get<std::string>()).trimmed().toLongLong(&ok, 10);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

// Either sign is enough: level INFO with status 404 is an error, and an entry with neither a level
// nor a code is normal.
bool isErrorEntry(const LogDisplayEntry& entry)
{
    if (entry.level && entry.level->trimmed().toUpper() == QLatin1String("ERROR"))
        return true;
    const auto code = statusCodeOf(entry);
    return code && *code >= 400;
}

bool matchesStatusFilter(const LogDisplayEntry& entry, LogStatusFilter filter)
{
    switch (filter) {
    case LogStatusFilter::all:
        return true;
    case LogStatusFilter::normal:
        return !isErrorEntry(entry);
    case LogStatusFilter::error:
        return isErrorEntry(entry);
    }
    return true;
}

QList<LogDisplayEntry> visibleLogEntries(const LogDisplayTail& tail, LogStatusFilter filter)
{
    QList<LogDisplayEntry> visible;
    for (const auto& entry : tail.entries)
        if (matchesStatusFilter(entry, filter))
            visible.append(entry);
    return visible;
}

QString buildVisibleLogText(const LogDisplayTail& tail, LogStatusFilter filter)
{
    QString text;
    if (tail.truncated)
        text += QStringLiteral("[showing latest log tail; file truncated for display]\n");
    bool first = true;
    for (const auto& entry : tail.entries) {
        if (!matchesStatusFilter(entry, filter))
            continue;
        // Each entry ends its own line, and this extra break makes the empty line between two
        // entries. The first one gets none, so it follows the truncation line directly.
        if (!first)
            text += QLatin1Char('\n');
        first = false;
        text += entry.displayText;
        text += QLatin1Char('\n');
    }
    // Cuts whitespace at the end only, including any that closes the last entry's own text; with
    // no entry kept and no truncation the result is empty.
    int end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    return text;
}

QString logEmptyStateMessage(LogStatusFilter filter)
{
    switch (filter) {
    case LogStatusFilter::error:
        return QStringLiteral("No error log entries in current tail.");
    case LogStatusFilter::normal:
        return QStringLiteral("No normal log entries in current tail.");
    case LogStatusFilter::all:
        break;
    }
    return LogDisplayTail::kEmptyText;
}

LogPillTone logLevelTone(const QString& level)
{
    const QString upper = level.trimmed().toUpper();
    if (upper == QLatin1String("ERROR"))
        return LogPillTone::error;
    if (upper == QLatin1String("NETWORK"))
        return LogPillTone::primary;
    return LogPillTone::secondary;
}

// The tests depend on their order: 503 is error, 404 tertiary, 200 primary, and what is left, 300
// to 399, secondary. Codes below 200 count as primary too.
LogPillTone logStatusTone(std::int64_t statusCode)
{
    if (statusCode >= 500)
        return LogPillTone::error;
    if (statusCode >= 400)
        return LogPillTone::tertiary;
    if (statusCode < 300)
        return LogPillTone::primary;
    return LogPillTone::secondary;
}

LogEntryCardContent buildLogEntryCard(const LogDisplayEntry& entry)
{
    LogEntryCardContent card;
    if (entry.level)
        card.level = LogMetaPill{QStringLiteral("LEVEL"), entry.level->trimmed().toUpper(), logLevelTone(*entry.level)};
    if (entry.message && !entry.message->trimmed().isEmpty())
        card.message = *entry.message;
    // The pill depends on the timestamp text, though formatLogTimestamp prefers the parsed time,
    // so its "-" never appears on a card.
    if (entry.timestampText)
        card.time = LogMetaPill{QStringLiteral("TIME"), formatLogTimestamp(entry), LogPillTone::secondary};

    if (const Json* method = field(entry, "method"))
        card.request.push_back({QStringLiteral("METHOD"), plainText(*method), LogPillTone::secondary});
    if (const auto code = statusCodeOf(entry))
        card.request.push_back({QStringLiteral("STATUS"), QString::number(*code), logStatusTone(*code)});
    if (const Json* url = field(entry, "url"))
        card.request.push_back({QStringLiteral("URL"), plainText(*url), LogPillTone::secondary});

    if (const Json* elapsed = field(entry, "elapsed_ms"))
        card.sizes.push_back(
            {QStringLiteral("ELAPSED"), plainText(*elapsed) + QStringLiteral(" ms"), LogPillTone::secondary});
    if (const Json* body = field(entry, "body_bytes"))
        card.sizes.push_back({QStringLiteral("REQ"), plainText(*body) + QStringLiteral(" B"), LogPillTone::secondary});
    if (const Json* response = field(entry, "response_bytes"))
        card.sizes.push_back(
            {QStringLiteral("RESP"), plainText(*response) + QStringLiteral(" B"), LogPillTone::secondary});

    // QString's operator< compares UTF-16 code units.
    std::map<QString, QString> others;
    // The map sorts by the raw name, before labels are made, so capitals come before small
    // letters: "Zone" precedes "attempt".
    if (entry.fields.is_object())
        for (auto it = entry.fields.begin(); it != entry.fields.end(); ++it)
            if (!isShownInPills(it.key()))
                others.emplace(fromStd(it.key()), plainText(it.value()));
    for (const auto& [name, value] : others)
        card.details.push_back({detailLabel(name), value});

    // The raw line is added when there is no level, no field and no message that differs from it;
    // a timestamp is not considered.
    const bool noFields = !entry.fields.is_object() || entry.fields.empty();
    if (!entry.level && (!entry.message || *entry.message == entry.rawLine) && noFields)
        card.rawLine = entry.rawLine;
    return card;
}

QString formatLogTimestamp(const LogDisplayEntry& entry)
{
    if (entry.timestamp)
        return entry.timestamp->toLocalDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (entry.timestampText)
        return *entry.timestampText;
    return QStringLiteral("-");
}

} // namespace corvanta
