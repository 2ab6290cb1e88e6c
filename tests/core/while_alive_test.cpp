/*
 * Passes tasks through whileAlive with an owner that lives, dies midway or is null, and checks
 * what the Settled result tells. HeldOpen suspends a task on a signal, settle() wraps it, the test
 * may destroy the owner, then release() lets the task end and await() collects the result. The
 * task has to be waiting on the signal before release() is called, or the emission is missed and
 * the wait never ends.
 */
#include "core/exception.h"
#include "core/while_alive.h"
#include "support/async_helpers.h"

#include <QCoroSignal>
#include <gtest/gtest.h>
#include <memory>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Holds a task open until the test lets it finish, so the owner can go away meanwhile.
class HeldOpen : public QObject {
    Q_OBJECT
public:
    void release() { emit released(); }

    Task<QString> value(QString text)
    {
        auto signal = qCoro(this, &HeldOpen::released);
        co_await std::move(signal);
        co_return text;
    }
    Task<void> failure()
    {
        auto signal = qCoro(this, &HeldOpen::released);
        co_await std::move(signal);
        throw AppException(QStringLiteral("request failed"));
    }

signals:
    void released();
};

// The owner travels as a QPointer, which turns null by itself when the object is destroyed during
// the wait.
template <typename T>
Task<Settled<T>> settle(QPointer<QObject> owner, Task<T> task)
{
    auto guarded = whileAlive(owner, std::move(task));
    auto settled = co_await guarded;
    co_return settled;
}

TEST(WhileAlive, TellsTheOutcomeAndWhetherTheOwnerStillLives)
{
    enum class End { value, failure };
    struct Case {
        const char* name;
        End end;
        bool destroyOwner;
    };
    const Case cases[] = {
        {"value, owner alive", End::value, false},
        {"value, owner gone", End::value, true},
        {"failure, owner alive", End::failure, false},
        {"failure, owner gone", End::failure, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldOpen held;
        auto owner = std::make_unique<QObject>();
        // Only the optional that matches c.end is filled; an empty one after the run means
        // settle() gave no result.
        std::optional<Settled<QString>> text;
        std::optional<Settled<void>> done;
        // The coroutine reaches its captures through this lambda object, so the lambda is kept in
        // a named variable that lives until after await() returns.
        auto run = [&]() -> Task<void> {
            if (c.end == End::value) {
                auto settled = settle(owner.get(), held.value(QStringLiteral("rows")));
                text = co_await settled;
            } else {
                auto settled = settle(owner.get(), held.failure());
                done = co_await settled;
            }
        };
        auto running = run();
        // The task is suspended at this point, so the owner goes between its start and its end.
        if (c.destroyOwner)
            owner.reset();
        held.release();
        await(std::move(running));

        if (c.end == End::value) {
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(text->ownerGone(), c.destroyOwner);
            EXPECT_FALSE(text->failed());
            // Checked for a destroyed owner too: ownerGone() does not take the result away.
            EXPECT_EQ(text->value(), QStringLiteral("rows"));
        } else {
            ASSERT_TRUE(done.has_value());
            EXPECT_EQ(done->ownerGone(), c.destroyOwner);
            ASSERT_TRUE(done->failed());
            EXPECT_EQ(describeException(done->error()), QStringLiteral("Exception: request failed"));
            EXPECT_THROW(done->rethrowIfFailed(), AppException);
        }
    }
}

TEST(WhileAlive, ReadingTheValueOfAFailureThrowsIt)
{
    QObject owner;
    auto failing = []() -> Task<int> {
        throw StateError(QStringLiteral("no draft"));
        // Never reached, but a co_return makes the lambda a coroutine; without it the exception
        // would leave the call failing() itself instead of being kept in the task.
        co_return 0;
    };
    auto settled = await(settle(&owner, failing()));
    EXPECT_FALSE(settled.ownerGone());
    EXPECT_THROW(settled.value(), StateError);
}

TEST(WhileAlive, ANullOwnerCountsAsGone)
{
    auto ready = []() -> Task<int> { co_return 7; };
    // ready() needs no wait and no owner is destroyed here, so the null pointer alone makes
    // ownerGone() true.
    auto settled = await(settle(nullptr, ready()));
    EXPECT_TRUE(settled.ownerGone());
    EXPECT_EQ(*settled, 7) << "the result is kept for writes that do not touch the owner";
}

} // namespace

#include "while_alive_test.moc"
