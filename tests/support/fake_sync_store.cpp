/*
 * Answers sync pushes and change listings from memory, with faults mixed in on request. A handler
 * draws its fault first, then runs the request against the store, then bends the finished answer
 * to the fault. entries_ holds the latest state of each row and bySequence_ indexes the same rows
 * by counter; recordLocked keeps the two in step. Deleted rows stay as entries without content, so
 * that listings can report them. mutex_ guards the stored data and faultMutex_ the fault settings;
 * the two are not held together.
 */
#include "support/fake_sync_store.h"

#include "data/sync/lenient_date_time.h"
#include "data/sync/sync_tables.h"

#include <algorithm>

namespace corvanta::testing {

namespace {

bool isSyncTable(const std::string& table)
{
    // Built once, on the first call. Initialisation of a local static is thread-safe, which
    // matters because handlers run on the server's threads.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const QString& t : syncTableOrder())
            out.push_back(t.toStdString());
        return out;
    }();
    return std::find(names.begin(), names.end(), table) != names.end();
}

// The member `key` of `object`; an empty object when it is absent.
Json& memberOrEmpty(Json& object, const char* key, Json& empty)
{
    // Returns a reference, so the fallback has to belong to the caller. A member that is present
    // but null comes back as it is and fails the caller's is_object check.
    const auto it = object.find(key);
    return it == object.end() ? empty : *it;
}

// A missing or non-text stamp gives none, which isStaleLocked takes as "not stale".
std::optional<Instant> updatedAtOf(const Json& row)
{
    const auto it = row.find("updated_at");
    if (it == row.end() || !it->is_string())
        return std::nullopt;
    return parseLenientDateTime(fromStd(it->get<std::string>()));
}

FakeResponse badRequest(const char* detail)
{
    Json body = Json::object();
    body["detail"] = detail;
    return FakeResponse::json(400, body);
}

} // namespace

FakeSyncStore::FakeSyncStore(FakeBackend& backend)
{
    backend.on(QStringLiteral("POST"), QStringLiteral("/sync/push"),
        [this](const RecordedRequest& r) { return handlePush(r); });
    backend.on(QStringLiteral("GET"), QStringLiteral("/sync/changes"),
        [this](const RecordedRequest& r) { return handleChanges(r); });
}

void FakeSyncStore::injectFaults(unsigned seed, int percent, std::chrono::milliseconds stall)
{
    // Seed and percentage change under one lock, so no draw mixes old and new. injected_ is not
    // reset: counts add up over several calls.
    std::lock_guard lock(faultMutex_);
    faultRandom_.seed(seed);
    faultPercent_ = percent;
    stall_ = stall;
}

std::map<FakeSyncStore::Fault, int> FakeSyncStore::injectedFaults() const
{
    std::lock_guard lock(faultMutex_);
    return injected_;
}

FakeSyncStore::Fault FakeSyncStore::drawFault(bool canStore)
{
    std::lock_guard lock(faultMutex_);
    // Draws 0 to 99: at 30 percent, 0 to 29 give a fault and 30 to 99 none. With faults off the
    // generator is not advanced.
    if (faultPercent_ <= 0 || std::uniform_int_distribution<int>(0, 99)(faultRandom_) >= faultPercent_)
        return Fault::none;
    static const Fault storing[] = {
        Fault::dropBeforeStore, Fault::dropAfterStore, Fault::serverError, Fault::stallMidBody};
    // A listing stores nothing, so dropAfterStore is left out here. The ranges of the draws below
    // must match the array lengths, 0 to 3 and 0 to 2.
    static const Fault reading[] = {Fault::dropBeforeStore, Fault::serverError, Fault::stallMidBody};
    const Fault fault = canStore ? storing[std::uniform_int_distribution<int>(0, 3)(faultRandom_)]
                                 : reading[std::uniform_int_distribution<int>(0, 2)(faultRandom_)];
    ++injected_[fault];
    return fault;
}

// Both handlers return early for dropBeforeStore and serverError, so in practice this sees the
// other kinds; none passes the answer through unchanged.
FakeResponse FakeSyncStore::withFault(Fault fault, FakeResponse answer) const
{
    switch (fault) {
    case Fault::dropBeforeStore:
    case Fault::dropAfterStore:
        return FakeResponse::dropped();
    case Fault::stallMidBody: {
        // stall_ may be changed by injectFaults while a request is being answered. The braces
        // around this case confine the lock, as a jump past its initialisation to default would
        // not compile.
        std::lock_guard lock(faultMutex_);
        answer.stallMidBody = true;
        answer.stallFor = stall_;
        return answer;
    }
    default:
        return answer;
    }
}

