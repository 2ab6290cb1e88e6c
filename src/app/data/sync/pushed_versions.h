#pragma once

#include "core/instant.h"
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

class DbTx;

// What this device pushed, version by version, and by when each push reached the backend. A
// pull starts where the one before the push ended, so it brings this device's own pushes back,
// and a pull from a position a run never got to store (it ended part way) brings earlier ones
// too: none of them is another device's change. A version is known by its table, id and stamp
// and by a digest of the values it held: stamps are whole seconds and can run ahead of the
// clock, so another device's version with the same stamp is only told apart by what it holds.
//
// When a push reached the backend decides what another device's version of the row means: one
// written before it could not have seen this device's words. That time is kept with the version
// in the database, so a restart or a crash does not lose it: the time an accepting answer came,
// or, for a push whose answer never came (or refused it), the time a pull first listed it back,
// but no later than it left plus kUnansweredPushArrivalSeconds. Until then it is not known to
// have reached the backend at all.
//
// Kept in a local table of the database file that never travels, one small row per version,
// written before the push leaves and settled when the answer comes (or the program has started
// again). Every function runs on the database worker inside the caller's job.

// The most versions kept: a device whose pulls never get through forgets the oldest.
inline constexpr std::int64_t kMaxPushedVersions = 200000;
// How long after it left a push may have reached the backend: as long as the request could last.
inline constexpr std::int64_t kUnansweredPushArrivalSeconds = 60;

// Makes the table when the file has none yet.
void preparePushedVersions(DbTx& tx);
// Before a run or a push of this start: makes the table, gives the form earlier versions made the
// arrival columns (their versions count as arrived `now`), and rebuilds a table of any other form
// (a damaged file) empty, saying on the console what that costs. With `newStart`, pushes of an
// earlier start that never got their answer are settled: a pull from now on lists them if they
// reached the backend.
void openPushedVersions(DbTx& tx, Instant now, bool newStart);

// The digest of a row payload as the push sends it to `table` (its "id" and "updated_at"
// included); none for a payload without them. Made while batches are packed, off the
// interface thread and the database worker.
std::optional<quint64> pushedPayloadDigest(const QString& table, const Json& payload);
// Remembers pushed versions by their digests as they leave at `sentAt` (a version pushed again
// counts from now and waits for its answer again, keeping when it first arrived), and forgets
// the oldest beyond
// kMaxPushedVersions. Written before the push is sent: a version remembered but never stored
// only matches a pulled row that holds exactly what this device had, which is no other
// device's change to keep.
void rememberPushedDigests(DbTx& tx, const std::vector<quint64>& digests, Instant sentAt);
// The answer to the push of these versions came at `answeredAt`; `accepted` when it said so.
void notePushedDigestsAnswered(DbTx& tx, const std::vector<quint64>& digests, Instant answeredAt, bool accepted);
// The same for one payload; returns its digest (none for a payload without id or stamp).
std::optional<quint64> rememberPushedVersion(DbTx& tx, const QString& table, const Json& payload, Instant sentAt);

// A version this device pushed: by when it reached the backend; none while that is not known.
struct PushedVersion {
    std::optional<Instant> arrivedBy;
};
// The version of row `id` stamped `stamp` that `version` (a pulled row, or the push payload of a
// local row) holds, when this device pushed it. Values are compared by what they mean, not how
// they are written: dates as instants, objects whatever their member order, numbers as numbers,
// and null, "", [] and {} alike. A value the push left out (a cover or URL too large to send) is
// not compared.
std::optional<PushedVersion> findPushedVersion(
    DbTx& tx, const QString& table, const QString& id, Instant stamp, const Json& version);
bool wasPushedHere(DbTx& tx, const QString& table, const QString& id, Instant stamp, const Json& version);
// A pulled `version` of this device's own, stored here as `stored` (the pull reads some values
// in their normal form): the stored row is known as that same version.
void rememberAsSameVersion(
    DbTx& tx, const QString& table, const QString& id, Instant stamp, const Json& version, const Json& stored);
// The same for a version a pull listed at `now`: listed, it reached the backend, which settles
// when, for a push whose answer never came.
std::optional<PushedVersion> findListedPushedVersion(
    DbTx& tx, const QString& table, const QString& id, Instant stamp, const Json& version, Instant now);

// One version to look up among those this device pushed: a row's id, stamp and values.
struct PushedVersionKey {
    QString id;
    Instant stamp;
    const Json* version = nullptr;
};
// For each key, what findPushedVersion gives, a few hundred versions per statement. With
// `listedAt`, the versions are ones a pull lists: as findListedPushedVersion does, a push whose
// answer never came counts as arrived by then.
std::vector<std::optional<PushedVersion>> findPushedVersions(DbTx& tx, const QString& table,
    const std::vector<PushedVersionKey>& keys, std::optional<Instant> listedAt = std::nullopt);

// A pull is about to be asked for: it lists every version whose push was settled by now, so once
// it has gone through they can be forgotten. A version pushed again waits for a later pull.
void notePullAsked(DbTx& tx);
void forgetListedPushedVersions(DbTx& tx);
// How many versions are remembered.
std::int64_t pushedVersionCount(DbTx& tx);

// The digest of one version; `omitted` names a key the push left out of it (not compared).
quint64 pushedVersionDigest(const QString& table, const QString& id, Instant stamp, const Json& version,
    const std::optional<std::string>& omitted = std::nullopt);

} // namespace corvanta
