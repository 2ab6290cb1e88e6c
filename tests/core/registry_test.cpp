/*
 * Exercises the provider registry through small namespace-level providers. A test makes its own
 * ProviderContainer, reads, sets or listens to those providers, and checks which values, callbacks
 * and disposals come out. Dependencies run through ref.watch, which is how a set on a state
 * provider reaches derived values and their listeners. The counters are shared and outlive the
 * containers, so a test that uses one resets it first. Streams, futures and releases need the Qt
 * event loop, so tests wait for them with waitUntil or run events by hand.
 */
#include "core/registry.h"
#include "support/async_helpers.h"

#include <QCoroTimer>

#include <QTimer>
#include <thread>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::waitUntil;

namespace {

struct Counter {
    int created = 0;
    int disposed = 0;
};
Counter serviceCounter;

// The value is 42 on every build, so a second build would show only in the counter and in the
// pointer; the test therefore compares addresses.
const Provider<std::shared_ptr<int>> serviceProvider("serviceProvider", [](Ref& ref) {
    ++serviceCounter.created;
    ref.onDispose([] { ++serviceCounter.disposed; });
    return std::make_shared<int>(42);
});

const StateProvider<QString> nameProvider("nameProvider", [](Ref&) { return QStringLiteral("a"); });
const Provider<QString> greetingProvider(
    "greetingProvider", [](Ref& ref) { return QStringLiteral("hello ") + ref.watch(nameProvider); });

const StreamProviderFamily<int, int> tickerProvider(
    "tickerProvider",
    [](Ref& ref, Emitter<int> sink, const int& start) {
        // Emitting during the build means a listener has the start value as soon as listen
        // returns; the test expects 3 there without waiting.
        sink.data(start);
        auto* timer = new QTimer();
        int next = start;
        // The lambda is mutable because it advances its own copy of `next`: a start of 3 gives 3
        // from the build, then 4, 5 and so on from the ticks.
        QObject::connect(timer, &QTimer::timeout, [sink, next]() mutable { sink.data(++next); });
        timer->start(5);
        // The timer has no parent, so this callback is what frees it. Deleting it also ends the
        // ticks, which would otherwise go on emitting into an entry that is gone.
        ref.onDispose([timer] { delete timer; });
    },
    /*autoDispose=*/true);

// The sleep makes the task suspend, so the first read finds it loading and 7 arrives once the
// event loop has run.
const FutureProvider<int> answerProvider("answerProvider", [](Ref&) -> Task<int> {
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_return 7;
});

class RecordingObserver : public ProviderObserver {
public:
    QStringList seen;
    void didUpdateProvider(const ProviderBase& p, const std::any&, const std::any&, ProviderContainer&) override
    {
        seen << p.name();
    }
};

} // namespace

TEST(Registry, PlainEntryIsCreatedOnceAndDisposedWithTheContainer)
{
    serviceCounter = {};
    {
        // The inner scope ends the container's life before the disposal count is checked.
        ProviderContainer c;
        auto a = c.read(serviceProvider);
        auto b = c.read(serviceProvider);
        EXPECT_EQ(a.get(), b.get());
        EXPECT_EQ(serviceCounter.created, 1);
    }
    EXPECT_EQ(serviceCounter.disposed, 1);
}

TEST(Registry, DerivedEntryFollowsStateAndListenGetsPrevious)
{
    RecordingObserver observer;
    ProviderContainer c({}, &observer);
    std::vector<std::pair<std::optional<QString>, QString>> calls;
    // Listening calls back at once with no previous value, which is the first of the two expected
    // calls; the change to "b" is the second, with "hello a" as its previous value.
    auto sub = c.listen(greetingProvider,
        [&](const std::optional<QString>& prev, const QString& next) { calls.emplace_back(prev, next); });
    c.set(nameProvider, QStringLiteral("b"));
    c.set(nameProvider, QStringLiteral("b")); // same value: no update
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].first.has_value());
    EXPECT_EQ(calls[0].second, "hello a");
    EXPECT_EQ(*calls[1].first, "hello a");
    EXPECT_EQ(calls[1].second, "hello b");
    // The source is reported before the value derived from it. The first builds of both are not
    // updates and so do not appear.
    EXPECT_EQ(observer.seen, (QStringList{"nameProvider", "greetingProvider"}));
}

TEST(Registry, OverridesSeedWithoutReportingAnUpdate)
{
    RecordingObserver observer;
    ProviderContainer c({nameProvider.overrideWithValue(QStringLiteral("seeded"))}, &observer);
    EXPECT_EQ(c.read(greetingProvider), "hello seeded");
    EXPECT_TRUE(observer.seen.isEmpty());
}

