#pragma once

#include "data/db/app_database.h"
#include "support/async_helpers.h"
#include "support/test_printing.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>


namespace corvanta::testing {

// A real database file and a clock that moves only when told to.
class RepoTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kStart = 1'700'000'000;

    Instant at(std::int64_t secondsAfterStart) const { return Instant::fromSeconds(kStart + secondsAfterStart); }
    // Moves the clock forward so that the next write gets a later second than the last.
    Instant tick(std::int64_t seconds = 1)
    {
        clock->advanceSeconds(seconds);
        return clock->now();
    }

    template <TableRecord R>
    std::vector<R> all(Query query = {})
    {
        return await(db->select<R>(std::move(query)));
    }
    template <TableRecord R>
    R row(const QString& id)
    {
        return await(db->selectSingle<R>(Query(Where::eq(QStringLiteral("id"), id))));
    }
    template <TableRecord R>
    std::optional<R> maybeRow(const QString& id)
    {
        return await(db->selectSingleOrNull<R>(Query(Where::eq(QStringLiteral("id"), id))));
    }
    std::vector<SyncTombstone> tombstones() { return all<SyncTombstone>(Query().orderBy(QStringLiteral("id"))); }

    // Writes a row as the sync engine would (clean, with its own times).
    template <TableCompanion C>
    void seed(C row)
    {
        if (!row.syncStatus.present())
            row.syncStatus = QStringLiteral("clean");
        if (!row.createdAt.present())
            row.createdAt = at(-100);
        if (!row.updatedAt.present())
            row.updatedAt = at(-100);
        await(db->insert(row));
    }

    TempDatabase db;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(kStart));
};

// Collects the values a live query delivers.
template <typename T>
class Recorder {
public:
    explicit Recorder(const LiveQuery<T>& query)
    {
        subscription_ = query.subscribe([this](const AsyncValue<T>& value) {
            if (const T* v = value.valueOrNull())
                values_.push_back(*v);
        });
    }
    // Waits for the n-th value (1-based) and returns it.
    const T& waitFor(std::size_t n)
    {
        EXPECT_TRUE(waitUntil([&] { return values_.size() >= n; })) << "waiting for value " << n;
        if (values_.size() < n)
            throw std::runtime_error("live query delivered too few values");
        return values_[n - 1];
    }
    std::size_t count() const { return values_.size(); }

private:
    std::vector<T> values_;
    Subscription subscription_;
};

} // namespace corvanta::testing
