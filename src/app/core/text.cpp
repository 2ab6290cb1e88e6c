/*
 * Trims text by a fixed whitespace set and cuts it by UTF-16 units without splitting a surrogate
 * pair. The trims all rest on isTrimWhitespace, and trimText is the two one-sided ones in turn.
 * The class string spells out the same set for regular expressions, so a change to one must be
 * made in both.
 */
#include "core/text.h"

namespace corvanta {

const QString kWhitespaceClass =
    QStringLiteral("\\x{0009}-\\x{000D}\\x{0020}\\x{0085}\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}"
                   "\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");

bool isTrimWhitespace(char16_t c)
{
    if (c >= 0x09 && c <= 0x0D)
        return true;
    switch (c) {
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

QString trimLeft(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && isTrimWhitespace(text.at(start).unicode()))
        ++start;
    return text.mid(start);
}

QString trimRight(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && isTrimWhitespace(text.at(end - 1).unicode()))
        --end;
    return text.left(end);
}

QString trimText(const QString& text)
{
    return trimLeft(trimRight(text));
}

QString cutToUnits(const QString& text, qsizetype n)
{
    if (n <= 0)
        return {};
    if (text.size() <= n)
        return text;
    // With n = 1 and a pair at the start, n drops to 0 and the result is empty.
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

QString leadingCharacter(const QString& text)
{
    return cutToUnits(text, !text.isEmpty() && text.at(0).isHighSurrogate() ? 2 : 1);
}

} // namespace corvanta
