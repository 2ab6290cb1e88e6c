#pragma once

#include <QString>

namespace corvanta {

// Whitespace as the system's text rules know it (the JavaScript/Dart set, which
// includes U+FEFF and the Unicode spaces).
bool isTrimWhitespace(char16_t c);

// Removes that whitespace from both ends.
QString trimText(const QString& text);
QString trimLeft(const QString& text);
QString trimRight(const QString& text);

// Trimmed, or nullopt-like empty check helper: true when nothing but whitespace.
inline bool isBlank(const QString& text)
{
    return trimText(text).isEmpty();
}

// The first n UTF-16 code units, one less when the cut would split a surrogate pair.
QString cutToUnits(const QString& text, qsizetype n);
// The first character whole (both units of a surrogate pair); empty for an empty text.
QString leadingCharacter(const QString& text);

// A character class body for QRegularExpression matching the same whitespace as
// isTrimWhitespace (use as "[" + kWhitespaceClass + "]").
extern const QString kWhitespaceClass;

} // namespace corvanta
