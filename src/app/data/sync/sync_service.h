#pragma once

#include "core/instant.h"
#include "core/shared_task.h"
#include "core/task.h"
#include "data/db/app_database.h"
#include "data/db/tables/variants_table.h"
#include "data/network/http_client.h"
#include "data/sync/push_batch_builder.h"
#include "data/sync/push_batch_stream.h"
#include "data/sync/sync_pull_apply.h"
#include "data/sync/sync_conflict_resolver.h"
#include "data/sync/sync_summary.h"
#include "platform/preferences_store.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace corvanta {

// A push or pull the backend refused.
class SyncException : public AppException {
public:
    using AppException::AppException;
};

// Writes one pulled page inside the page's transaction (on the database worker).
using PulledPageApplier = std::function<void(DbTx&, const PulledPage&, SyncRunState&)>;

// A fully read answer of a sync request.
struct SyncHttpAnswer {
    int status = 0;
    HttpHeaders headers;
    QString text;

    bool isSuccess() const { return status >= 200 && status <= 299; }
};

// The two-way synchronisation of the local database with the account's store: one object
// for the whole run of the application. A run (syncNow) pulls the backend's changes page by
// page into the apply step, uploads local-only covers, pushes every dirty row and tombstone
// in batches and stores the pull's cursor. Progress lines go to the diagnostic console under
// "brellow.sync".
//
// Runs are single-flight: a caller that arrives while a run is going on joins it and gets
// its summary (or its error). The pull ahead of a row pushed alone takes the same single
// flight, and a caller of syncNow waits for it instead of joining. The service must outlive
// its runs.
class SyncService final : public SyncConflictResolver {
public:
    static inline const QString kCursorKey = QStringLiteral("sync.cursor");
    // Where the pull last met a row too large to pull: its position, table and when.
    static inline const QString kOversizedRowSinceKey = QStringLiteral("sync.oversized_row.since");
    static inline const QString kOversizedRowTableKey = QStringLiteral("sync.oversized_row.table");
    static inline const QString kOversizedRowFoundAtKey = QStringLiteral("sync.oversized_row.found_at");
    // Where earlier versions kept what this device pushed; dropped (see pushed_versions.h).
    static inline const QString kLegacyPushedRowsKey = QStringLiteral("sync.pushed_rows");
    static constexpr int kPullPageLimit = 500;
    static constexpr int kMaxPullPages = 500;
    // A page of at most this much text is made into rows on a pool thread as it arrives, and
    // the next page is asked for while it is written. A larger one is read from its text a few
    // rows at a time while it is written, and is written alone: a run never holds two large pages.
    static constexpr qsizetype kSmallPageBytes = 4 * 1024 * 1024;
    // The text a pulled page should take: pages are asked for with as many rows as fit in it
    // by the size of the rows pulled before. A page found to be more than kPageBytesAllowance
    // times as large is not read further but asked for again with fewer rows, long before the
    // client's cap.
    static constexpr qsizetype kPageBytesBudget = 4 * 1024 * 1024;
    static constexpr qint64 kPageBytesAllowance = 4;
    // How often, at most, live queries run again while a run writes.
    static constexpr std::chrono::milliseconds kLiveQueryInterval{250};

    // How long a pull position held by a row too large to pull is left alone before it is
    // asked for again (the row may have shrunk on the backend meanwhile).
    static constexpr std::chrono::hours kOversizedRowRetryInterval{1};
    // How much of a one-row page is read to learn which table the row belongs to.
    static constexpr qint64 kOversizedRowProbeBytes = 16 * 1024;

    // `applyPage` writes pulled pages; without one, pages are read and counted only.
    SyncService(QString baseUrl, std::shared_ptr<HttpClient> client, std::shared_ptr<AppDatabase> database,
        std::shared_ptr<PreferencesStore> preferences, PulledPageApplier applyPage = {},
        std::shared_ptr<Clock> clock = systemClock());

    // Tells the user what a run cannot settle by itself: a row too large to be pulled.
    void setUserNotice(std::function<void(const QString&)> notice) { userNotice_ = std::move(notice); }
    // The user's words for a row of a synchronised table ("a post"); "a row" for any other.
    static QString rowKindLabel(const QString& table);
    // The text of that notice.
    static QString oversizedRowNotice(const QString& table);

    // One full run. Throws on a refused push or pull, an undecodable answer, a transport
    // error or a failed page; the stored cursor then stays as it was. The application's quit
    // waits for the run, which then sends no further request and throws.
    Task<SyncSummary> syncNow();
    // Pulls what other devices pushed since the last pull (as a run does, storing its
    // position), then pushes one draft on its own and marks it clean; no other row or
    // tombstone is pushed. Throws a StateError when the draft does not exist (also once the
    // pull deleted it), SyncException when the backend refuses the pull or the push.
    Task<void> syncDraftForVariantGeneration(QString draftId);
    // The same for one variant, and only when it holds a local change (also after the pull).
    // Returns the variant as the backend now holds it (as stored when there was nothing to
    // push).
    Task<Variant> pushVariantChange(QString variantId);
    // True exactly when the stored cursor is absent or 0.
    Task<bool> isFirstSyncPending();

