#include "core/registry.h"

#include <QTimer>
#include <algorithm>

namespace corvanta {

struct ProviderNode {
    const ProviderBase* provider = nullptr;
    std::any value;
    bool built = false;
    bool building = false;
    std::optional<std::any> pendingDuringBuild;
    std::vector<std::function<void()>> disposers;
    std::set<ProviderNode*> dependencies;
    std::set<ProviderNode*> dependents;
    std::map<int, RawListener> listeners;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    bool disposeCheckPending = false;
};

ProviderContainer::ProviderContainer(std::vector<Override> overrides, ProviderObserver* observer) : observer_(observer)
{
    for (auto& o : overrides)
        overrides_[o.provider] = std::move(o.build);
}

ProviderContainer::~ProviderContainer()
{
    // Dispose in reverse creation order so that dependents go before what they use.
    for (auto it = creationOrder_.rbegin(); it != creationOrder_.rend(); ++it) {
        ProviderNode* node = *it;
        *node->alive = false;
        auto disposers = std::move(node->disposers);
        for (auto d = disposers.rbegin(); d != disposers.rend(); ++d)
            runGuarded(*d);
    }
}

ProviderNode* ProviderContainer::nodeFor(const ProviderBase& p)
{
    auto it = nodes_.find(&p);
    if (it != nodes_.end())
        return it->second.get();
    auto node = std::make_unique<ProviderNode>();
    node->provider = &p;
    ProviderNode* raw = node.get();
    nodes_.emplace(&p, std::move(node));
    creationOrder_.push_back(raw);
    return raw;
}

bool ProviderContainer::exists(const ProviderBase& p) const
{
    auto it = nodes_.find(&p);
    return it != nodes_.end() && it->second->built;
}

ProviderNode* ProviderContainer::ensureBuilt(const ProviderBase& p)
{
    ProviderNode* node = nodeFor(p);
    if (!node->built)
        buildNode(node);
    return node;
}

void ProviderContainer::buildNode(ProviderNode* node)
{
    if (node->building)
        throw StateError(QStringLiteral("Circular dependency while building %1").arg(node->provider->name()));
    node->building = true;
    node->alive = std::make_shared<bool>(true);
    Ref ref(*this, node);
    std::any value;
    try {
        auto ov = overrides_.find(node->provider);
        value = ov != overrides_.end() ? ov->second(ref) : node->provider->build(ref);
    } catch (...) {
        node->building = false;
        throw;
    }
    node->building = false;
    if (node->pendingDuringBuild) {
        value = std::move(*node->pendingDuringBuild);
        node->pendingDuringBuild.reset();
    }
    node->value = std::move(value);
    node->built = true;
    scheduleAutoDisposeCheck(node);
}

const std::any& ProviderContainer::readRaw(const ProviderBase& p)
{
    return ensureBuilt(p)->value;
}

void ProviderContainer::setRaw(const ProviderBase& p, std::any value)
{
    ProviderNode* node = nodeFor(p);
    if (node->building) {
        node->pendingDuringBuild = std::move(value);
        return;
    }
    if (!node->built)
        buildNode(node);
    assign(node, std::move(value), true);
}

void ProviderContainer::assign(ProviderNode* node, std::any value, bool notifyObserver)
{
    if (node->provider->same(node->value, value))
        return;
    std::any previous = std::exchange(node->value, std::move(value));
    if (notifyObserver && observer_)
        observer_->didUpdateProvider(*node->provider, previous, node->value, *this);
    notifyChange(node, previous);
}

void ProviderContainer::notifyChange(ProviderNode* node, const std::any& previous)
{
    // Copies: listeners and rebuilds may subscribe or unsubscribe while we walk.
    auto listeners = node->listeners;
    auto alive = node->alive;
    for (auto& [id, listener] : listeners) {
        if (!*alive)
            return;
        if (node->listeners.count(id))
            runGuarded([&] { listener(&previous, node->value); });
    }
    auto dependents = node->dependents;
    for (ProviderNode* dep : dependents) {
        if (node->dependents.count(dep))
            rebuild(dep);
    }
}

void ProviderContainer::disposeNode(ProviderNode* node)
{
    *node->alive = false;
    auto disposers = std::move(node->disposers);
    node->disposers.clear();
    for (auto d = disposers.rbegin(); d != disposers.rend(); ++d)
        runGuarded(*d);
    for (ProviderNode* dep : node->dependencies) {
        dep->dependents.erase(node);
        scheduleAutoDisposeCheck(dep);
    }
    node->dependencies.clear();
}

void ProviderContainer::rebuild(ProviderNode* node)
{
    if (!node->built)
        return;
    disposeNode(node);
    node->built = false;
    std::any previous = node->value;
    try {
        buildNode(node);
    } catch (...) {
        node->value = previous;
        node->built = true;
        reportToErrorBoundary(std::current_exception(), QStringLiteral("run_zoned_guarded"));
        return;
    }
    std::any fresh = node->provider->carryOver(node->value, previous);
    node->value = previous;
    assign(node, std::move(fresh), true);
}

void ProviderContainer::invalidate(const ProviderBase& p)
{
    auto it = nodes_.find(&p);
    if (it == nodes_.end() || !it->second->built)
        return;
    ProviderNode* node = it->second.get();
    if (!node->listeners.empty() || !node->dependents.empty()) {
        rebuild(node);
    } else {
        disposeNode(node);
        node->built = false;
        node->value.reset();
    }
}

Subscription ProviderContainer::listenRaw(const ProviderBase& p, RawListener listener, bool fireImmediately)
{
    ProviderNode* node = ensureBuilt(p);
    const int id = nextListenerId_++;
    node->listeners.emplace(id, listener);
    if (fireImmediately)
        runGuarded([&] { listener(nullptr, node->value); });
    QPointer<ProviderContainer> self(this);
    const ProviderBase* provider = &p;
    return Subscription([self, provider, id] {
        if (!self)
            return;
        auto it = self->nodes_.find(provider);
        if (it == self->nodes_.end())
            return;
        it->second->listeners.erase(id);
        self->scheduleAutoDisposeCheck(it->second.get());
    });
}

void ProviderContainer::scheduleAutoDisposeCheck(ProviderNode* node)
{
    if (!node->provider->isAutoDispose() || node->disposeCheckPending)
        return;
    if (!node->listeners.empty() || !node->dependents.empty())
        return;
    node->disposeCheckPending = true;
    QPointer<ProviderContainer> self(this);
    const ProviderBase* provider = node->provider;
    QTimer::singleShot(0, this, [self, provider] {
        if (!self)
            return;
        auto it = self->nodes_.find(provider);
        if (it == self->nodes_.end())
            return;
        ProviderNode* n = it->second.get();
        n->disposeCheckPending = false;
        if (n->built && n->listeners.empty() && n->dependents.empty() && !n->building)
            self->removeNode(n);
    });
}

void ProviderContainer::removeNode(ProviderNode* node)
{
    disposeNode(node);
    creationOrder_.erase(std::remove(creationOrder_.begin(), creationOrder_.end(), node), creationOrder_.end());
    nodes_.erase(node->provider);
}

const std::any& Ref::watchRaw(const ProviderBase& p)
{
    ProviderNode* dep = container_.ensureBuilt(p);
    dep->dependents.insert(node_);
    node_->dependencies.insert(dep);
    return dep->value;
}

void Ref::onDispose(std::function<void()> fn)
{
    node_->disposers.push_back(std::move(fn));
}

void Ref::setSelf(std::any value)
{
    container_.setRaw(*node_->provider, std::move(value));
}

std::shared_ptr<const bool> Ref::aliveToken() const
{
    return node_->alive;
}

} // namespace corvanta
