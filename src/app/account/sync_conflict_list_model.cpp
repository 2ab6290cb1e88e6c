#include "account/sync_conflict_list_model.h"

#include "account/sync_conflict_labels.h"
#include "core/json.h"
#include "data/sync/sync_conflict_resolver.h"

#include <QSet>

namespace corvanta {

SyncConflictListModel::SyncConflictListModel(QObject* parent)
    : KeyedListModel<SyncConflict>([](const SyncConflict& c) { return c.id; }, parent)
{}

QVariant SyncConflictListModel::rowData(const SyncConflict& c, int role) const
{
    const SyncConflictCardState state = states_.value(c.id);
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
        return state.busy;
    case ShowPayloadsRole:
        return state.showPayloads;
    case LocalPayloadTextRole:
        return payloadsOf(c).localText;
    case RemotePayloadTextRole:
        return payloadsOf(c).remoteText;
    case ChangeTextRole:
        return syncConflictChangeText(isDeletedRowPayload(c.remotePayload), isDeletedRowPayload(c.localPayload));
    default:
        return {};
    }
}

const SyncConflictListModel::PayloadTexts& SyncConflictListModel::payloadsOf(const SyncConflict& c) const
{
    auto it = payloads_.find(c.id);
    if (it == payloads_.end() || it->local != c.localPayload || it->remote != c.remotePayload)
        it = payloads_.insert(
            c.id, {c.localPayload, c.remotePayload, jsonPretty(c.localPayload), jsonPretty(c.remotePayload)});
    return *it;
}

void SyncConflictListModel::rowsApplied()
{
    QSet<QString> present;
    for (const SyncConflict& c : rows())
        present.insert(c.id);
    for (auto it = payloads_.begin(); it != payloads_.end();)
        it = present.contains(it.key()) ? std::next(it) : payloads_.erase(it);
    for (auto it = states_.begin(); it != states_.end();)
        it = present.contains(it.key()) ? std::next(it) : states_.erase(it);
}

void SyncConflictListModel::setBusy(const QString& conflictId, bool busy)
{
    if (rowOf(conflictId) < 0)
        return;
    states_[conflictId].busy = busy;
    changed(conflictId);
}

void SyncConflictListModel::togglePayloads(const QString& conflictId)
{
    if (rowOf(conflictId) < 0)
        return;
    states_[conflictId].showPayloads = !states_[conflictId].showPayloads;
    changed(conflictId);
}

bool SyncConflictListModel::anyBusy() const
{
    for (const SyncConflict& c : rows()) {
        if (states_.value(c.id).busy)
            return true;
    }
    return false;
}

void SyncConflictListModel::changed(const QString& conflictId)
{
    const int row = rowOf(conflictId);
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

} // namespace corvanta
