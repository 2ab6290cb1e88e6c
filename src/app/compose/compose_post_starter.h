#pragma once

#include "core/registry.h"
#include "core/task.h"

#include <QString>
#include <memory>

namespace corvanta {

// Prepares a blank post for the compose page (reusing a blank one of the active project
// or creating it, and selecting it). Yields the post's id; failures propagate.
class ComposePostStarter {
public:
    virtual ~ComposePostStarter() = default;
    virtual Task<QString> createFreshComposePost() = 0;
};

// Until posts can be stored: prepares nothing and yields an empty id.
class NoComposePostStarter final : public ComposePostStarter {
public:
    Task<QString> createFreshComposePost() override { co_return QString(); }
};

extern const Provider<std::shared_ptr<ComposePostStarter>> composePostStarterProvider;

} // namespace corvanta
