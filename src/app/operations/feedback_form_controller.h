#pragma once

#include "core/busy_guard.h"
#include "core/task.h"
#include "operations/bug_report_screenshot_picker.h"
#include "operations/bug_report_service.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace corvanta {

// The text of a failure as the feedback dialogs show it: an application error's own message,
// else its description.
QString feedbackFailureText(std::exception_ptr error);

// The state of a bug-report or feature-request dialog: the inputs, the attachment, the error
// and the sending flag. A failed send keeps every input so the user can send again.
class FeedbackFormController : public QObject {
    Q_OBJECT
public:
    enum class Kind { bugReport, featureRequest };
    using BugSubmit = std::function<Task<BugReportReceipt>(BugReportDraft)>;
    using FeatureSubmit = std::function<Task<BugReportReceipt>(FeatureRequestDraft)>;

    FeedbackFormController(Kind kind, BugReportScreenshotPicker picker, BugSubmit submitBug,
        FeatureSubmit submitFeature, QObject* parent = nullptr);

    Kind kind() const { return kind_; }
    const QString& message() const { return message_; }
    const QString& expectedBehavior() const { return expected_; }
    const std::optional<BugReportAttachment>& attachment() const { return attachment_; }
    const std::optional<QString>& error() const { return error_; }
    bool isSending() const { return sending_.isBusy(); }
    bool canSend() const { return !sending_.isBusy() && !isBlankMessage(); }

    // Every change of the message clears the error.
    void setMessage(const QString& text);
    void setExpectedBehavior(const QString& text);
    void removeAttachment();

    // A picked file replaces the attachment; a cancelled panel changes nothing; a failure
    // shows its text and keeps the previous attachment.
    Task<void> pickScreenshot();
    // The receipt when the report was sent; none when refused or failed (the error says why).
    Task<std::optional<BugReportReceipt>> submit();

signals:
    void changed();

private:
    bool isBlankMessage() const;

    Kind kind_;
    BugReportScreenshotPicker picker_;
    BugSubmit submitBug_;
    FeatureSubmit submitFeature_;
    QString message_;
    QString expected_;
    std::optional<BugReportAttachment> attachment_;
    std::optional<QString> error_;
    BusyGuard sending_;
};

} // namespace corvanta