FakeResponse FakeSyncStore::handlePush(const RecordedRequest& request)
{
    // Drawn before the body is looked at, because the two faults below must leave the store
    // untouched.
    const Fault fault = drawFault(true);
    if (fault == Fault::dropBeforeStore)
        return FakeResponse::dropped();
    if (fault == Fault::serverError)
        return FakeResponse::json(500, Json{{"detail", "Injected failure"}});
    // storePush runs while the arguments are evaluated, so under dropAfterStore the rows are
    // stored by the time the answer is thrown away. A client that pushes again gives them new
    // counters.
    return withFault(fault, storePush(request));
}

FakeResponse FakeSyncStore::handleChanges(const RecordedRequest& request)
{
    const Fault fault = drawFault(false);
    if (fault == Fault::dropBeforeStore)
        return FakeResponse::dropped();
    if (fault == Fault::serverError)
        return FakeResponse::json(500, Json{{"detail", "Injected failure"}});
    return withFault(fault, listChanges(request));
}

void FakeSyncStore::setStalePushRule(StalePushRule rule)
{
    std::lock_guard lock(mutex_);
    staleRule_ = rule;
}

void FakeSyncStore::setListing(Listing listing)
{
    std::lock_guard lock(mutex_);
    listing_ = listing;
}

// The caller holds mutex_, which is not recursive, so neither this nor recordLocked may lock it.
bool FakeSyncStore::isStaleLocked(const QString& table, const QString& id, const Json& row) const
{
    if (staleRule_ != StalePushRule::keepNewerStamp)
        return false;
    const auto it = entries_.find({table, id});
    // A deleted row has no stamp left to compare, so a push to its id is accepted and brings the
    // row back.
    if (it == entries_.end() || !it->second.row)
        return false;
    const auto stored = updatedAtOf(*it->second.row);
    const auto pushed = updatedAtOf(row);
    // Strictly older only: with 10:00 stored, 09:59 is dropped and another 10:00 is stored.
    // Without two stamps the push wins.
    return stored && pushed && *pushed < *stored;
}

void FakeSyncStore::recordLocked(const QString& table, const QString& id, std::optional<Json> row)
{
    const Key key{table, id};
    auto it = entries_.find(key);
    // The old index entry must go, or the row would be listed twice. With A at 1 and B at 2, a
    // change to A leaves B at 2 and A at 3.
    if (it != entries_.end())
        bySequence_.erase(it->second.sequence);
    Entry& entry = entries_[key];
    // Incremented before use, so the first change gets 1 and a listing since 0 includes it.
    entry.sequence = ++counter_;
    entry.row = std::move(row);
    bySequence_[entry.sequence] = key;
    // Only a change log keeps every version: a copy of each row would weigh on the benchmarks.
    if (listing_ == Listing::everyChange)
        log_[entry.sequence] = {key, entry.row};
}

FakeResponse FakeSyncStore::storePush(const RecordedRequest& request)
{
    Json body = request.json();
    if (!body.is_object())
        return badRequest("Body is not a JSON object");
    // These outlive the references taken below. A push without either member is accepted and
    // leaves the counter as it was.
    Json noUpserts = Json::object(), noDeletes = Json::object();
    Json& upserts = memberOrEmpty(body, "upserts", noUpserts);
    Json& deletes = memberOrEmpty(body, "deletes", noDeletes);
    if (!upserts.is_object() || !deletes.is_object())
        return badRequest("upserts and deletes must be objects");
    // Checked as a whole first, so a refused push changes nothing.
    for (const auto& [table, rows] : upserts.items()) {
        if (!isSyncTable(table) || !rows.is_array())
            return badRequest("Unknown table or rows not a list");
        for (const auto& row : rows) {
            // The order of the tests matters: row is const here, and indexing a const object
            // requires the key to exist.
            if (!row.is_object() || !row.contains("id") || !row["id"].is_string())
                return badRequest("Row without an id");
        }
    }
    for (const auto& [table, ids] : deletes.items()) {
        if (!isSyncTable(table) || !ids.is_array())
            return badRequest("Unknown table or ids not a list");
        for (const auto& id : ids) {
            if (!id.is_string())
                return badRequest("Delete id is not a text");
        }
    }

    // Taken after the checks and held through both loops, so no listing runs in the middle of a
    // push.
    std::lock_guard lock(mutex_);
    for (auto& [table, rows] : upserts.items()) {
        const QString name = fromStd(table);
        for (auto& row : rows) {
            // Copied out before the row is moved into the store.
            const QString id = fromStd(row["id"].get<std::string>());
            if (!isStaleLocked(name, id, row))
                recordLocked(name, id, std::move(row));
        }
    }
    // Deletes come after upserts, so an id in both ends up deleted. They carry no stamp and skip
    // the stale rule; even an unknown id takes a counter.
    for (const auto& [table, ids] : deletes.items()) {
        for (const auto& id : ids)
            recordLocked(fromStd(table), fromStd(id.get<std::string>()), std::nullopt);
    }
    // Refused pushes have returned by now; a push whose rows were all dropped as stale still
    // counts.
    ++pushes_;
    Json answer = Json::object();
    answer["cursor"] = counter_;
    return FakeResponse::json(200, answer);
}

