#pragma once

#include <QStyledItemDelegate>

namespace corvanta {

// Paints a sources row: the family tile, the title, up to two subtitle lines and a chevron;
// or the centred "Load more" text button.
class SourceRowDelegate final : public QStyledItemDelegate {
public:
    static constexpr int kRowHeight = 76;
    static constexpr int kGap = 8;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace corvanta
