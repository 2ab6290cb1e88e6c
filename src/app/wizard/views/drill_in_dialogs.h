#pragma once

#include "core/task.h"

#include <QDialog>
#include <QPointer>
#include <optional>

class QPlainTextEdit;

namespace corvanta {

// "Unsaved edits": post the edits (saving them first), post the original, or nothing.
class SaveBeforePostDialog : public QDialog {
    Q_OBJECT
public:
    explicit SaveBeforePostDialog(QWidget* parent = nullptr);
    std::optional<bool> answer() const { return answer_; }

private:
    std::optional<bool> answer_;
};

// One-off polish instruction for a version.
class PolishNoteDialog : public QDialog {
    Q_OBJECT
public:
    PolishNoteDialog(const QString& title, QWidget* parent = nullptr);
    // The trimmed note once "Polish" was pressed.
    std::optional<QString> answer() const { return answer_; }
    QPlainTextEdit* noteField() const { return note_; }

private:
    QPlainTextEdit* note_ = nullptr;
    std::optional<QString> answer_;
};

Task<std::optional<bool>> askSaveBeforePost(QPointer<QWidget> page);
Task<std::optional<QString>> askPolishNote(QPointer<QWidget> page, QString title);

} // namespace corvanta
