#include "compose/compose_post_starter.h"

namespace corvanta {

const Provider<std::shared_ptr<ComposePostStarter>> composePostStarterProvider(
    QStringLiteral("composePostStarterProvider"),
    [](Ref&) -> std::shared_ptr<ComposePostStarter> { return std::make_shared<NoComposePostStarter>(); });

} // namespace corvanta