FakeResponse FakeSyncStore::listChanges(const RecordedRequest& request)
{
    bool sinceOk = false, limitOk = false;
    // A missing parameter turns into an empty text, which fails to parse just like a malformed
    // number.
    const std::int64_t since = request.queryValue(QStringLiteral("since")).value_or(QString()).toLongLong(&sinceOk);
    const int limit = request.queryValue(QStringLiteral("limit")).value_or(QString()).toInt(&limitOk);
    if (!sinceOk || !limitOk || limit <= 0)
        return badRequest("since and limit are required");

    Json upserts = Json::object();
    Json deletes = Json::object();
    std::int64_t cursor = since;
    bool hasMore = false;
    {
        std::lock_guard lock(mutex_);
        int listed = 0;
        auto list = [&](std::int64_t sequence, const Key& change, const std::optional<Json>& row) {
            // Tested before adding, so hasMore needs a real further change: at limit 2, two
            // changes give false, while three give true with the cursor on the second.
            if (listed == limit) {
                hasMore = true;
                return false;
            }
            const std::string key = change.first.toStdString();
            if (row) {
                if (!upserts.contains(key))
                    upserts[key] = Json::array();
                upserts[key].push_back(*row);
            } else {
                if (!deletes.contains(key))
                    deletes[key] = Json::array();
                deletes[key].push_back(change.second.toStdString());
            }
            // Moves only with a listed change, so the next page begins with the one that did not
            // fit.
            cursor = sequence;
            ++listed;
            return true;
        };
        if (listing_ == Listing::everyChange) {
            for (auto it = log_.upper_bound(since); it != log_.end(); ++it) {
                if (!list(it->first, it->second.first, it->second.second))
                    break;
            }
        } else {
            // Starts strictly above since. Counters of superseded changes are gone from this
            // index, so gaps are normal.
            for (auto it = bySequence_.upper_bound(since); it != bySequence_.end(); ++it) {
                if (!list(it->first, it->second, entries_.at(it->second).row))
                    break;
            }
        }
    }
    Json answer = Json::object();
    answer["cursor"] = cursor;
    answer["upserts"] = std::move(upserts);
    answer["deletes"] = std::move(deletes);
    answer["has_more"] = hasMore;
    return FakeResponse::json(200, answer);
}

// Bypasses the stale rule, the table check, the faults and the push count. A row without a text id
// throws.
void FakeSyncStore::putRow(const QString& table, const Json& row)
{
    std::lock_guard lock(mutex_);
    recordLocked(table, fromStd(row.at("id").get<std::string>()), row);
}

void FakeSyncStore::deleteRow(const QString& table, const QString& id)
{
    std::lock_guard lock(mutex_);
    recordLocked(table, id, std::nullopt);
}

std::int64_t FakeSyncStore::cursor() const
{
    std::lock_guard lock(mutex_);
    return counter_;
}

std::optional<Json> FakeSyncStore::row(const QString& table, const QString& id) const
{
    std::lock_guard lock(mutex_);
    const auto it = entries_.find({table, id});
    if (it == entries_.end())
        return std::nullopt;
    // Empty for a deleted row too; isDeleted tells the two cases apart.
    return it->second.row;
}

std::vector<Json> FakeSyncStore::rows(const QString& table) const
{
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    // Walks the index by counter, which gives the order; deleted rows are skipped.
    for (const auto& [sequence, key] : bySequence_) {
        const Entry& entry = entries_.at(key);
        if (key.first == table && entry.row)
            out.push_back(*entry.row);
    }
    return out;
}

bool FakeSyncStore::isDeleted(const QString& table, const QString& id) const
{
    std::lock_guard lock(mutex_);
    const auto it = entries_.find({table, id});
    // An id that was never stored is not deleted: the entry must exist and be without a row.
    return it != entries_.end() && !it->second.row;
}

int FakeSyncStore::pushCount() const
{
    std::lock_guard lock(mutex_);
    return pushes_;
}

} // namespace corvanta::testing
