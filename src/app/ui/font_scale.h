#pragma once

#include <QFont>
#include <QString>

namespace corvanta {

// `font` at `factor` times its size. The application's fonts are sized in pixels (their point
// size reads -1), so scaling goes through whichever unit the font carries; never below 1.
QFont scaledFont(QFont font, double factor);

// The whole pixels `text` takes in `font`, rounded up. QFontMetrics::horizontalAdvance rounds to
// the nearest pixel, so a box of that width can be a fraction too narrow and eliding into it
// cuts a text that fits.
int wholeTextWidth(const QFont& font, const QString& text);

} // namespace corvanta
