#pragma once

#include "core/keyed_list_model.h"
#include "core/task.h"
#include "logging/log_display_tail.h"
#include "operations/log_viewer_rules.h"

#include <QDialog>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>

class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace corvanta {

class DialogMessageLine;

// One item of the log list: the truncation notice, an entry card or the empty message.
struct LogListItem {
    enum class Kind { notice, entry, empty };
    Kind kind = Kind::entry;
    int key = 0;
    QString text; // notice or empty message
    LogDisplayEntry entry;
    LogEntryCardContent card;
};

// The log list's items for a tail and a filter, in their order.
std::vector<LogListItem> buildLogListItems(const LogDisplayTail& tail, LogStatusFilter filter);

class LogListModel final : public KeyedListModel<LogListItem, int> {
public:
    explicit LogListModel(QObject* parent = nullptr);
    QVariant rowData(const LogListItem& item, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};

// Paints the items; an entry's text becomes selectable in place on a double click, and its
// copy button is a hit area.
class LogEntryDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    // The copy button is painted, so its tooltip is shown here.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    // Where an item's copy button sits.
    static QRect copyButtonRect(const QRect& itemRect);

signals:
    void copyRequested(int row);
};

// "App logs": the tail of the log file as entry cards, filtered into all, normal and error
// entries. It reads and writes nothing itself; copying goes through the opener's action, and
// what was copied shows in the dialog.
class LogViewerDialog : public QDialog {
    Q_OBJECT
public:
    // Copies the text.
    using CopyAction = std::function<void(QString text)>;

    LogViewerDialog(LogDisplayTail tail, CopyAction copy, QWidget* parent = nullptr);

    LogStatusFilter filter() const { return filter_; }
    void setFilter(LogStatusFilter filter);
    QPushButton* segmentButton(LogStatusFilter filter) const;
    QPushButton* copyVisibleButton() const { return copyVisible_; }
    QPushButton* closeButton() const { return close_; }
    QListView* listView() const { return list_; }
    LogListModel* model() const { return model_; }
    // Shown instead of the list when the tail has no entries.
    QLabel* emptyFileLabel() const { return emptyFile_; }
    DialogMessageLine* messageLine() const { return message_; }
    void copyEntry(int row);

private:
    void redraw();
    void copyAndSay(const QString& text, const QString& message);

    LogDisplayTail tail_;
    CopyAction copy_;
    LogStatusFilter filter_ = LogStatusFilter::all;
    QButtonGroup* segments_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* emptyFile_ = nullptr;
    QListView* list_ = nullptr;
    LogListModel* model_ = nullptr;
    QPushButton* copyVisible_ = nullptr;
    QPushButton* close_ = nullptr;
    DialogMessageLine* message_ = nullptr;
};

// Opens the dialog over `parent`; it deletes itself when closed.
LogViewerDialog* showLogViewerDialog(QWidget* parent, LogDisplayTail tail, LogViewerDialog::CopyAction copy);

} // namespace corvanta
