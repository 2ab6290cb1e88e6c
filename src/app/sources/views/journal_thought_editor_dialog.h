#pragma once

#include "core/task.h"

#include <QDialog>
#include <optional>

class QPlainTextEdit;
class QPushButton;

namespace corvanta {

// Writes or edits one journal thought: a titled dialog with one multi-line field. "Save"
// answers the trimmed text; "Cancel" and Escape answer nothing.
class JournalThoughtEditorDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kFieldWidth = 480;
    static constexpr int kVisibleLines = 6;

    JournalThoughtEditorDialog(const QString& title, const QString& initialText, QWidget* parent = nullptr);

    const std::optional<QString>& savedText() const { return savedText_; }
    QPlainTextEdit* field() const { return field_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }

    // Opens the dialog over `parent` and waits for its answer.
    static Task<std::optional<QString>> ask(const QString& title, const QString& initialText, QWidget* parent);

private:
    QPlainTextEdit* field_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    std::optional<QString> savedText_;
};

} // namespace corvanta
