/*
 * Maps each pill tone to a fixed background and foreground pair; muted's pair is also the fallback
 * after the switch.
 */
#include "publishing/pill_tone.h"

namespace corvanta {

PillToneColors pillToneColors(PillTone tone)
{
    switch (tone) {
    case PillTone::success:
        return {QColor::fromRgba(0xFF0A2E22), QColor::fromRgba(0xFF34D399)};
    case PillTone::amber:
        return {QColor::fromRgba(0xFF3D2600), QColor::fromRgba(0xFFF59E0B)};
    case PillTone::danger:
        // fromRgba reads 0xAARRGGBB: alpha 0x26 (38 of 255) makes this background about 15%
        // opaque.
        return {QColor::fromRgba(0x26F87171), QColor::fromRgba(0xFFF87171)};
    case PillTone::muted:
        break;
    case PillTone::accent:
        return {QColor::fromRgba(0xFF2B2D5A), QColor::fromRgba(0xFF6366F1)};
    }
    return {QColor::fromRgba(0xFF1F2130), QColor::fromRgba(0xFF7A7F8C)};
}

} // namespace corvanta
