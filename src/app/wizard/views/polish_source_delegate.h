#pragma once

#include <QStyledItemDelegate>

namespace corvanta {

// Paints a polish source as a bordered row: title, up to two lines of subtitle and an include
// box at the right. A click on the box toggles it; a click elsewhere opens the source.
class PolishSourceDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The include box of a row drawn in `rowRect`.
    static QRect checkRect(const QRect& rowRect);

signals:
    void includeToggled(const QString& sourceId, bool included);
    void opened(const QString& sourceId);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
};

} // namespace corvanta
