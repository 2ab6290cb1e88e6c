/*
 * Runs a feedback dialog from opening to the final message. Each flow reads the picker and the
 * service from the registry, gives the dialog a submit callback, awaits the receipt and then shows
 * its id.
 */
#include "operations/views/feedback_actions.h"

#include "core/transient_message_host.h"
#include "operations/bug_report_screenshot_picker.h"
#include "operations/bug_report_service.h"
#include "operations/views/feedback_dialog.h"

#include <QPointer>
#include <QWidget>

namespace corvanta {

Task<void> showBugReportFlow(QWidget* page, ProviderContainer& ref, QString route)
{
    // The page may be destroyed while the dialog is awaited; this pointer then turns null and the
    // message is skipped.
    QPointer<QWidget> alive(page);
    const auto picker = ref.read(bugReportScreenshotPickerProvider);
    const auto service = ref.read(bugReportServiceProvider);
    // Captures copies, not references, so the callback doesn't depend on this function's locals.
    auto submit = [service, route](BugReportDraft draft) {
        return service->submit(
            FeedbackCategory::bugReport, draft.message, route, std::move(draft.attachment), draft.expectedBehavior);
    };
    // Tasks are named before they are awaited: GCC 12 destroys temporaries of a co_await
    // expression twice.
    auto ask = showBugReportDialog(page, picker, submit);
    const auto receipt = co_await ask;
    if (receipt && alive)
        showTransientMessage(ref, QStringLiteral("Bug report sent: ") + receipt->reportId);
}

Task<void> showFeatureRequestFlow(QWidget* page, ProviderContainer& ref, QString route)
{
    // Checked after the await, as in the bug-report flow; an empty receipt also ends the flow
    // without a message.
    QPointer<QWidget> alive(page);
    const auto picker = ref.read(bugReportScreenshotPickerProvider);
    const auto service = ref.read(bugReportServiceProvider);
    auto submit = [service, route](FeatureRequestDraft draft) {
        return service->submit(FeedbackCategory::featureRequest, draft.message, route, std::move(draft.attachment));
    };
    auto ask = showFeatureRequestDialog(page, picker, submit);
    const auto receipt = co_await ask;
    if (receipt && alive)
        showTransientMessage(ref, QStringLiteral("Feature request sent: ") + receipt->reportId);
}

} // namespace corvanta
