#pragma once

// The application-wide registry of named shared objects and state.
//
// Entries are global const objects (for example `postRepoProvider`); a ProviderContainer
// holds their values for one run (or one test). Kinds:
//   Provider<T>        created on first read, kept for the run; may watch others (derived)
//   StateProvider<T>   a mutable holder; set()/update() replace the value
//   StreamProvider<T>  a live value fed by an emitter: loading, data or error
//   FutureProvider<T>  a value computed once by a task: loading, then data or error
//   Family<P, Key>     one entry of kind P per key, keys compared by value (needs operator<)
// A watched entry rebuilds its dependents when it changes. An auto-dispose entry (and an
// auto-dispose family's entry) is released once nothing listens to it or watches it: its
// onDispose callbacks run and the next read builds it anew. A build or rebuild that throws
// leaves the entry in error: reading it throws that error (asynchronous kinds hold an error
// value instead), never a value that was already disposed.
// A container belongs to the thread that created it (the UI thread); using it from another
// thread throws StateError before anything is touched.

#include "core/exception.h"
#include "core/task.h"

#include <QObject>
#include <QThread>
#include <QPointer>
#include <QString>

#include <any>
#include <concepts>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace corvanta {

class ProviderContainer;
class Ref;
struct ProviderNode;

// The value of an asynchronous entry. While reloading it keeps the previous data.
template <typename T>
class AsyncValue {
public:
    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value)
    {
        AsyncValue v;
        v.loading_ = false;
        v.data_ = std::move(value);
        return v;
    }
    static AsyncValue error(std::exception_ptr e)
    {
        AsyncValue v;
        v.loading_ = false;
        v.error_ = e;
        return v;
    }

    bool isLoading() const { return loading_; }
    bool hasValue() const { return data_.has_value(); }
    bool hasError() const { return error_ != nullptr; }
    const T* valueOrNull() const { return data_ ? &*data_ : nullptr; }
    T valueOr(T fallback) const { return data_ ? *data_ : std::move(fallback); }
    std::exception_ptr errorPtr() const { return error_; }
    // The failure as a page shows it (plain words for a library's failure).
    QString errorText() const { return error_ ? userErrorText(error_) : QString(); }

    // Loading again with the data of `previous` kept for display.
    AsyncValue withPreviousOf(const AsyncValue& previous) const
    {
        AsyncValue v = *this;
        if (v.loading_ && !v.data_)
            v.data_ = previous.data_;
        return v;
    }

    bool operator==(const AsyncValue& o) const
    {
        if (loading_ != o.loading_ || error_ != o.error_ || data_.has_value() != o.data_.has_value())
            return false;
        if constexpr (std::equality_comparable<T>)
            return !data_ || *data_ == *o.data_;
        else
            return !data_;
    }

private:
    AsyncValue() = default;
    bool loading_ = true;
    std::optional<T> data_;
    std::exception_ptr error_;
};

class ProviderBase : public std::enable_shared_from_this<ProviderBase> {
public:
    ProviderBase(QString name, bool autoDispose) : name_(std::move(name)), autoDispose_(autoDispose) {}
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;

    const QString& name() const { return name_; }
    bool isAutoDispose() const { return autoDispose_; }

    // Builds the node's first value. Asynchronous kinds start their work and return "loading".
    virtual std::any build(Ref& ref) const = 0;
    // True when two values count as the same (no update is reported).
    virtual bool same(const std::any& a, const std::any& b) const = 0;
    // Value of a rebuild before it has produced anything (asynchronous kinds keep old data).
    virtual std::any carryOver(const std::any& fresh, const std::any& previous) const { return fresh; }
    // The value that stands for a failed build; none when reading the entry should throw.
    virtual std::optional<std::any> errorValue(std::exception_ptr) const { return std::nullopt; }
    // A container dropped its instance of this entry (a family lets go of an unused key).
    virtual void released() const {}

private:
    QString name_;
    bool autoDispose_;
};

