#pragma once

#include "core/account_clock.h"
#include "core/task.h"
#include "data/db/db_tx.h"
#include "data/db/live_query.h"
#include "data/db/migration_strategy.h"
#include "platform/standard_directories.h"
#include "data/db/tables/bundles_table.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/projects_table.h"
#include "data/db/tables/publish_logs_table.h"
#include "data/db/tables/scheduled_posts_table.h"
#include "data/db/tables/source_items_table.h"
#include "data/db/tables/style_profiles_table.h"
#include "data/db/tables/sync_conflicts_table.h"
#include "data/db/tables/sync_tombstones_table.h"
#include "data/db/tables/variants_table.h"

#include <QObject>
#include <functional>
#include <mutex>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <type_traits>

namespace corvanta {

inline constexpr const char* kDatabaseFileName = "brellow.sqlite";

// The one database of the run: the file "brellow.sqlite" in the documents folder, one
// connection owned by one worker thread. Every operation is a job that the worker runs in
// the order the jobs were issued; callers co_await the result, which resumes them on the
// thread that owns this object (the UI thread), so the caller never waits on disk I/O.
//
// The file is opened on the worker just before the first job runs (nothing touches the disk
// while nobody reads): a new file gets every table
// in creation order, a file at another version goes through the migration strategy, and only
// then is the user version set to `schemaVersion`. A failure while opening fails the first
// job and every later one with that same error.
//
// Writes made through a DbTx (typed or by table description) remember their tables; after the
// job commits, every live query reading one of them runs again (one notification per job;
// custom statements notify only the tables they name).
class AppDatabase : public QObject, public LiveQueryHost {
    Q_OBJECT

public:
    static constexpr int schemaVersion = 29;

    // `directories` gives the documents folder that holds the file (created when missing)
    // and the temporary folder SQLite is pointed at before the first file of the process
    // opens. Both are asked on the worker.
    explicit AppDatabase(std::shared_ptr<const StandardDirectories> directories,
        MigrationStrategy migration = appMigrationStrategy(), QObject* parent = nullptr);
    // Runs the jobs already issued, then closes the connection. Their callers still get
    // their results (at once, when the event loop did not deliver them: it may not run again);
    // live queries stop.
    ~AppDatabase() override;

    // How far the account's time was lately set back, in seconds, asked at the start of each
    // job: edits over rows stamped before the step are stamped on the time they were stamped on.
    void followStepsBack(std::function<std::int64_t()> stepBackSeconds);

    // Table descriptions, in creation order.
    const StyleProfilesTable& styleProfiles() const { return TableTraits<StyleProfile>::table(); }
    const ProjectsTable& projects() const { return TableTraits<Project>::table(); }
    const PostsTable& posts() const { return TableTraits<Post>::table(); }
    const SourceItemsTable& sourceItems() const { return TableTraits<SourceItem>::table(); }
    const DraftsTable& drafts() const { return TableTraits<Draft>::table(); }
    const VariantsTable& variants() const { return TableTraits<Variant>::table(); }
    const PublishLogsTable& publishLogs() const { return TableTraits<PublishLog>::table(); }
    const ScheduledPostsTable& scheduledPosts() const { return TableTraits<ScheduledPost>::table(); }
    const SyncConflictsTable& syncConflicts() const { return TableTraits<SyncConflict>::table(); }
    const SyncTombstonesTable& syncTombstones() const { return TableTraits<SyncTombstone>::table(); }
    const BundlesTable& bundles() const { return TableTraits<Bundle>::table(); }

    // The eleven table descriptions in creation order.
    static const std::vector<const TableInfo*>& allSchemaEntities();
    // The description of the table with that SQL name; nullptr for none.
    static const TableInfo* tableNamed(const QString& name);

    const MigrationStrategy& migration() const { return migration_; }
    // The path of the database file, once the worker has asked the location for it.
    QString filePath() const;

    // --- Jobs -----------------------------------------------------------------------------

    // Runs `fn(DbTx&)` on the worker inside one transaction: committed when it returns,
    // rolled back when it throws (the error then reaches the awaiting caller). The
    // connection is held until it ends, and so is the file's write lock: the job starts once
    // another process's write has ended (up to the busy time-out), and what it reads stays
    // true until it commits. Returns what `fn` returns. `fn` runs on another
    // thread: it may capture the caller's locals by reference only while the caller awaits,
    // and must reach the database only through the DbTx.
    template <typename F>
    auto transaction(F fn) -> Task<std::invoke_result_t<F&, DbTx&>>
    {
        using T = std::invoke_result_t<F&, DbTx&>;
        return runJob<T>(JobMode::Transaction, std::function<T(DbTx&)>(std::move(fn)));
    }

