/*
 * Gives the compose page one access point for its clock, messages, confirmation and after-frame
 * work, and decides what happens when a dependency was not supplied. The free log helpers at the
 * end work without the page object and swallow whatever the logger throws.
 */
#include "compose/compose_page_services.h"

#include "core/transient_message_host.h"
#include "logging/app_logger.h"
#include "platform/clipboard.h"
#include "platform/link_opener.h"

#include <QObject>
#include <QTimer>

namespace corvanta {

ComposePageServices::ComposePageServices(Deps deps, QObject* context) : deps_(std::move(deps)), context_(context)
{
    // Filling in the system clock here lets now() dereference the pointer without a check.
    if (!deps_.clock)
        deps_.clock = systemClock();
}

Instant ComposePageServices::now() const
{
    return deps_.clock->now();
}

Task<bool> ComposePageServices::confirm(QString title, QString text, QString confirmLabel) const
{
    // Without a dialog nobody can agree, so the answer is no and the destructive action does not
    // go ahead.
    if (!deps_.confirm)
        co_return false;
    // The task sits in a local so that it lives in this coroutine's frame until the await has
    // finished.
    auto asked = deps_.confirm(std::move(title), std::move(text), std::move(confirmLabel));
    co_return co_await asked;
}

void ComposePageServices::showMessage(const QString& text) const
{
    if (deps_.messages)
        deps_.messages->show(TransientMessage{text, 4000, std::nullopt, false});
}

void ComposePageServices::showFailure(const QString& text) const
{
    if (!deps_.messages)
        return;
    TransientMessage message{text};
    message.tone = MessageTone::failure;
    deps_.messages->show(message);
}

void ComposePageServices::showSnackBarWithLog(
    const QString& message, const QString& category, std::optional<MessageTone> tone) const
{
    if (deps_.messages) {
        // Hidden first, so the new message takes the place of the current one instead of following
        // it.
        deps_.messages->hideCurrent();
        TransientMessage shown{message, 4000, std::nullopt, true};
        shown.tone = tone;
        deps_.messages->show(shown);
    }
    // Logged even when there is no message host to show the text.
    composeLogInfo(
        QStringLiteral("compose.ui.snackbar"), Json{{"category", toStd(category)}, {"message", toStd(message)}});
}

void ComposePageServices::runAfterFrame(std::function<void()> work) const
{
    // With the zero timer the work runs from the event loop after the current handler returns, not
    // inside this call.
    if (deps_.afterFrame)
        deps_.afterFrame(std::move(work));
    else
        QTimer::singleShot(0, context_, std::move(work));
}

void composeLogInfo(const QString& event, const Json& fields)
{
    try {
        if (AppLogger::isInitialized())
            AppLogger::instance().logInfo(event, fields);
    } catch (...) {
        // A log line never fails its caller.
    }
}

void composeLogException(std::exception_ptr error, const QString& source, const Json& fields)
{
    try {
        if (AppLogger::isInitialized())
            AppLogger::instance().logException(error, source, {}, fields);
    } catch (...) {
        // The logger never fails its caller.
    }
}

} // namespace corvanta
