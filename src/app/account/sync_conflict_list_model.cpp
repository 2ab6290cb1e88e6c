/*
 * Serves conflict cards to a view as list rows keyed by conflict id. Two hashes beside the rows
 * hold what a card does not carry: its busy and expanded state, and its display texts, which are
 * built on first request and reused while the card stays equal. Both are pruned in rowsApplied.
 * Each state is stamped with the time and payloads of its conflict, so a later conflict under the
 * same id starts fresh.
 */
#include "account/sync_conflict_list_model.h"

#include "account/sync_conflict_labels.h"
#include "core/json.h"

#include <QSet>

namespace corvanta {

SyncConflictListModel::SyncConflictListModel(QObject* parent)
    : KeyedListModel<SyncConflictCard>([](const SyncConflictCard& c) { return c.conflict.id; }, parent)
{}

QVariant SyncConflictListModel::rowData(const SyncConflictCard& card, int role) const
{
    const SyncConflict& c = card.conflict;
    switch (role) {
    case Qt::DisplayRole:
        return syncConflictEntityTypeLabel(c.entityType) + QStringLiteral(" ") + c.entityId;
    case ConflictIdRole:
        return c.id;
    case EntityTypeRole:
        return c.entityType;
    case EntityIdRole:
        return c.entityId;
    case DetectedAtRole:
        return QVariant::fromValue<qint64>(c.detectedAt.micros());
    case BusyRole:
        // value() gives a default state for an unknown id without storing one, so an untouched
        // card is idle and collapsed.
        return states_.value(c.id).busy;
    case ShowPayloadsRole:
        return states_.value(c.id).showPayloads;
    case LocalPayloadTextRole:
        return faceOf(card).localText;
    case RemotePayloadTextRole:
        return faceOf(card).remoteText;
    case ChangeTextRole:
        return faceOf(card).change;
    case MineLabelRole:
        return faceOf(card).mineLabel;
    case MineTextRole:
        return faceOf(card).mineText;
    case TheirsLabelRole:
        return faceOf(card).theirsLabel;
    case TheirsTextRole:
        return faceOf(card).theirsText;
    case RowNowTextRole:
        return faceOf(card).rowNowText;
    default:
        return {};
    }
}

// Compares the whole card, not just its id, so a change in any compared part rebuilds the texts.
// The reference points into the hash and is good only until faces_ next changes; rowData copies
// one string out of it at once.
const SyncConflictListModel::Face& SyncConflictListModel::faceOf(const SyncConflictCard& card) const
{
    auto it = faces_.find(card.conflict.id);
    if (it == faces_.end() || !(it->card == card)) {
        // The braces fill Face in declaration order. Nearly all members are strings, so two
        // swapped entries would compile and show the wrong text.
        it = faces_.insert(card.conflict.id,
            {card, jsonPretty(card.conflict.localPayload), jsonPretty(card.conflict.remotePayload),
                syncConflictChangeText(card), syncConflictMineLabel(card), syncConflictMinePreview(card),
                syncConflictTheirsLabel(card), syncConflictTheirsPreview(card), syncConflictRowNowPreview(card)});
    }
    return *it;
}

// An id survives if its card is listed and its state, if any, bears the stamp of that same
// conflict. Say a busy card recorded at 10:00 is replaced by one recorded at 10:05 under the same
// id: the stamps differ, the state goes and the new card is idle. Its face goes as well, which
// costs only a rebuild.
void SyncConflictListModel::rowsApplied()
{
    QSet<QString> present;
    for (const SyncConflictCard& c : rows()) {
        // A card recorded since under a card's id is another card, with a state of its own.
        if (const auto state = states_.constFind(c.conflict.id);
            state == states_.constEnd() || (state->recordedAt == c.conflict.detectedAt &&
                                                state->mine == c.conflict.localPayload &&
                                                state->theirs == c.conflict.remotePayload))
            present.insert(c.conflict.id);
    }
    for (auto it = faces_.begin(); it != faces_.end();)
        it = present.contains(it.key()) ? std::next(it) : faces_.erase(it);
    for (auto it = states_.begin(); it != states_.end();)
        it = present.contains(it.key()) ? std::next(it) : states_.erase(it);
}

namespace {

// Has to accompany each state change: rowsApplied would find an unstamped state at odds with its
// card and drop it.
void noteCard(SyncConflictCardState& state, const SyncConflict& card)
{
    state.recordedAt = card.detectedAt;
    state.mine = card.localPayload;
    state.theirs = card.remotePayload;
}

} // namespace

void SyncConflictListModel::setBusy(const QString& conflictId, bool busy)
{
    // An id outside the list gets no state, so a resolution that ends after its card has left
    // stores nothing.
    const int row = rowOf(conflictId);
    if (row < 0)
        return;
    states_[conflictId].busy = busy;
    noteCard(states_[conflictId], rowAt(row)->conflict);
    changed(conflictId);
}

void SyncConflictListModel::togglePayloads(const QString& conflictId)
{
    const int row = rowOf(conflictId);
    if (row < 0)
        return;
    states_[conflictId].showPayloads = !states_[conflictId].showPayloads;
    noteCard(states_[conflictId], rowAt(row)->conflict);
    changed(conflictId);
}

bool SyncConflictListModel::anyBusy() const
{
    for (const SyncConflictCard& c : rows()) {
        if (states_.value(c.conflict.id).busy)
            return true;
    }
    return false;
}

// The signal names no roles, which tells views to refresh all of them for this row.
void SyncConflictListModel::changed(const QString& conflictId)
{
    const int row = rowOf(conflictId);
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

} // namespace corvanta