    // The two resolutions of a recorded conflict, callable at any time (also during a run).
    Task<void> resolveConflictUseLocal(QString conflictId) override;
    Task<void> resolveConflictKeepRemote(QString conflictId) override;
    Task<void> resolveShownConflict(SyncConflict shown, bool keepLocal) override;

    bool isRunning() const { return currentRun_.isPending(); }
    // Lowers the page budget (tests make large pages small this way).
    void setPageBytesBudget(qsizetype bytes) { pageBytesBudget_ = bytes; }
    // The current or last run's state: conflicts recorded, posts kept dirty.
    const SyncRunState& runState() const { return runState_; }
    const QString& baseUrl() const { return baseUrl_; }

private:
    // One run; without `pushRows` a pull only (ahead of a row pushed alone).
    Task<SyncSummary> runSync(bool pushRows = true);
    // Where a pull ended: the largest page cursor, and whether changes are still waiting.
    struct PullEnd {
        std::int64_t cursor = 0;
        bool stoppedWithMore = false;
    };
    // Pulls the changes after `startCursor` page by page into the apply step.
    Task<PullEnd> _pullChanges(std::int64_t startCursor, SyncSummary& summary);
    // Once per database: cards of another device's delete whose row the account holds, left by
    // earlier versions of this program, end with the row back as the account holds it (see
    // delete_cards_of_held_rows.h), learnt from the changes listed up to `cursor`. A read that
    // fails leaves them to the next run and fails nothing.
    Task<void> _settleDeleteCardsOfHeldRows(std::int64_t cursor);
    // Pushes every dirty row and tombstone in batches and marks them clean, remembering each
    // batch's versions as they leave and when the answer came.
    Task<void> _pushDirtyRows(SyncSummary& summary);
    // Pushes one row of the drafts or variants table alone, remembered as the batches are, and
    // marks it clean while it still holds what was pushed; with `onlyWhenDirty` a row without
    // a local change is not sent. Returns the row as read.
    Task<Row> _pushOneRow(std::size_t tableIndex, QString id, bool onlyWhenDirty);
    // A pull of its own, after any run in flight, through the runs' single flight.
    Task<void> _pullBeforeOnePush();
    // Ends once no run is in flight; with `pullsOnly`, once no pull ahead of a row pushed alone is.
    Task<void> _noRunInFlight(bool pullsOnly);
    // Uploads every post's local-only cover and gives the post the durable address the
    // backend answers, while the post still holds the uploaded cover. A failed upload is
    // logged, never thrown; once the quit has begun it stops at once and throws.
    Task<void> _promoteLocalPostCoverAssets();
    // POSTs JSON below the base URL; bodies of the batch limit or more go gzip-compressed
    // when that makes them smaller. Returns the answer whatever its status.
    Task<SyncHttpAnswer> _postSyncJson(QString path, QByteArray utf8Json);
    // In one transaction: rows of the batch that still hold what was pushed become clean
    // (posts kept dirty excepted); the batch's tombstones are deleted.
    // Notes the batch's versions as arrived at `answeredAt`.
    Task<void> _markPushedRowsClean(const PushBatch& batch, Instant answeredAt);
    // Repairs legacy date cells, reads the dirty rows and the tombstones, and starts packing
    // them into batches on pool threads.
    Task<std::unique_ptr<PushBatchStream>> _openPushBatches();
    std::int64_t storedCursor() const;
    // Which table the one row of the page at `since` belongs to, read from the start of the
    // page only; empty when that does not tell.
    Task<QString> _oversizedRowTable(std::int64_t since);

    // A pull position where a single row is beyond the answer cap. Kept in the preferences,
    // so that a new start neither downloads the row again before its retry is due nor tells
    // the user again.
    struct OversizedRow {
        std::int64_t since = 0;
        QString table;
        Instant foundAt;
    };
    std::optional<OversizedRow> storedOversizedRow() const;
    void storeOversizedRow(std::optional<OversizedRow> row);

    // What the run's push knows of the dirty rows it read (see the source).
    struct PushedRowsBaseline;

    QString baseUrl_;
    std::shared_ptr<HttpClient> client_;
    std::shared_ptr<AppDatabase> database_;
    std::shared_ptr<PreferencesStore> preferences_;
    PulledPageApplier applyPage_;
    std::shared_ptr<Clock> clock_;
    SyncRunState runState_;
    SharedTask<SyncSummary> currentRun_;
    // False while the run is the pull ahead of a row pushed alone.
    bool currentRunPushes_ = true;
    std::function<void(const QString&)> userNotice_;
    std::optional<OversizedRow> oversizedRow_;
    std::shared_ptr<PushedRowsBaseline> pushedRows_;
    // The rows written since the latest pull began, other than by its run.
    std::shared_ptr<RowWriteLog> writesSincePull_;
    qsizetype pageBytesBudget_ = kPageBytesBudget;
    // Whether this start has settled the pushes an earlier one left without their answer.
    bool earlierPushesSettled_ = false;
};

} // namespace corvanta
