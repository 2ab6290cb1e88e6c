/*
 * Gives the application one dark look by turning the colour constants into both a palette and a
 * style sheet. applyKestrumTheme puts them in place along with the style, the font and the wheel
 * guard. The palette serves whatever paints from palette colours, while the sheet sets borders,
 * padding, states and the looks that widgets choose through their role and variant properties.
 * Both read the same constants, so a colour changed there reaches both.
 */
#include "ui/kestrum_theme.h"

#include "ui/input_wheel_guard.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

namespace corvanta {

namespace {
// Writes a colour as style sheet text: opaque ones as #rrggbb, others as rgba with the alpha on
// the 0 to 255 scale. QColor(10, 20, 30) gives #0a141e, and with alpha 128 it gives rgba(10, 20,
// 30, 128). HexRgb leaves the alpha out, so a translucent tint would turn solid without the second
// form.
QString hex(const QColor& c)
{
    return c.alpha() == 255
        ? c.name(QColor::HexRgb)
        : QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
} // namespace

QPalette kestrumPalette()
{
    using namespace KestrumColors;
    QPalette p;
    // Active and inactive windows get the same colours, so the application does not change its
    // look when another window takes the focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, textPrimary);
        p.setColor(group, QPalette::Base, card);
        p.setColor(group, QPalette::AlternateBase, cardRaised);
        p.setColor(group, QPalette::ToolTipBase, cardRaised);
        p.setColor(group, QPalette::ToolTipText, textPrimary);
        p.setColor(group, QPalette::PlaceholderText, muted);
        p.setColor(group, QPalette::Text, textPrimary);
        p.setColor(group, QPalette::Button, card);
        p.setColor(group, QPalette::ButtonText, textPrimary);
        p.setColor(group, QPalette::BrightText, onAccent);
        p.setColor(group, QPalette::Highlight, accent);
        p.setColor(group, QPalette::HighlightedText, onAccent);
        p.setColor(group, QPalette::Link, accent);
        p.setColor(group, QPalette::LinkVisited, accentHover);
        p.setColor(group, QPalette::Light, cardRaised);
        p.setColor(group, QPalette::Midlight, border);
        p.setColor(group, QPalette::Mid, border);
        p.setColor(group, QPalette::Dark, surface);
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    }
    // Set apart from the loop, which leaves the disabled group alone. Text goes muted and fields
    // and buttons take the surface colour; disabled roles not named here keep what a
    // default-constructed QPalette holds.
    p.setColor(QPalette::Disabled, QPalette::WindowText, muted);
    p.setColor(QPalette::Disabled, QPalette::Text, muted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
    p.setColor(QPalette::Disabled, QPalette::Window, background);
    p.setColor(QPalette::Disabled, QPalette::Base, surface);
    p.setColor(QPalette::Disabled, QPalette::Button, surface);
    p.setColor(QPalette::Disabled, QPalette::Highlight, border);
    return p;
}

QString kestrumStyleSheet()
{
    using namespace KestrumColors;
    // Words starting with @ are placeholders that the table below fills in; they are no part of
    // style sheet syntax. Between rules of equal weight the later one wins, so their order
    // matters: a plain button held down under the mouse matches both :hover and :pressed, and
    // takes @border because :pressed comes second. The role and variant selectors match dynamic
    // properties, which are read when a widget is polished, so a property set later has no effect
    // until the widget is polished again. The chip rule for :focus leaves out checked chips, which
    // keep their accent edge.
    QString css = QStringLiteral(R"css(
QWidget { color: @text; }
QWidget:disabled { color: @muted; }
QMainWindow, QDialog, QStackedWidget#PageArea { background: @background; }
QToolTip { background: @raised; color: @text; border: 1px solid @border; padding: 4px 8px; border-radius: 6px; }

QLabel[role="muted"] { color: @muted; }
QLabel[role="secondary"] { color: @secondary; }
QLabel[role="title"] { color: @appbarfg; font-size: 18px; font-weight: 600; }
QLabel[role="heading"] { color: @text; font-size: 16px; font-weight: 600; }

QPushButton {
    background: @card; color: @text; border: 1px solid @border; border-radius: 8px;
    padding: 8px 16px; min-height: 20px;
}
QPushButton:hover { background: @raised; }
QPushButton:pressed { background: @border; }
QPushButton:disabled { color: @muted; background: @surface; }
QPushButton:focus { border-color: @accent; }
QPushButton[variant="filled"] { background: @accent; color: @onaccent; border: 1px solid @accent; font-weight: 600; }
QPushButton[variant="filled"]:hover { background: @accenthover; border-color: @accenthover; }
QPushButton[variant="filled"]:disabled { background: @border; border-color: @border; color: @muted; }
QPushButton[variant="text"] { background: transparent; border: none; color: @accent; font-weight: 600; padding: 6px 10px; }
QPushButton[variant="text"]:hover { background: @tint; }
QPushButton[variant="text"]:disabled { color: @muted; }
QPushButton:checked { background: @tint; border-color: @accent; color: @text; }

QPushButton[role="chip"] {
    background: transparent; color: @secondary; border: 1px solid @border; border-radius: 14px;
    padding: 5px 12px; min-height: 18px;
}
QPushButton[role="chip"]:hover { background: @card; color: @text; }
QPushButton[role="chip"]:focus:!checked { border-color: @muted; }
QPushButton[role="chip"]:checked { background: @tint; color: @text; border-color: @accent; }
QPushButton[role="chip"]:checked:hover { background: @tintstrong; }
QPushButton[role="chip"]:disabled { color: @muted; background: transparent; border-color: @border; }
QPushButton[role="chip"]:checked:disabled { background: @surface; }

QToolButton { background: transparent; border: none; border-radius: 8px; padding: 6px; color: @text; }
QToolButton:hover { background: @card; }
QToolButton:pressed { background: @raised; }
QToolButton:checked { background: @tint; color: @text; }

QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox {
    background: @card; color: @text; border: 1px solid @border; border-radius: 8px; padding: 7px 10px;
    selection-background-color: @accent; selection-color: @onaccent;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QComboBox:focus { border-color: @accent; }
QComboBox QAbstractItemView { background: @raised; border: 1px solid @border; selection-background-color: @tint; }
/* The arrow sits inside the rounded box; the platform's square button would cover its right end, and
   a styled drop-down draws no arrow of its own. */
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 18px; border: none; background: transparent; }
QComboBox::down-arrow { image: url(:/assets/icons/picker-arrow.png); width: 12px; height: 8px; }

QCheckBox, QRadioButton { spacing: 8px; }

QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @border; border-radius: 4px; min-height: 32px; }
QScrollBar::handle:vertical:hover { background: @muted; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: @border; border-radius: 4px; min-width: 32px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }

QListView, QTreeView, QTableView {
    background: @card; border: 1px solid @border; border-radius: 10px; outline: none;
    alternate-background-color: @raised;
}
QListView::item:selected, QTreeView::item:selected, QTableView::item:selected { background: @tint; color: @text; }
/* The platform's check box is drawn in the card's fill with an edge darker than the page: on the dark theme
   it cannot be seen. */
QCheckBox::indicator, QListView::indicator {
    width: 16px; height: 16px; border: 1px solid @muted; border-radius: 4px; background: @surface;
}
QCheckBox::indicator:hover, QListView::indicator:hover { border-color: @secondary; }
QCheckBox::indicator:checked, QListView::indicator:checked {
    background: @accent; border-color: @accent; image: url(:/assets/icons/check-mark.png);
}
QCheckBox::indicator:disabled, QListView::indicator:disabled { border-color: @border; background: transparent; }
QCheckBox::indicator:checked:disabled, QListView::indicator:checked:disabled { background: @border; }
QHeaderView::section { background: @surface; color: @secondary; border: none; border-bottom: 1px solid @border; padding: 6px 8px; }

QFrame[role="card"] { background: @card; border: 1px solid @border; border-radius: 12px; }
QFrame[role="hairline"] { background: @border; border: none; }

QMenu { background: @raised; border: 1px solid @border; border-radius: 8px; padding: 4px; }
QMenu::item { padding: 6px 20px; border-radius: 6px; }
QMenu::item:selected { background: @tint; }

QTabBar::tab { background: transparent; color: @muted; padding: 8px 14px; border-bottom: 2px solid transparent; }
QTabBar::tab:selected { color: @text; border-bottom-color: @accent; }
QProgressBar { background: @card; border: none; border-radius: 3px; height: 6px; text-align: center; }
QProgressBar::chunk { background: @accent; border-radius: 3px; }
)css");
    // A name that begins with another must come before it, since each replacement also hits longer
    // words: with @accent first, @accenthover would become a colour followed by "hover", which is
    // no valid value. The same holds for @tintstrong and @tint; @onaccent is not affected, as its
    // @ stands before "on". A placeholder used in the sheet needs an entry here, or it stays in
    // the text as written.
    const std::pair<const char*, QColor> roles[] = {
        {"@background", background},
        {"@appbarfg", appBarForeground},
        {"@surface", surface},
        {"@card", card},
        {"@raised", cardRaised},
        {"@border", border},
        {"@text", textPrimary},
        {"@secondary", textSecondary},
        {"@muted", muted},
        {"@accenthover", accentHover},
        {"@accent", accent},
        {"@tintstrong", accentTintStrong},
        {"@tint", accentTint},
        {"@onaccent", onAccent},
    };
    for (const auto& [name, color] : roles)
        css.replace(QLatin1String(name), hex(color));
    return css;
}

void applyKestrumTheme(QApplication& app)
{
    // The style goes first because installing one may change the palette that the next step sets.
    // If Fusion cannot be created, the current style stays; otherwise the application takes
    // ownership of the new one.
    if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(kestrumPalette());
    QFont font = QApplication::font();
    // Tried in order, with later families also standing in for characters the earlier ones lack.
    font.setFamilies({QStringLiteral("Inter"), QStringLiteral("SF Pro Text"), QStringLiteral("Helvetica Neue"),
        QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei")});
    // A pixel size leaves the point size at -1, so scaledFont scales it in pixels; the heading and
    // title roles override it with 16 and 18.
    font.setPixelSize(14);
    QApplication::setFont(font);
    app.setStyleSheet(kestrumStyleSheet());
    // May come last because the guard also goes through widgets that already exist; a repeated
    // call for the same application finds it installed and returns.
    installInputWheelGuard(app);
}

} // namespace corvanta
