#pragma once

#include <QStyledItemDelegate>

namespace corvanta {

// What the run row delegates of the job pages share: the busy switch, the row height taken
// from the view's width, and left clicks handed to the row.
class JobRunDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // While the page is busy the rows are drawn disabled and ignore clicks.
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    static constexpr int kRowGap = 12; // between rows
    static constexpr int kPadX = 16;

    explicit JobRunDelegate(QObject* parent);

    // The height of the row laid out `width` wide, the gap below it included.
    virtual int rowHeight(int width, const QFont& font, const QModelIndex& index) const = 0;
    // A left click released at `pos`; true when the row took it (also while disabled).
    virtual bool rowClicked(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos) = 0;

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

private:
    bool enabled_ = true;
};

} // namespace corvanta