    // The same as transaction(), except that the commit is not synced to disk by itself:
    // it becomes durable with the next synced commit (every other commit is one) or when
    // the database closes, and a power loss before then undoes it as a whole (the file
    // stays consistent). Only for writes that are simply made again when lost, such as
    // the sync's marking of pushed rows. Without a write-ahead log it is an ordinary
    // transaction.
    template <typename F>
    auto transactionSyncedLater(F fn) -> Task<std::invoke_result_t<F&, DbTx&>>
    {
        using T = std::invoke_result_t<F&, DbTx&>;
        return runJob<T>(JobMode::TransactionSyncedLater, std::function<T(DbTx&)>(std::move(fn)));
    }

    // Runs `fn(DbTx&)` on the worker as one job without a transaction: each statement
    // commits on its own.
    template <typename F>
    auto run(F fn) -> Task<std::invoke_result_t<F&, DbTx&>>
    {
        using T = std::invoke_result_t<F&, DbTx&>;
        return runJob<T>(JobMode::Plain, std::function<T(DbTx&)>(std::move(fn)));
    }

    // --- Single statements (each one job) ---------------------------------------------------

    template <TableRecord R>
    Task<std::vector<R>> select(Query query = {})
    {
        return run([query](DbTx& tx) { return tx.select<R>(query); });
    }
    template <TableRecord R>
    Task<R> selectSingle(Query query)
    {
        return run([query](DbTx& tx) { return tx.selectSingle<R>(query); });
    }
    template <TableRecord R>
    Task<std::optional<R>> selectSingleOrNull(Query query)
    {
        return run([query](DbTx& tx) { return tx.selectSingleOrNull<R>(query); });
    }
    template <TableCompanion C>
    Task<void> insert(C row)
    {
        return run([row](DbTx& tx) { tx.insert(row); });
    }
    template <TableCompanion C>
    Task<void> insertOrReplace(C row)
    {
        return run([row](DbTx& tx) { tx.insertOrReplace(row); });
    }
    template <TableCompanion C>
    Task<void> upsert(C row)
    {
        return run([row](DbTx& tx) { tx.upsert(row); });
    }
    template <TableCompanion C>
    Task<int> update(C row, Where where)
    {
        return run([row, where](DbTx& tx) { return tx.update(row, where); });
    }
    template <TableRecord R>
    Task<int> deleteWhere(Where where)
    {
        return run([where](DbTx& tx) { return tx.deleteWhere<R>(where); });
    }
    Task<std::vector<Row>> customSelect(QString sql, std::vector<SqlValue> args = {});
    // Wakes no live query (schema steps, the date repair).
    Task<int> customStatement(QString sql, std::vector<SqlValue> args = {});

    // --- Live queries ---------------------------------------------------------------------

    template <TableRecord R>
    LiveQuery<std::vector<R>> watch(Query query = {})
    {
        return LiveQuery<std::vector<R>>(
            this, this, {TableTraits<R>::table().name()}, [query](DbTx& tx) { return tx.select<R>(query); });
    }
    template <TableRecord R>
    LiveQuery<std::optional<R>> watchSingleOrNull(Query query)
    {
        return LiveQuery<std::optional<R>>(this, this, {TableTraits<R>::table().name()},
            [query](DbTx& tx) { return tx.selectSingleOrNull<R>(query); });
    }
    // Any fetch over the named tables (joins, several selects, counts).
    template <typename T>
    LiveQuery<T> watchQuery(QStringList tables, std::function<T(DbTx&)> fetch)
    {
        return LiveQuery<T>(this, this, std::move(tables), std::move(fetch));
    }

    // Thins out the live queries' runs during a long series of writes (a sync run commits
    // dozens of jobs): while a hold is open, the tables written are gathered and the live
    // queries over them run again at most once per `interval`; once the last hold is
    // closed, what was gathered runs at once.
    Subscription holdLiveQueries(std::chrono::milliseconds interval);

    // Rewrites legacy date-time cells (the migration strategy's repair); wakes no live query.
    Task<void> repairLegacyDateTimeRows();
    // Closes the connection after the jobs already issued; later jobs fail.
    Task<void> close();
    // The same without waiting for it: safe at teardown, when no event loop may run again to
    // resume a waiting task.
    void closeAfterPendingJobs();

    // The first failure of the file itself (it cannot be opened, is not a database, is
    // read-only, the disk is full, ...), naming the file and the cause; none so far. Errors
    // of single statements (constraints, bad input) do not count.
    std::optional<QString> storageFailure() const { return storageFailure_; }
    // Why the folder that holds the file is open to other users' writes (or not the user's),
    // once the file has been opened; none when it is the user's alone or not opened yet.
    std::optional<QString> exposedFolder() const;

