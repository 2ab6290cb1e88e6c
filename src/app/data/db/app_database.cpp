#include "data/db/app_database.h"

#include "core/exception.h"
#include "data/db/database_exceptions.h"
#include "data/db/database_worker_end.h"
#include "data/db/sqlite_connection.h"
#include "logging/app_logger.h"
#include "platform/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace corvanta {

namespace {

// SQLite's folder for temporary files, set once per process before the first file opens.
void setSqliteTempDirectoryOnce(const StandardDirectories& directories)
{
    static std::once_flag once;
    std::call_once(once, [&] {
        QString folder = directories.temporaryDirectory();
        if (folder.isEmpty())
            folder = QDir::tempPath();
        const QByteArray temp = QDir::toNativeSeparators(folder).toUtf8();
        sqlite3_temp_directory = sqlite3_mprintf("%s", temp.constData());
    });
}

// Failures of the file or the disk, as opposed to errors of one statement.
bool isStorageError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SqliteException& e) {
        switch (e.primaryCode()) {
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_NOTADB:
            return true;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

QString causeOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void logDatabase(const char* event, const Json& fields)
{
    if (AppLogger::isInitialized())
        AppLogger::instance().logInfo(QString::fromLatin1(event), fields);
}

// Bytes past the header of a regular file under a log's or journal's name: what may be the
// user's commits (0: none; the shared memory holds nothing that is not in the other two).
qint64 committedBytes(const QString& file)
{
    qint64 header = -1;
    if (file.endsWith(QLatin1String("-wal")))
        header = 32;
    else if (file.endsWith(QLatin1String("-journal")))
        header = 0;
    struct stat st {};
    if (header < 0 || ::lstat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return std::max<qint64>(0, qint64(st.st_size) - header);
}

// SQLite opens the file's journal, write-ahead log and shared memory by name beside it, and
// would block on a pipe or work on a file another user put there. Only a regular file of the
// user's own stays under such a name; anything else is moved aside before SQLite looks.
void clearCompanion(const QString& file)
{
    const auto why = notOwnRegularFile(file);
    if (!why)
        return;
    // A log or journal with content may hold the user's last commits (or the way back of a
    // torn one): set aside, they would be lost. Both stay as they are until the cause is gone.
    if (const qint64 held = committedBytes(file); held > 0)
        throw StateError(QStringLiteral("%1 holds %2 bytes of changes not yet in the database, and it cannot be "
                                        "made a file of yours (%3): the database and it are left as they are")
                             .arg(file)
                             .arg(held)
                             .arg(*why));
    const QString moved = moveAside(file, QFileInfo(file).fileName() + QStringLiteral(".set-aside-"));
    const int error = errno;
    logDatabase("app.database.companion_set_aside",
        Json{{"file", toStd(file)}, {"reason", toStd(*why)}, {"set_aside_as", moved.isEmpty() ? Json() : Json(toStd(moved))}});
    if (moved.isEmpty())
        throw StateError(QStringLiteral("%1 is not a file of yours (%2) and cannot be moved out of the way: %3")
                             .arg(file, *why, QString::fromLocal8Bit(::strerror(error))));
}

std::exception_ptr closedError()
{
    return std::make_exception_ptr(StateError(QStringLiteral("The database has been closed.")));
}

// How to end each live database's worker, for endDatabaseWorker. Never torn down: a database
// may outlive the program's statics.
struct WorkerEnds {
    std::mutex mutex;
    std::map<const AppDatabase*, std::function<bool(std::chrono::milliseconds)>> ends;
};

WorkerEnds& workerEnds()
{
    static auto* ends = new WorkerEnds;
    return *ends;
}

} // namespace

bool endDatabaseWorker(const AppDatabase& database, std::chrono::milliseconds bound)
{
    std::function<bool(std::chrono::milliseconds)> end;
    {
        std::lock_guard lock(workerEnds().mutex);
        const auto it = workerEnds().ends.find(&database);
        if (it == workerEnds().ends.end())
            return true;
        end = it->second;
    }
    return end(bound);
}

// The worker thread, its queue, and the state only the worker touches.
struct AppDatabase::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    // The loop has returned.
    bool ended = false;
    // Left running by endDatabaseWorker: it never returned (an open that blocks for good).
    bool abandoned = false;
    std::condition_variable endedWake;
    std::thread thread;

    // Worker-only.
    std::unique_ptr<SqliteConnection> connection;
    std::exception_ptr failure;
    bool writeAheadLog = false;

    // Written by the worker when it opens the file, read anywhere.
    mutable std::mutex pathMutex;
    QString path;
    std::optional<QString> exposedFolder;

    // Runs ahead of the first job: the file is opened by its first reader, not at start-up.
    std::function<void()> opener;

    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex);
            if (opener)
                queue.push_back(std::exchange(opener, nullptr));
            queue.push_back(std::move(job));
        }
        wake.notify_one();
    }

    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                if (queue.empty())
                    break;
                job = std::move(queue.front());
                queue.pop_front();
            }
            job();
        }
        connection.reset();
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        endedWake.notify_all();
    }
};