// Replaces how an entry is built for one container (start-up seeds, test doubles).
struct Override {
    const ProviderBase* provider;
    std::function<std::any(Ref&)> build;
};

template <typename T>
bool anySame(const std::any& a, const std::any& b)
{
    if constexpr (std::equality_comparable<T>) {
        const T* x = std::any_cast<T>(&a);
        const T* y = std::any_cast<T>(&b);
        return x && y && *x == *y;
    } else {
        return false;
    }
}

template <typename T>
class TypedProvider : public ProviderBase {
public:
    using Value = T;
    using ProviderBase::ProviderBase;
    bool same(const std::any& a, const std::any& b) const override { return anySame<T>(a, b); }

    Override overrideWithValue(T value) const
    {
        return Override{this, [value](Ref&) { return std::any(value); }};
    }
};

template <typename T>
class Provider : public TypedProvider<T> {
public:
    using Create = std::function<T(Ref&)>;
    Provider(QString name, Create create, bool autoDispose = false)
        : TypedProvider<T>(std::move(name), autoDispose), create_(std::move(create))
    {}
    std::any build(Ref& ref) const override { return std::any(create_(ref)); }
    Override overrideWith(Create create) const
    {
        return Override{this, [create](Ref& r) { return std::any(create(r)); }};
    }

private:
    Create create_;
};

template <typename T>
class StateProvider : public TypedProvider<T> {
public:
    using Create = std::function<T(Ref&)>;
    StateProvider(QString name, Create initial, bool autoDispose = false)
        : TypedProvider<T>(std::move(name), autoDispose), initial_(std::move(initial))
    {}
    std::any build(Ref& ref) const override { return std::any(initial_(ref)); }

private:
    Create initial_;
};

// Pushes values into a stream entry; silently ignored once the entry was rebuilt or disposed.
template <typename T>
class Emitter {
public:
    Emitter(std::function<void(AsyncValue<T>)> sink) : sink_(std::move(sink)) {}
    void operator()(AsyncValue<T> value) const { sink_(std::move(value)); }
    void data(T value) const { sink_(AsyncValue<T>::data(std::move(value))); }
    void error(std::exception_ptr e) const { sink_(AsyncValue<T>::error(e)); }

private:
    std::function<void(AsyncValue<T>)> sink_;
};

template <typename T>
class AsyncProviderBase : public TypedProvider<AsyncValue<T>> {
public:
    using TypedProvider<AsyncValue<T>>::TypedProvider;
    std::any carryOver(const std::any& fresh, const std::any& previous) const override
    {
        const auto* f = std::any_cast<AsyncValue<T>>(&fresh);
        const auto* p = std::any_cast<AsyncValue<T>>(&previous);
        return (f && p) ? std::any(f->withPreviousOf(*p)) : fresh;
    }
    std::optional<std::any> errorValue(std::exception_ptr e) const override
    {
        return std::any(AsyncValue<T>::error(e));
    }

protected:
    Emitter<T> emitterFor(Ref& ref) const;
};

template <typename T>
class StreamProvider : public AsyncProviderBase<T> {
public:
    // Starts the stream; register its teardown with ref.onDispose.
    using Start = std::function<void(Ref&, Emitter<T>)>;
    StreamProvider(QString name, Start start, bool autoDispose = false)
        : AsyncProviderBase<T>(std::move(name), autoDispose), start_(std::move(start))
    {}
    std::any build(Ref& ref) const override;

private:
    Start start_;
};

template <typename T>
class FutureProvider : public AsyncProviderBase<T> {
public:
    using Create = std::function<Task<T>(Ref&)>;
    FutureProvider(QString name, Create create, bool autoDispose = false)
        : AsyncProviderBase<T>(std::move(name), autoDispose), create_(std::move(create))
    {}
    std::any build(Ref& ref) const override;

private:
    Create create_;
};

// One entry per key. Reading the same key twice gives the same entry and, in one container,
// the same running instance. The entry of a key that no container holds any more is let go
// (a turn of the event loop after its last instance was released), so keys do not pile up.
template <template <typename> class Kind, typename T, typename Key>
class Family {
public:
    template <typename F>
    Family(QString name, F fn, bool autoDispose = false)
        : name_(std::move(name)), fn_(std::move(fn)), autoDispose_(autoDispose)
    {}

