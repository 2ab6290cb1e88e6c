/*
 * Writes a Json value as text by walking it recursively and appending to one output string. The
 * compact and the indented form share this walk and differ only in the indent passed down. Strings
 * are decoded sequence by sequence, so that bad bytes and surrogate patterns can be told from
 * ordinary text, which is copied unchanged. toWtf8() is the counterpart for input: it makes the
 * surrogate patterns that the string encoder later turns into escapes. No state is kept between
 * calls.
 */
#include "logging/log_json_encoder.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace corvanta {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Surrogate values are not refused here, and toWtf8() depends on that to store an unpaired one.
// U+20AC becomes E2 82 AC. The caller keeps cp at or below 0x10FFFF.
void appendUtf8(std::uint32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

void appendUnitEscape(std::uint32_t unit, std::string& out)
{
    out += "\\u";
    out += kHex[(unit >> 12) & 0xF];
    out += kHex[(unit >> 8) & 0xF];
    out += kHex[(unit >> 4) & 0xF];
    out += kHex[unit & 0xF];
}

bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Decodes one (generalised) UTF-8 sequence at s[i]; surrogate code points are accepted so that
// WTF-8 round-trips. Returns the length, or 0 when the bytes are not a valid sequence.
std::size_t decodeOne(const std::string& s, std::size_t i, std::uint32_t& cp)
{
    // Reads s[i] without a check, so i must be below s.size(); the later bytes are guarded by
    // `left`.
    const auto b0 = static_cast<unsigned char>(s[i]);
    const std::size_t left = s.size() - i;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    // Lead bytes C0 and C1 are left out because they could only begin an overlong form of an ASCII
    // character.
    if (b0 >= 0xC2 && b0 <= 0xDF && left >= 2 && isContinuation(at(1))) {
        cp = ((b0 & 0x1Fu) << 6) | (at(1) & 0x3Fu);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && left >= 3 && isContinuation(at(1)) && isContinuation(at(2))) {
        cp = ((b0 & 0x0Fu) << 12) | ((at(1) & 0x3Fu) << 6) | (at(2) & 0x3Fu);
        // Refuses overlong forms: E0 80 80 decodes to 0 and is invalid. ED A0 80 gives 0xD800 and
        // passes, which the surrogate handling in encodeString() needs.
        return cp >= 0x800 ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && left >= 4 && isContinuation(at(1)) && isContinuation(at(2)) &&
        isContinuation(at(3))) {
        cp = ((b0 & 0x07u) << 18) | ((at(1) & 0x3Fu) << 12) | ((at(2) & 0x3Fu) << 6) | (at(3) & 0x3Fu);
        // The lower bound refuses overlong forms, the upper one values beyond Unicode: F4 90 80 80
        // would be 0x110000.
        return (cp >= 0x10000 && cp <= 0x10FFFF) ? 4 : 0;
    }
    return 0;
}

void encodeString(const std::string& s, std::string& out)
{
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        std::uint32_t cp = 0;
        const std::size_t len = decodeOne(s, i, cp);
        // Only one byte is skipped, so valid text right after a broken sequence survives: E2 82 41
        // gives two U+FFFD and then "A".
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate directly followed by a low one is simply the character they form.
            std::uint32_t next = 0;
            const std::size_t nextLen = i + len < s.size() ? decodeOne(s, i + len, next) : 0;
            if (nextLen == 3 && next >= 0xDC00 && next <= 0xDFFF) {
                // The bytes ED A0 BD ED B8 80 hold D83D and DE00: 0x10000 + (0x3D << 10) + 0x200
                // is 0x1F600, written as F0 9F 98 80. Both halves are consumed together, so the
                // low one is not escaped as unpaired.
                appendUtf8(0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00), out);
                i += len + nextLen;
                continue;
            }
            appendUnitEscape(cp, out);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            appendUnitEscape(cp, out);
        } else if (cp == '"') {
            out += "\\\"";
        } else if (cp == '\\') {
            out += "\\\\";
        } else if (cp < 0x20) {
            switch (cp) {
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                appendUnitEscape(cp, out);
                break;
            }
        } else {
            // The bytes were checked by decodeOne(), so they are copied instead of being encoded
            // again.
            out.append(s, i, len);
        }
        i += len;
    }
    out += '"';
}

} // namespace

