/*
 * Scales fonts in the unit they carry and measures text in whole pixels without cutting a
 * fraction.
 */
#include "ui/font_scale.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace corvanta {

QFont scaledFont(QFont font, double factor)
{
    // 14 pixels at 1.25 gives 17.5, which rounds to 18.
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * factor))));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max(1.0, font.pointSizeF() * factor));
    return font;
}

int wholeTextWidth(const QFont& font, const QString& text)
{
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

} // namespace corvanta
