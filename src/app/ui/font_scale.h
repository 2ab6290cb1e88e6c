#pragma once

#include <QFont>

namespace corvanta {

// `font` at `factor` times its size. The application's fonts are sized in pixels (their point
// size reads -1), so scaling goes through whichever unit the font carries; never below 1.
QFont scaledFont(QFont font, double factor);

} // namespace corvanta
