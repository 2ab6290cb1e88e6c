#pragma once

#include "core/keyed_list_model.h"
#include "data/db/tables/sync_conflicts_table.h"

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
class SyncConflictListModel : public KeyedListModel<SyncConflict> {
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
        // What the other device did to the row, in words ("Deleted on another device").
        ChangeTextRole,
    };

    explicit SyncConflictListModel(QObject* parent = nullptr);

    const std::vector<SyncConflict>& conflicts() const { return rows(); }
    const SyncConflict* conflictAt(int row) const { return rowAt(row); }

    SyncConflictCardState cardState(const QString& conflictId) const { return states_.value(conflictId); }
    void setBusy(const QString& conflictId, bool busy);
    void togglePayloads(const QString& conflictId);
    bool anyBusy() const;

protected:
    QVariant rowData(const SyncConflict& conflict, int role) const override;
    void rowsApplied() override;

private:
    struct PayloadTexts {
        Json local;
        Json remote;
        QString localText;
        QString remoteText;
    };
    void changed(const QString& conflictId);
    const PayloadTexts& payloadsOf(const SyncConflict& conflict) const;

    QHash<QString, SyncConflictCardState> states_;
    // Written out once per payload, not on every paint.
    mutable QHash<QString, PayloadTexts> payloads_;
};

} // namespace corvanta
