#include "ui/list_rows.h"

#include <QEvent>
#include <QListView>
#include <QPointer>
#include <QResizeEvent>

namespace corvanta {

namespace {

// Lays the rows out again, once per event-loop turn, after the viewport changed width. Not
// while the resize is being delivered: the layout may show or hide the vertical bar, which
// resizes the viewport again from inside it.
class RowRelayout final : public QObject {
public:
    explicit RowRelayout(QListView* list) : QObject(list), list_(list) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && !pending_) {
            const auto* resize = static_cast<QResizeEvent*>(event);
            if (resize->size().width() != resize->oldSize().width()) {
                pending_ = true;
                QMetaObject::invokeMethod(this, &RowRelayout::relayout, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    void relayout()
    {
        pending_ = false;
        if (list_)
            list_->doItemsLayout();
    }

    QPointer<QListView> list_;
    bool pending_ = false;
};

} // namespace

int listRowWidth(const QStyleOptionViewItem& option, int fallback)
{
    int width = option.rect.width();
    if (const auto* list = qobject_cast<const QListView*>(option.widget))
        width = list->viewport()->width() - 2 * list->spacing();
    else if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        width = view->viewport()->width();
    return width > 0 ? width : fallback;
}

void fitRowsToViewport(QListView* list)
{
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->viewport()->installEventFilter(new RowRelayout(list));
}

QSize ViewportRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem atRowWidth = option;
    const int width = listRowWidth(option);
    atRowWidth.rect.setWidth(width);
    return {width, QStyledItemDelegate::sizeHint(atRowWidth, index).height()};
}

} // namespace corvanta