TEST(Registry, FamilyKeysAreComparedByValueAndAutoDisposeEndsTheStream)
{
    ProviderContainer c;
    // Equal keys must yield the same provider object, since the later listen and exists calls name
    // their entry by calling the family again.
    EXPECT_EQ(&tickerProvider(3), &tickerProvider(3));
    EXPECT_NE(&tickerProvider(3), &tickerProvider(4));
    int last = 0;
    {
        auto sub = c.listen(tickerProvider(3), [&](auto, const AsyncValue<int>& v) { last = v.valueOr(0); });
        EXPECT_EQ(last, 3);
        EXPECT_TRUE(waitUntil([&] { return last >= 5; }));
    }
    // Polled, because the entry may be released some time after its last subscription ends.
    EXPECT_TRUE(waitUntil([&] { return !c.exists(tickerProvider(3)); }));
    // Watched again: a fresh instance starting over.
    auto sub = c.listen(tickerProvider(3), [&](auto, const AsyncValue<int>& v) { last = v.valueOr(0); });
    EXPECT_EQ(last, 3);
}

TEST(Registry, FutureEntryLoadsThenHoldsDataAndInvalidateReloadsKeepingData)
{
    ProviderContainer c;
    EXPECT_TRUE(c.read(answerProvider).isLoading());
    EXPECT_TRUE(waitUntil([&] { return c.read(answerProvider).hasValue(); }));
    std::vector<AsyncValue<int>> seen;
    // The final false leaves out the immediate call, so `seen` holds only what the invalidation
    // causes.
    auto sub = c.listen(
        answerProvider, [&](auto, const AsyncValue<int>& v) { seen.push_back(v); }, false);
    c.invalidate(answerProvider);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back().isLoading());
    EXPECT_EQ(*seen.back().valueOrNull(), 7); // previous data kept while reloading
    EXPECT_TRUE(waitUntil([&] { return !c.read(answerProvider).isLoading(); }));
}

TEST(Registry, ThrowingBuildPropagatesAndLeavesNoValue)
{
    static const Provider<int> failing("failing", [](Ref&) -> int { throw StateError("boom"); });
    ProviderContainer c;
    // The builder's exception reaches the caller of read with its type intact, and the failed
    // first build must not count as an existing entry.
    EXPECT_THROW(c.read(failing), StateError);
    EXPECT_FALSE(c.exists(failing));
}

namespace {

// In the two families `generation` holds the key and `disposed` stays false; the dispose callback
// of resourceProvider is what sets the flag.
struct Resource {
    int generation = 0;
    bool disposed = false;
};

// Both families raise `disposed`, but only releasedFamily raises `created`.
Counter familyCounter;

const ProviderFamily<std::shared_ptr<Resource>, int> releasedFamily(
    "releasedFamily",
    [](Ref& ref, const int& key) {
        ++familyCounter.created;
        ref.onDispose([] { ++familyCounter.disposed; });
        return std::make_shared<Resource>(Resource{key});
    },
    /*autoDispose=*/true);

const ProviderFamily<std::shared_ptr<Resource>, int> keptFamily("keptFamily", [](Ref& ref, const int& key) {
    ref.onDispose([] { ++familyCounter.disposed; });
    return std::make_shared<Resource>(Resource{key});
});

// Rebuilds with a new resource whenever `generationProvider` changes; throws for odd ones.
const StateProvider<int> generationProvider("generationProvider", [](Ref&) { return 0; });
const Provider<std::shared_ptr<Resource>> resourceProvider("resourceProvider", [](Ref& ref) {
    const int generation = ref.watch(generationProvider);
    // Throwing before the resource is made and its callback registered means a failed build leaves
    // nothing of its own to dispose.
    if (generation % 2 == 1)
        throw StateError(QStringLiteral("cannot build generation %1").arg(generation));
    auto resource = std::make_shared<Resource>(Resource{generation});
    // The callback shares ownership, so the flag is set on the very object that earlier readers
    // may still hold.
    ref.onDispose([resource] { resource->disposed = true; });
    return resource;
});
const Provider<int> resourceGenerationProvider(
    "resourceGenerationProvider", [](Ref& ref) { return ref.watch(resourceProvider)->generation; });
// The watch runs inside the coroutine, so an error from resourceProvider ends up in the task and
// shows as an error value, where the plain dependent above throws.
const FutureProvider<int> asyncResourceProvider("asyncResourceProvider", [](Ref& ref) -> Task<int> {
    const int generation = ref.watch(resourceProvider)->generation;
    co_return generation;
});

} // namespace

