/*
 * Reduces free text to a slug and derives labels, guide checks and the draft intent from it. The
 * checks normalise their own input, so callers may pass raw text in any case or spacing, or no
 * value at all, which counts as the default type.
 */
#include "data/normalizers/content_type_utils.h"

#include "core/text.h"

namespace corvanta {

namespace {

// Expects lower-cased input. Accented letters count as separators, so "Café" ends up as "caf".
bool isSlugChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
}

} // namespace

QString slugifyKey(const QString& text)
{
    const QString lowered = trimText(text).toLower();
    QString out;
    out.reserve(lowered.size());
    for (const QChar c : lowered) {
        if (isSlugChar(c))
            out.append(c);
        else if (out.isEmpty() || out.back() != u'_')
            out.append(u'_'); // "_" itself is outside a-z0-9, so runs of it collapse here too
    }
    // Runs are already collapsed, so one removal per end is enough: " AI -- Tool!" becomes
    // "ai_tool_" and then "ai_tool". Text of symbols alone becomes "_" and then empty.
    if (out.startsWith(u'_'))
        out.remove(0, 1);
    if (out.endsWith(u'_'))
        out.chop(1);
    return out;
}

QString normalizeContentType(const std::optional<QString>& value)
{
    const QString slug = slugifyKey(value.value_or(QString()));
    return slug.isEmpty() ? QString::fromUtf16(kDefaultContentType) : slug;
}

QString contentTypeDisplayLabel(const std::optional<QString>& value)
{
    const QString type = normalizeContentType(value);
    if (type == u"general_post")
        return QStringLiteral("General post");
    if (type == u"coding_guide")
        return QStringLiteral("Coding guide");
    if (type == u"ai_tool_guide")
        return QStringLiteral("AI tool guide");
    return QString(type).replace(u'_', u' ').toLower();
}

QString contentTypeOptionLabel(const QString& option)
{
    // The raw option has to be compared before normalising, which would turn "__custom__" into
    // "custom".
    if (option == kCustomContentTypeOption)
        return QStringLiteral("Custom type");
    return contentTypeDisplayLabel(option);
}

QString resolveContentTypeInput(const QString& customText, const QString& option)
{
    return normalizeContentType(option == kCustomContentTypeOption ? customText : option);
}

bool isCodingGuideType(const std::optional<QString>& value)
{
    return normalizeContentType(value) == u"coding_guide";
}

bool isAiToolGuideType(const std::optional<QString>& value)
{
    const QString type = normalizeContentType(value);
    // The two words may stand in either order, so "guide_to_ai" matches as well as
    // "ai_writing_guide".
    return type == u"ai_tool_guide" || (type.contains(u"ai") && type.contains(u"guide"));
}

bool isGuideLikeType(const std::optional<QString>& value)
{
    const QString type = normalizeContentType(value);
    return type == u"coding_guide" || type == u"ai_tool_guide" || type.endsWith(u"_guide") ||
        type.contains(u"tutorial");
}

QString intentForContentType(const std::optional<QString>& value)
{
    // This test must come first: "ai_tool_guide" is guide-like too and would otherwise yield
    // "guide". The default type passes neither test and yields "how_to".
    if (isAiToolGuideType(value))
        return QStringLiteral("tool_guide");
    if (isGuideLikeType(value))
        return QStringLiteral("guide");
    return QStringLiteral("how_to");
}

} // namespace corvanta
