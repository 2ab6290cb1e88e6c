#include "ui/router.h"

#include "core/exception.h"

namespace corvanta {

const Provider<Router*> routerProvider(QStringLiteral("routerProvider"),
    [](Ref&) -> Router* { throw StateError(QStringLiteral("The router is not set up.")); });

} // namespace corvanta
