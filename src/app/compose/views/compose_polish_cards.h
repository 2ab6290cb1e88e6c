#pragma once

#include "core/json.h"
#include "data/db/tables/source_items_table.h"
#include "data/db/tables/style_profiles_table.h"

#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QStandardItemModel;

namespace corvanta {

class ComposeController;
class ProviderContainer;
struct ComposeScreenState;

// One source of the polish context: the type icon, the title on one line and the preview on
// at most two, each cut with an ellipsis where it does not fit, the included or excluded mark
// at the end and a divider below.
class ComposePolishSourceDelegate final : public QStyledItemDelegate {
public:
    enum Role {
        StateRole = Qt::UserRole + 1, // "included" or "excluded"
        PreviewRole,
    };
    static constexpr int kPreviewLines = 2;

    // Where the parts of a row go and the texts they show.
    struct RowLayout {
        QRect icon;
        QRect title;
        QString titleText;
        QRect preview; // one line's box; the second line sits below it
        QStringList previewLines;
        QRect mark;
    };
    static RowLayout layoutRow(const QRect& rect, const QFont& font, const QString& title, const QString& preview);
    // `text` laid out in lines of `width`, at most `maxLines`; the last ends with an ellipsis
    // when the text goes on beyond it.
    static QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines);
    static QFont previewFont(const QFont& font);

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// "Polish context": the newest sources of the post's scope; a tap on a row includes or
// excludes it, the leading icon opens its details.
class ComposePolishContextCard : public QFrame {
    Q_OBJECT
public:
    ComposePolishContextCard(ProviderContainer& ref, ComposeController* controller, QWidget* parent = nullptr);

    // Loading: none; failure: the error text.
    void setSources(const std::optional<std::vector<SourceItem>>& items, const std::optional<QString>& error);
    void refresh();

    QLabel* message() const { return message_; }
    QLabel* countLine() const { return count_; }
    QPushButton* useAllButton() const { return useAll_; }
    QListView* list() const { return list_; }
    // A tap on a row; `onIcon` for the leading details button.
    void activateRow(int row, bool onIcon);

private:
    ProviderContainer& ref_;
    QPointer<ComposeController> controller_;
    std::optional<std::vector<SourceItem>> items_;
    std::optional<QString> error_;
    QLabel* message_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* useAll_ = nullptr;
    QListView* list_ = nullptr;
    QStandardItemModel* model_ = nullptr;
};

// The post's own tone, punchiness, confidence and emoji level.
class ComposeStyleOverrideCard : public QFrame {
    Q_OBJECT
public:
    ComposeStyleOverrideCard(ComposeController* controller, QWidget* parent = nullptr);
    void refresh();

    QPushButton* toggle() const { return toggle_; }
    QLabel* currentLine() const { return current_; }
    QSlider* tone() const { return sliders_[0]; }
    QSlider* punchiness() const { return sliders_[1]; }
    QSlider* confidence() const { return sliders_[2]; }
    QSlider* emoji() const { return sliders_[3]; }

private:
    QPointer<ComposeController> controller_;
    QPushButton* toggle_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* current_ = nullptr;
    QLabel* labels_[4] = {};
    QSlider* sliders_[4] = {};
};

// The post's own voice modes and their strength.
class ComposeVoiceOverrideCard : public QFrame {
    Q_OBJECT
public:
    ComposeVoiceOverrideCard(ComposeController* controller, QWidget* parent = nullptr);
    void refresh();
    // The controller set the modes text itself.
    void applyTexts();

    QPushButton* toggle() const { return toggle_; }
    QComboBox* preset() const { return preset_; }
    QPlainTextEdit* modes() const { return modes_; }
    QSlider* strength() const { return strength_; }

private:
    QPointer<ComposeController> controller_;
    QPushButton* toggle_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QComboBox* preset_ = nullptr;
    QPlainTextEdit* modes_ = nullptr;
    QSlider* strength_ = nullptr;
    QLabel* strengthValue_ = nullptr;
};

// What the backend reported about the style of the last variants.
class ComposeStyleDebugCard : public QFrame {
    Q_OBJECT
public:
    explicit ComposeStyleDebugCard(QWidget* parent = nullptr);
    void refresh(const ComposeScreenState& state);
    QLabel* text() const { return text_; }

private:
    QLabel* text_ = nullptr;
};

// The note for one variant's polish pass.
class VariantPolishNoteDialog : public QDialog {
    Q_OBJECT
public:
    VariantPolishNoteDialog(QString title, QString globalInstruction, QString note, QString platform, QWidget* parent);
    std::optional<QString> answer() const { return answer_; }
    QPlainTextEdit* field() const { return field_; }

private:
    QPlainTextEdit* field_ = nullptr;
    std::optional<QString> answer_;
};

} // namespace corvanta
