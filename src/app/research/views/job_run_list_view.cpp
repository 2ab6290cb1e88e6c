#include "research/views/job_run_list_view.h"

#include <QResizeEvent>

namespace corvanta {

JobRunListView::JobRunListView(QWidget* parent) : QListView(parent)
{
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
}

void JobRunListView::setModel(QAbstractItemModel* model)
{
    if (QAbstractItemModel* old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QListView::setModel(model);
    if (!model)
        return;
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &JobRunListView::refit);
    connect(model, &QAbstractItemModel::rowsMoved, this, &JobRunListView::refit);
    connect(model, &QAbstractItemModel::modelReset, this, &JobRunListView::refit);
    connect(model, &QAbstractItemModel::dataChanged, this, &JobRunListView::refit);
    refit();
}

QSize JobRunListView::sizeHint() const
{
    int height = 0;
    if (model())
        for (int row = 0; row < model()->rowCount(); ++row)
            height += sizeHintForRow(row);
    return {QListView::sizeHint().width(), height + 2 * frameWidth()};
}

QSize JobRunListView::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void JobRunListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    if (event->size().width() != laidOutWidth_) {
        laidOutWidth_ = event->size().width();
        refit();
    }
}

void JobRunListView::refit()
{
    scheduleDelayedItemsLayout();
    updateGeometry();
}

} // namespace corvanta
