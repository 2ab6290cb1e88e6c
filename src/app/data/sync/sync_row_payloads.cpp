/*
 * Builds the JSON payloads that push local rows to the sync service, and brings their date values
 * into one wire format. A row struct becomes an object with one key per column; for source items
 * and posts the result is then measured as a one-row request body, and a url or cover that makes
 * it too large is left out. Measuring goes through syncPayloadText, which rewrites dates before
 * serialising, so the size counted is that of the text it writes. Omissions leave a line on the
 * sync console, and a post can also be entered in the caller's set of posts to keep dirty.
 */
#include "data/sync/sync_row_payloads.h"

#include "core/civil_date.h"
#include "core/diagnostic_console.h"
#include "core/text.h"
#include "data/image_data_uri.h"
#include "data/normalizers/discourse_marker_settings.h"
#include "data/sync/api_date_time.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <cstring>

namespace corvanta {

namespace {

// 24 × 60 × 60 × 1,000,000 microseconds.
constexpr std::int64_t kPayloadMicrosPerDay = 86'400'000'000;
// Days either side of the epoch that an instant can lie.
constexpr std::int64_t kMaxRepresentableDays = 100'000'000;

// The wire text of a millisecond count as it stands, without bringing it back to scale;
// the original value when the count lies beyond the representable instants.
Json isoTextOfMillis(std::int64_t millis, const Json& original)
{
    const auto instant = instantFromEpochMillis(millis);
    if (!instant)
        return original;
    // The formatter is used only when normalising leaves the instant as it is; otherwise the text
    // is put together by hand below.
    if (normalizeApiDateTimeValue(*instant) == *instant)
        return jsonText(formatApiDateTime(*instant));
    // Only years after 3000 reach here, which the formatter would scale down.
    const QDateTime utc = instant->toUtcDateTime();
    const QDate day = utc.date();
    const QTime time = utc.time();
    // Years up to 9999 take four digits, later ones a plus sign and six: 12000 becomes `+012000`.
    // parseApiDateTimeText reads both forms.
    const QString year = day.year() <= 9999 ? QStringLiteral("%1").arg(day.year(), 4, 10, QLatin1Char('0'))
                                            : QStringLiteral("+%1").arg(day.year(), 6, 10, QLatin1Char('0'));
    return jsonText(year +
        QStringLiteral("-%1-%2T%3:%4:%5.%6Z")
            .arg(day.month(), 2, 10, QLatin1Char('0'))
            .arg(day.day(), 2, 10, QLatin1Char('0'))
            .arg(time.hour(), 2, 10, QLatin1Char('0'))
            .arg(time.minute(), 2, 10, QLatin1Char('0'))
            .arg(time.second(), 2, 10, QLatin1Char('0'))
            .arg(time.msec(), 3, 10, QLatin1Char('0')));
}

bool isDateKey(const std::string& key)
{
    // A value is treated as a date by its key alone. A new date column has to be added here, or
    // its values pass through the sanitiser untouched.
    return key == "created_at" || key == "updated_at" || key == "posted_at" || key == "scheduled_for";
}

Json text(const QString& value)
{
    return jsonText(value);
}

Json text(const std::optional<QString>& value)
{
    // An empty optional becomes an explicit null, so the key stays in the payload. That differs
    // from erasing the key, as is done for an omitted url or cover.
    return value ? jsonText(*value) : Json(nullptr);
}

Json number(const std::optional<double>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json texts(const QStringList& list)
{
    Json out = Json::array();
    for (const auto& item : list)
        out.push_back(item.toStdString());
    return out;
}

Json date(Instant value)
{
    return jsonText(formatApiDateTime(value));
}

// The UTF-8 bytes of the body {"upserts": {table: [payload]}, "deletes": {}} around a
// payload whose own text is `payloadBytes` long.
qsizetype singleRowBodyBytes(const char* table, qsizetype payloadBytes)
{
    // The fixed text is 32 bytes long, so a payload of 1000 bytes under `posts` counts as 32 + 5 +
    // 1000 = 1037. The literal has to follow the shape of the request body, as the size checks
    // rest on it.
    return qsizetype(std::strlen(R"({"upserts":{"":[]},"deletes":{}})") + std::strlen(table)) + payloadBytes;
}

// "YYYY-MM-DDTHH:MM:SS.mmmZ", a real date-time before the year 3000: the text the formatter
// writes, which reading and writing again gives back as it is. The payloads made here hold
// only such texts, so most date values need no reading at all.
bool isWireDateText(const std::string& text)
{
    // The length test comes first: it makes reading the first character valid and spares most
    // other texts the full parse.
    return text.size() == 24 && text[0] < '3' && readWireDateTime(text).has_value();
}

// The value under `key` with its dates as wire texts; nothing when it holds them so already.
// The payloads made here do, and copying one only to find that costs more than writing it.
std::optional<Json> sanitizedIfChanged(const std::string& key, const Json& value)
{
    std::optional<Json> out;
    if (value.is_object()) {
        // The loop walks `value` while changes go into `out`, a copy made at the first change, so
        // the iteration is never disturbed. Nested objects are judged by their own keys, not by
        // the key they sit under.
        for (const auto& [childKey, child] : value.items()) {
            if (auto changed = sanitizedIfChanged(childKey, child)) {
                if (!out)
                    out = value;
                (*out)[childKey] = std::move(*changed);
            }
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Elements inherit the key of their list, so a list under `created_at` has each plain
            // element treated as a date.
            if (auto changed = sanitizedIfChanged(key, value[i])) {
                if (!out)
                    out = value;
                (*out)[i] = std::move(*changed);
            }
        }
    } else if (isDateKey(key)) {
        // A value that cannot be read as a date comes back as it was, compares equal and so counts
        // as unchanged.
        Json date = sanitizeApiDateValue(value);
        if (date != value)
            out = std::move(date);
    }
    return out;
}

qsizetype utf8Length(const QString& text)
{
    return text.toUtf8().size();
}

} // namespace

void writeSyncConsoleLine(const QString& line)
{
    writeDiagnosticLine(kSyncConsoleName, line);
}

// ---- Payloads ----

Json sourceItemToPayload(const SourceItem& row, std::optional<qint64> urlBytesUnread)
{
    Json p = Json::object();
    p["id"] = text(row.id);
    p["type"] = text(row.type);
    p["url"] = text(row.url);
    p["title"] = text(row.title);
    p["user_note"] = text(row.userNote);
    p["tags"] = texts(row.tags);
    // The category is normalised on the way out too, so the payload holds `private` or `standard`
    // whatever the row has stored.
    p["category"] = text(normalizeSourceCategory(row.category));
    p["bundle_id"] = text(row.bundleId);
    p["project_id"] = text(row.projectId);
    p["post_id"] = text(row.postId);
    p["created_at"] = date(row.createdAt);
    p["updated_at"] = date(row.updatedAt);

    // The trimmed copy serves only the checks and the byte count in the log; the payload keeps the
    // url as stored. A blank url returns early with its key still present, unless a byte count was
    // passed in for it.
    const QString url = row.url ? trimText(*row.url) : QString();
    if (url.isEmpty() && !urlBytesUnread)
        return p;
    // A passed byte count forces the omission, since the row then does not carry the url to send.
    // Images held as data URIs are left out at any size, other urls only when the one-row body
    // exceeds the limit. The size check stands last because it serialises the whole payload.
    const bool omit = urlBytesUnread || (row.type == QLatin1String("image") && isImageDataUri(url)) ||
        singleSourceItemPayloadBytes(p) > kSyncBatchLimitBytes;
    if (omit) {
        writeSyncConsoleLine(
            QStringLiteral("sync.push.source_item.url_omitted source_id=%1 type=%2 url_bytes=%3 batch_limit=%4")
                .arg(row.id, row.type)
                .arg(urlBytesUnread ? *urlBytesUnread : qint64(utf8Length(url)))
                .arg(kSyncBatchLimitBytes));
        // The key is removed, not set to null, so the payload does not state that the item has no
        // url.
        p.erase("url");
    }
    return p;
}

Json projectToPayload(const Project& row)
{
    Json p = Json::object();
    p["id"] = text(row.id);
    p["name"] = text(row.name);
    p["description"] = text(row.description);
    p["style_profile_id"] = text(row.styleProfileId);
    p["status"] = text(row.status);
    p["created_at"] = date(row.createdAt);
    p["updated_at"] = date(row.updatedAt);
    return p;
}

Json postToPayload(const Post& row, QSet<QString>* postsKeptDirty, std::optional<qint64> coverBytesUnread)
{
    Json p = Json::object();
    p["id"] = text(row.id);
    p["project_id"] = text(row.projectId);
    p["title"] = text(row.title);
    p["content_type"] = text(row.contentType);
    p["goal"] = text(row.goal);
    p["audience"] = text(row.audience);
    p["style_profile_id"] = text(row.styleProfileId);
    p["tone_override"] = number(row.toneOverride);
    p["punchiness_override"] = number(row.punchinessOverride);
    p["emoji_level_override"] = text(row.emojiLevelOverride);
    p["confidence_override"] = number(row.confidenceOverride);
    p["cover_image_url"] = text(row.coverImageUrl);
    p["cover_image_data_uri"] = text(row.coverImageDataUri);
    p["cover_image_prompt"] = text(row.coverImagePrompt);
    p["humanize_strictness"] = row.humanizeStrictness;
    p["draft_template_type"] = text(row.draftTemplateType);
    p["polish_instruction"] = text(row.polishInstruction);
    p["voice_modes_override_enabled"] = row.voiceModesOverrideEnabled;
    p["voice_modes_override"] = texts(row.voiceModesOverride);
    p["mode_strength_override"] = number(row.modeStrengthOverride);
    p["status"] = text(row.status);
    p["created_at"] = date(row.createdAt);
    p["updated_at"] = date(row.updatedAt);

    // The cover stays when there is no data to drop or when the whole one-row body fits; a body of
    // exactly the limit still fits. Past this return, either the byte count is set or the row
    // holds a non-empty data URI, and the dereference in the log line below relies on that.
    if (!coverBytesUnread &&
        (!row.coverImageDataUri || row.coverImageDataUri->isEmpty() ||
            singlePostPayloadBytes(p) <= kSyncBatchLimitBytes))
        return p;
    writeSyncConsoleLine(
        QStringLiteral("sync.push.post.cover_image_data_uri_omitted post_id=%1 data_uri_bytes=%2 batch_limit=%3")
            .arg(row.id)
            .arg(coverBytesUnread ? *coverBytesUnread : qint64(utf8Length(*row.coverImageDataUri)))
            .arg(kSyncBatchLimitBytes));
    // Without a durable url the image data exists in this row but not in what is pushed. Marking
    // such a post clean would hide that its cover was never sent, so its id is recorded; a post
    // with a durable url still sends a reference to its cover.
    if (postsKeptDirty && !hasDurableCoverImageUrl(row.coverImageUrl))
        postsKeptDirty->insert(row.id);
    p.erase("cover_image_data_uri");
    return p;
}

Json bundleToPayload(const Bundle& row)
{
    Json p = Json::object();
    p["id"] = text(row.id);
    p["name"] = text(row.name);
    p["anchor_type"] = text(row.anchorType);
    p["anchor_ref"] = text(row.anchorRef);
    p["canonical_draft_id"] = text(row.canonicalDraftId);
    p["post_id"] = text(row.postId);
    p["related_variant_ids"] = texts(row.relatedVariantIds);
    p["notes"] = text(row.notes);
    p["created_at"] = date(row.createdAt);
    p["updated_at"] = date(row.updatedAt);
    return p;
}

Json draftToPayload(const Draft& row)
{
    Json p = Json::object();
    p["id"] = text(row.id);
    p["canonical_markdown"] = text(row.canonicalMarkdown);
    p["intent"] = text(row.intent);
    p["tone"] = number(row.tone);
    p["punchiness"] = number(row.punchiness);
    p["emoji_level"] = text(row.emojiLevel);
    p["confidence"] = number(row.confidence);
    p["audience"] = text(row.audience);
    p["post_id"] = text(row.postId);
    p["content_type"] = text(row.contentType);
    p["polish_instruction"] = text(row.polishInstruction);
    p["polish_excluded_source_ids"] = texts(row.polishExcludedSourceIds);
    p["created_at"] = date(row.createdAt);
    p["updated_at"] = date(row.updatedAt);
    return p;
}

Json variantToPayload(const Variant& row)
{
    Json p = Json::object();
    p["id"] = text(row.id);
    p["draft_id"] = text(row.draftId);
    p["platform"] = text(row.platform);
    p["text"] = text(row.body);
    p["created_at"] = date(row.createdAt);
    p["updated_at"] = date(row.updatedAt);
    return p;
}

Json publishLogToPayload(const PublishLog& row)
{
    Json p = Json::object();
    p["id"] = text(row.id);
    p["variant_id"] = text(row.variantId);
    p["post_id"] = text(row.postId);
    p["platform"] = text(row.platform);
    p["mode"] = text(row.mode);
    p["status"] = text(row.status);
    p["external_url"] = text(row.externalUrl);
    // The nullable formatter keeps a log that was never posted as null, whereas the other dates
    // here must have a value.
    p["posted_at"] = text(formatApiNullableDateTime(row.postedAt));
    p["created_at"] = date(row.createdAt);
    p["updated_at"] = date(row.updatedAt);
    return p;
}

Json styleProfileToPayload(const StyleProfile& row)
{
    // Resolved on a copy: the payload gets the settled lists while the row keeps its own.
    // styleProfileColumns applies the same call to pulled rows.
    const ResolvedDiscourseMarkers markers =
        resolveDiscourseMarkers(row.preferredDiscourseMarkers, row.avoidedDiscourseMarkers);
    Json p = Json::object();
    p["id"] = text(row.id);
    p["voice_name"] = text(row.voiceName);
    p["casual_formal"] = row.casualFormal;
    p["punchiness"] = row.punchiness;
    p["emoji_level"] = text(row.emojiLevel);
    p["confidence"] = row.confidence;
    p["banned_phrases"] = texts(row.bannedPhrases);
    p["personal_traits"] = texts(row.personalTraits);
    p["voice_modes"] = texts(row.voiceModes);
    p["mode_strength"] = row.modeStrength;
    p["preferred_discourse_markers"] = texts(markers.preferred);
    p["avoided_discourse_markers"] = texts(markers.avoided);
    p["differentiation_points"] = texts(row.differentiationPoints);
    p["custom_prompt"] = text(row.customPrompt);
    // Null habits are sent as an empty object, so the key holds an object even for a profile that
    // has none.
    p["surface_habits"] = row.surfaceHabits.is_null() ? Json::object() : row.surfaceHabits;
    p["created_at"] = date(row.createdAt);
    p["updated_at"] = date(row.updatedAt);
    return p;
}

Json scheduledPostToPayload(const ScheduledPost& row)
{
    Json p = Json::object();
    p["id"] = text(row.id);
    p["variant_id"] = text(row.variantId);
    p["post_id"] = text(row.postId);
    p["platform"] = text(row.platform);
    p["content"] = text(row.content);
    p["scheduled_for"] = date(row.scheduledFor);
    p["status"] = text(row.status);
    p["external_url"] = text(row.externalUrl);
    p["created_at"] = date(row.createdAt);
    p["updated_at"] = date(row.updatedAt);
    return p;
}

// ---- Sanitiser ----

Json sanitizeSyncPayload(const Json& map)
{
    if (!map.is_object())
        return Json::object();
    // The root has no key of its own, so dates are recognised from its members downwards.
    return sanitizePayloadValue(std::string(), map);
}

Json sanitizePayloadValue(const std::string& key, const Json& value)
{
    // The value is copied in full only when no date in it changed; otherwise the copy already made
    // is moved out.
    std::optional<Json> changed = sanitizedIfChanged(key, value);
    return changed ? std::move(*changed) : value;
}

// Reads texts, whole numbers and fractional numbers as points in time and returns the wire text.
// Whatever it cannot read, null and blank texts included, comes back unchanged, so a bad date
// never fails the push here. The unit of a bare number is inferred from its size: 1700000000 as
// seconds, 1700000000000 as milliseconds and 1700000000000000 as microseconds all give
// 2023-11-14T22:13:20.000Z.
Json sanitizeApiDateValue(const Json& value)
{
    if (value.is_null())
        return value;
    if (value.is_string()) {
        if (isWireDateText(value.get_ref<const std::string&>()))
            return value;
        const QString raw = fromStd(value.get<std::string>());
        const QString trimmed = trimText(raw);
        if (trimmed.isEmpty())
            return value;
        if (const auto instant = parseApiDateTimeText(trimmed))
            return jsonText(formatApiDateTime(*instant));
        // A digits-only text never matches the date pattern, which needs dashes, so the order of
        // the two attempts does not change the result.
        static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
        if (!wholeNumber.match(trimmed).hasMatch())
            return value;
        bool ok = false;
        // Fails for counts beyond 64 bits, which then keep their original text.
        const qint64 n = trimmed.toLongLong(&ok);
        if (!ok)
            return value;
        const qsizetype length = trimmed.size();
        // The unit follows from the number of characters here, not from the value as for JSON
        // numbers below: 16 or more are microseconds, exactly 10 are seconds, the rest
        // milliseconds. Ten digits times 1000 stay far within 64 bits.
        const std::int64_t millis = length >= 16 ? n / 1000 : length == 10 ? n * 1000 : n;
        return isoTextOfMillis(millis, value);
    }
    if (value.is_number_integer()) {
        // JSON integers may be unsigned and exceed the signed range; those are clamped so that the
        // conversion does not wrap to a negative count.
        const std::int64_t n = value.is_number_unsigned()
            ? (value.get<std::uint64_t>() > std::uint64_t(INT64_MAX) ? INT64_MAX
                                                                     : std::int64_t(value.get<std::uint64_t>()))
            : value.get<std::int64_t>();
        // The smallest 64-bit value has no positive counterpart, and taking its absolute value
        // would be undefined.
        const std::int64_t magnitude = n == INT64_MIN ? INT64_MAX : std::llabs(n);
        std::int64_t millis = n;
        // From 10^14 up the count is microseconds, below 10^10 seconds, in between milliseconds.
        // Using the magnitude gives counts before 1970 the same units.
        if (magnitude >= 100'000'000'000'000)
            millis = n / 1000;
        else if (magnitude < 10'000'000'000)
            millis = n * 1000;
        return isoTextOfMillis(millis, value);
    }
    if (value.is_number_float()) {
        const double x = value.get<double>();
        if (!std::isfinite(x))
            return value;
        // The fraction is dropped before scaling, so 1700000000.9 seconds gives 1700000000000
        // milliseconds, not 1700000000900.
        const double whole = std::trunc(x);
        const double magnitude = std::fabs(x);
        double millis = whole;
        if (magnitude >= 1e14)
            millis = std::trunc(whole / 1000);
        else if (magnitude < 1e10)
            millis = whole * 1000;
        // Checked while still a double, because converting one outside the 64-bit range to an
        // integer is undefined.
        if (std::fabs(millis) > double(kMaxRepresentableEpochMillis))
            return value;
        return isoTextOfMillis(std::int64_t(millis), value);
    }
    return value;
}

// Parses an ISO-like date with optional time, fraction and zone, and gives nothing for a text that
// does not fit or names no real date. The time may stop after the hour or the minute, with missing
// parts counting as 0. A date alone has no zone either, so it means local midnight on this
// machine.
std::optional<Instant> parseApiDateTimeText(const QString& input)
{
    // The groups are read by number below: 1 to 3 date, 4 to 6 time, 7 fraction, 8 the letter Z, 9
    // to 11 offset sign, hours and minutes. Adding a capturing group shifts those after it.
    static const QRegularExpression pattern(
        QStringLiteral("^([+-]?[0-9]{4,6})-([0-9]{2})-([0-9]{2})"
                       "(?:[T ]([0-9]{2})(?::([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?)?"
                       " ?(?:([zZ])|([+-])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));
    const auto m = pattern.match(trimText(input));
    if (!m.hasMatch())
        return std::nullopt;
    const std::int64_t year = m.captured(1).toLongLong();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    // The pattern checks only digit counts, so 2023-02-29 gets this far and is turned down here.
    // Hour 24 and second 60 are refused as well.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Six-digit years can lie far outside the range. The limit keeps the product below at 8.64 ×
    // 10^18 microseconds at most, which still fits 64 bits, and lets the year be narrowed to an
    // int.
    const std::int64_t days = daysFromCivil(year, month, day);
    if (days > kMaxRepresentableDays || days < -kMaxRepresentableDays)
        return std::nullopt;
    // Padding on the right and cutting to six digits yields microseconds: `5` becomes 500000, and
    // `1234567` becomes 123456, cut off without rounding.
    const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
    const std::int64_t subSecondMicros = fraction.toLongLong();

    std::int64_t micros = 0;
    if (!m.captured(8).isEmpty() || !m.captured(9).isEmpty()) {
        std::int64_t offsetMinutes = 0;
        if (!m.captured(9).isEmpty()) {
            const int offsetHours = m.captured(10).toInt();
            const int offsetMins = m.captured(11).isEmpty() ? 0 : m.captured(11).toInt();
            if (offsetHours > 23 || offsetMins > 59)
                return std::nullopt;
            // The offset is subtracted to reach UTC: 12:00 at +02:00 is 720 - 120 = 600 minutes,
            // or 10:00.
            offsetMinutes = (offsetHours * 60 + offsetMins) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
        }
        micros = days * kPayloadMicrosPerDay + ((hour * 60 + minute - offsetMinutes) * 60 + second) * std::int64_t(1'000'000);
    } else {
        // No zone: the wall time of this machine's local zone.
        const QDateTime local(
            QDate(int(year <= 0 ? year - 1 : year), month, day), QTime(hour, minute, second), Qt::LocalTime);
        if (!local.isValid())
            return std::nullopt;
        micros = local.toMSecsSinceEpoch() * 1000;
    }
    // Both branches work in whole seconds, so the fraction is added once here.
    return Instant::fromMicros(micros + subSecondMicros);
}

// ---- Small rules ----

bool hasDurableCoverImageUrl(const std::optional<QString>& url)
{
    if (!url)
        return false;
    const QString trimmed = trimText(*url);
    // Web addresses and the site's own cover path count, compared case-sensitively after trimming.
    // A data URI does not, and neither does a blank text.
    return !trimmed.isEmpty() &&
        (trimmed.startsWith(QLatin1String("http://")) || trimmed.startsWith(QLatin1String("https://")) ||
            trimmed.startsWith(QLatin1String("/blog/assets/covers/")));
}

std::string syncPayloadText(const Json& map)
{
    if (!map.is_object())
        return Json::object().dump();
    // When no date needs changing, the given object is serialised directly and the copy that
    // sanitizeSyncPayload would make is avoided. A value that is not an object is written as an
    // empty one.
    const std::optional<Json> changed = sanitizedIfChanged(std::string(), map);
    return jsonCompactText(changed ? *changed : map);
}

qsizetype batchPayloadBytes(const Json& body)
{
    // The text is a std::string in UTF-8, so this counts bytes, not characters. It costs a full
    // serialisation per call.
    return qsizetype(syncPayloadText(body).size());
}

qsizetype singlePostPayloadBytes(const Json& payload)
{
    return singleRowBodyBytes("posts", batchPayloadBytes(payload));
}

qsizetype singleSourceItemPayloadBytes(const Json& payload)
{
    return singleRowBodyBytes("source_items", batchPayloadBytes(payload));
}

// Reduces free text to one of two categories. ` Private! ` is trimmed and lowered to `private!`,
// becomes `private_`, loses the underscore and matches; `private notes` becomes `private_notes`
// and falls to `standard`, as does a missing category.
QString normalizeSourceCategory(const std::optional<QString>& category)
{
    static const QRegularExpression nonWord(QStringLiteral("[^a-z0-9]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    QString value = trimText(category.value_or(QString())).toLower();
    value.replace(nonWord, QStringLiteral("_"));
    value.replace(underscores, QStringLiteral("_"));
    // Runs have been collapsed by now, so at most one underscore is left at either end.
    if (value.startsWith(QLatin1Char('_')))
        value.remove(0, 1);
    if (value.endsWith(QLatin1Char('_')))
        value.chop(1);
    return value == QLatin1String("private") ? QStringLiteral("private") : QStringLiteral("standard");
}

QString capturedSummary(const QString& text)
{
    // The constant is placed inside brackets, so it has to be the inside of a character class, not
    // a pattern of its own.
    static const QRegularExpression whitespace(QStringLiteral("[") + kWhitespaceClass + QStringLiteral("]+"));
    QString collapsed = text;
    collapsed.replace(whitespace, QStringLiteral(" "));
    collapsed = trimText(collapsed);
    // Measured in UTF-16 units after collapsing, so runs of whitespace do not use up the limit.
    if (collapsed.size() <= 280)
        return collapsed;
    // Trimming again avoids a space before the ellipsis when the cut falls after a word; the
    // ellipsis comes on top of the 280 units.
    return trimRight(cutToUnits(collapsed, 280)) + QChar(0x2026);
}

// One name overloaded for the nine row types lets code that is generic over the row build the
// matching payload. For source items and posts the optional arguments keep their defaults, so
// callers that must pass a byte count or the set of kept posts call the named builders instead.
Json pushPayloadOf(const SourceItem& r)
{
    return sourceItemToPayload(r);
}
Json pushPayloadOf(const Project& r)
{
    return projectToPayload(r);
}
Json pushPayloadOf(const Post& r)
{
    return postToPayload(r);
}
Json pushPayloadOf(const Bundle& r)
{
    return bundleToPayload(r);
}
Json pushPayloadOf(const Draft& r)
{
    return draftToPayload(r);
}
Json pushPayloadOf(const Variant& r)
{
    return variantToPayload(r);
}
Json pushPayloadOf(const PublishLog& r)
{
    return publishLogToPayload(r);
}
Json pushPayloadOf(const StyleProfile& r)
{
    return styleProfileToPayload(r);
}
Json pushPayloadOf(const ScheduledPost& r)
{
    return scheduledPostToPayload(r);
}

} // namespace corvanta
