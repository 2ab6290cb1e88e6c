#pragma once

#include <QStyledItemDelegate>

class QListView;

namespace corvanta {

// The width a row of a top-to-bottom list takes: its view's viewport less the spacing around
// rows. A delegate sizes its rows from this, never from `option.rect`, which is the whole view
// (frame and vertical scroll bar included) or the width of the last layout: a row sized from it
// reaches under the vertical bar and makes the list scroll sideways. Outside a view (a caller
// measuring with its own option) it is `option.rect`'s width; `fallback` where that is empty.
int listRowWidth(const QStyleOptionViewItem& option, int fallback = 0);

// Makes the rows of `list` as wide as its viewport: no horizontal scroll bar, and the rows are
// laid out again whenever the viewport changes width (the vertical bar coming or going), which
// Qt does not do for a top-to-bottom list by itself. Its delegate sizes rows with listRowWidth.
void fitRowsToViewport(QListView* list);

// For lists that paint their rows with the standard delegate: its rows, wrapped text included,
// measured at the viewport's width instead of the text's.
class ViewportRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace corvanta
