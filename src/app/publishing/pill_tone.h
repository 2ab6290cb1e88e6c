#pragma once

#include <QColor>

namespace corvanta {

// The tones of a status pill; which tone a status gets is the showing page's choice.
enum class PillTone { success, amber, danger, muted, accent };

struct PillToneColors {
    QColor background;
    QColor foreground;
};

PillToneColors pillToneColors(PillTone tone);

} // namespace corvanta
