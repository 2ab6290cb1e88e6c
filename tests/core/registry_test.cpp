#include "core/registry.h"
#include "support/async_helpers.h"

#include <QCoroTimer>

#include <QTimer>
#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::waitUntil;

namespace {

struct Counter {
    int created = 0;
    int disposed = 0;
};
Counter serviceCounter;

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
        sink.data(start);
        auto* timer = new QTimer();
        int next = start;
        QObject::connect(timer, &QTimer::timeout, [sink, next]() mutable { sink.data(++next); });
        timer->start(5);
        ref.onDispose([timer] { delete timer; });
    },
    /*autoDispose=*/true);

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
    auto sub = c.listen(greetingProvider,
        [&](const std::optional<QString>& prev, const QString& next) { calls.emplace_back(prev, next); });
    c.set(nameProvider, QStringLiteral("b"));
    c.set(nameProvider, QStringLiteral("b")); // same value: no update
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].first.has_value());
    EXPECT_EQ(calls[0].second, "hello a");
    EXPECT_EQ(*calls[1].first, "hello a");
    EXPECT_EQ(calls[1].second, "hello b");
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
    EXPECT_EQ(&tickerProvider(3), &tickerProvider(3));
    EXPECT_NE(&tickerProvider(3), &tickerProvider(4));
    int last = 0;
    {
        auto sub = c.listen(tickerProvider(3), [&](auto, const AsyncValue<int>& v) { last = v.valueOr(0); });
        EXPECT_EQ(last, 3);
        EXPECT_TRUE(waitUntil([&] { return last >= 5; }));
    }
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
    EXPECT_THROW(c.read(failing), StateError);
    EXPECT_FALSE(c.exists(failing));
}