TEST(RegistryRelease, UnwatchedFamilyEntryIsFreedAndANewReadBuildsItAgain)
{
    familyCounter = {};
    ProviderContainer c;
    {
        auto sub = c.listen(releasedFamily(1), [](auto, const auto&) {});
        auto kept = c.listen(keptFamily(1), [](auto, const auto&) {});
        // Gives a pending release the chance to run while both entries are still watched.
        QCoreApplication::processEvents();
        EXPECT_TRUE(c.exists(releasedFamily(1))) << "kept while watched";
    }
    ASSERT_TRUE(waitUntil([&] { return familyCounter.disposed == 1; }));
    // Checked before the next line, because calling releasedFamily(1) asks the family for that key
    // again.
    EXPECT_TRUE(waitUntil([&] { return releasedFamily.entryCount() == 0; })) << "the key itself is let go";
    EXPECT_FALSE(c.exists(releasedFamily(1)));
    EXPECT_TRUE(c.exists(keptFamily(1))) << "an entry kept for the run stays when unwatched";

    EXPECT_EQ(c.read(releasedFamily(1))->generation, 1);
    EXPECT_EQ(familyCounter.created, 2) << "rebuilt on the next read";
}

TEST(RegistryRelease, AFailedRebuildLeavesTheEntryInErrorAndNeverHandsOutTheDisposedValue)
{
    ProviderContainer c;
    std::vector<std::shared_ptr<Resource>> delivered;
    auto sub = c.listen(resourceProvider, [&](auto, const std::shared_ptr<Resource>& r) { delivered.push_back(r); });
    auto derived = c.listen(resourceGenerationProvider, [](auto, int) {});
    auto async = c.listen(asyncResourceProvider, [](auto, const AsyncValue<int>&) {});
    const std::shared_ptr<Resource> first = c.read(resourceProvider);
    ASSERT_TRUE(waitUntil([&] { return c.read(asyncResourceProvider).hasValue(); }));

    // The odd generation makes the builder throw, yet set returns normally: the error stays in the
    // entry and surfaces on reads. The old resource is disposed even though nothing replaced it.
    c.set(generationProvider, 1); // the rebuild throws
    EXPECT_TRUE(first->disposed);
    EXPECT_THROW(c.read(resourceProvider), StateError);
    EXPECT_THROW(c.read(resourceGenerationProvider), StateError) << "a dependent meets the error too";
    EXPECT_TRUE(c.read(asyncResourceProvider).hasError()) << "asynchronous dependents hold an error value";
    EXPECT_EQ(delivered.size(), 1u) << "no listener was handed the disposed value again";

    c.set(generationProvider, 2); // recovers
    const std::shared_ptr<Resource> second = c.read(resourceProvider);
    EXPECT_EQ(second->generation, 2);
    EXPECT_FALSE(second->disposed);
    EXPECT_EQ(c.read(resourceGenerationProvider), 2);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered.back(), second);
}

TEST(RegistryThreads, UseFromAnotherThreadThrowsAndASubscriptionDroppedThereClosesOnTheOwnThread)
{
    ProviderContainer c;
    int calls = 0;
    // Held by pointer so that the worker can end the subscription at a chosen moment.
    auto sub = std::make_unique<Subscription>(c.listen(nameProvider, [&](auto, const QString&) { ++calls; }));
    QString readError;
    QString setError;
    std::thread worker([&] {
        // Both calls need a catch inside the worker, since an exception leaving a std::thread's
        // function terminates the process.
        try {
            c.read(nameProvider);
        } catch (const StateError& e) {
            readError = e.toString();
        }
        try {
            c.set(nameProvider, QStringLiteral("from worker"));
        } catch (const StateError& e) {
            setError = e.toString();
        }
        sub.reset(); // must not touch the registry from here
    });
    worker.join();
    EXPECT_TRUE(readError.startsWith("Bad state: The registry was used from another thread"))
        << readError.toStdString();
    EXPECT_FALSE(setError.isEmpty());
    EXPECT_EQ(c.read(nameProvider), "a") << "the worker changed nothing";

    // The subscription dropped by the worker is closed from this thread's event loop, so events
    // must run before the set; otherwise the listener could still be called for "b".
    QCoreApplication::processEvents();
    c.set(nameProvider, QStringLiteral("b"));
    EXPECT_EQ(calls, 1) << "closed on the registry's thread: only the immediate call arrived";
}
