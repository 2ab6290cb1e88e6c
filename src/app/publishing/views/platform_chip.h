#pragma once

#include "publishing/social_platform.h"
#include "ui/app_icons.h"

#include <QWidget>
#include <optional>

class QPainter;

namespace corvanta {

// The icon a badge shows instead of its glyph, for glyphs that only an emoji font draws.
std::optional<AppIcon> platformBadgeIcon(SocialPlatform platform);

// The square badge of a platform: its glyph (or icon) on its colour. Lists that paint their rows
// draw the same badge through paint().
class PlatformChip : public QWidget {
    Q_OBJECT
public:
    explicit PlatformChip(SocialPlatform platform, double size = 36, QWidget* parent = nullptr);

    SocialPlatform platform() const { return platform_; }
    double chipSize() const { return size_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static void paint(QPainter& painter, const QRectF& box, const QFont& base, SocialPlatform platform);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SocialPlatform platform_;
    double size_;
};

} // namespace corvanta