    Subscription addWatch(Watch watch) override;
    // How many subscribed live queries read `table`, so run again after a write to it.
    std::size_t liveQueryCount(const QString& table) const;

signals:
    // After a job that wrote these tables has committed; on this object's thread.
    void tablesChanged(const QStringList& tables);
    // Once per database, with the text of storageFailure(); on this object's thread.
    void storageFailed(const QString& message);
    // Once per database, with the text of exposedFolder(); on this object's thread.
    void folderExposed(const QString& why);

private:
    enum class JobMode { Plain, Transaction, TransactionSyncedLater };
    struct Worker;
    struct WatchEntry;
    struct Completion;
    std::mutex stepBackMutex_;
    std::function<std::int64_t()> stepBackSeconds_;
    template <typename T>
    class JobAwaiter;

    template <typename T>
    Task<T> runJob(JobMode mode, std::function<T(DbTx&)> fn);

    // `body` runs on the worker; `done` runs afterwards on this object's thread with the
    // job's error (null on success).
    void submitJob(JobMode mode, std::function<void(DbTx&)> body, std::function<void(std::exception_ptr)> done);
    // Runs `work` on the worker, then hands its end to `done` on this object's thread, once.
    void submitWork(std::function<std::exception_ptr(QSet<QString>& written)> work,
        std::function<void(std::exception_ptr)> done);
    static void deliver(const QPointer<AppDatabase>& self, const std::shared_ptr<Completion>& completion);
    void openOnWorker();
    void closeOnWorker();
    void tablesWritten(const QSet<QString>& tables);
    void wakeLiveQueries(const QSet<QString>& tables);
    void releaseHold();
    void flushHeldTables();
    // From the worker: hands a failure of the file to this object's thread.
    void reportStorageFailure(const QString& message);
    void noteStorageFailure(const QString& message);
    void scheduleWatch(const std::shared_ptr<WatchEntry>& entry);
    void removeWatch(quint64 id);

    std::shared_ptr<const StandardDirectories> directories_;
    MigrationStrategy migration_;
    // Job results are delivered through an object that outlives this one (the application
    // on the UI thread), so a caller awaiting a job issued just before the database was
    // destroyed still gets its result.
    QPointer<QObject> completionContext_;
    QPointer<AppDatabase> self_;
    std::unique_ptr<Worker> worker_;
    // Ends not delivered yet, on this object's thread; the destructor delivers what is left.
    std::vector<std::shared_ptr<Completion>> undelivered_;
    // The worker has ended: a job issued now fails at once.
    bool workerEnded_ = false;
    std::map<quint64, std::shared_ptr<WatchEntry>> watches_;
    quint64 nextWatchId_ = 1;
    std::optional<QString> storageFailure_;
    int holds_ = 0;
    QSet<QString> heldTables_;
    QTimer* holdTimer_ = nullptr;
};

template <typename T>
class AppDatabase::JobAwaiter {
public:
    JobAwaiter(AppDatabase* db, JobMode mode, std::function<T(DbTx&)> fn) : db_(db), mode_(mode), fn_(std::move(fn)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        db_->submitJob(
            mode_,
            [this](DbTx& tx) {
                if constexpr (std::is_void_v<T>)
                    fn_(tx);
                else
                    result_.emplace(fn_(tx));
            },
            [this, handle](std::exception_ptr error) {
                error_ = error;
                handle.resume();
            });
    }
    T await_resume()
    {
        if (error_)
            std::rethrow_exception(error_);
        if constexpr (!std::is_void_v<T>)
            return std::move(*result_);
    }

private:
    AppDatabase* db_;
    JobMode mode_;
    std::function<T(DbTx&)> fn_;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result_;
    std::exception_ptr error_;
};

template <typename T>
Task<T> AppDatabase::runJob(JobMode mode, std::function<T(DbTx&)> fn)
{
    // The job is issued here, when the call is made (tasks start eagerly), so jobs run in
    // the order of the calls whatever the order of the awaits.
    if constexpr (std::is_void_v<T>)
        co_await JobAwaiter<void>(this, mode, std::move(fn));
    else
        co_return co_await JobAwaiter<T>(this, mode, std::move(fn));
}

// Has `database` follow the steps back of `clock`'s time (AppDatabase::followStepsBack).
void followStepsBackOf(AppDatabase& database, const std::shared_ptr<const AccountClock>& clock);

} // namespace corvanta