struct AppDatabase::WatchEntry {
    QSet<QString> tables;
    std::shared_ptr<const std::function<std::shared_ptr<void>(DbTx&)>> fetch;
    std::function<void(std::shared_ptr<void>, std::exception_ptr)> deliver;
    bool queued = false;
    bool active = true;
};

AppDatabase::AppDatabase(
    std::shared_ptr<const StandardDirectories> directories, MigrationStrategy migration, QObject* parent)
    : QObject(parent), directories_(std::move(directories)), migration_(std::move(migration)),
      worker_(std::make_unique<Worker>())
{
    auto* app = QCoreApplication::instance();
    completionContext_ = app && app->thread() == thread() ? static_cast<QObject*>(app) : static_cast<QObject*>(this);
    self_ = this;
    worker_->opener = [this] { openOnWorker(); };
    worker_->thread = std::thread([w = worker_.get()] { w->loop(); });
    std::lock_guard lock(workerEnds().mutex);
    workerEnds().ends[this] = [w = worker_.get()](std::chrono::milliseconds bound) {
        {
            std::unique_lock lock(w->mutex);
            // Nothing to open for jobs that will never be delivered.
            w->opener = nullptr;
            w->stopping = true;
            w->wake.notify_one();
            if (w->thread.get_id() == std::this_thread::get_id())
                return true;
            if (!w->endedWake.wait_for(lock, bound, [w] { return w->ended; })) {
                // The program ends anyway: the thread is left where it waits, with what it uses.
                w->abandoned = true;
                return false;
            }
        }
        if (w->thread.joinable())
            w->thread.join();
        return true;
    };
}

AppDatabase::~AppDatabase()
{
    {
        std::lock_guard lock(workerEnds().mutex);
        workerEnds().ends.erase(this);
    }
    for (const auto& [id, entry] : watches_)
        entry->active = false;
    bool abandoned = false;
    {
        std::lock_guard lock(worker_->mutex);
        worker_->stopping = true;
        abandoned = worker_->abandoned;
    }
    worker_->wake.notify_one();
    if (abandoned) {
        // Still running a job that may use it: the worker stays, and so does its thread.
        worker_->thread.detach();
        (void)worker_.release();
    } else if (worker_->thread.joinable()) {
        worker_->thread.join();
    }
    workerEnded_ = true;
    // Ends the event loop has not delivered, and may never deliver (the quit ended the loop
    // while a job ran): what awaits them ends now instead of staying suspended for good.
    while (!undelivered_.empty()) {
        const auto completion = undelivered_.front();
        undelivered_.erase(undelivered_.begin());
        deliver(self_, completion);
    }
}

