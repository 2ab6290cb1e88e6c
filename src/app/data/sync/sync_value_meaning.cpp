#include "data/sync/sync_value_meaning.h"

#include "core/text.h"
#include "data/sync/api_date_time.h"
#include "data/sync/lenient_date_time.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace corvanta {

namespace {

bool isMeaningDateKey(const std::string& key)
{
    return key == "created_at" || key == "updated_at" || key == "posted_at" || key == "scheduled_for";
}

// Values the repositories store trimmed: spaces around them mean nothing.
bool isMeaningTrimmedKey(const std::string& key)
{
    return key == "title" || key == "name" || key == "voice_name" || key == "id" ||
        (key.size() > 3 && key.compare(key.size() - 3, 3, "_id") == 0);
}

bool isBlankText(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

bool isEmptyMeaning(const std::string& key, const Json& value)
{
    if (value.is_null())
        return true;
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        return s.empty() || (isMeaningTrimmedKey(key) && isBlankText(s));
    }
    return (value.is_array() || value.is_object()) && value.empty();
}

void appendMeaningBytes(std::string& out, const void* data, std::size_t size)
{
    out.append(static_cast<const char*>(data), size);
}

void appendMeaningInteger(std::string& out, std::int64_t v)
{
    appendMeaningBytes(out, &v, sizeof v);
}

void appendMeaningText(std::string& out, const std::string& s)
{
    appendMeaningInteger(out, std::int64_t(s.size()));
    out.append(s);
}

QString meaningTextOf(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get_ref<const std::string&>()) : QString();
}

} // namespace

std::optional<Instant> readSyncDate(const std::string& text)
{
    // The wire form the push writes is read directly, any other ISO form the lenient way.
    if (text.size() == 24 && text[0] < '3') {
        if (const auto instant = readWireDateTime(text))
            return instant;
    }
    return parseLenientDateTime(QString::fromStdString(text));
}

void appendSyncValueMeaning(const std::string& key, const Json& v, std::string& out)
{
    // Every pull reads a row without a content type as a general post.
    if (key == "content_type" && isEmptyMeaning(key, v)) {
        appendSyncValueMeaning(key, Json("general_post"), out);
        return;
    }
    if (isEmptyMeaning(key, v)) {
        out.push_back('n');
    } else if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (isMeaningDateKey(key)) {
            if (const auto instant = readSyncDate(s)) {
                out.push_back('t');
                appendMeaningInteger(out, instant->micros());
                return;
            }
        }
        out.push_back('s');
        // Most values have nothing to trim: only a text starting or ending with a space (or a
        // byte of a non-ASCII character, which may be one) is trimmed the Unicode way.
        const auto mayBeSpace = [](unsigned char c) { return c <= ' ' || c >= 0x80; };
        if (isMeaningTrimmedKey(key) && (mayBeSpace(s.front()) || mayBeSpace(s.back())))
            appendMeaningText(out, trimText(QString::fromStdString(s)).toStdString());
        else
            appendMeaningText(out, s);
    } else if (v.is_boolean() || v.is_number()) {
        double d = v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>();
        if (d == 0)
            d = 0; // -0 and 0 alike
        std::int64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        out.push_back('d');
        appendMeaningInteger(out, bits);
    } else if (v.is_array()) {
        out.push_back('a');
        appendMeaningInteger(out, std::int64_t(v.size()));
        for (const Json& item : v)
            appendSyncValueMeaning(key, item, out);
    } else if (v.is_object()) {
        std::vector<std::string> members;
        members.reserve(v.size());
        for (const auto& [member, child] : v.items())
            members.push_back(member);
        std::sort(members.begin(), members.end());
        out.push_back('o');
        appendMeaningInteger(out, std::int64_t(members.size()));
        for (const std::string& member : members) {
            appendMeaningText(out, member);
            appendSyncValueMeaning(member, v[member], out);
        }
    } else {
        out.push_back('?');
    }
}

namespace {
// No text a user writes starts with this control character.
constexpr std::string_view kDigestPrefix = "\x01meaning-sha256:";
} // namespace

Json syncValueDigest(const std::string& key, const Json& value)
{
    if (isSyncValueDigest(value))
        return value;
    std::string meaning;
    appendSyncValueMeaning(key, value, meaning);
    const QByteArray hash =
        QCryptographicHash::hash(QByteArrayView(meaning.data(), qsizetype(meaning.size())), QCryptographicHash::Sha256);
    return std::string(kDigestPrefix) + hash.toHex().toStdString();
}

bool isSyncValueDigest(const Json& value)
{
    return value.is_string() && value.get_ref<const std::string&>().starts_with(kDigestPrefix);
}

bool sameSyncValueMeaning(const std::string& key, const Json& a, const Json& b)
{
    if (a == b)
        return true;
    if (isSyncValueDigest(a) || isSyncValueDigest(b))
        return syncValueDigest(key, a) == syncValueDigest(key, b);
    std::string left, right;
    appendSyncValueMeaning(key, a, left);
    appendSyncValueMeaning(key, b, right);
    return left == right;
}

bool syncTextHoldsChange(const QString& base, const QString& changed, const QString& other)
{
    if (changed == base || other == changed)
        return true;
    // The one stretch of `changed` that differs from `base`, and the one stretch of `changed`
    // that `other` differs in: [a, b) and [c, d), as positions in `changed`.
    auto stretch = [](const QString& from, const QString& to) {
        const qsizetype most = std::min(from.size(), to.size());
        qsizetype prefix = 0;
        while (prefix < most && from[prefix] == to[prefix])
            ++prefix;
        qsizetype suffix = 0;
        while (suffix < most - prefix && from[from.size() - 1 - suffix] == to[to.size() - 1 - suffix])
            ++suffix;
        return std::pair<qsizetype, qsizetype>(prefix, from.size() - suffix);
    };
    const auto [a, b] = stretch(changed, base);
    const auto [c, d] = stretch(changed, other);
    // `other` adds to `changed` only, and outside what the change touched: text written with it
    // in view. Any other difference (a replacement that may only happen to match) is not taken
    // as having seen it.
    if (c != d)
        return false;
    if (a == b) {
        // A deletion at a: the other side must not have added at that point.
        return c != a;
    }
    return c <= a || c >= b;
}

bool syncValueHoldsChange(const std::string& key, const Json& base, const Json& changed, const Json& other)
{
    if (sameSyncValueMeaning(key, changed, other) || sameSyncValueMeaning(key, base, changed))
        return true;
    if (isSyncValueDigest(base) || isSyncValueDigest(changed) || isSyncValueDigest(other))
        return false;
    const auto isText = [&](const Json& v) { return v.is_string() || v.is_null(); };
    if (!isText(base) || !isText(changed) || !isText(other))
        return false;
    return syncTextHoldsChange(meaningTextOf(base), meaningTextOf(changed), meaningTextOf(other));
}

} // namespace corvanta
