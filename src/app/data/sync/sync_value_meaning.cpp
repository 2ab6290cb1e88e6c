#include "data/sync/sync_value_meaning.h"

#include "core/text.h"
#include "data/sync/api_date_time.h"
#include "data/sync/lenient_date_time.h"

#include <QCryptographicHash>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace corvanta {

using namespace std::string_view_literals;

namespace {

// Keys are compared as views: their sizes first, as every value of every digested row asks.
bool isMeaningDateKey(std::string_view key)
{
    return key == "created_at"sv || key == "updated_at"sv || key == "posted_at"sv || key == "scheduled_for"sv;
}

// Values the repositories store trimmed: spaces around them mean nothing.
bool isMeaningTrimmedKey(std::string_view key)
{
    return key == "title"sv || key == "name"sv || key == "voice_name"sv || key == "id"sv ||
        (key.size() > 3 && key.ends_with("_id"sv));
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
    if (std::string_view(key) == "content_type"sv && isEmptyMeaning(key, v)) {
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

// No text a user writes starts with this control character. Digests of an earlier program are
// SHA-256 over the meaning; they are read, and compared in their own kind.
constexpr std::string_view kShaDigestPrefix = "\x01meaning-sha256:";
constexpr std::string_view kDigestPrefix = "\x01meaning-h128:";

// A fast 128-bit hash of bytes, the same on every machine and program version: a digest tells
// whether a value changed, and nothing depends on it resisting someone who means harm.
class ByteHash {
public:
    void add(const char* data, std::size_t size)
    {
        total_ += size;
        while (size > 0 && held_ > 0) {
            add1(static_cast<unsigned char>(*data++));
            --size;
        }
        for (; size >= 8; data += 8, size -= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, data, 8);
            block(word);
        }
        while (size-- > 0)
            add1(static_cast<unsigned char>(*data++));
    }
    // The bytes of `data` from its end towards its start, whole words first: the hash of a
    // suffix of any length, comparable between two texts.
    void addBackwards(const char* data, std::size_t size)
    {
        total_ += size;
        std::size_t end = size;
        for (; end >= 8; end -= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + end - 8, 8);
            block(word);
        }
        while (end-- > 0)
            add1(static_cast<unsigned char>(data[end]));
    }
    // Eight bytes at once, on a whole number of words so far.
    void addWord(std::uint64_t word)
    {
        total_ += 8;
        block(word);
    }
    std::pair<std::uint64_t, std::uint64_t> result() const
    {
        ByteHash h = *this;
        std::uint64_t tail = h.tail_ ^ (std::uint64_t(h.held_) << 56);
        h.block(tail);
        std::uint64_t a = h.a_ ^ h.total_;
        std::uint64_t b = h.b_ ^ (h.total_ * 0x9E3779B97F4A7C15ULL);
        a += b;
        b += a;
        a = mix(a);
        b = mix(b);
        a += b;
        b += a;
        return {a, b};
    }
    std::uint64_t result64() const { return result().first; }

private:
    static std::uint64_t mix(std::uint64_t k)
    {
        k ^= k >> 33;
        k *= 0xFF51AFD7ED558CCDULL;
        k ^= k >> 33;
        k *= 0xC4CEB9FE1A85EC53ULL;
        k ^= k >> 33;
        return k;
    }
    void add1(unsigned char c)
    {
        tail_ |= std::uint64_t(c) << (8 * held_);
        if (++held_ == 8) {
            block(tail_);
            tail_ = 0;
            held_ = 0;
        }
    }
    void block(std::uint64_t w)
    {
        a_ = (a_ ^ w) * 0x87C37B91114253D5ULL;
        a_ ^= a_ >> 29;
        b_ = std::rotl(b_ + w * 0x4CF5AD432745937FULL, 31) * 0x9E3779B97F4A7C15ULL;
    }

    std::uint64_t a_ = 0x243F6A8885A308D3ULL;
    std::uint64_t b_ = 0x13198A2E03707344ULL;
    std::uint64_t total_ = 0;
    std::uint64_t tail_ = 0;
    std::size_t held_ = 0;
};

QByteArray hex64(std::uint64_t v)
{
    return QByteArray::number(qulonglong(v), 16).rightJustified(16, '0');
}

// A large text's digest also keeps hashes of its first and last bytes at a few lengths: where a
// later text departs from it can then be found, near enough to tell whether a third text holds
// that later one's change (see syncValueHoldsChange).
constexpr std::size_t kAnchorsPerSide = 32;
constexpr std::size_t kLeastAnchorStep = 1024;

std::size_t anchorStep(std::size_t size)
{
    const std::size_t step = std::max(kLeastAnchorStep, (size + kAnchorsPerSide - 1) / kAnchorsPerSide);
    return (step + 7) / 8 * 8;
}

// The lengths anchored for a text of `size` bytes: every step below it, and the whole.
std::vector<std::size_t> anchorLengths(std::size_t size)
{
    std::vector<std::size_t> out;
    const std::size_t step = anchorStep(size);
    for (std::size_t at = step; at < size; at += step)
        out.push_back(at);
    out.push_back(size);
    return out;
}

// Hashes of the first (or, backwards, the last) `lengths` bytes of `text`, in one pass; the
// lengths beyond the text get none.
std::vector<std::uint64_t> anchorHashes(std::string_view text, const std::vector<std::size_t>& lengths, bool backwards)
{
    std::vector<std::uint64_t> out;
    ByteHash h;
    std::size_t done = 0;
    for (const std::size_t length : lengths) {
        if (length > text.size())
            break;
        if (backwards)
            h.addBackwards(text.data() + text.size() - length, length - done);
        else
            h.add(text.data() + done, length - done);
        done = length;
        out.push_back(h.result64());
    }
    return out;
}

std::string meaningHashText(std::pair<std::uint64_t, std::uint64_t> hash)
{
    return (hex64(hash.first) + hex64(hash.second)).toStdString();
}

std::string textAnchors(std::string_view text)
{
    const std::vector<std::size_t> lengths = anchorLengths(text.size());
    std::string out = ";" + std::to_string(text.size()) + ";";
    for (const bool backwards : {false, true}) {
        const std::vector<std::uint64_t> hashes = anchorHashes(text, lengths, backwards);
        for (std::size_t i = 0; i < hashes.size(); ++i) {
            if (i > 0)
                out.push_back(',');
            out += hex64(hashes[i]).toStdString();
        }
        if (!backwards)
            out.push_back(';');
    }
    return out;
}

std::uint64_t wordAt(const char* at)
{
    std::uint64_t word = 0;
    std::memcpy(&word, at, 8);
    return word;
}

// A plain text's whole digest, as its meaning's part and textAnchors give it, in one pass over
// the text: the three hashes are independent and go side by side.
std::string plainTextDigest(std::string_view text)
{
    const char* data = text.data();
    const std::size_t size = text.size();
    const std::vector<std::size_t> lengths = anchorLengths(size);
    ByteHash meaning;
    const char kind = 's';
    const std::int64_t declared = std::int64_t(size);
    meaning.add(&kind, 1);
    meaning.add(reinterpret_cast<const char*>(&declared), sizeof declared);
    // Nine bytes so far: seven of the text make the meaning's words whole again.
    const std::size_t lead = std::min<std::size_t>(7, size);
    meaning.add(data, lead);
    const std::size_t meaningWords = size >= 7 ? (size - 7) / 8 : 0;
    const std::size_t words = size / 8;
    ByteHash forward, backward;
    std::vector<std::uint64_t> prefixes, suffixes;
    prefixes.reserve(lengths.size());
    suffixes.reserve(lengths.size());
    // Words up to `end`, in stretches with no test inside: this loop is what a first edit of a
    // large text waits for.
    std::size_t i = 0;
    // The hashes, the position and the text's bounds are worked on as copies no pointer
    // reaches, so that they stay in registers while the text's bytes are read.
    const auto wordsUpTo = [&](std::size_t end) {
        ByteHash f = forward, b = backward, m = meaning;
        const char* const from = data;
        const char* const last = data + size - 8;
        std::size_t at = i;
        const std::size_t all = std::min(end, meaningWords);
        for (; at < all; ++at) {
            f.addWord(wordAt(from + 8 * at));
            b.addWord(wordAt(last - 8 * at));
            m.addWord(wordAt(from + 7 + 8 * at));
        }
        for (; at < end; ++at) {
            f.addWord(wordAt(from + 8 * at));
            b.addWord(wordAt(last - 8 * at));
        }
        i = at;
        forward = f;
        backward = b;
        meaning = m;
    };
    std::size_t next = 0;
    // The lengths that end on a whole word are anchored as the words reach them.
    for (; next < lengths.size() && lengths[next] > 0 && lengths[next] % 8 == 0 && lengths[next] / 8 <= words; ++next) {
        wordsUpTo(lengths[next] / 8);
        prefixes.push_back(forward.result64());
        suffixes.push_back(backward.result64());
    }
    wordsUpTo(words);
    if (next < lengths.size()) {
        // The whole text, when its length is no whole number of words.
        forward.add(data + 8 * words, size - 8 * words);
        backward.addBackwards(data, size - 8 * words);
        prefixes.push_back(forward.result64());
        suffixes.push_back(backward.result64());
    }
    if (size >= 7)
        meaning.add(data + 7 + 8 * meaningWords, size - 7 - 8 * meaningWords);
    std::string out = std::string(kDigestPrefix) + meaningHashText(meaning.result()) + ";" + std::to_string(size) + ";";
    for (const auto* hashes : {&prefixes, &suffixes}) {
        for (std::size_t i = 0; i < hashes->size(); ++i) {
            if (i > 0)
                out.push_back(',');
            out += hex64((*hashes)[i]).toStdString();
        }
        if (hashes == &prefixes)
            out.push_back(';');
    }
    return out;
}

Json shaDigest(const std::string& key, const Json& value)
{
    std::string meaning;
    appendSyncValueMeaning(key, value, meaning);
    const QByteArray hash =
        QCryptographicHash::hash(QByteArrayView(meaning.data(), qsizetype(meaning.size())), QCryptographicHash::Sha256);
    return std::string(kShaDigestPrefix) + hash.toHex().toStdString();
}

// The part of a digest that stands for the value's meaning.
std::string_view meaningPart(const std::string& digest)
{
    const std::string_view whole(digest);
    return whole.substr(0, whole.find(';'));
}

bool isShaDigest(const Json& value)
{
    return value.is_string() && value.get_ref<const std::string&>().starts_with(kShaDigestPrefix);
}

// A large text as a digest keeps it: its length and its anchors' hashes.
struct TextAnchors {
    std::size_t size = 0;
    std::vector<std::uint64_t> prefixes;
    std::vector<std::uint64_t> suffixes;
};

std::optional<TextAnchors> anchorsOf(const Json& digest)
{
    if (!digest.is_string())
        return std::nullopt;
    const QByteArray text = QByteArray::fromStdString(digest.get_ref<const std::string&>());
    const QList<QByteArray> parts = text.split(';');
    if (parts.size() != 4 || !parts[0].startsWith(QByteArray(kDigestPrefix.data(), qsizetype(kDigestPrefix.size()))))
        return std::nullopt;
    TextAnchors out;
    bool ok = false;
    out.size = std::size_t(parts[1].toULongLong(&ok));
    if (!ok)
        return std::nullopt;
    for (int side = 0; side < 2; ++side) {
        auto& hashes = side == 0 ? out.prefixes : out.suffixes;
        for (const QByteArray& hash : parts[2 + side].split(',')) {
            const qulonglong v = hash.toULongLong(&ok, 16);
            if (!ok)
                return std::nullopt;
            hashes.push_back(v);
        }
    }
    const std::size_t expected = anchorLengths(out.size).size();
    if (out.prefixes.size() != expected || out.suffixes.size() != expected)
        return std::nullopt;
    return out;
}

// How many of `text`'s first (or last) bytes are surely those of the text `anchors` describes:
// the longest anchored length whose hash matches.
std::size_t anchoredRun(const TextAnchors& anchors, std::string_view text, bool backwards)
{
    const std::vector<std::size_t> lengths = anchorLengths(anchors.size);
    const std::vector<std::uint64_t> hashes = anchorHashes(text, lengths, backwards);
    const std::vector<std::uint64_t>& kept = backwards ? anchors.suffixes : anchors.prefixes;
    std::size_t run = 0;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        if (hashes[i] != kept[i])
            break;
        run = lengths[i];
    }
    return run;
}

} // namespace

