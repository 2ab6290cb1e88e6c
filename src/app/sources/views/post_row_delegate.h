#pragma once

#include "core/keyed_list_model.h"
#include "data/db/app_database.h"

#include <QStyledItemDelegate>

namespace corvanta {

// Posts listed by id; the row carries its post in Qt::UserRole.
class PostListModel : public KeyedListModel<Post, QString> {
public:
    explicit PostListModel(QObject* parent = nullptr);

    void setSelectedId(const std::optional<QString>& id);
    const std::optional<QString>& selectedId() const { return selectedId_; }

protected:
    QVariant rowData(const Post& post, int role) const override;

private:
    std::optional<QString> selectedId_;
};

// Paints a post row: a document icon, the title, a second line and a trailing action (an
// arrow or a text button). A press on the action reports actionClicked; elsewhere the view's
// own clicked().
class PostRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Subtitle { typeAndStatus, typeOnly };
    // An empty action text draws the "Open in Create" arrow.
    PostRowDelegate(Subtitle subtitle, QString actionText, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // Where the action sits in a row's rectangle.
    QRect actionRect(const QRect& row, const QFont& font) const;

signals:
    void actionClicked(const QModelIndex& index);

private:
    Subtitle subtitle_;
    QString actionText_;
};

} // namespace corvanta
