#pragma once

// A small in-memory sync store behind the fake backend: rows per table, each change (an
// upsert or a delete) stamped with the next value of one monotonic counter.
//   POST /sync/push      {"upserts": {table: [row]}, "deletes": {table: [id]}} -> {"cursor": n}
//   GET  /sync/changes   since, limit -> {"cursor", "upserts", "deletes", "has_more"}
// By default a page lists only the latest change of each row, so each row at most once:
// changes with a counter above `since`, oldest first, at most `limit` of them; "cursor" is the
// counter of the last one listed (`since` when none). A store that lists as a change log does
// lists every change above `since` instead, earlier versions of a row included.
// What the store does with a row pushed over a newer one is a rule a test picks: by default
// the last push wins; a store that keeps the newer stamp drops a row whose "updated_at" is
// older than the stored one's (the pusher is not told).

#include "support/fake_backend.h"

#include <QStringList>

#include <chrono>
#include <random>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace corvanta::testing {

class FakeSyncStore {
public:
    // Scripts both routes on the backend; the store must outlive the backend's use of them.
    explicit FakeSyncStore(FakeBackend& backend);

    // The route handlers, for tests that wrap them (refuse a request, then hand on). Injected
    // faults apply here.
    FakeResponse handlePush(const RecordedRequest& request);
    FakeResponse handleChanges(const RecordedRequest& request);

    // What can go wrong with one request: the connection drops before the push is stored or
    // after it (the client never hears), a 500 answer, or an answer that stalls mid-body.
    enum class Fault { none, dropBeforeStore, dropAfterStore, serverError, stallMidBody };
    // From now on `percent` of the requests get a fault, drawn from a generator seeded with
    // `seed`; a stalled answer stalls for `stall`. A percent of 0 switches faults off.
    void injectFaults(unsigned seed, int percent, std::chrono::milliseconds stall);
    // Faults injected so far, by kind.
    std::map<Fault, int> injectedFaults() const;

    enum class StalePushRule { keepLastPush, keepNewerStamp };
    void setStalePushRule(StalePushRule rule);

    enum class Listing { latestOfEachRow, everyChange };
    // Picked before the first change: a change log lists only what was stored after.
    void setListing(Listing listing);

    // Changes made by another device.
    void putRow(const QString& table, const Json& row);
    void deleteRow(const QString& table, const QString& id);

    // The counter of the latest change (0 for none).
    std::int64_t cursor() const;
    // The stored row; none when it was never stored or is deleted.
    std::optional<Json> row(const QString& table, const QString& id) const;
    // Live rows of a table, in the order of their latest change.
    std::vector<Json> rows(const QString& table) const;
    bool isDeleted(const QString& table, const QString& id) const;
    // Accepted pushes so far.
    int pushCount() const;

private:
    struct Entry {
        std::int64_t sequence = 0;
        std::optional<Json> row; // none: deleted
    };
    using Key = std::pair<QString, QString>;

    void recordLocked(const QString& table, const QString& id, std::optional<Json> row);
    // Under keepNewerStamp: the stored row of that id is newer than `row`.
    bool isStaleLocked(const QString& table, const QString& id, const Json& row) const;
    FakeResponse storePush(const RecordedRequest& request);
    FakeResponse listChanges(const RecordedRequest& request);
    Fault drawFault(bool canStore);
    FakeResponse withFault(Fault fault, FakeResponse answer) const;

    mutable std::mutex mutex_;
    std::map<Key, Entry> entries_;
    std::map<std::int64_t, Key> bySequence_;
    // Every change by its counter, for the change-log listing.
    std::map<std::int64_t, std::pair<Key, std::optional<Json>>> log_;
    Listing listing_ = Listing::latestOfEachRow;
    std::int64_t counter_ = 0;
    int pushes_ = 0;
    StalePushRule staleRule_ = StalePushRule::keepLastPush;

    mutable std::mutex faultMutex_;
    std::mt19937 faultRandom_;
    int faultPercent_ = 0;
    std::chrono::milliseconds stall_{0};
    std::map<Fault, int> injected_;
};

} // namespace corvanta::testing
