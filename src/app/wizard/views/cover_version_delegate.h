#pragma once

#include <QHash>
#include <QImage>
#include <QStyledItemDelegate>

namespace corvanta {

// Paints a cover version as a rounded tile (aspect 1.4): its image when stored as a data URI,
// else a placeholder; an accent border of 2 px when it is the post's cover.
class CoverVersionDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kTileHeight = 72;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const QImage& imageFor(const QString& url) const;
    mutable QHash<QString, QImage> images_;
};

} // namespace corvanta
