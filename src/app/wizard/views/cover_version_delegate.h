#pragma once

#include <QStyledItemDelegate>

namespace corvanta {

// Paints a cover version as a rounded tile (aspect 1.4): the image its model has loaded, else a
// placeholder; an accent border of 2 px when it is the post's cover.
class CoverVersionDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kTileHeight = 72;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace corvanta