namespace {

// Whether a text's meaning is its bytes as they are (no date, nothing to trim, not empty).
bool isPlainText(const std::string& key, std::string_view text)
{
    return !text.empty() && !isMeaningDateKey(key) && !isMeaningTrimmedKey(key);
}

// The digest's part for the meaning of a plain text, as appendSyncValueMeaning writes it, hashed
// in place.
std::string plainTextMeaningDigest(std::string_view text)
{
    ByteHash h;
    const char kind = 's';
    const std::int64_t size = std::int64_t(text.size());
    h.add(&kind, 1);
    h.add(reinterpret_cast<const char*>(&size), sizeof size);
    h.add(text.data(), text.size());
    return std::string(kDigestPrefix) + meaningHashText(h.result());
}

// The digest's part for the meaning of `value`, without anchors.
std::string meaningDigest(const std::string& key, const Json& value)
{
    if (value.is_string() && isPlainText(key, value.get_ref<const std::string&>()))
        return plainTextMeaningDigest(value.get_ref<const std::string&>());
    std::string meaning;
    appendSyncValueMeaning(key, value, meaning);
    ByteHash h;
    h.add(meaning.data(), meaning.size());
    return std::string(kDigestPrefix) + meaningHashText(h.result());
}

} // namespace

Json syncTextDigest(const std::string& key, std::string_view text)
{
    if (!isPlainText(key, text))
        return syncValueDigest(key, Json(std::string(text)));
    return plainTextDigest(text);
}

