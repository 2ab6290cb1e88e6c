/*
 * Turns off the list's selection, keyboard focus and own background, and has mouse moves reported
 * without a pressed button.
 */
#include "research/views/job_run_list_view.h"

namespace corvanta {

JobRunListView::JobRunListView(QWidget* parent) : FullHeightListView(parent)
{
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
}

} // namespace corvanta