    const Kind<T>& operator()(const Key& key) const
    {
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            auto fn = fn_;
            auto bound = [fn, key](auto&&... args) { return fn(std::forward<decltype(args)>(args)..., key); };
            it = entries_.emplace(key, std::make_shared<Entry>(this, key, name_, bound, autoDispose_)).first;
        }
        return *it->second;
    }

    // How many keys the family holds an entry for.
    std::size_t entryCount() const { return entries_.size(); }

private:
    class Entry final : public Kind<T> {
    public:
        template <typename B>
        Entry(const Family* owner, Key key, QString name, B bound, bool autoDispose)
            : Kind<T>(std::move(name), std::move(bound), autoDispose), owner_(owner), key_(std::move(key))
        {}
        void released() const override
        {
            const Key key = key_; // the entry may go with the call below
            owner_->letGo(key);
        }

    private:
        const Family* owner_;
        Key key_;
    };

    void letGo(const Key& key) const
    {
        auto it = entries_.find(key);
        if (it != entries_.end() && it->second.use_count() == 1)
            entries_.erase(it);
    }

    using Fn = std::conditional_t<std::is_same_v<Kind<T>, StreamProvider<T>>,
        std::function<void(Ref&, Emitter<T>, const Key&)>,
        std::conditional_t<std::is_same_v<Kind<T>, FutureProvider<T>>, std::function<Task<T>(Ref&, const Key&)>,
            std::function<T(Ref&, const Key&)>>>;
    QString name_;
    Fn fn_;
    bool autoDispose_;
    mutable std::map<Key, std::shared_ptr<Entry>> entries_;
};

template <typename T, typename Key>
using ProviderFamily = Family<Provider, T, Key>;
template <typename T, typename Key>
using StreamProviderFamily = Family<StreamProvider, T, Key>;
template <typename T, typename Key>
using FutureProviderFamily = Family<FutureProvider, T, Key>;

// Sees every update of every entry after it was first built (not the first build itself,
// so start-up overrides are never reported).
class ProviderObserver {
public:
    virtual ~ProviderObserver() = default;
    virtual void didUpdateProvider(
        const ProviderBase& provider, const std::any& previous, const std::any& next, ProviderContainer& container) = 0;
};

// Ends a listen() when closed or destroyed.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::function<void()> closer) : closer_(std::move(closer)) {}
    Subscription(Subscription&& o) noexcept : closer_(std::exchange(o.closer_, nullptr)) {}
    Subscription& operator=(Subscription&& o) noexcept
    {
        if (this != &o) {
            close();
            closer_ = std::exchange(o.closer_, nullptr);
        }
        return *this;
    }
    ~Subscription() { close(); }
    void close()
    {
        if (auto c = std::exchange(closer_, nullptr))
            c();
    }

private:
    std::function<void()> closer_;
};

using RawListener = std::function<void(const std::any* previous, const std::any& next)>;

class ProviderContainer : public QObject {
public:
    explicit ProviderContainer(std::vector<Override> overrides = {}, ProviderObserver* observer = nullptr);
    ~ProviderContainer() override;

    template <typename P>
    typename P::Value read(const P& p)
    {
        return std::any_cast<typename P::Value>(readRaw(p));
    }

    template <typename T>
    void set(const StateProvider<T>& p, T value)
    {
        setRaw(p, std::any(std::move(value)));
    }

    template <typename T, typename F>
    void update(const StateProvider<T>& p, F&& fn)
    {
        set(p, fn(read(p)));
    }

    // Calls `listener(previous, next)` on each change; with fireImmediately, once at once
    // with no previous value. Keeps the entry alive while the subscription lasts.
    template <typename P, typename F>
    Subscription listen(const P& p, F listener, bool fireImmediately = true)
    {
        using V = typename P::Value;
        return listenRaw(
            p,
            [listener](const std::any* prev, const std::any& next) {
                std::optional<V> previous;
                if (prev && prev->has_value())
                    previous = std::any_cast<V>(*prev);
                listener(previous, std::any_cast<const V&>(next));
            },
            fireImmediately);
    }

