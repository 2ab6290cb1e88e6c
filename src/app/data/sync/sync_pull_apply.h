#pragma once

#include "core/instant.h"
#include "core/json.h"
#include "data/sync/pulled_page.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace corvanta {

class DbTx;

// Versions of rows this device pushed, by table, id and stamp, kept until a pull has listed
// those rows again. A pull starts where the one before the push ended, so it brings this
// device's own pushes back; one of them meeting a local edit made since is no other device's
// change. Held as 64-bit digests: a first sync pushes thousands of rows.
class PushedRowStamps {
public:
    void add(const QString& table, const QString& id, Instant updatedAt);
    bool contains(const QString& table, const QString& id, Instant updatedAt) const;
    void unite(const PushedRowStamps& other) { digests_.unite(other.digests_); }
    qsizetype size() const { return digests_.size(); }
    bool isEmpty() const { return digests_.isEmpty(); }
    bool operator==(const PushedRowStamps&) const = default;

    // A compact text form for the preferences, and back (an unreadable text gives none).
    QString toText() const;
    static PushedRowStamps fromText(const QString& text);

private:
    static quint64 digest(const QString& table, const QString& id, Instant updatedAt);
    QSet<quint64> digests_;
};

// What a run keeps between its steps.
struct SyncRunState {
    std::int64_t detectedConflicts = 0;
    // Posts whose cover data was left out of the push; marking clean skips them.
    QSet<QString> postsKeptDirty;
    // What this device pushed before this run's pull and has not seen back yet.
    PushedRowStamps ownPushes;
    // By when those pushes had reached the backend; none when not known (after a start).
    std::optional<Instant> ownPushesSentBy;
};

// Writes one pulled page: the nine upsert steps in sync table order, then the deletes,
// recording conflicts on the way. Runs on the database worker inside the page's transaction
// (the caller opens it); throws to roll the page back.
void applyPulledPage(DbTx& tx, const PulledPage& page, SyncRunState& state, const Clock& clock);

} // namespace corvanta
