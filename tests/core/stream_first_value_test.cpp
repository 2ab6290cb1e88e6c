// A wait for a live entry's first value ends when its value comes, when the object that waits
// goes, or when the container closes: no caller is left suspended for ever (the sanitized run
// reports such a caller as a leak).
#include "core/stream_first_value.h"
#include "support/async_helpers.h"

#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::testing::waitUntil;

namespace {

// Loading until a test feeds it; says when nothing listens to it any more.
struct Feed {
    std::optional<Emitter<int>> sink;
    bool disposed = false;
};
Feed feed;

const StreamProvider<int> slowProvider(
    "slowProvider",
    [](Ref& ref, Emitter<int> sink) {
        feed.sink = sink;
        ref.onDispose([] { feed.disposed = true; });
    },
    /*autoDispose=*/true);

struct Outcome {
    bool ended = false;
    std::optional<int> value;
    QString error;
};

Task<void> record(Task<int> wait, std::shared_ptr<Outcome> out)
{
    try {
        out->value = co_await std::move(wait);
    } catch (const AppException& e) {
        out->error = e.toString();
    }
    out->ended = true;
}

enum class End { valueComes, ownerGoes, containerCloses };

class StreamFirstValueTest : public ::testing::TestWithParam<End> {};

TEST_P(StreamFirstValueTest, TheWaitEndsWithItsValueItsOwnerOrItsContainer)
{
    feed = {};
    auto container = std::make_unique<ProviderContainer>();
    auto owner = std::make_unique<QObject>();
    auto out = std::make_shared<Outcome>();
    runDetached(record(currentOrFirstValue(*container, slowProvider, owner.get()), out));
    QCoreApplication::processEvents();
    ASSERT_TRUE(feed.sink.has_value());
    EXPECT_FALSE(out->ended) << "nothing came yet";

    switch (GetParam()) {
    case End::valueComes:
        feed.sink->data(7);
        break;
    case End::ownerGoes:
        owner.reset();
        break;
    case End::containerCloses:
        container.reset();
        break;
    }
    ASSERT_TRUE(waitUntil([&] { return out->ended; }));
    if (GetParam() == End::valueComes) {
        EXPECT_EQ(out->value, 7);
    } else {
        EXPECT_FALSE(out->value.has_value());
        EXPECT_EQ(out->error, QStringLiteral("Bad state: The wait for slowProvider ended before it had a value."));
    }
    if (container) {
        EXPECT_TRUE(waitUntil([] { return feed.disposed; })) << "the wait no longer listens to the entry";
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, StreamFirstValueTest,
    ::testing::Values(End::valueComes, End::ownerGoes, End::containerCloses), [](const auto& info) {
        switch (info.param) {
        case End::valueComes:
            return "ValueComes";
        case End::ownerGoes:
            return "OwnerGoes";
        case End::containerCloses:
            return "ContainerCloses";
        }
        return "";
    });

} // namespace