    // Throws the entry's value away; it is built again at once when something listens to
    // it or depends on it, else on the next read.
    void invalidate(const ProviderBase& p);
    bool exists(const ProviderBase& p) const;

    // Raw access for generic code (the observer, persistence).
    const std::any& readRaw(const ProviderBase& p);
    void setRaw(const ProviderBase& p, std::any value);
    Subscription listenRaw(const ProviderBase& p, RawListener listener, bool fireImmediately);

private:
    friend class Ref;
    ProviderNode* nodeFor(const ProviderBase& p);
    ProviderNode* ensureBuilt(const ProviderBase& p);
    void buildNode(ProviderNode* node);
    void disposeNode(ProviderNode* node);
    void rebuild(ProviderNode* node);
    void assign(ProviderNode* node, std::any value, bool notifyObserver);
    void notifyChange(ProviderNode* node, const std::any& previous);
    void scheduleAutoDisposeCheck(ProviderNode* node);
    void removeNode(ProviderNode* node);
    void checkThread(const ProviderBase* p) const;
    static const std::any& valueOf(ProviderNode* node);

    std::map<const ProviderBase*, std::function<std::any(Ref&)>> overrides_;
    std::vector<std::shared_ptr<const ProviderBase>> overriddenFamilyEntries_;
    QThread* owner_;
    std::map<const ProviderBase*, std::unique_ptr<ProviderNode>> nodes_;
    std::vector<ProviderNode*> creationOrder_;
    ProviderObserver* observer_;
    int nextListenerId_ = 1;
};

// What a building entry sees of the container.
class Ref {
public:
    Ref(ProviderContainer& c, ProviderNode* node) : container_(c), node_(node) {}

    // Reads and rebuilds this entry whenever `p` changes.
    template <typename P>
    typename P::Value watch(const P& p)
    {
        return std::any_cast<typename P::Value>(watchRaw(p));
    }
    template <typename P>
    typename P::Value read(const P& p)
    {
        return container_.read(p);
    }
    template <typename P, typename F>
    void listen(const P& p, F listener, bool fireImmediately = false)
    {
        auto sub = std::make_shared<Subscription>(container_.listen(p, std::move(listener), fireImmediately));
        onDispose([sub] { sub->close(); });
    }
    void onDispose(std::function<void()> fn);
    // Replaces this entry's value (asynchronous kinds use it through their emitter).
    void setSelf(std::any value);
    // True until this build of the entry is disposed.
    std::shared_ptr<const bool> aliveToken() const;
    ProviderContainer& container() { return container_; }

private:
    const std::any& watchRaw(const ProviderBase& p);
    ProviderContainer& container_;
    ProviderNode* node_;
};

template <typename T>
Emitter<T> AsyncProviderBase<T>::emitterFor(Ref& ref) const
{
    auto alive = ref.aliveToken();
    QPointer<ProviderContainer> container(&ref.container());
    const ProviderBase* self = this;
    return Emitter<T>([alive, container, self](AsyncValue<T> value) {
        if (*alive && container)
            container->setRaw(*self, std::any(std::move(value)));
    });
}

template <typename T>
std::any StreamProvider<T>::build(Ref& ref) const
{
    start_(ref, this->emitterFor(ref));
    return std::any(AsyncValue<T>::loading());
}

template <typename T>
std::any FutureProvider<T>::build(Ref& ref) const
{
    auto sink = this->emitterFor(ref);
    auto run = [](Task<T> task, Emitter<T> sink) -> Task<void> {
        try {
            sink.data(co_await std::move(task));
        } catch (...) {
            sink.error(std::current_exception());
        }
    };
    runDetached(run(create_(ref), sink));
    return std::any(AsyncValue<T>::loading());
}

} // namespace corvanta
