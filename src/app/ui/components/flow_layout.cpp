/*
 * Places items in rows, starting a new row when the next item would pass the right edge. Measuring
 * and placing share one routine, arrange(): heightForWidth() runs it without moving anything and
 * setGeometry() runs it with placing on, so the height reported for a width matches the rows laid
 * out at it. The layout owns the items in its list, and takeAt() hands that ownership to the
 * caller.
 */
#include "ui/components/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace corvanta {

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), horizontalSpacing_(horizontalSpacing), verticalSpacing_(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

int FlowLayout::count() const
{
    return int(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // Room for the largest single item only; the height that several rows need comes from
    // heightForWidth().
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

void FlowLayout::clear()
{
    while (QLayoutItem* item = takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of sight and out of the child list at once; deleted once control returns to the loop,
            // since the caller may be one of its slots.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        // An item never runs past the flow's right edge; one that may shrink takes the row's width.
        QSize hint = item->sizeHint();
        hint.setWidth(std::max(item->minimumSize().width(), std::min(hint.width(), area.width())));
        // The first item of a row never wraps, however wide, so no empty row appears. right() is
        // one less than the true edge, hence the + 1: in a 100-pixel area two 46-pixel items with
        // a spacing of 8 end exactly at 100 and share a row.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + verticalSpacing_;
            rowHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + horizontalSpacing_;
        rowHeight = std::max(rowHeight, hint.height());
    }
    // No spacing follows the last row: two rows of 30 with a spacing of 8 and no margins give 68.
    return y + rowHeight - rect.y() + m.bottom();
}

} // namespace corvanta