Json syncValueDigest(const std::string& key, const Json& value)
{
    if (isSyncValueDigest(value))
        return value;
    if (value.is_string() && isPlainText(key, value.get_ref<const std::string&>()))
        return plainTextDigest(value.get_ref<const std::string&>());
    std::string digest = meaningDigest(key, value);
    if (value.is_string())
        digest += textAnchors(value.get_ref<const std::string&>());
    return digest;
}

bool isSyncValueDigest(const Json& value)
{
    if (!value.is_string())
        return false;
    const std::string& s = value.get_ref<const std::string&>();
    return s.starts_with(kDigestPrefix) || s.starts_with(kShaDigestPrefix);
}

namespace {

// Whether a text's meaning is its bytes as they are, with nothing to trim: two such texts mean
// the same only when equal, which needs no copy of either (they may be large).
bool meansItsBytes(const std::string& key, const Json& value)
{
    if (!value.is_string())
        return false;
    const std::string& s = value.get_ref<const std::string&>();
    if (s.empty() || isMeaningDateKey(key) || std::string_view(key) == "content_type"sv)
        return false;
    const auto mayBeSpace = [](unsigned char c) { return c <= ' ' || c >= 0x80; };
    return !isMeaningTrimmedKey(key) || !(mayBeSpace(s.front()) || mayBeSpace(s.back()));
}

} // namespace

