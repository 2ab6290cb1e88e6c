/*
 * Creates a fresh post in a coroutine and then goes to the compose page, or shows a message when a
 * step throws.
 */
#include "compose/views/open_fresh_compose_post.h"

#include "core/registry.h"
#include "logging/user_error_log.h"
#include "ui/router.h"
#include "compose/compose_post_starter.h"
#include "core/transient_message_host.h"

#include <QPointer>
#include <QWidget>

namespace corvanta {

Task<void> openFreshComposePost(QWidget* view, ProviderContainer& ref)
{
    // The view and the container may be destroyed while the coroutine waits. These pointers turn
    // null then, and both are tested before use after the wait.
    QPointer<QWidget> alive(view);
    QPointer<ProviderContainer> container(&ref);
    QString failure;
    try {
        auto starter = ref.read(composePostStarterProvider);
        co_await starter->createFreshComposePost();
        if (!alive || !container)
            co_return;
        container->read(routerProvider)->go(QString::fromUtf8("/compose"));
        // Success ends here, so the code below the try block runs only after an exception.
        co_return;
    } catch (...) {
        failure = loggedUserErrorText(std::current_exception(), QStringLiteral("compose.start_post"));
    }
    if (alive && container)
        showFailureMessage(*container, startPostFailureMessage(failure));
}

} // namespace corvanta