const std::vector<const TableInfo*>& AppDatabase::allSchemaEntities()
{
    static const std::vector<const TableInfo*> entities = {
        &TableTraits<StyleProfile>::table(),
        &TableTraits<Project>::table(),
        &TableTraits<Post>::table(),
        &TableTraits<SourceItem>::table(),
        &TableTraits<Draft>::table(),
        &TableTraits<Variant>::table(),
        &TableTraits<PublishLog>::table(),
        &TableTraits<ScheduledPost>::table(),
        &TableTraits<SyncConflict>::table(),
        &TableTraits<SyncTombstone>::table(),
        &TableTraits<Bundle>::table(),
    };
    return entities;
}

const TableInfo* AppDatabase::tableNamed(const QString& name)
{
    for (const TableInfo* table : allSchemaEntities()) {
        if (table->name() == name)
            return table;
    }
    return nullptr;
}

QString AppDatabase::filePath() const
{
    std::lock_guard lock(worker_->pathMutex);
    return worker_->path;
}

void AppDatabase::openOnWorker()
{
    Worker& w = *worker_;
    if (w.failure)
        return; // closed before anything was asked of it
    QString path;
    try {
        setSqliteTempDirectoryOnce(*directories_);
        const QString folder = directories_->documentsDirectory();
        if (folder.isEmpty())
            throw StateError(QStringLiteral("No documents folder is available for the database file."));
        path = QDir(folder).filePath(QString::fromLatin1(kDatabaseFileName));
        {
            std::lock_guard lock(w.pathMutex);
            w.path = path;
        }
        // The documents folder is the user's: made when missing, its mode left as it is.
        if (!makeUserFolder(folder))
            throw StateError(QStringLiteral("Cannot create the folder of the database file: ") + folder);
        // The user's writing: readable by the user only, whatever the umask. SQLite gives its
        // -wal and -shm files the database file's mode; ones an earlier version left are
        // tightened too. A failure here shows when SQLite opens the file.
        restrictFileToOwner(path, true);
        // SQLite keeps the companions beside the file a link names.
        const QString resolved = QFileInfo(path).canonicalFilePath();
        const QString file = resolved.isEmpty() ? path : resolved;
        // The folder as the user named it, through every link on the way, and the one the
        // companions are in when the file itself is a link.
        auto exposed = folderOpenToOthers(folder);
        if (!exposed)
            exposed = folderOpenToOthers(QFileInfo(file).absolutePath());
        if (exposed) {
            logDatabase("app.database.folder_open_to_others", Json{{"file", toStd(file)}, {"reason", toStd(exposed->why)}});
            {
                std::lock_guard lock(w.pathMutex);
                w.exposedFolder = exposed->why;
            }
            if (QObject* context = completionContext_.data()) {
                QMetaObject::invokeMethod(
                    context,
                    [self = self_, why = exposed->why] {
                        if (self)
                            emit self->folderExposed(why);
                    },
                    Qt::QueuedConnection);
            }
        }
        for (const char* companion : {"-wal", "-shm", "-journal"})
            clearCompanion(file + QLatin1String(companion));
        w.connection = SqliteConnection::open(path);
        // A commit is one append and one sync of the write-ahead log instead of a rollback
        // journal's three syncs, and stays as durable (synchronous stays FULL). Closing the
        // last connection folds the log back into the one file. Where the log cannot be
        // kept (no shared memory), the file simply stays in rollback mode.
        const auto mode = w.connection->query(QStringLiteral("PRAGMA journal_mode=WAL;"));
        w.writeAheadLog =
            !mode.empty() && mode.front().at(0).toText().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        w.connection->execute(QStringLiteral("PRAGMA synchronous=FULL;"));

        DbTx tx(*w.connection);
        Migrator migrator(tx, allSchemaEntities());
        const int version = int(tx.customSelect(QStringLiteral("PRAGMA user_version;")).front().at(0).toInt());
        // A new file's schema is one commit instead of a synced commit per statement, and one
        // that fails leaves no tables behind for the next start to trip over.
        const bool newFile = version == 0;
        if (newFile)
            tx.customStatement(QStringLiteral("SAVEPOINT new_file"));
        try {
            if (newFile) {
                if (migration_.onCreate)
                    migration_.onCreate(migrator);
            } else if (version != schemaVersion) {
                if (!migration_.onUpgrade)
                    throw StateError(QStringLiteral("No upgrade from schema version %1").arg(version));
                migration_.onUpgrade(migrator, version, schemaVersion);
            }
            if (migration_.beforeOpen)
                migration_.beforeOpen(migrator);
            if (version != schemaVersion)
                tx.customStatement(QStringLiteral("PRAGMA user_version = %1;").arg(schemaVersion));
        } catch (...) {
            if (newFile && w.connection->inTransaction()) {
                try {
                    tx.customStatement(QStringLiteral("ROLLBACK TO new_file"));
                    tx.customStatement(QStringLiteral("RELEASE new_file"));
                } catch (...) {
                    // The first error is the one reported.
                }
            }
            throw;
        }
        if (newFile)
            tx.customStatement(QStringLiteral("RELEASE new_file"));
    } catch (...) {
        w.failure = std::current_exception();
        w.connection.reset();
        // Nothing is replaced or created over: the file stays as it is for the user to rescue.
        const QString file = path.isEmpty() ? QString::fromLatin1(kDatabaseFileName) : path;
        reportStorageFailure(QStringLiteral("The database %1 cannot be opened: %2").arg(file, causeOf(w.failure)));
    }
}

