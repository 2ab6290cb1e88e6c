/*
 * Keeps the conflicts as rows with their payloads already formatted, and beside them a map of busy
 * and opened flags. The flags are keyed by conflict id rather than row, so they survive inserts,
 * updates and resets. setConflicts merges a new list into the rows, while setBusy and
 * togglePayloads change the flags and announce the row through changed.
 */
#include "account/views/sync_conflict_list_model.h"

#include "core/json.h"
#include "account/sync_conflict_labels.h"

#include <QSet>

namespace corvanta {

SyncConflictListModel::SyncConflictListModel(QObject* parent) : QAbstractListModel(parent)
{}

int SyncConflictListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant SyncConflictListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(entries_.size()))
        return {};
    const Entry& e = entries_[std::size_t(index.row())];
    // value() gives a default state for an unknown id without inserting one.
    const SyncConflictCardState state = states_.value(e.conflict.id);
    switch (role) {
    case Qt::DisplayRole:
        return syncConflictEntityTypeLabel(e.conflict.entityType) + QStringLiteral(" ") + e.conflict.entityId;
    case ConflictIdRole:
        return e.conflict.id;
    case EntityTypeRole:
        return e.conflict.entityType;
    case EntityIdRole:
        return e.conflict.entityId;
    case DetectedAtRole:
        return QVariant::fromValue<qint64>(e.conflict.detectedAt.micros());
    case BusyRole:
        return state.busy;
    case ShowPayloadsRole:
        return state.showPayloads;
    case LocalPayloadTextRole:
        return e.localText;
    case RemotePayloadTextRole:
        return e.remoteText;
    default:
        return {};
    }
}

SyncConflictListModel::Entry SyncConflictListModel::makeEntry(SyncConflict conflict)
{
    Entry e;
    // Both texts are made before the conflict is moved from, and once per entry because data is
    // called often.
    e.localText = jsonPretty(conflict.localPayload);
    e.remoteText = jsonPretty(conflict.remotePayload);
    e.conflict = std::move(conflict);
    return e;
}

// Removes, inserts and then updates rows, so views keep their place where possible. From A, B, C
// to A, D, C: B is removed, D is inserted at row 1, and A and C are announced only if they
// changed.
void SyncConflictListModel::setConflicts(std::vector<SyncConflict> conflicts)
{
    QSet<QString> incoming;
    for (const auto& c : conflicts)
        incoming.insert(c.id);

    // Runs backwards so that a removal does not shift the rows still to be checked.
    for (int i = int(entries_.size()) - 1; i >= 0; --i) {
        if (!incoming.contains(entries_[std::size_t(i)].conflict.id)) {
            beginRemoveRows({}, i, i);
            entries_.erase(entries_.begin() + i);
            endRemoveRows();
        }
    }

    bool reordered = false;
    for (std::size_t j = 0; j < conflicts.size() && !reordered; ++j) {
        if (j < entries_.size() && entries_[j].conflict.id == conflicts[j].id)
            continue;
        // An id found further down means the order changed: with rows A, B and incoming B, A, B is
        // found at row 1, and the list is reset.
        for (std::size_t k = j + 1; k < entries_.size(); ++k) {
            if (entries_[k].conflict.id == conflicts[j].id)
                reordered = true;
        }
        if (reordered)
            break;
        beginInsertRows({}, int(j), int(j));
        // Copied, not moved, because the comparison below still reads it.
        entries_.insert(entries_.begin() + std::ptrdiff_t(j), makeEntry(conflicts[j]));
        endInsertRows();
    }

    if (reordered) {
        beginResetModel();
        entries_.clear();
        for (auto& c : conflicts)
            entries_.push_back(makeEntry(std::move(c)));
        endResetModel();
    } else {
        // With unique ids, rows and incoming conflicts now match by position.
        for (std::size_t j = 0; j < conflicts.size(); ++j) {
            if (!(entries_[j].conflict == conflicts[j])) {
                entries_[j] = makeEntry(std::move(conflicts[j]));
                const QModelIndex at = index(int(j));
                emit dataChanged(at, at);
            }
        }
    }

    // Drops the flags of conflicts that left, so one that returns starts afresh.
    for (auto it = states_.begin(); it != states_.end();) {
        if (incoming.contains(it.key()))
            ++it;
        else
            it = states_.erase(it);
    }
}

std::vector<SyncConflict> SyncConflictListModel::conflicts() const
{
    std::vector<SyncConflict> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_)
        out.push_back(e.conflict);
    return out;
}

// The pointer refers into the row storage and is good only until the next setConflicts.
const SyncConflict* SyncConflictListModel::conflictAt(int row) const
{
    if (row < 0 || row >= int(entries_.size()))
        return nullptr;
    return &entries_[std::size_t(row)].conflict;
}

int SyncConflictListModel::rowOf(const QString& conflictId) const
{
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].conflict.id == conflictId)
            return int(i);
    }
    return -1;
}

void SyncConflictListModel::setBusy(const QString& conflictId, bool busy)
{
    // Without this check, operator[] would create flags for a conflict that has no row.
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
    for (const auto& e : entries_) {
        if (states_.value(e.conflict.id).busy)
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
