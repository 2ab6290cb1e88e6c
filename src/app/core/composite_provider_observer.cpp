/*
 * Passes provider updates on to the observers in the order they were added, with a guarded call of
 * its own for each. The constructor feeds its list through add().
 */
#include "core/composite_provider_observer.h"

namespace corvanta {

CompositeProviderObserver::CompositeProviderObserver(std::vector<std::unique_ptr<ProviderObserver>> observers)
{
    for (auto& o : observers)
        add(std::move(o));
}

void CompositeProviderObserver::add(std::unique_ptr<ProviderObserver> observer)
{
    // Nulls are dropped here, so didUpdateProvider() can dereference the entries unchecked.
    if (observer)
        observers_.push_back(std::move(observer));
}

void CompositeProviderObserver::didUpdateProvider(
    const ProviderBase& provider, const std::any& previous, const std::any& next, ProviderContainer& container)
{
    for (auto& o : observers_)
        runGuarded([&] { o->didUpdateProvider(provider, previous, next, container); });
}

} // namespace corvanta
