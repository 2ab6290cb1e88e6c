/*
 * Supplies the fixed measurements of the title cover formats and prepares the texts around a
 * cover. The two effective functions settle what a blank input field means, and
 * titleCoverDescription words the settled values into one line.
 */
#include "writing/title_cover_format.h"

#include "core/text.h"

namespace corvanta {

// The specs are static, so the returned reference stays valid after the call.
const TitleCoverFormatSpec& titleCoverFormatSpec(TitleCoverFormat format)
{
    static const TitleCoverFormatSpec story{
        QStringLiteral("Instagram Story"), QStringLiteral("1080 x 1920"), QSizeF(1080, 1920)};
    static const TitleCoverFormatSpec square{
        QStringLiteral("Instagram Square"), QStringLiteral("1080 x 1080"), QSizeF(1080, 1080)};
    static const TitleCoverFormatSpec preview{
        QStringLiteral("Social Preview"), QStringLiteral("1200 x 630"), QSizeF(1200, 630)};
    switch (format) {
    case TitleCoverFormat::instagramStory:
        return story;
    case TitleCoverFormat::instagramSquare:
        return square;
    case TitleCoverFormat::socialPreview:
        return preview;
    }
    // Reached only by a value outside the enumerators, which is treated as a story.
    return story;
}

QString effectiveTitleCoverTitle(const QString& field, const QString& initialTitle)
{
    const QString t = trimText(field);
    return t.isEmpty() ? initialTitle : t;
}

// Gives nothing instead of an empty text, so that titleCoverDescription can leave the whole
// subtitle part out.
std::optional<QString> effectiveTitleCoverSubtitle(const QString& field)
{
    const QString t = trimText(field);
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// A story titled Hello with subtitle World below it and source label Draft gives: Title cover
// Instagram Story: "Hello" subtitle "World" below title from Draft. Quotes inside the texts are
// not escaped.
QString titleCoverDescription(TitleCoverFormat format, const QString& title, const std::optional<QString>& subtitle,
    TitleCoverSubtitlePlacement placement, const QString& sourceLabel)
{
    QString out = QStringLiteral("Title cover ") + titleCoverFormatSpec(format).label + QStringLiteral(": \"") + title +
        QLatin1Char('"');
    if (subtitle) {
        out += QStringLiteral(" subtitle \"") + *subtitle + QStringLiteral("\" ") +
            (placement == TitleCoverSubtitlePlacement::aboveTitle ? QStringLiteral("above title")
                                                                  : QStringLiteral("below title"));
    }
    return out + QStringLiteral(" from ") + sourceLabel;
}

} // namespace corvanta
