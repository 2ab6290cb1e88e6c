/*
 * Supplies a default-constructed factory, so readers must test it before calling it.
 */
#include "services/share_intent_controller.h"

namespace corvanta {

const Provider<ShareIntentControllerFactory> shareIntentControllerFactoryProvider(
    QStringLiteral("shareIntentControllerFactoryProvider"), [](Ref&) { return ShareIntentControllerFactory(); });

} // namespace corvanta
