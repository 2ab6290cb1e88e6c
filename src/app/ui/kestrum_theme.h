#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QApplication;

namespace corvanta {

// The one dark palette of the application. The light or dark preference of the system
// does not change it.
namespace KestrumColors {
inline const QColor seed{0x2E, 0x90, 0xFA}; // accent
inline const QColor accent = seed;
inline const QColor accentHover{0x53, 0xA4, 0xFB};
inline const QColor accentTint{0x2E, 0x90, 0xFA, 0x29};
inline const QColor accentTintStrong{0x2E, 0x90, 0xFA, 0x47};
inline const QColor background{0x0E, 0x0F, 0x14}; // pages and app bars
inline const QColor appBarForeground{0xED, 0xF0, 0xF7};
inline const QColor surface{0x14, 0x16, 0x1E}; // rail and bottom bar
inline const QColor card{0x1F, 0x21, 0x30};
inline const QColor cardRaised{0x26, 0x29, 0x3B};
inline const QColor border{0x2A, 0x2D, 0x3D}; // hairlines and outlines
inline const QColor textPrimary{0xED, 0xF0, 0xF7};
inline const QColor textSecondary{0xB4, 0xBA, 0xCB};
inline const QColor muted{0x7D, 0x84, 0x9C};
inline const QColor success{0x32, 0xD5, 0x83};
inline const QColor amber{0xFD, 0xB0, 0x22};
inline const QColor danger{0xF9, 0x70, 0x66};
inline const QColor onAccent{0xFF, 0xFF, 0xFF};
inline const QColor onSuccess{0x0B, 0x1F, 0x14};
} // namespace KestrumColors

QPalette kestrumPalette();
QString kestrumStyleSheet();

// Fusion style, the palette, the style sheet and the font, and the kit's input rules (the wheel
// guard), for the whole application.
void applyKestrumTheme(QApplication& app);

} // namespace corvanta
