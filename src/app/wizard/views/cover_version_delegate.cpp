#include "wizard/views/cover_version_delegate.h"

#include "data/image_data_uri.h"
#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"
#include "wizard/cover_step_controller.h"

#include <QPainter>
#include <QPainterPath>

namespace corvanta {

QSize CoverVersionDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(int(kTileHeight * 1.4) + 8, kTileHeight);
}

const QImage& CoverVersionDelegate::imageFor(const QString& url) const
{
    auto it = images_.find(url);
    if (it == images_.end()) {
        QImage image;
        if (const auto decoded = decodeImageDataUri(url))
            image.loadFromData(decoded->bytes);
        if (!image.isNull())
            image = image.scaledToHeight(kTileHeight * 2, Qt::SmoothTransformation);
        it = images_.insert(url, image);
    }
    return *it;
}

void CoverVersionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF tile = QRectF(option.rect.left() + 4, option.rect.top() + 1, kTileHeight * 1.4, kTileHeight - 2);
    QPainterPath path;
    path.addRoundedRect(tile, 8, 8);
    const QString url = index.data(CoverVersionListModel::urlRole).toString();
    const QImage& image = url.isEmpty() ? QImage() : imageFor(url);
    painter->setClipPath(path);
    if (!image.isNull()) {
        const QSizeF scaled = QSizeF(image.size()).scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
        painter->drawImage(QRectF(tile.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), image);
    } else {
        painter->fillPath(path, KestrumColors::cardRaised);
        paintAppIcon(*painter, QRectF(tile.center() - QPointF(10, 10), QSizeF(20, 20)),
            url.isEmpty() ? AppIcon::image : AppIcon::globe, KestrumColors::muted);
    }
    painter->setClipping(false);
    const bool selected = index.data(CoverVersionListModel::selectedRole).toBool();
    painter->setPen(QPen(selected ? KestrumColors::accent : KestrumColors::border, selected ? 2 : 1));
    painter->drawPath(path);
    painter->restore();
}

} // namespace corvanta
