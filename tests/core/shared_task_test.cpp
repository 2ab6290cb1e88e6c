/*
 * Starts one 20 ms coroutine inside a SharedTask and reads its outcome through several wait()
 * tasks, showing that a value or an exception reaches both early waiters while the body runs once.
 */
#include "core/shared_task.h"
#include "support/async_helpers.h"

#include <QCoroTimer>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;
using namespace std::chrono_literals;

namespace {

Task<QString> slowValue(int* runs)
{
    ++*runs;
    co_await QCoro::sleepFor(20ms);
    co_return QStringLiteral("value");
}

Task<QString> slowFailure()
{
    co_await QCoro::sleepFor(20ms);
    throw std::runtime_error("flow failed");
}

TEST(SharedTask, EveryWaiterGetsItsOwnCopyOfTheOneOutcome)
{
    int runs = 0;
    SharedTask<QString> shared(slowValue(&runs));
    auto first = shared.wait();
    auto second = shared.wait();
    // The event loop has not run since the start, so the 20 ms sleep cannot have ended: both
    // waiters joined a task still under way.
    EXPECT_TRUE(shared.isPending());
    EXPECT_EQ(await(std::move(first)), "value");
    EXPECT_EQ(await(std::move(second)), "value");
    EXPECT_EQ(await(shared.wait()), "value") << "a late waiter still sees the value";
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(shared.isDone());
}

TEST(SharedTask, EveryWaiterGetsTheError)
{
    SharedTask<QString> shared(slowFailure());
    auto first = shared.wait();
    auto second = shared.wait();
    EXPECT_THROW(await(std::move(first)), std::runtime_error);
    EXPECT_THROW(await(std::move(second)), std::runtime_error);
}

} // namespace
