/*
 * Paints a platform's badge: a rounded square in the badge's background colour with an icon or a
 * text glyph centred on it. The static paint draws from its arguments alone, which lets paintEvent
 * and row painters share it, and platformBadgeIcon decides which of the two marks is used.
 */
#include "publishing/views/platform_chip.h"

#include <QPainter>
#include <QtMath>

namespace corvanta {

namespace {
constexpr double kCornerRadius = 9;
constexpr double kGlyphScale = 0.4;
constexpr double kIconScale = 0.6;
} // namespace

std::optional<AppIcon> platformBadgeIcon(SocialPlatform platform)
{
    if (platform == SocialPlatform::bluesky)
        return AppIcon::butterfly;
    return std::nullopt;
}

PlatformChip::PlatformChip(SocialPlatform platform, double size, QWidget* parent)
    : QWidget(parent), platform_(platform), size_(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(socialPlatformDisplayName(platform));
}

QSize PlatformChip::sizeHint() const
{
    // Rounds up so that a fractional size still fits: 35.2 asks for 36.
    const int side = qCeil(size_);
    return {side, side};
}

void PlatformChip::paint(QPainter& painter, const QRectF& box, const QFont& base, SocialPlatform platform)
{
    const PlatformBadge badge = socialPlatformBadge(platform);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(badge.background);
    painter.drawRoundedRect(box, kCornerRadius, kCornerRadius);
    if (const auto icon = platformBadgeIcon(platform)) {
        // A glyph that only an emoji font has is drawn from the application's own icons.
        const double side = box.height() * kIconScale;
        const QRectF iconBox(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
        paintAppIcon(painter, iconBox, *icon, badge.foreground, true);
        painter.restore();
        return;
    }
    QFont font = base;
    // The text follows the box: a height of 36 gives 14.4, rounded to 14. The floor of 1 is there
    // because setPixelSize needs a value above zero.
    font.setPixelSize(std::max(1, qRound(box.height() * kGlyphScale)));
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(badge.foreground);
    painter.drawText(box, Qt::AlignCenter, badge.glyph);
    painter.restore();
}

void PlatformChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // In a widget of 30 by 40, a chip of 36 shrinks to 30 and sits at (0, 5).
    const double side = std::min<double>(size_, std::min(width(), height()));
    paint(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), font(), platform_);
}

} // namespace corvanta
