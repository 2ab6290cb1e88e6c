/*
 * Builds one value per provider on demand, keeps it, and carries changes to whoever uses it. A
 * read or a listen builds the node through its override or the provider's own build function, and
 * what that build watches through its Ref is recorded as edges in both directions. Set values and
 * rebuilt values both pass through assign, which drops equal ones, so a change of value spreads
 * along the edges only while values differ. Unused nodes of auto-dispose providers are removed
 * from a zero-delay timer. Reading, setting, listening and invalidating work only on the thread
 * that created the container.
 */
#include "core/registry.h"

#include <QTimer>
#include <algorithm>

namespace corvanta {

struct ProviderNode {
    const ProviderBase* provider = nullptr;
    std::any value;
    // Also true when a rebuild left an error, with value empty. A failed first build leaves it
    // false, so the next read runs the build again.
    bool built = false;
    bool building = false;
    std::optional<std::any> pendingDuringBuild;
    std::vector<std::function<void()>> disposers;
    std::set<ProviderNode*> dependencies;
    std::set<ProviderNode*> dependents;
    std::map<int, RawListener> listeners;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    bool disposeCheckPending = false;
    // Set while the last build failed: reading the entry throws it.
    std::exception_ptr error;
    // Keeps a family's entry while this container has an instance of it.
    std::shared_ptr<const ProviderBase> hold;
};

namespace {

void releaseAll(std::vector<std::weak_ptr<const ProviderBase>> entries)
{
    for (auto& weak : entries) {
        std::shared_ptr<const ProviderBase> entry = weak.lock();
        if (!entry)
            continue;
        const ProviderBase* raw = entry.get();
        entry.reset(); // so that the family sees whether anyone else still holds it
        raw->released();
    }
}

} // namespace

ProviderContainer::ProviderContainer(std::vector<Override> overrides, ProviderObserver* observer)
    : owner_(QThread::currentThread()), observer_(observer)
{
    for (auto& o : overrides) {
        // overrides_ is keyed by address. Holding the family entry keeps that address from being
        // freed and taken by another provider while the override stands.
        if (auto held = o.provider->weak_from_this().lock())
            overriddenFamilyEntries_.push_back(std::move(held));
        overrides_[o.provider] = std::move(o.build);
    }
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
    // Weak copies outlive nodes_.clear(), so releaseAll finds the entries without the nodes' own
    // holds counting as users.
    std::vector<std::weak_ptr<const ProviderBase>> held;
    for (auto& [provider, node] : nodes_)
        if (node->hold)
            held.push_back(node->hold);
    nodes_.clear();
    releaseAll(std::move(held));
}

void ProviderContainer::checkThread(const ProviderBase* p) const
{
    // Entries are plain data without locks: another thread would race the UI thread.
    if (QThread::currentThread() != owner_)
        throw StateError(QStringLiteral("The registry was used from another thread than the one that created it (%1).")
                             .arg(p ? p->name() : QString()));
}

const std::any& ProviderContainer::valueOf(ProviderNode* node)
{
    if (node->error)
        std::rethrow_exception(node->error);
    return node->value;
}

ProviderNode* ProviderContainer::nodeFor(const ProviderBase& p)
{
    auto it = nodes_.find(&p);
    if (it != nodes_.end())
        return it->second.get();
    auto node = std::make_unique<ProviderNode>();
    node->provider = &p;
    node->hold = p.weak_from_this().lock();
    ProviderNode* raw = node.get();
    nodes_.emplace(&p, std::move(node));
    creationOrder_.push_back(raw);
    return raw;
}

bool ProviderContainer::exists(const ProviderBase& p) const
{
    checkThread(&p);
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
    // A node counts as unbuilt while its build runs, so A watching B watching A comes back here
    // and throws instead of recursing without end.
    if (node->building)
        throw StateError(QStringLiteral("Circular dependency while building %1").arg(node->provider->name()));
    node->building = true;
    node->error = nullptr;
    // Each build gets its own flag. Disposal turns the old one false, so work that kept an earlier
    // build's aliveToken can see that it is outdated.
    node->alive = std::make_shared<bool>(true);
    Ref ref(*this, node);
    std::any value;
    try {
        auto ov = overrides_.find(node->provider);
        value = ov != overrides_.end() ? ov->second(ref) : node->provider->build(ref);
    } catch (...) {
        node->building = false;
        node->pendingDuringBuild.reset();
        // What the failed build set up goes with it.
        *node->alive = false;
        auto disposers = std::move(node->disposers);
        node->disposers.clear();
        for (auto d = disposers.rbegin(); d != disposers.rend(); ++d)
            runGuarded(*d);
        throw;
    }
    node->building = false;
    // A value set while the build ran wins over the one the build returned; of several, the last
    // counts.
    if (node->pendingDuringBuild) {
        value = std::move(*node->pendingDuringBuild);
        node->pendingDuringBuild.reset();
    }
    node->value = std::move(value);
    node->built = true;
    // A plain read adds neither listener nor dependent, so an auto-dispose node built for it goes
    // when the timer fires unless someone attaches first.
    scheduleAutoDisposeCheck(node);
}

const std::any& ProviderContainer::readRaw(const ProviderBase& p)
{
    checkThread(&p);
    return valueOf(ensureBuilt(p));
}

void ProviderContainer::setRaw(const ProviderBase& p, std::any value)
{
    checkThread(&p);
    ProviderNode* node = nodeFor(p);
    if (node->building) {
        node->pendingDuringBuild = std::move(value);
        return;
    }
    // An unbuilt node is built first so that assign has an old value to compare with. If that
    // build throws, the set value is not stored.
    if (!node->built)
        buildNode(node);
    assign(node, std::move(value), true);
}

void ProviderContainer::assign(ProviderNode* node, std::any value, bool notifyObserver)
{
    // A node in error has no value to compare with, so a newly set one replaces the error without
    // the test.
    if (!node->error && node->provider->same(node->value, value))
        return;
    node->error = nullptr;
    std::any previous = std::exchange(node->value, std::move(value));
    if (notifyObserver && observer_)
        observer_->didUpdateProvider(*node->provider, previous, node->value, *this);
    notifyChange(node, previous);
}

void ProviderContainer::notifyChange(ProviderNode* node, const std::any& previous)
{
    // Copies: listeners and rebuilds may subscribe or unsubscribe while we walk.
    auto listeners = node->listeners;
    // A listener may itself cause a rebuild of this node, which turns this build's flag false. The
    // walk then stops before the next listener, because the rebuild does its own notifying through
    // assign.
    auto alive = node->alive;
    if (node->error)
        listeners.clear(); // no value to hand out; dependents meet the error when they rebuild
    for (auto& [id, listener] : listeners) {
        if (!*alive)
            return;
        if (node->listeners.count(id))
            runGuarded([&] { listener(&previous, node->value); });
    }
    auto dependents = node->dependents;
    for (ProviderNode* dep : dependents) {
        // An earlier rebuild in this walk may have dropped this edge or removed the node, so the
        // copied pointer is followed only while it is still listed.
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
        // The check only sets a timer. When a rebuild follows, it has watched its dependencies
        // again before the timer fires, so those still in use are not thrown away and built anew.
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
    // The old value was just disposed: from here on it is only compared, never handed out.
    std::any previous = std::exchange(node->value, std::any());
    try {
        buildNode(node);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Counting as built makes reads throw the stored error instead of repeating the build. The
        // edges recorded before the failure remain, so a change in one of those dependencies tries
        // it again.
        node->built = true;
        if (auto stand = node->provider->errorValue(error)) {
            std::any fresh = node->provider->carryOver(*stand, previous);
            node->value = std::move(previous);
            assign(node, std::move(fresh), true);
            return;
        }
        reportToErrorBoundary(error, QStringLiteral("run_zoned_guarded"));
        node->error = error;
        notifyChange(node, previous);
        return;
    }
    std::any fresh = node->provider->carryOver(node->value, previous);
    // The old value goes back first so that assign can compare the two. A rebuild whose result
    // same() finds equal ends there, and neither listeners nor dependents hear of it.
    node->value = previous;
    assign(node, std::move(fresh), true);
}

void ProviderContainer::invalidate(const ProviderBase& p)
{
    checkThread(&p);
    auto it = nodes_.find(&p);
    if (it == nodes_.end() || !it->second->built)
        return;
    ProviderNode* node = it->second.get();
    // A node in use is rebuilt at once, so its users get the new value. An unused one is only
    // emptied and waits for the next read to build it.
    if (!node->listeners.empty() || !node->dependents.empty()) {
        rebuild(node);
    } else {
        disposeNode(node);
        node->built = false;
        node->value.reset();
        node->error = nullptr;
    }
}

Subscription ProviderContainer::listenRaw(const ProviderBase& p, RawListener listener, bool fireImmediately)
{
    checkThread(&p);
    ProviderNode* node = ensureBuilt(p);
    valueOf(node); // an entry in error throws here
    const int id = nextListenerId_++;
    node->listeners.emplace(id, listener);
    if (fireImmediately)
        runGuarded([&] { listener(nullptr, node->value); });
    QPointer<ProviderContainer> self(this);
    const ProviderBase* provider = &p;
    return Subscription([self, provider, id] {
        if (!self)
            return;
        auto close = [self, provider, id] {
            if (!self)
                return;
            // The node is looked up again because it may be gone by now. Each listen takes a new
            // id, so erasing this one cannot drop another subscription.
            auto it = self->nodes_.find(provider);
            if (it == self->nodes_.end())
                return;
            it->second->listeners.erase(id);
            self->scheduleAutoDisposeCheck(it->second.get());
        };
        // A subscription may die on another thread (it never throws from a destructor):
        // the registry's own thread closes it.
        if (QThread::currentThread() != self->thread())
            QMetaObject::invokeMethod(self.data(), close, Qt::QueuedConnection);
        else
            close();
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
    std::weak_ptr<const ProviderBase> held = node->hold;
    // The destructor follows these raw pointers, so the node must leave this list as well as
    // nodes_, which frees it.
    creationOrder_.erase(std::remove(creationOrder_.begin(), creationOrder_.end(), node), creationOrder_.end());
    nodes_.erase(node->provider);
    if (!held.expired())
        QTimer::singleShot(0, this, [held] { releaseAll({held}); });
}

const std::any& Ref::watchRaw(const ProviderBase& p)
{
    ProviderNode* dep = container_.ensureBuilt(p);
    // The edge is recorded before valueOf can throw, so a node whose rebuild fails on a dependency
    // in error is still rebuilt when that dependency passes on a change.
    dep->dependents.insert(node_);
    node_->dependencies.insert(dep);
    return ProviderContainer::valueOf(dep);
}

void Ref::onDispose(std::function<void()> fn)
{
    node_->disposers.push_back(std::move(fn));
}

// During the node's own build the value is parked as pending; afterwards it goes through assign
// like a set from outside.
void Ref::setSelf(std::any value)
{
    container_.setRaw(*node_->provider, std::move(value));
}

std::shared_ptr<const bool> Ref::aliveToken() const
{
    return node_->alive;
}

} // namespace corvanta
