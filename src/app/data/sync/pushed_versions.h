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

// What this device pushed, version by version, until a pull has listed it again. A pull
// starts where the one before the push ended, so it brings this device's own pushes back; one
// of them meeting a local edit made since is no other device's change. A version is known by
// its table, id and stamp and by a digest of the values it held: stamps are whole seconds
// and can run ahead of the clock, so another device's version with the same stamp is only
// told apart by what it holds.
//
// Kept in a local table of the database file that never travels, one small row per version,
// written in the transaction that marks the pushed rows clean: a crash keeps both or neither.
// Every function runs on the database worker inside the caller's job.

// The most versions kept: a device whose pulls never get through forgets the oldest.
inline constexpr std::int64_t kMaxPushedVersions = 200000;

// Makes the table when the file has none yet.
void preparePushedVersions(DbTx& tx);

// The digest of a row payload as the push sends it to `table` (its "id" and "updated_at"
// included); none for a payload without them. Made while batches are packed, off the
// interface thread and the database worker.
std::optional<quint64> pushedPayloadDigest(const QString& table, const Json& payload);
// Remembers pushed versions by their digests (a version pushed again counts from now), and
// forgets the oldest beyond kMaxPushedVersions. Written before the push is sent: a version
// remembered but never accepted only matches a pulled row that holds exactly what this
// device had, which is no other device's change to keep.
void rememberPushedDigests(DbTx& tx, const std::vector<quint64>& digests);
// The same for one payload.
void rememberPushedVersion(DbTx& tx, const QString& table, const Json& payload);

// True when `version` (a pulled row, or the push payload of a local row) holds what this device
// pushed of row `id` stamped `stamp`. Values are compared by what they mean, not how they
// are written: dates as instants, objects whatever their member order, numbers as numbers,
// and null, "", [] and {} alike. A value the push left out (a cover or URL too large to send)
// is not compared.
bool wasPushedHere(DbTx& tx, const QString& table, const QString& id, Instant stamp, const Json& version);

// The newest remembered version so far (0 for none): a pull that lists every change after
// the stored cursor lists each of these, so they can then be forgotten.
std::int64_t pushedVersionsMark(DbTx& tx);
void forgetPushedVersionsUpTo(DbTx& tx, std::int64_t mark);
// How many versions are remembered.
std::int64_t pushedVersionCount(DbTx& tx);

// The digest of one version; `omitted` names a key the push left out of it (not compared).
quint64 pushedVersionDigest(const QString& table, const QString& id, Instant stamp, const Json& version,
    const std::optional<std::string>& omitted = std::nullopt);

} // namespace corvanta
