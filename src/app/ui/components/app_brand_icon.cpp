/*
 * Loads a picture once at construction and paints it inside a rounded rectangle. If the read gives
 * no image, `image_` stays null and each paint draws a bordered box with a glyph instead.
 */
#include "ui/components/app_brand_icon.h"

#include "core/app_assets.h"
#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace corvanta {

AppBrandIcon::AppBrandIcon(double size, double radius, QWidget* parent, const QString& imagePath)
    : QWidget(parent), size_(size), radius_(radius)
{
    // Must come before the read: the default path is a Qt resource path, which opens only once its
    // resource is registered.
    ensureAppAssetsRegistered();
    // Read by the decoder its suffix names: left to guess, Qt loads every image plugin on
    // the system to ask whether it reads the file (~10 ms at start-up).
    QImageReader reader(imagePath, QFileInfo(imagePath).suffix().toLower().toLatin1());
    // Guessing stays on only for a path without a suffix, where there is no format to name.
    reader.setAutoDetectImageFormat(reader.format().isEmpty());
    image_ = QPixmap::fromImage(reader.read());
    setObjectName(QStringLiteral("AppBrandIcon"));
    // Widgets have whole-pixel sizes: a size of 22.5 gets a 23-pixel widget, while painting still
    // uses 22.5.
    const int edge = int(std::ceil(size));
    setFixedSize(edge, edge);
}

QSize AppBrandIcon::sizeHint() const
{
    const int edge = int(std::ceil(size_));
    return QSize(edge, edge);
}

void AppBrandIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, size_, size_);
    QPainterPath clip;
    clip.addRoundedRect(box, radius_, radius_);
    if (!image_.isNull()) {
        p.setClipPath(clip);
        // The whole picture is stretched to the square box, so one that is not square is
        // distorted.
        p.drawPixmap(box, image_, QRectF(image_.rect()));
        return;
    }
    p.setPen(QPen(KestrumColors::border, 1));
    p.setBrush(KestrumColors::card);
    p.drawPath(clip);
    const double glyph = 18;
    // Centres the fixed 18-unit glyph: a size of 40 leaves (40 - 18) / 2 = 11 on each side.
    paintAppIcon(
        p, QRectF((size_ - glyph) / 2, (size_ - glyph) / 2, glyph, glyph), AppIcon::sparkles, KestrumColors::accent);
}

} // namespace corvanta
