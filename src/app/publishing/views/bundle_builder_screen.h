#pragma once

#include "core/keyed_list_model.h"
#include "core/text.h"

#include "publishing/bundle_builder_controller.h"

#include <QDialog>
#include <QStyledItemDelegate>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace corvanta {

class DialogMessageLine;
class RowClickListView;

// A dense check box row of the variant picker: the box, then the platform key and at most two
// lines of the body cut with "…", a thin divider between rows. A click anywhere on the row
// ticks it.
class VariantPickRowDelegate : public QStyledItemDelegate {
public:
    static constexpr int kPadding = 8;
    // Between the box and the text.
    static constexpr int kBoxGap = 12;

    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // Where the box and the text go in a row.
    static QRect boxRect(const QRect& row, const QStyleOptionViewItem& option);
    static int textLeft(const QRect& row, const QStyleOptionViewItem& option);
    // The body as drawn in `width`: one or two lines, the second ending in "…" when more is left.
    static QStringList bodyLines(const QString& body, const QFont& font, int width);
};

class VariantPickerModel : public KeyedListModel<Variant> {
public:
    enum Role {
        // The platform key in upper case.
        TitleRole = Qt::UserRole + 1,
        // The body on one line; a long one cut to what two lines can show, with "…".
        BodyRole,
    };
    // More than two lines of the widest list hold; the row elides to two lines.
    static constexpr qsizetype kBodyPreview = 600;

    VariantPickerModel(BundleBuilderController* controller, QObject* parent)
        : KeyedListModel<Variant>([](const Variant& v) { return v.id; }, parent), controller_(controller)
    {}

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return KeyedListModel<Variant>::flags(index) | Qt::ItemIsUserCheckable;
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        const Variant* v = rowAt(index.row());
        if (!v || role != Qt::CheckStateRole)
            return false;
        controller_->setSelected(v->id, value.toInt() == Qt::Checked);
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }

protected:
    QVariant rowData(const Variant& v, int role) const override
    {
        if (role == TitleRole)
            return v.platform.toUpper();
        if (role == BodyRole || role == Qt::DisplayRole) {
            QString body = cutToUnits(v.body, kBodyPreview);
            if (body.size() < v.body.size())
                body += u'\u2026';
            body.replace(u'\n', u' ');
            return role == BodyRole ? body : v.platform.toUpper() + u'\n' + body;
        }
        if (role == Qt::CheckStateRole)
            return controller_->isSelected(v.id) ? Qt::Checked : Qt::Unchecked;
        return {};
    }

private:
    BundleBuilderController* controller_;
};

class BundleListModel : public KeyedListModel<Bundle> {
public:
    explicit BundleListModel(QObject* parent) : KeyedListModel<Bundle>([](const Bundle& b) { return b.id; }, parent) {}

protected:
    QVariant rowData(const Bundle& b, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(b.name) : QVariant();
    }
};

// "Edit bundle": name, anchor type, anchor ref and notes; Save answers the form.
class BundleEditDialog : public QDialog {
    Q_OBJECT
public:
    BundleEditDialog(const Bundle& bundle, QWidget* parent = nullptr);
    const std::optional<BundleForm>& answer() const { return answer_; }
    QLineEdit* nameField() const { return name_; }
    QComboBox* anchorTypeBox() const { return anchorType_; }
    QPushButton* saveButton() const { return save_; }

private:
    std::optional<BundleForm> answer_;
    QLineEdit* name_ = nullptr;
    QComboBox* anchorType_ = nullptr;
    QLineEdit* anchorRef_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QPushButton* save_ = nullptr;
};

// A read-only text with "Copy" and "Close" (wave preview, YouTube metadata); a copy says so
// in the dialog.
class BundleTextDialog : public QDialog {
    Q_OBJECT
public:
    // `copiedMessage` shows in the dialog once `onCopy` has copied.
    BundleTextDialog(const QString& title, const QString& text, int width, std::function<void()> onCopy,
        const QString& copiedMessage, QWidget* parent = nullptr);
    QPlainTextEdit* textBox() const { return text_; }
    QPushButton* copyButton() const { return copy_; }
    DialogMessageLine* messageLine() const { return message_; }

private:
    QPlainTextEdit* text_ = nullptr;
    QPushButton* copy_ = nullptr;
    DialogMessageLine* message_ = nullptr;
};

BundleBuilderDeps bundleBuilderDeps(ProviderContainer& ref, QWidget* page);

// Creates bundles from ticked variants and lists the saved ones with their actions. Rules
// live in BundleBuilderController.
class BundleBuilderScreen : public QWidget {
    Q_OBJECT
public:
    explicit BundleBuilderScreen(ProviderContainer& ref, QWidget* parent = nullptr);
    BundleBuilderScreen(ProviderContainer& ref, BundleBuilderDeps deps, QWidget* parent = nullptr);

    BundleBuilderController* controller() const { return controller_; }
    QCheckBox* includeAllPostsSwitch() const { return includeAll_; }
    QLineEdit* nameField() const { return name_; }
    QComboBox* anchorTypeBox() const { return anchorType_; }
    QLineEdit* anchorRefField() const { return anchorRef_; }
    QPlainTextEdit* notesField() const { return notes_; }
    QListView* variantList() const { return variants_; }
    VariantPickerModel* variantModel() const { return variantModel_; }
    QLabel* variantMessage() const { return variantMessage_; }
    QPushButton* createButton() const { return create_; }
    QLabel* selectedLabel() const { return selected_; }
    RowClickListView* bundleList() const { return bundles_; }
    BundleListModel* bundleModel() const { return bundleModel_; }
    QLabel* bundleMessage() const { return bundleMessage_; }
    // Opens a saved bundle's action menu and returns it.
    QMenu* openBundleMenu(int row);
    void runAction(const Bundle& bundle, BundleAction action);

private:
    void build();
    void render();
    void clearForm();

    ProviderContainer& ref_;
    BundleBuilderController* controller_ = nullptr;
    QCheckBox* includeAll_ = nullptr;
    QLineEdit* name_ = nullptr;
    QComboBox* anchorType_ = nullptr;
    QLineEdit* anchorRef_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QStackedWidget* variantStack_ = nullptr;
    QListView* variants_ = nullptr;
    VariantPickerModel* variantModel_ = nullptr;
    QLabel* variantMessage_ = nullptr;
    QPushButton* create_ = nullptr;
    QLabel* selected_ = nullptr;
    QStackedWidget* bundleStack_ = nullptr;
    RowClickListView* bundles_ = nullptr;
    BundleListModel* bundleModel_ = nullptr;
    QLabel* bundleMessage_ = nullptr;
};

} // namespace corvanta
