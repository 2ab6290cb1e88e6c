#pragma once

#include "core/registry.h"
#include "core/task.h"

#include <QString>
#include <exception>
#include <memory>

namespace corvanta {

// Prepares a blank post for the compose page (reusing a blank one of the active project
// or creating it, and selecting it). Yields the post's id; failures propagate. A seam so
// that pages can be tested against a starter that fails.
class ComposePostStarter {
public:
    virtual ~ComposePostStarter() = default;
    virtual Task<QString> createFreshComposePost() = 0;
};

// Runs createFreshComposePost on the container it belongs to.
class ComposeEntryStarter final : public ComposePostStarter {
public:
    explicit ComposeEntryStarter(ProviderContainer& ref) : ref_(ref) {}
    Task<QString> createFreshComposePost() override;

private:
    ProviderContainer& ref_;
};

extern const Provider<std::shared_ptr<ComposePostStarter>> composePostStarterProvider;

// The transient message of a failed start: "Could not start a new post: " and the cause.
QString startPostFailureMessage(const QString& cause);

} // namespace corvanta
