/*
 * Draws one cover version tile from the thumbnail and selected roles of its index. The image or
 * placeholder is painted first, clipped to the rounded shape, and the border goes on top.
 */
#include "wizard/views/cover_version_delegate.h"

#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"
#include "wizard/cover_step_controller.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace corvanta {

QSize CoverVersionDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Gives 108 x 72: 72 * 1.4 is 100.8, cut to 100, plus 8 px that leave a gap between
    // neighbouring tiles.
    return QSize(int(kTileHeight * 1.4) + 8, kTileHeight);
}

void CoverVersionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF tile = QRectF(option.rect.left() + 4, option.rect.top() + 1, kTileHeight * 1.4, kTileHeight - 2);
    QPainterPath path;
    path.addRoundedRect(tile, 8, 8);
    const QImage image = index.data(CoverVersionListModel::thumbnailRole).value<QImage>();
    painter->setClipPath(path);
    if (!image.isNull()) {
        // Scales the image to cover the tile and centres it, so the clip cuts off the excess. A
        // square image becomes 100.8 x 100.8 in a tile 70 high, losing 15.4 at the top and bottom.
        const QSizeF scaled = QSizeF(image.size()).scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
        painter->drawImage(QRectF(tile.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), image);
    } else {
        painter->fillPath(path, KestrumColors::cardRaised);
        paintAppIcon(
            *painter, QRectF(tile.center() - QPointF(10, 10), QSizeF(20, 20)), AppIcon::image, KestrumColors::muted);
    }
    // The border straddles the path, so with the clip still on its outer half would be cut away.
    painter->setClipping(false);
    const bool selected = index.data(CoverVersionListModel::selectedRole).toBool();
    painter->setPen(QPen(selected ? KestrumColors::accent : KestrumColors::border, selected ? 2 : 1));
    painter->drawPath(path);
    painter->restore();
}

} // namespace corvanta