std::string LogJsonEncoder::formatDouble(double value)
{
    if (!std::isfinite(value))
        return "null";
    // Zero is handled apart because its scientific form has no use for the digit placement below;
    // signbit keeps -0.0 distinct, which == cannot.
    if (value == 0)
        return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits in scientific form, e.g. "-1.2345e+05".
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const std::size_t ePos = sci.find('e');
    const bool negative = sci[0] == '-';
    std::string digits;
    // Collects the digits without sign and point. For -123450 the text is "-1.2345e+05", so digits
    // is "12345", k is 5, exponent is 5 and n is 6.
    for (std::size_t k = negative ? 1 : 0; k < ePos; ++k) {
        if (sci[k] != '.')
            digits += sci[k];
    }
    const int exponent = std::atoi(sci.c_str() + ePos + 1);
    const int k = int(digits.size());
    const int n = exponent + 1; // the decimal point sits after n digits

    std::string out = negative ? "-" : "";
    // All digits lie before the point: "12345" with n = 6 gets one zero and gives "123450.0".
    if (k <= n && n <= 21) {
        out += digits;
        out.append(std::size_t(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, std::size_t(n));
        out += '.';
        out += digits.substr(std::size_t(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(std::size_t(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += n - 1 >= 0 ? '+' : '-';
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

namespace {

void encodeValue(const Json& value, std::string& out, int indent, int depth);

// Writes nothing when indent is 0, which is what makes the compact form compact.
void newline(std::string& out, int indent, int depth)
{
    if (indent <= 0)
        return;
    out += '\n';
    out.append(std::size_t(indent * depth), ' ');
}

// Children are written at depth + 1 and the closing bracket at depth. An empty array or object has
// no line break inside and stays "[]" or "{}", even when indented.
void encodeValue(const Json& value, std::string& out, int indent, int depth)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        out += "null";
        break;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case Json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        break;
    // Kept apart from the signed case so that values above INT64_MAX are written in full.
    case Json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        break;
    case Json::value_t::number_float:
        out += LogJsonEncoder::formatDouble(value.get<double>());
        break;
    case Json::value_t::string:
        encodeString(value.get_ref<const std::string&>(), out);
        break;
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first)
                out += ',';
            first = false;
            newline(out, indent, depth + 1);
            encodeValue(item, out, indent, depth + 1);
        }
        if (!first)
            newline(out, indent, depth);
        out += ']';
        break;
    }
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            newline(out, indent, depth + 1);
            encodeString(it.key(), out);
            out += indent > 0 ? ": " : ":";
            encodeValue(it.value(), out, indent, depth + 1);
        }
        if (!first)
            newline(out, indent, depth);
        out += '}';
        break;
    }
    case Json::value_t::binary:
        // Never produced by the application; written as the list of its bytes.
        out += '[';
        for (std::size_t k = 0; k < value.get_binary().size(); ++k) {
            if (k)
                out += ',';
            out += std::to_string(value.get_binary()[k]);
        }
        out += ']';
        break;
    }
}

} // namespace

// Appends to `out` without clearing it, so a caller can build a longer text around the value.
void LogJsonEncoder::encodeTo(const Json& value, std::string& out)
{
    encodeValue(value, out, 0, 0);
}

std::string LogJsonEncoder::encode(const Json& value)
{
    std::string out;
    encodeTo(value, out);
    return out;
}

std::string LogJsonEncoder::encodePretty(const Json& value)
{
    std::string out;
    encodeValue(value, out, 2, 0);
    return out;
}

std::string LogJsonEncoder::toWtf8(const QString& text)
{
    std::string out;
    out.reserve(std::size_t(text.size()));
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        // Tests i + 1 < n before looking ahead, so a high surrogate at the very end counts as
        // unpaired; a lone D800 is stored as ED A0 80.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            const char16_t low = text.at(i + 1).unicode();
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(0x10000 + ((std::uint32_t(u) - 0xD800) << 10) + (low - 0xDC00), out);
                ++i;
                continue;
            }
        }
        appendUtf8(u, out); // an unpaired surrogate becomes its own three-byte pattern
    }
    return out;
}

} // namespace corvanta
