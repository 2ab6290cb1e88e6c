/*
 * Keeps the list of cover styles and maps loose text onto it. One table feeds the id list, the
 * normalizer and the label lookup, so a style added there reaches all three. Unknown input falls
 * back to "auto" and does not fail.
 */
#include "writing/cover_visual_style.h"

#include "core/text.h"

#include <utility>
#include <vector>

namespace corvanta {

namespace {

const std::vector<std::pair<QString, QString>>& styleTable()
{
    // Built once, on first use. Row order is the order of coverVisualStyleIds().
    static const std::vector<std::pair<QString, QString>> table = {
        {QStringLiteral("auto"), QStringLiteral("Auto")},
        {QStringLiteral("cinematic_photo"), QStringLiteral("Cinematic Photo")},
        {QStringLiteral("editorial_photo"), QStringLiteral("Editorial Photo")},
        {QStringLiteral("digital_illustration"), QStringLiteral("Digital Illustration")},
        {QStringLiteral("cartoon"), QStringLiteral("Cartoon")},
        {QStringLiteral("hand_drawn"), QStringLiteral("Hand Drawn")},
        {QStringLiteral("flat_vector"), QStringLiteral("Flat Vector")},
        {QStringLiteral("3d_illustration"), QStringLiteral("3D Illustration")},
        {QStringLiteral("isometric"), QStringLiteral("Isometric")},
        {QStringLiteral("minimalist"), QStringLiteral("Minimalist")},
        {QStringLiteral("surreal"), QStringLiteral("Surreal")},
        {QStringLiteral("satirical"), QStringLiteral("Satirical")},
        {QStringLiteral("futuristic"), QStringLiteral("Futuristic")},
        {QStringLiteral("warm_human"), QStringLiteral("Warm Human")},
        {QStringLiteral("clean_tech"), QStringLiteral("Clean Tech")},
        {QStringLiteral("landscape_scene"), QStringLiteral("Landscape Scene")},
    };
    return table;
}

} // namespace

const QStringList& coverVisualStyleIds()
{
    // Filled by a lambda that runs on the first call only; later calls return a reference to the
    // same list.
    static const QStringList ids = [] {
        QStringList out;
        for (const auto& [id, label] : styleTable())
            out << id;
        return out;
    }();
    return ids;
}

QString normalizeCoverVisualStyle(const std::optional<QString>& style)
{
    const QString auto_ = QStringLiteral("auto");
    if (!style || isBlank(*style))
        return auto_;
    QString id = trimText(*style).toLower();
    // Each hyphen or space becomes one underscore: " Warm-Human " gives "warm_human". Two spaces
    // in a row give two underscores, which match no id and end as "auto".
    id.replace(QLatin1Char('-'), QLatin1Char('_')).replace(QLatin1Char(' '), QLatin1Char('_'));
    if (id == QLatin1String("three_d_illustration"))
        id = QStringLiteral("3d_illustration");
    return coverVisualStyleIds().contains(id) ? id : auto_;
}

QString coverVisualStyleLabel(const std::optional<QString>& style)
{
    // Normalizing first means the label lookup accepts the same spellings as the id lookup: "flat
    // vector" finds "Flat Vector", and a missing style gives "Auto".
    const QString id = normalizeCoverVisualStyle(style);
    for (const auto& [key, label] : styleTable())
        if (key == id)
            return label;
    return QStringLiteral("Auto");
}

} // namespace corvanta
