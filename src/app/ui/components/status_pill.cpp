#include "ui/components/status_pill.h"

#include "ui/kestrum_theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace corvanta {

namespace {
constexpr int kPadX = 8;
constexpr int kPadY = 3;
constexpr int kIconSize = 12;
constexpr int kIconGap = 4;
} // namespace

QColor pillToneColor(PillTone tone)
{
    switch (tone) {
    case PillTone::success:
        return KestrumColors::success;
    case PillTone::amber:
        return KestrumColors::amber;
    case PillTone::danger:
        return KestrumColors::danger;
    case PillTone::muted:
        return KestrumColors::muted;
    case PillTone::accent:
        return KestrumColors::accent;
    }
    return KestrumColors::muted;
}

StatusPill::StatusPill(const QString& label, PillTone tone, std::optional<AppIcon> icon, QWidget* parent)
    : QWidget(parent), label_(label), tone_(tone), icon_(icon)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont StatusPill::pillFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

QSize StatusPill::sizeFor(const QFont& base, const QString& label, bool withIcon)
{
    const QFontMetrics metrics(pillFont(base));
    const int width = metrics.horizontalAdvance(label) + 2 * kPadX + (withIcon ? kIconSize + kIconGap : 0);
    const int height = std::max(metrics.height(), kIconSize) + 2 * kPadY;
    return {width, height};
}

void StatusPill::paint(QPainter& painter, const QRect& rect, const QFont& base, const QString& label, PillTone tone,
    std::optional<AppIcon> icon)
{
    const QColor color = pillToneColor(tone);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = color;
    fill.setAlpha(0x2E);
    QColor outline = color;
    outline.setAlpha(0x73);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(fill);
    const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    int x = rect.left() + kPadX;
    if (icon) {
        paintAppIcon(painter, QRectF(x, rect.center().y() - kIconSize / 2.0 + 0.5, kIconSize, kIconSize), *icon, color);
        x += kIconSize + kIconGap;
    }
    painter.setFont(pillFont(base));
    painter.setPen(color);
    painter.drawText(QRect(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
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
