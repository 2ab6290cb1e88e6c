/*
 * Turns raw log text into the viewer's blocks. The text is cut to its last lines and then to its
 * last characters. Each non-blank line left is parsed as JSON, turned into an entry with a
 * rendered block, sorted by time and joined into one text. A line that is not a JSON object is
 * kept as plain text, so one bad record does not cost the others. The helpers share no state;
 * sorting relies on the sequence number each entry gets while the lines are still in file order.
 */
#include "logging/log_display_tail.h"

#include "core/json.h"
#include "core/text.h"
#include "logging/log_json_encoder.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>

namespace corvanta {

namespace {

// These are the key names as they stand in the record, before writeField() relabels some of them.
// A key listed here goes ahead of the rest, which follow sorted by name.
const char* const kLeadingFieldOrder[] = {
    "method",
    "status_code",
    "url",
    "elapsed_ms",
    "body_bytes",
    "response_bytes",
    "source",
    "error",
    "stack_trace",
};

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The \uXXXX escape starting at `at`, or -1.
int escapedUnit(const QString& text, qsizetype at)
{
    // The length test comes first because callers may pass a position at or past the end, as the
    // search for a low surrogate does with i + 6.
    if (at + 6 > text.size() || text.at(at) != u'\\' || text.at(at + 1) != u'u')
        return -1;
    int unit = 0;
    for (int k = 2; k < 6; ++k) {
        const int h = hexValue(text.at(at + k));
        if (h < 0)
            return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

// The logger writes unpaired surrogates as \udxxx, which the JSON reader rejects; shown as
// U+FFFD they no longer turn a whole record into a plain line.
QString replaceUnpairedSurrogateEscapes(const QString& line)
{
    if (!line.contains(QStringLiteral("\\u"), Qt::CaseInsensitive))
        return line;
    QString out;
    out.reserve(line.size());
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = line.at(i);
        if (c != u'\\') {
            out += c;
            continue;
        }
        const int unit = escapedUnit(line, i);
        // The character after the backslash is copied along with it. In an escaped backslash
        // followed by "ud800", the second backslash would otherwise be taken for the start of an
        // escape and ordinary text would be changed.
        if (unit < 0) {
            out += c;
            if (i + 1 < n)
                out += line.at(++i);
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int low = escapedUnit(line, i + 6);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out += line.mid(i, 12);
                i += 11;
                continue;
            }
            out += QStringLiteral("\\ufffd");
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += QStringLiteral("\\ufffd");
        } else {
            out += line.mid(i, 6);
        }
        i += 5;
    }
    return out;
}

QString fromJsonString(const Json& value)
{
    return QString::fromStdString(value.get_ref<const std::string&>());
}

// How a single value reads inside a header: texts as they are, everything else as compact JSON.
QString textForm(const Json& value)
{
    if (value.is_string())
        return fromJsonString(value);
    return QString::fromStdString(LogJsonEncoder::encode(value));
}

// Differs from textForm() in that arrays and objects are indented over several lines, since here
// they stand under their own label. Empty ones stay on one line.
QString renderValue(const Json& value)
{
    if (value.is_string())
        return fromJsonString(value);
    if (value.is_structured())
        return QString::fromStdString(LogJsonEncoder::encodePretty(value));
    return QString::fromStdString(LogJsonEncoder::encode(value));
}

// A one-line value reads "status: 200". A value with line feeds puts the label alone on its line
// and indents each part by two blanks, so a stack trace stays visibly under its label.
void writeField(const QString& key, const Json& value, QStringList& lines)
{
    QString label = key;
    if (key == u"status_code")
        label = QStringLiteral("status");
    else if (key == u"body_bytes")
        label = QStringLiteral("request_bytes");
    const QString text = renderValue(value);
    if (!text.contains(QLatin1Char('\n'))) {
        lines << label + QStringLiteral(": ") + text;
        return;
    }
    lines << label + QLatin1Char(':');
    for (const QString& part : text.split(QLatin1Char('\n')))
        lines << QStringLiteral("  ") + part;
}

std::optional<QString> optionalTextForm(const Json& object, const char* key)
{
    const Json* value = jsonMember(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    return textForm(*value);
}

// For a record with timestamp T, level INFO, message m, b 1, url u and status_code 200, the lines
// are "[T] INFO m", "status: 200", "url: u" and "b: 1".
QString renderLogRow(const Json& object)
{
    QStringList lines;
    QStringList header;
    if (auto ts = optionalTextForm(object, "timestamp"))
        header << QLatin1Char('[') + *ts + QLatin1Char(']');
    if (auto level = optionalTextForm(object, "level"))
        header << *level;
    if (auto message = optionalTextForm(object, "message"))
        header << *message;
    if (!header.isEmpty())
        lines << header.join(QLatin1Char(' '));

    // The three header keys are left out even when their value is null, so a null level appears
    // neither in the header nor below it.
    QStringList rest;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        if (key != "timestamp" && key != "level" && key != "message")
            rest << QString::fromStdString(key);
    }
    QStringList ordered;
    for (const char* key : kLeadingFieldOrder) {
        const QString k = QString::fromLatin1(key);
        // removeOne() both tells whether the record has the key and takes it out, so no field is
        // listed twice.
        if (rest.removeOne(k))
            ordered << k;
    }
    // QString compares UTF-16 code units: plain character-code order.
    std::sort(rest.begin(), rest.end());
    ordered << rest;
    for (const QString& key : ordered)
        writeField(key, object.at(key.toStdString()), lines);

    const QString block = trimRight(lines.join(QLatin1Char('\n')));
    // An object that renders to nothing, such as {} or one whose only member is a null message, is
    // shown as JSON rather than as an empty block.
    return block.isEmpty() ? renderValue(object) : block;
}

LogDisplayEntry buildDisplayEntry(const QString& line, int sequence)
{
    LogDisplayEntry entry;
    entry.rawLine = line;
    entry.sequence = sequence;
    // Only the parser sees the replaced text; rawLine and the plain-line fallback keep the line as
    // it was read.
    const auto parsed = tryParseJson(replaceUnpairedSurrogateEscapes(line));
    if (!parsed || !parsed->is_object()) {
        entry.displayText = line;
        entry.message = line;
        return entry;
    }
    const Json& object = *parsed;
    // A timestamp that is not text, say a number, still shows in the header but leaves both
    // timestamp fields unset, so the entry sorts after the dated ones.
    if (const Json* ts = jsonMember(object, "timestamp"); ts && ts->is_string()) {
        entry.timestampText = fromJsonString(*ts);
        entry.timestamp = parseLogTimestamp(*entry.timestampText);
    }
    entry.level = optionalTextForm(object, "level");
    entry.message = optionalTextForm(object, "message");
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() != "timestamp" && it.key() != "level" && it.key() != "message")
            entry.fields[it.key()] = it.value();
    }
    entry.displayText = renderLogRow(object);
    return entry;
}