std::optional<QString> AppDatabase::exposedFolder() const
{
    std::lock_guard lock(worker_->pathMutex);
    return worker_->exposedFolder;
}

void AppDatabase::reportStorageFailure(const QString& message)
{
    QObject* context = completionContext_.data();
    if (!context)
        return;
    QMetaObject::invokeMethod(
        context,
        [self = self_, message] {
            if (self)
                self->noteStorageFailure(message);
        },
        Qt::QueuedConnection);
}

void AppDatabase::noteStorageFailure(const QString& message)
{
    if (storageFailure_)
        return;
    storageFailure_ = message;
    emit storageFailed(message);
}

// A job's end on its way to the one who awaits it.
struct AppDatabase::Completion {
    std::function<void(std::exception_ptr)> done;
    // Set on the worker before the end is handed over.
    std::exception_ptr error;
    QSet<QString> written;
    bool delivered = false;
};

void AppDatabase::deliver(const QPointer<AppDatabase>& self, const std::shared_ptr<Completion>& completion)
{
    if (completion->delivered)
        return;
    completion->delivered = true;
    if (self) {
        std::erase(self->undelivered_, completion);
        if (!completion->written.isEmpty())
            self->tablesWritten(completion->written);
    }
    const auto done = std::move(completion->done);
    done(completion->error);
}

void AppDatabase::submitWork(
    std::function<std::exception_ptr(QSet<QString>& written)> work, std::function<void(std::exception_ptr)> done)
{
    auto completion = std::make_shared<Completion>();
    completion->done = std::move(done);
    undelivered_.push_back(completion);
    if (workerEnded_) {
        // Issued while the destructor delivers what was left: it ends there too.
        completion->error = closedError();
        return;
    }
    worker_->post([this, work = std::move(work), completion]() mutable {
        completion->error = work(completion->written);
        work = nullptr;
        QObject* context = completionContext_.data();
        if (!context) // the application has already gone: the destructor delivers it
            return;
        QMetaObject::invokeMethod(
            context, [self = self_, completion] { deliver(self, completion); }, Qt::QueuedConnection);
    });
}

void AppDatabase::followStepsBack(std::function<std::int64_t()> stepBackSeconds)
{
    std::lock_guard lock(stepBackMutex_);
    stepBackSeconds_ = std::move(stepBackSeconds);
}

