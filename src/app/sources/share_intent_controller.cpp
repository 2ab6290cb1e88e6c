/*
 * Registers a factory rather than a controller: reading the entry starts nothing, and each call of
 * the factory makes a new ingest controller behind the interface.
 */
#include "sources/share_intent_controller.h"

#include "sources/share_intent_ingest_controller.h"

namespace corvanta {

const Provider<ShareIntentControllerFactory> shareIntentControllerFactoryProvider(
    QStringLiteral("shareIntentControllerFactoryProvider"), [](Ref&) {
        return ShareIntentControllerFactory(
            [] { return std::shared_ptr<ShareIntentController>(std::make_shared<ShareIntentIngestController>()); });
    });

} // namespace corvanta
