#pragma once

#include "core/keyed_list_model.h"
#include "data/sync/sync_conflict_resolver.h"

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
    // The card it belongs to, as recorded: a press may leave a new card under the same id.
    Instant recordedAt;
    Json mine;
    Json theirs;
};

// The open conflicts in the order of the live list, with each card's state, the words on its
// face and the payloads written out for display.
class SyncConflictListModel : public KeyedListModel<SyncConflictCard> {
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
        // What happened to the row, in words ("Deleted on another device").
        ChangeTextRole,
        // Each side's heading (where its text comes from) and a preview of what it holds.
        MineLabelRole,
        MineTextRole,
        TheirsLabelRole,
        TheirsTextRole,
        // What the row holds now when it holds neither side; empty otherwise.
        RowNowTextRole,
    };

    explicit SyncConflictListModel(QObject* parent = nullptr);

    const std::vector<SyncConflictCard>& cards() const { return rows(); }
    const SyncConflictCard* cardAt(int row) const { return rowAt(row); }

    SyncConflictCardState cardState(const QString& conflictId) const { return states_.value(conflictId); }
    void setBusy(const QString& conflictId, bool busy);
    void togglePayloads(const QString& conflictId);
    bool anyBusy() const;

protected:
    QVariant rowData(const SyncConflictCard& card, int role) const override;
    void rowsApplied() override;

private:
    // The texts of one card, made once per version of it, not on every paint.
    struct Face {
        SyncConflictCard card;
        QString localText;
        QString remoteText;
        QString change;
        QString mineLabel;
        QString mineText;
        QString theirsLabel;
        QString theirsText;
        QString rowNowText;
    };
    void changed(const QString& conflictId);
    const Face& faceOf(const SyncConflictCard& card) const;

    QHash<QString, SyncConflictCardState> states_;
    mutable QHash<QString, Face> faces_;
};

} // namespace corvanta