void AppDatabase::submitJob(JobMode mode, std::function<void(DbTx&)> body, std::function<void(std::exception_ptr)> done)
{
    submitWork([this, mode, body = std::move(body)](QSet<QString>& written) mutable -> std::exception_ptr {
        Worker& w = *worker_;
        std::exception_ptr error = w.failure;
        if (!error) {
            SqliteConnection& connection = *w.connection;
            std::int64_t stepBack = 0;
            {
                std::lock_guard lock(stepBackMutex_);
                if (stepBackSeconds_)
                    stepBack = stepBackSeconds_();
            }
            DbTx tx(connection, stepBack);
            const bool inTransaction = mode != JobMode::Plain;
            // In a write-ahead log an unsynced commit is undone whole by a power loss, never
            // torn; the next synced commit syncs the log and so this one with it.
            const bool syncLater = mode == JobMode::TransactionSyncedLater && w.writeAheadLog;
            try {
                if (syncLater)
                    connection.executeScript(QStringLiteral("PRAGMA synchronous=NORMAL"));
                // Takes the write lock up front, waiting out another writer (the busy time-out).
                // A deferred transaction that has read and then meets another process's
                // commit cannot wait: its write fails at once with "database is locked".
                if (inTransaction)
                    connection.executeScript(QStringLiteral("BEGIN IMMEDIATE"));
                body(tx);
                if (inTransaction)
                    connection.executeScript(QStringLiteral("COMMIT"));
                if (syncLater)
                    connection.executeScript(QStringLiteral("PRAGMA synchronous=FULL"));
                written = tx.writtenTables();
            } catch (...) {
                error = std::current_exception();
                if (isStorageError(error))
                    reportStorageFailure(
                        QStringLiteral("The database %1 cannot be used: %2").arg(filePath(), causeOf(error)));
                if (inTransaction) {
                    if (connection.inTransaction()) {
                        try {
                            connection.executeScript(QStringLiteral("ROLLBACK"));
                        } catch (...) {
                            // The original error is the one the caller needs.
                        }
                    }
                    if (syncLater) {
                        try {
                            connection.executeScript(QStringLiteral("PRAGMA synchronous=FULL"));
                        } catch (...) {
                            // Only a flag of the open connection; the original error matters.
                        }
                    }
                } else {
                    // Without a transaction the statements before the failure stay written.
                    written = tx.writtenTables();
                }
            }
        }
        body = nullptr;
        return error;
    }, std::move(done));
}

Task<std::vector<Row>> AppDatabase::customSelect(QString sql, std::vector<SqlValue> args)
{
    return run([sql, args](DbTx& tx) { return tx.customSelect(sql, args); });
}

Task<int> AppDatabase::customStatement(QString sql, std::vector<SqlValue> args)
{
    return run([sql, args](DbTx& tx) { return tx.customStatement(sql, args); });
}

Task<void> AppDatabase::repairLegacyDateTimeRows()
{
    auto repair = migration_.repairLegacyDateTimes;
    return run([repair](DbTx& tx) {
        if (repair)
            repair(tx);
    });
}

Task<void> AppDatabase::close()
{
    struct Closer {
        AppDatabase* db;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            db->submitWork(
                [db = db](QSet<QString>&) -> std::exception_ptr {
                    db->closeOnWorker();
                    return nullptr;
                },
                [handle](std::exception_ptr) { handle.resume(); });
        }
        void await_resume() const noexcept {}
    };
    co_await Closer{this};
}

void AppDatabase::closeOnWorker()
{
    Worker& w = *worker_;
    w.connection.reset();
    if (!w.failure)
        w.failure = closedError();
}

void AppDatabase::closeAfterPendingJobs()
{
    {
        // Nothing to open for a database that is only closed.
        std::lock_guard lock(worker_->mutex);
        worker_->opener = nullptr;
    }
    worker_->post([this] { closeOnWorker(); });
}

