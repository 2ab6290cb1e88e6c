/*
 * Measures and draws a pill from a base font, a label, a tone and an optional icon. The static
 * sizeFor() and paint() do the work, and the widget's sizeHint() and paintEvent() pass its own
 * fields to them. Both take their font from pillFont() and share the padding constants, so a
 * change to either must keep measuring and drawing in step.
 */
#include "ui/components/status_pill.h"

#include "ui/font_scale.h"

#include <QFontMetrics>
#include <QPainter>

namespace corvanta {

namespace {
constexpr int kPillPadX = 9;
constexpr int kPillPadY = 4;
constexpr int kIconSize = 12;
constexpr int kIconGap = 4;
} // namespace

PillToneColors pillToneColors(PillTone tone)
{
    switch (tone) {
    case PillTone::success:
        return {QColor::fromRgba(0xFF0A2E22), QColor::fromRgba(0xFF34D399)};
    case PillTone::amber:
        return {QColor::fromRgba(0xFF3D2600), QColor::fromRgba(0xFFF59E0B)};
    case PillTone::danger:
        // Alpha 0x26 is 38 of 255, about 15%, so what lies under the pill shows through this
        // background.
        return {QColor::fromRgba(0x26F87171), QColor::fromRgba(0xFFF87171)};
    // Leaves the switch for the grey pair below, which also serves a value outside the enum.
    case PillTone::muted:
        break;
    case PillTone::accent:
        return {QColor::fromRgba(0xFF2B2D5A), QColor::fromRgba(0xFF6366F1)};
    }
    return {QColor::fromRgba(0xFF1F2130), QColor::fromRgba(0xFF7A7F8C)};
}

StatusPill::StatusPill(const QString& label, PillTone tone, std::optional<AppIcon> icon, QWidget* parent)
    : QWidget(parent), label_(label), tone_(tone), icon_(icon)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont StatusPill::pillFont(const QFont& base)
{
    // Size and weight are overridden, so a larger base font does not enlarge the pill.
    QFont font = base;
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

QSize StatusPill::sizeFor(const QFont& base, const QString& label, bool withIcon)
{
    const QFontMetrics metrics(pillFont(base));
    // A 40-pixel label with an icon gives 40 + 18 + 16 = 74.
    const int width = wholeTextWidth(pillFont(base), label) + 2 * kPillPadX + (withIcon ? kIconSize + kIconGap : 0);
    // Line height 1.1 of the 11-pixel font.
    const int lineHeight = qRound(pillFont(base).pixelSize() * 1.1);
    // 11 * 1.1 rounds to 12, the icon's height too, so the pill is 12 + 8 = 20 high with or
    // without an icon.
    const int height = std::max(lineHeight, withIcon ? kIconSize : 0) + 2 * kPillPadY;
    return {width, height};
}

void StatusPill::paint(QPainter& painter, const QRect& rect, const QFont& base, const QString& label, PillTone tone,
    std::optional<AppIcon> icon)
{
    const auto [background, color] = pillToneColors(tone);
    // The painter belongs to the caller, who gets its pen, brush, font and hints back at
    // restore().
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    const QRectF box(rect);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    int x = rect.left() + kPillPadX;
    if (icon) {
        paintAppIcon(painter, QRectF(x, rect.center().y() - kIconSize / 2.0 + 0.5, kIconSize, kIconSize), *icon, color);
        x += kIconSize + kIconGap;
    }
    const QFont font = pillFont(base);
    painter.setFont(font);
    painter.setPen(color);
    // A pill held narrower than its label ends the label with "…" inside its padding.
    const QRect textBox(x, rect.top(), rect.right() + 1 - kPillPadX - x, rect.height());
    // QRect::right() lies one pixel inside the edge, hence the + 1 above. A 74-pixel pill with an
    // icon at left 0 leaves 73 + 1 - 9 - 25 = 40, just the label's width, so nothing is cut at the
    // size sizeFor() gives. In a very narrow rect the width turns negative, and elidedText() gets
    // 0 instead.
    const QString shown = textBox.width() >= wholeTextWidth(font, label)
        ? label
        : QFontMetrics(font).elidedText(label, Qt::ElideRight, std::max(0, textBox.width()));
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, shown);
    painter.restore();
}

QSize StatusPill::sizeHint() const
{
    return sizeFor(font(), label_, icon_.has_value());
}

void StatusPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), font(), label_, tone_, icon_);
}

} // namespace corvanta