// Dated entries go first, latest on top; equal times and undated entries keep file order. Times
// 10:00, none, 10:05, 10:00 at sequences 0 to 3 come out as 2, 0, 3, 1. As sequences differ,
// std::sort has no ties to reorder.
bool newerFirst(const LogDisplayEntry& a, const LogDisplayEntry& b)
{
    if (a.timestamp && b.timestamp && *a.timestamp != *b.timestamp)
        return *a.timestamp > *b.timestamp;
    if (a.timestamp.has_value() != b.timestamp.has_value())
        return a.timestamp.has_value();
    return a.sequence < b.sequence;
}

} // namespace

std::optional<Instant> parseLogTimestamp(const QString& text)
{
    // Groups 1-3 are the date, 4-6 the time, 7 the fraction, 8 a "Z" and 9-11 a signed offset. A
    // date alone also matches: its empty time groups convert to 0, which means midnight.
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})"
                       "(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?"
                       "(?:([zZ])|([+-])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Pads or cuts the fraction to six digits: "5" gives 500000, "1234567" gives 123456, and no
    // fraction gives 0. It is added at the end because QDateTime holds only milliseconds.
    const std::int64_t fraction = (m.captured(7) + QStringLiteral("000000")).left(6).toLongLong();

    QDateTime dateTime;
    if (!m.captured(8).isEmpty()) {
        dateTime = QDateTime(date, time, QTimeZone::utc());
    } else if (!m.captured(9).isEmpty()) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // "+05:30" gives 19800 seconds and "-08" gives -28800, the missing minutes counting as 0.
        const int sign = m.captured(9) == u"-" ? -1 : 1;
        dateTime = QDateTime(date, time, QTimeZone(sign * (hours * 3600 + minutes * 60)));
    } else {
        dateTime = QDateTime(date, time, Qt::LocalTime);
    }
    if (!dateTime.isValid())
        return std::nullopt;
    return Instant::fromMillis(dateTime.toMSecsSinceEpoch()).plusMicros(fraction);
}

LogDisplayTail buildLogDisplayTail(const QString& rawText)
{
    LogDisplayTail tail;
    const QString trimmed = trimRight(rawText);
    if (trimmed.isEmpty()) {
        tail.text = LogDisplayTail::kEmptyText;
        return tail;
    }

    QStringList lines = trimmed.split(QLatin1Char('\n'));
    bool truncated = false;
    // The line limit is applied before the character limit: of 1000 lines the first 200 go, and
    // the character cut then works on what remains.
    if (lines.size() > LogDisplayTail::kMaxLines) {
        lines = lines.mid(lines.size() - LogDisplayTail::kMaxLines);
        truncated = true;
    }
    QString kept = lines.join(QLatin1Char('\n'));
    if (kept.size() > LogDisplayTail::kMaxChars) {
        // With 120010 characters the text starts at index 10. This may fall inside a line, whose
        // remainder is then usually no JSON and shows as a plain line.
        qsizetype start = kept.size() - LogDisplayTail::kMaxChars;
        if (kept.at(start).isLowSurrogate())
            ++start; // never begin with half a character
        kept = kept.mid(start);
        truncated = true;
    }

    for (const QString& line : kept.split(QLatin1Char('\n'))) {
        if (trimText(line).isEmpty())
            continue;
        tail.entries.append(buildDisplayEntry(line, int(tail.entries.size())));
    }
    std::sort(tail.entries.begin(), tail.entries.end(), newerFirst);

    QStringList blocks;
    blocks.reserve(tail.entries.size());
    for (const auto& entry : tail.entries)
        blocks << entry.displayText;
    QString body = blocks.join(QStringLiteral("\n\n"));
    if (body.isEmpty())
        body = LogDisplayTail::kEmptyText;
    tail.text = truncated ? LogDisplayTail::kTruncatedBanner + body : body;
    tail.truncated = truncated;
    return tail;
}

} // namespace corvanta
