/*
 * Declares the quick draft form and the coroutine that asks for its input; the dialog holds the
 * answer so that it can be read after the form closes.
 */
#pragma once

#include "core/task.h"
#include "frame/home_quick_draft.h"

#include <QDialog>
#include <QPointer>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace corvanta {

// "Quick draft": a title and, optionally, a sentence or two.
class QuickDraftDialog : public QDialog {
    Q_OBJECT
public:
    explicit QuickDraftDialog(QWidget* parent = nullptr);

    const std::optional<QuickStartInput>& answer() const { return answer_; }
    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* bodyField() const { return body_; }
    QPushButton* generateButton() const { return generate_; }

private:
    // Unset until Generate is clicked, so an unset value means the form was left without an
    // answer.
    std::optional<QuickStartInput> answer_;
    // The fields and the button belong to their Qt parents and live as long as the dialog.
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* body_ = nullptr;
    QPushButton* generate_ = nullptr;
};

Task<std::optional<QuickStartInput>> askQuickDraftInput(QPointer<QWidget> parent);

} // namespace corvanta
