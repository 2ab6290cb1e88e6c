#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPlainTextEdit;

namespace corvanta {

class ComposeController;

// "Polish instruction": the label and the field whose text the controller keeps and saves.
class ComposeInstructionField : public QWidget {
    Q_OBJECT
public:
    ComposeInstructionField(ComposeController* controller, QWidget* parent = nullptr);

    QPlainTextEdit* field() const { return field_; }
    QLabel* holdLine() const { return hold_; }
    // Shows the controller's text unless the field already holds it.
    void applyText();
    // Holds typing and says why; none takes typing again.
    void setTypingHeld(const std::optional<QString>& reason);

private:
    QPointer<ComposeController> controller_;
    QPlainTextEdit* field_ = nullptr;
    QLabel* hold_ = nullptr;
};

// The line above the editor: whether it holds the saved draft or edits not yet in it.
class ComposeCanonicalStatusRow : public QWidget {
    Q_OBJECT
public:
    ComposeCanonicalStatusRow(ComposeController* controller, QWidget* parent = nullptr);

    void refresh();
    // The next refresh draws even an unchanged text (after the texts were applied anew).
    void forget();
    QLabel* label() const { return text_; }

private:
    QPointer<ComposeController> controller_;
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    QString shown_;
};

} // namespace corvanta
