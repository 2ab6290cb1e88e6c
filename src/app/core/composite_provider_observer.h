#pragma once

#include "core/registry.h"

#include <memory>
#include <vector>

namespace corvanta {

// Hands every update to each of its observers in turn; one that throws does not keep the
// update from the others.
class CompositeProviderObserver final : public ProviderObserver {
public:
    explicit CompositeProviderObserver(std::vector<std::unique_ptr<ProviderObserver>> observers = {});

    void add(std::unique_ptr<ProviderObserver> observer);
    bool isEmpty() const { return observers_.empty(); }

    void didUpdateProvider(const ProviderBase& provider, const std::any& previous, const std::any& next,
        ProviderContainer& container) override;

private:
    std::vector<std::unique_ptr<ProviderObserver>> observers_;
};

} // namespace corvanta
