#include "core/pool_sharing.h"
#include "support/async_helpers.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace corvanta;
using corvanta::testing::waitUntil;

namespace {

struct Outcome {
    std::atomic<bool> ended{false};
    std::vector<std::atomic<int>> calls;
    std::string error;
    explicit Outcome(std::size_t count) : calls(count) {}
};

} // namespace

// Called from a task already on the shared pool, with the pool held to one thread (one
// processor) or given several: every item runs exactly once and the call returns; an error
// of one item reaches the caller after the others ran. A stuck call fails after the bound, and
// the pool's threads given back then let it end.
TEST(PoolSharing, ATaskOnThePoolSharesItsItemsWhateverThePoolSize)
{
    constexpr std::size_t kItems = 40;
    const int before = QThreadPool::globalInstance()->maxThreadCount();
    for (const int threads : {1, 4}) {
        for (const bool failing : {false, true}) {
            auto outcome = std::make_shared<Outcome>(kItems);
            QThreadPool::globalInstance()->setMaxThreadCount(threads);
            QThreadPool::globalInstance()->start([outcome, failing] {
                try {
                    forEachSharingPool(kItems, [&](std::size_t i) {
                        ++outcome->calls[i];
                        if (failing && i == 7)
                            throw std::runtime_error("item 7");
                    });
                } catch (const std::exception& e) {
                    outcome->error = e.what();
                }
                outcome->ended = true;
            });
            const bool ended = waitUntil([&] { return outcome->ended.load(); });
            QThreadPool::globalInstance()->setMaxThreadCount(before);
            if (!ended)
                waitUntil([&] { return outcome->ended.load(); });
            ASSERT_TRUE(ended) << threads << " threads: the call never returned";
            for (std::size_t i = 0; i < kItems; ++i)
                EXPECT_EQ(outcome->calls[i].load(), 1) << threads << " threads, item " << i;
            EXPECT_EQ(outcome->error, failing ? "item 7" : "") << threads << " threads";
        }
    }
}
