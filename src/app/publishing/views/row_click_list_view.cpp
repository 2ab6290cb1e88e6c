/*
 * Turns a left-button release over a row into rowClicked, with the point measured from that row's
 * top left corner.
 */
#include "publishing/views/row_click_list_view.h"

#include <QMouseEvent>

namespace corvanta {

RowClickListView::RowClickListView(QWidget* parent) : QListView(parent)
{
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
}

void RowClickListView::mouseReleaseEvent(QMouseEvent* event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // A release at (30, 125) on a row starting at (0, 100) reports (30, 25); one below the last
    // row reports nothing.
    if (index.isValid())
        emit rowClicked(index, pos - visualRect(index).topLeft());
}

} // namespace corvanta
