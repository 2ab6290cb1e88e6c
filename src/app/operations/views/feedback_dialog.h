/*
 * Declares one dialog that serves both kinds of feedback, plus a function per kind that opens it
 * and awaits the result. The form's state lives in the controller; the dialog holds the widgets
 * and the receipt, which is set only when a send succeeds.
 */
#pragma once

#include "core/task.h"
#include "operations/feedback_form_controller.h"
#include "ui/busy_focus_keeper.h"

#include <QDialog>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace corvanta {

// "Report a bug" or "Request a feature": the text, an optional screenshot and the send
// action. It answers the receipt once sent; a failure stays inside with every input kept.
class FeedbackDialog : public QDialog {
    Q_OBJECT
public:
    using Kind = FeedbackFormController::Kind;
    FeedbackDialog(Kind kind, BugReportScreenshotPicker picker, FeedbackFormController::BugSubmit submitBug,
        FeedbackFormController::FeatureSubmit submitFeature, QWidget* parent = nullptr);

    // Empty until a send succeeds, so closing or cancelling leaves it empty. The reference is
    // valid only as long as the dialog.
    const std::optional<BugReportReceipt>& answer() const { return answer_; }
    FeedbackFormController* controller() const { return controller_; }

    QPlainTextEdit* messageField() const { return message_; }
    // Null for a feature request, which has no such field.
    QPlainTextEdit* expectedField() const { return expected_; }
    QPushButton* pickButton() const { return pick_; }
    QWidget* screenshotChip() const { return chip_; }
    QToolButton* removeScreenshotButton() const { return remove_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void render();
    Task<void> pick();
    Task<void> send();

    // Has no default value because the constructor's initialiser list sets it. Owned by the dialog
    // as a child object.
    FeedbackFormController* controller_;
    std::optional<BugReportReceipt> answer_;
    QPlainTextEdit* message_ = nullptr;
    QPlainTextEdit* expected_ = nullptr;
    QPushButton* pick_ = nullptr;
    QWidget* chip_ = nullptr;
    QLabel* chipName_ = nullptr;
    QToolButton* remove_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* send_ = nullptr;
    // Used by render() to enable and disable buttons.
    BusyFocusKeeper focusKeeper_{this};
    QPushButton* cancel_ = nullptr;
};

// Each function takes only the submit callback of its own kind. The result is empty when the
// dialog closes without a sent report.
Task<std::optional<BugReportReceipt>> showBugReportDialog(
    QWidget* context, BugReportScreenshotPicker picker, FeedbackFormController::BugSubmit submit);
Task<std::optional<BugReportReceipt>> showFeatureRequestDialog(
    QWidget* context, BugReportScreenshotPicker picker, FeedbackFormController::FeatureSubmit submit);

} // namespace corvanta
