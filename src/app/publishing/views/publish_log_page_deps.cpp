/*
 * Supplies the callbacks through which log actions reach their surroundings: messages, router,
 * clipboard, link opener and confirm dialog. Services are looked up in the container when a
 * callback runs, not when the set is built. The page is held through a QPointer, so callbacks may
 * outlive it, but the container must outlive them.
 */
#include "publishing/views/publish_log_page_deps.h"

#include "core/platform_providers.h"
#include "core/registry.h"
#include "core/transient_message_host.h"
#include "platform/clipboard.h"
#include "platform/link_opener.h"
#include "ui/confirm_action_dialog.h"
#include "ui/router.h"

#include <QPointer>

namespace corvanta {

namespace {

// The strings are taken by value because the coroutine frame needs its own copies once it
// suspends.
Task<bool> confirmOnPage(QPointer<QWidget> page, QString title, QString text, QString confirmLabel)
{
    // A page that is already gone counts as a refusal.
    if (!page)
        co_return false;
    auto ask = ConfirmActionDialog::ask(page, title, text, confirmLabel, ConfirmActionDialog::Tone::destructive);
    const bool confirmed = co_await ask;
    co_return confirmed;
}

} // namespace

PublishLogPageDeps publishLogPageDeps(ProviderContainer& ref, QWidget* page)
{
    PublishLogPageDeps deps;
    ProviderContainer* container = &ref;
    const QPointer<QWidget> guard(page);
    deps.showMessage = [container](const QString& text) { showTransientMessage(*container, text); };
    deps.showFailure = [container](const QString& text) { showFailureMessage(*container, text); };
    deps.go = [container](const QString& location) { container->read(routerProvider)->go(location); };
    deps.copyText = [container](const QString& text) { requirePlatformPlugin<Clipboard>(*container).setText(text); };
    deps.openUrl = [container](
                       const QUrl& url) { return requirePlatformPlugin<LinkOpener>(*container).openExternal(url); };
    deps.confirm = [guard](QString title, QString text, QString confirmLabel) {
        return confirmOnPage(guard, title, text, confirmLabel);
    };
    deps.shown = [guard] { return !guard.isNull(); };
    return deps;
}

} // namespace corvanta
