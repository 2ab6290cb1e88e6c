/*
 * Holds the inputs of a feedback dialog and runs its two waiting steps, picking a screenshot and
 * sending. Both are coroutines that may outlive the dialog, so they check a QPointer after waiting
 * before they touch a member. The sending_ guard blocks a second send, a new pick and removing the
 * attachment while a send runs. Results reach the view through changed(), after which it reads the
 * state again.
 */
#include "operations/feedback_form_controller.h"

#include "core/exception.h"
#include "core/text.h"
#include "logging/user_error_log.h"

#include <QPointer>

namespace corvanta {

QString feedbackFailureText(std::exception_ptr error)
{
    return loggedUserErrorMessage(std::move(error), QStringLiteral("feedback.submit"));
}

FeedbackFormController::FeedbackFormController(
    Kind kind, BugReportScreenshotPicker picker, BugSubmit submitBug, FeatureSubmit submitFeature, QObject* parent)
    : QObject(parent), kind_(kind), picker_(std::move(picker)), submitBug_(std::move(submitBug)),
      submitFeature_(std::move(submitFeature))
{}

bool FeedbackFormController::isBlankMessage() const
{
    return isBlank(message_);
}

void FeedbackFormController::setMessage(const QString& text)
{
    message_ = text;
    error_.reset();
    emit changed();
}

// Emits nothing, since neither the error nor canSend() depends on this text.
void FeedbackFormController::setExpectedBehavior(const QString& text)
{
    expected_ = text;
}

void FeedbackFormController::removeAttachment()
{
    if (sending_.isBusy())
        return;
    attachment_.reset();
    error_.reset();
    emit changed();
}

Task<void> FeedbackFormController::pickScreenshot()
{
    if (sending_.isBusy() || !picker_)
        co_return;
    QPointer<FeedbackFormController> self(this);
    std::optional<BugReportAttachment> picked;
    std::exception_ptr failure;
    try {
        picked = co_await picker_();
    } catch (...) {
        failure = std::current_exception();
    }
    // The controller can be destroyed while the panel is open; past this point members are used
    // again.
    if (!self)
        co_return;
    if (failure) {
        error_ = feedbackFailureText(failure);
    } else if (picked) {
        attachment_ = std::move(picked);
        error_.reset();
    } else {
        // A cancelled panel changed nothing, so no signal is sent.
        co_return;
    }
    emit changed();
}

Task<std::optional<BugReportReceipt>> FeedbackFormController::submit()
{
    if (sending_.isBusy())
        co_return std::nullopt;
    if (isBlankMessage()) {
        error_ = kind_ == Kind::bugReport ? QStringLiteral("Bug details are required.")
                                          : QStringLiteral("Feature request details are required.");
        emit changed();
        co_return std::nullopt;
    }
    // Taken before changed() is emitted, so listeners already see isSending() as true.
    std::optional<BusyGuard::Lease> sending = sending_.tryAcquire();
    error_.reset();
    emit changed();

    QPointer<FeedbackFormController> self(this);
    std::optional<BugReportReceipt> receipt;
    std::exception_ptr failure;
    try {
        // Tasks are named before they are awaited: GCC 12 destroys temporaries of a co_await
        // expression twice.
        if (kind_ == Kind::bugReport) {
            // The draft gets trimmed copies; the fields keep what the user typed for another try.
            auto send = submitBug_(BugReportDraft{trimText(message_), trimText(expected_), attachment_});
            receipt = co_await send;
        } else {
            auto send = submitFeature_(FeatureRequestDraft{trimText(message_), attachment_});
            receipt = co_await send;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return receipt;
    // Released before the signal, otherwise listeners would still read the form as sending.
    sending.reset();
    if (failure)
        error_ = feedbackFailureText(failure);
    emit changed();
    co_return receipt;
}

} // namespace corvanta
