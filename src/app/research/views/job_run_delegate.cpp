/*
 * Routes the view's callbacks to the two virtuals of a concrete delegate: sizeHint asks rowHeight
 * for the height at the row's width, and editorEvent passes left releases to rowClicked.
 */
#include "research/views/job_run_delegate.h"

#include "research/views/job_row_painting.h"

#include <QMouseEvent>

namespace corvanta {

JobRunDelegate::JobRunDelegate(QObject* parent) : QStyledItemDelegate(parent)
{}

QSize JobRunDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = jobRowWidth(option);
    return {width, rowHeight(width, option.font, index)};
}

bool JobRunDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Returning false for another button leaves the release unhandled by the row.
    return mouse->button() == Qt::LeftButton && rowClicked(option, index, mouse->position().toPoint());
}

} // namespace corvanta
