#pragma once

#include "data/db/tables/sync_conflicts_table.h"

#include <QAbstractListModel>
#include <QHash>
#include <vector>

namespace corvanta {

// What one conflict card remembers. It belongs to its conflict (by id), whatever rows the
// list gains or loses around it.
struct SyncConflictCardState {
    // A resolution of this conflict runs or has succeeded.
    bool busy = false;
    // The two payload panels are shown.
    bool showPayloads = false;
};

// The open conflicts in the order of the live list, with each card's state and the
// payloads written out for display.
class SyncConflictListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ConflictIdRole = Qt::UserRole + 1,
        EntityTypeRole,
        EntityIdRole,
        DetectedAtRole, // microseconds since the epoch
        BusyRole,
        ShowPayloadsRole,
        LocalPayloadTextRole,
        RemotePayloadTextRole,
    };

    explicit SyncConflictListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Takes the live list's new value: rows that left are removed, new ones inserted, the
    // rest updated in place. Card states of conflicts that left are dropped.
    void setConflicts(std::vector<SyncConflict> conflicts);
    std::vector<SyncConflict> conflicts() const;
    const SyncConflict* conflictAt(int row) const;
    int rowOf(const QString& conflictId) const;

    SyncConflictCardState cardState(const QString& conflictId) const { return states_.value(conflictId); }
    void setBusy(const QString& conflictId, bool busy);
    void togglePayloads(const QString& conflictId);
    bool anyBusy() const;

private:
    struct Entry {
        SyncConflict conflict;
        QString localText;
        QString remoteText;
    };
    static Entry makeEntry(SyncConflict conflict);
    void changed(const QString& conflictId);

    std::vector<Entry> entries_;
    QHash<QString, SyncConflictCardState> states_;
};

} // namespace corvanta
