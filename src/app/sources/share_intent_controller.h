#pragma once

#include "core/registry.h"

#include <functional>
#include <memory>

namespace corvanta {

// Takes in what other applications share with this one.
class ShareIntentController {
public:
    virtual ~ShareIntentController() = default;
    // Starts listening; returns at once. Later calls do nothing.
    virtual void start() = 0;
    // Drops the subscription and releases the platform's facility.
    virtual void dispose() = 0;
};

using ShareIntentControllerFactory = std::function<std::shared_ptr<ShareIntentController>()>;

// Makes the root view's controller; none means the platform offers no share intake.
extern const Provider<ShareIntentControllerFactory> shareIntentControllerFactoryProvider;

} // namespace corvanta
