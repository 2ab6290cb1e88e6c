#include "compose/views/open_fresh_compose_post.h"

#include "core/exception.h"
#include "core/registry.h"
#include "ui/router.h"
#include "compose/compose_post_starter.h"
#include "core/transient_message_host.h"

#include <QPointer>
#include <QWidget>

namespace corvanta {

Task<void> openFreshComposePost(QWidget* view, ProviderContainer& ref)
{
    QPointer<QWidget> alive(view);
    QPointer<ProviderContainer> container(&ref);
    QString failure;
    try {
        auto starter = ref.read(composePostStarterProvider);
        co_await starter->createFreshComposePost();
        if (!alive || !container)
            co_return;
        container->read(routerProvider)->go(QString::fromUtf8("/compose"));
        co_return;
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (alive && container)
        showTransientMessage(*container, QString::fromUtf8("Could not start a new post: ") + failure);
}

} // namespace corvanta
