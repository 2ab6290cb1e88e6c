#pragma once

#include "core/registry.h"

#include <memory>
#include <vector>

namespace corvanta {

// The container takes one observer; this one hands every update to several, in order. An
// observer that throws does not keep the others from seeing the update.
class ProviderObserverGroup final : public ProviderObserver {
public:
    explicit ProviderObserverGroup(std::vector<std::shared_ptr<ProviderObserver>> observers)
        : observers_(std::move(observers))
    {}

    void didUpdateProvider(const ProviderBase& provider, const std::any& previous, const std::any& next,
        ProviderContainer& container) override
    {
        for (const auto& observer : observers_)
            runGuarded([&] { observer->didUpdateProvider(provider, previous, next, container); });
    }

private:
    std::vector<std::shared_ptr<ProviderObserver>> observers_;
};

} // namespace corvanta
