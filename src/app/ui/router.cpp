/*
 * Holds the provider that throws until start-up sets a router, and ties a page's save callback to
 * that router's session-end signal, dropping the connection when the receiver is destroyed.
 */
#include "ui/router.h"

#include "core/exception.h"

namespace corvanta {

const Provider<Router*> routerProvider(QStringLiteral("routerProvider"),
    [](Ref&) -> Router* { throw StateError(QStringLiteral("The router is not set up.")); });

void keepWhenSessionEnds(ProviderContainer& ref, QObject* receiver, std::function<void()> keep)
{
    Router* router = nullptr;
    try {
        router = ref.read(routerProvider);
    } catch (const StateError&) {
        return;
    }
    if (router && receiver)
        QObject::connect(router, &Router::sessionEnding, receiver, std::move(keep));
}

} // namespace corvanta
