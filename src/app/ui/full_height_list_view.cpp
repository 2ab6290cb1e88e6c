/*
 * Makes a list as tall as its rows together, so the surrounding page does the scrolling. Changes
 * to the model's rows or data and a new width lead to refit, which lays the items out again and
 * has the parent layout ask sizeHint for the new total. The fixed vertical policy makes that total
 * binding.
 */
#include "ui/full_height_list_view.h"

#include <QResizeEvent>

namespace corvanta {

FullHeightListView::FullHeightListView(QWidget* parent) : QListView(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FullHeightListView::setModel(QAbstractItemModel* model)
{
    // A replaced model may live on and must no longer refit this list.
    if (QAbstractItemModel* old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QListView::setModel(model);
    if (!model)
        return;
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &FullHeightListView::refit);
    connect(model, &QAbstractItemModel::rowsMoved, this, &FullHeightListView::refit);
    connect(model, &QAbstractItemModel::modelReset, this, &FullHeightListView::refit);
    connect(model, &QAbstractItemModel::dataChanged, this, &FullHeightListView::refit);
    refit();
}

QSize FullHeightListView::sizeHint() const
{
    int height = 0;
    // Rows of 40, 56 and 40 pixels give 136; each is measured by itself because heights may
    // differ.
    if (model())
        for (int row = 0; row < model()->rowCount(); ++row)
            height += sizeHintForRow(row);
    return {QListView::sizeHint().width(), height + 2 * frameWidth()};
}

QSize FullHeightListView::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void FullHeightListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Refitting changes the height and so can cause another resize; comparing widths alone ends
    // that loop.
    if (event->size().width() != laidOutWidth_) {
        laidOutWidth_ = event->size().width();
        refit();
    }
}

void FullHeightListView::refit()
{
    scheduleDelayedItemsLayout();
    updateGeometry();
}

} // namespace corvanta