Subscription AppDatabase::addWatch(Watch watch)
{
    auto entry = std::make_shared<WatchEntry>();
    entry->tables = QSet<QString>(watch.tables.begin(), watch.tables.end());
    entry->fetch = std::make_shared<const std::function<std::shared_ptr<void>(DbTx&)>>(std::move(watch.fetch));
    entry->deliver = std::move(watch.deliver);
    const quint64 id = nextWatchId_++;
    watches_.emplace(id, entry);
    scheduleWatch(entry);
    QPointer<AppDatabase> self(this);
    return Subscription([self, id] {
        if (self)
            self->removeWatch(id);
    });
}

std::size_t AppDatabase::liveQueryCount(const QString& table) const
{
    return std::size_t(std::count_if(
        watches_.begin(), watches_.end(), [&table](const auto& entry) { return entry.second->tables.contains(table); }));
}

void AppDatabase::removeWatch(quint64 id)
{
    auto it = watches_.find(id);
    if (it == watches_.end())
        return;
    it->second->active = false;
    watches_.erase(it);
}

void AppDatabase::scheduleWatch(const std::shared_ptr<WatchEntry>& entry)
{
    // A run already waiting in the queue will see this write too.
    if (entry->queued)
        return;
    entry->queued = true;
    auto result = std::make_shared<std::shared_ptr<void>>();
    submitJob(
        JobMode::Plain, [fetch = entry->fetch, result](DbTx& tx) { *result = (*fetch)(tx); },
        [entry, result](std::exception_ptr error) {
            entry->queued = false;
            if (entry->active)
                entry->deliver(std::move(*result), error);
        });
}

Subscription AppDatabase::holdLiveQueries(std::chrono::milliseconds interval)
{
    if (!holdTimer_) {
        holdTimer_ = new QTimer(this);
        holdTimer_->setSingleShot(true);
        connect(holdTimer_, &QTimer::timeout, this, &AppDatabase::flushHeldTables);
    }
    // The shortest interval of the open holds applies.
    if (holds_ == 0 || std::chrono::milliseconds(holdTimer_->interval()) > interval)
        holdTimer_->setInterval(interval);
    ++holds_;
    QPointer<AppDatabase> self(this);
    return Subscription([self] {
        if (self)
            self->releaseHold();
    });
}

void AppDatabase::releaseHold()
{
    if (--holds_ > 0)
        return;
    holdTimer_->stop();
    flushHeldTables();
}

void AppDatabase::flushHeldTables()
{
    if (heldTables_.isEmpty())
        return;
    wakeLiveQueries(std::exchange(heldTables_, {}));
}

void AppDatabase::tablesWritten(const QSet<QString>& tables)
{
    if (holds_ > 0) {
        heldTables_.unite(tables);
        // Not restarted by later writes: the queries still follow a long series of them.
        if (!holdTimer_->isActive())
            holdTimer_->start();
        return;
    }
    wakeLiveQueries(tables);
}

void AppDatabase::wakeLiveQueries(const QSet<QString>& tables)
{
    QStringList names(tables.begin(), tables.end());
    names.sort();
    emit tablesChanged(names);
    std::vector<std::shared_ptr<WatchEntry>> affected;
    for (const auto& [id, entry] : watches_) {
        if (entry->tables.intersects(tables))
            affected.push_back(entry);
    }
    for (const auto& entry : affected) {
        if (entry->active)
            scheduleWatch(entry);
    }
}

void followStepsBackOf(AppDatabase& database, const std::shared_ptr<const AccountClock>& clock)
{
    database.followStepsBack([weak = std::weak_ptr<const AccountClock>(clock)]() -> std::int64_t {
        const auto followed = weak.lock();
        // Whole seconds, as stamps are kept; a part of a second is no step.
        return followed ? followed->recentStepBackMicros() / 1'000'000 : 0;
    });
}

} // namespace corvanta