bool sameSyncValueMeaning(const std::string& key, const Json& a, const Json& b)
{
    if (a == b)
        return true;
    if (isSyncValueDigest(a) || isSyncValueDigest(b)) {
        if (isShaDigest(a) || isShaDigest(b)) {
            const Json left = isShaDigest(a) ? a : shaDigest(key, a);
            const Json right = isShaDigest(b) ? b : shaDigest(key, b);
            return left == right;
        }
        const std::string left = isSyncValueDigest(a) ? std::string(meaningPart(a.get_ref<const std::string&>()))
                                                      : meaningDigest(key, a);
        const std::string right = isSyncValueDigest(b) ? std::string(meaningPart(b.get_ref<const std::string&>()))
                                                       : meaningDigest(key, b);
        return left == right;
    }
    if (meansItsBytes(key, a) && meansItsBytes(key, b))
        return false;
    std::string left, right;
    appendSyncValueMeaning(key, a, left);
    appendSyncValueMeaning(key, b, right);
    return left == right;
}

namespace {

// [a, b): the stretch of a changed text that differs from its base; [c, d): the stretch of it
// that another text differs in. `other` adds to `changed` only, and outside what the change
// touched: text written with it in view. Any other difference (a replacement that may only
// happen to match) is not taken as having seen it.
bool addsOutsideChange(qsizetype a, qsizetype b, qsizetype c, qsizetype d)
{
    if (c != d)
        return false;
    if (a == b) {
        // A deletion at a: the other side must not have added at that point.
        return c != a;
    }
    return c <= a || c >= b;
}

// The same as syncTextHoldsChange, in bytes, for a base kept as a digest: where `changed` departs
// from it is known to the anchors' step, so the stretch of the change may come out wider than it
// is (a third text is then less often taken as holding it, never more).
bool textHoldsChangeOverDigest(const TextAnchors& base, std::string_view changed, std::string_view other)
{
    if (changed == other)
        return true;
    const std::size_t most = std::min(base.size, changed.size());
    const std::size_t prefix = std::min(anchoredRun(base, changed, false), most);
    const std::size_t suffix = std::min(anchoredRun(base, changed, true), most - prefix);
    const std::size_t near = std::min(changed.size(), other.size());
    std::size_t same = 0;
    while (same < near && changed[same] == other[same])
        ++same;
    std::size_t sameEnd = 0;
    while (sameEnd < near - same && changed[changed.size() - 1 - sameEnd] == other[other.size() - 1 - sameEnd])
        ++sameEnd;
    const std::size_t a = prefix;
    const std::size_t b = changed.size() - suffix;
    const std::size_t c = same;
    if (c != changed.size() - sameEnd)
        return false;
    if (a == b)
        return c != a;
    // A shorter text may be a cut at either end of the wider stretch: there the other side's
    // addition may be at the point of the cut.
    if (changed.size() < base.size)
        return c < a || c > b;
    return c <= a || c >= b;
}

} // namespace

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
    return addsOutsideChange(a, b, c, d);
}

bool syncValueHoldsChange(const std::string& key, const Json& base, const Json& changed, const Json& other)
{
    if (sameSyncValueMeaning(key, changed, other) || sameSyncValueMeaning(key, base, changed))
        return true;
    if (isSyncValueDigest(changed) || isSyncValueDigest(other))
        return false;
    if (isSyncValueDigest(base)) {
        // A large base keeps where texts depart from it, not the text: enough for two texts
        // that are whole.
        const auto anchors = anchorsOf(base);
        if (!anchors || !changed.is_string() || !other.is_string())
            return false;
        return textHoldsChangeOverDigest(
            *anchors, changed.get_ref<const std::string&>(), other.get_ref<const std::string&>());
    }
    const auto isText = [&](const Json& v) { return v.is_string() || v.is_null(); };
    if (!isText(base) || !isText(changed) || !isText(other))
        return false;
    return syncTextHoldsChange(meaningTextOf(base), meaningTextOf(changed), meaningTextOf(other));
}

} // namespace corvanta
