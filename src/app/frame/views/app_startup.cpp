#include "frame/views/app_startup.h"

#include "frame/views/brellow_app.h"
#include "frame/views/quit_saving_overlay.h"
#include "frame/database_failure_notice.h"
#include "frame/kept_edits.h"
#include "frame/user_notice_relay.h"
#include "config/app_runtime_config.h"
#include "core/app_assets.h"
#include "core/exception.h"
#include "core/task.h"
#include "logging/app_logger.h"
#include "platform/host_interface.h"
#include "platform/platform_plugin_registry.h"
#include "platform/preferences_store.h"
#include "config/app_providers.h"
#include "core/platform_providers.h"
#include "data/repos/post_scope_persistence.h"
#include "core/quit_coordinator.h"
#include "data/db/app_database.h"
#include "data/db/database_providers.h"
#include "data/db/database_worker_end.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

namespace corvanta {

SavedStateSeeds applicationSavedStateSeeds()
{
    SavedStateSeeds seeds;
    // The active project and post and the remembered post per project.
    seeds.overrides.push_back([](const PreferencesStore& store) { return loadPostScopeOverrides(store); });
    seeds.observers.push_back([](std::shared_ptr<PreferencesStore> store) -> std::unique_ptr<ProviderObserver> {
        return std::make_unique<PostScopeSelectionPersistenceObserver>(std::move(store));
    });
    return seeds;
}

ApplicationRoot::ApplicationRoot(
    std::unique_ptr<CompositeProviderObserver> observer, std::vector<Override> overrides, QObject* parent)
    : QObject(parent), observer_(std::move(observer)),
      container_(std::make_unique<ProviderContainer>(std::move(overrides), observer_.get()))
{
    setObjectName(QStringLiteral("ApplicationRoot"));
}

ApplicationRoot::~ApplicationRoot()
{
    std::shared_ptr<AppDatabase> database;
    if (container_ && container_->exists(appDatabaseProvider))
        database = container_->read(appDatabaseProvider);
    // Pages read the registry until they are gone; the registry goes before its observers.
    delete rootView_.data();
    container_.reset();
    observer_.reset();
    // A quit during the start may leave work the ended loop never resumes holding the database
    // (a sync begun at sign-in): its worker ends here, not in the program's exit.
    // One stuck for good (its file's open waits on a pipe) does not hold the program's end: it
    // and the database it uses stay for the little time the process has left.
    if (database && !endDatabaseWorker(*database)) {
        if (AppLogger::isInitialized()) {
            AppLogger::instance().logInfo(QStringLiteral("app.quit.database_worker_left"),
                Json{{"bound_ms", kDatabaseWorkerEndBound.count()}});
            AppLogger::instance().flush();
        }
        new std::shared_ptr<AppDatabase>(std::move(database));
    }
}

namespace {

void logQuit(const QString& event, const Json& fields = Json::object());

// Keeps what could not be written for the next start, then closes the database of the run,
// if anything opened it, after the jobs already issued.
Task<void> closeDatabaseAtQuit(QPointer<ProviderContainer> container, QPointer<OrderlyQuitGate> gate)
{
    if (!container)
        co_return;
    // Kept before the close begins: closing may outlast the quit's bound.
    KeptAtQuit kept;
    try {
        kept = keepUnwrittenEdits(*container);
    } catch (...) {
        reportToErrorBoundary(std::current_exception());
    }
    if (gate)
        gate->tellKept(kept);
    if (!container->exists(appDatabaseProvider))
        co_return;
    const std::shared_ptr<AppDatabase> database = container->read(appDatabaseProvider);
    auto closing = database->close();
    co_await closing;
    // The saves that were on their way have ended: the file keeps only what is still unwritten.
    if (container && (kept.kept > 0 || !kept.lost.isEmpty())) {
        try {
            kept = keepUnwrittenEdits(*container);
        } catch (...) {
            reportToErrorBoundary(std::current_exception());
        }
        if (gate)
            gate->tellKept(kept);
    }
}

void logQuit(const QString& event, const Json& fields)
{
    if (AppLogger::isInitialized())
        AppLogger::instance().logInfo(event, fields);
}

// What stood in one folder's way, after its name.
QString folderRefused(WriteTrouble trouble)
{
    switch (trouble) {
    case WriteTrouble::full:
        return QStringLiteral("is on a full disk");
    case WriteTrouble::readOnly:
        return QStringLiteral("is read-only");
    case WriteTrouble::openToOthers:
        return QStringLiteral("is open to other users");
    case WriteTrouble::anotherUsersFolder:
        return QStringLiteral("belongs to another user");
    default:
        return QStringLiteral("cannot be written");
    }
}

// Why words could not be kept for the next start, as a clause: one cause for every folder
// tried, or each folder's own.
QString notKeptBecause(WriteTrouble trouble, const FolderTroubles* folders = nullptr)
{
    if (folders && trouble != WriteTrouble::tooLarge && folders->beside != WriteTrouble::none &&
        folders->spare != WriteTrouble::none && folders->beside != folders->spare)
        return QStringLiteral("the folder beside the database ") + folderRefused(folders->beside) +
            QStringLiteral(" and the spare folder ") + folderRefused(folders->spare);
    switch (trouble) {
    case WriteTrouble::full:
        return QStringLiteral("the disk is full");
    case WriteTrouble::readOnly:
        return QStringLiteral("the folders for them are read-only");
    case WriteTrouble::tooLarge:
        return QStringLiteral("they are larger than the next start can read");
    case WriteTrouble::openToOthers:
        return QStringLiteral("the folders for them are open to other users");
    case WriteTrouble::anotherUsersFolder:
        return QStringLiteral("the folders for them belong to another user");
    default:
        return QStringLiteral("no file could be written for them");
    }
}

} // namespace

QString quitWaitingText(WriteTrouble database, WriteTrouble keeping, const FolderTroubles* folders)
{
    QString text;
    switch (database) {
    case WriteTrouble::readOnly:
        text = kQuitWaitingReadOnlyText;
        break;
    case WriteTrouble::full:
        text = kQuitWaitingFullText;
        break;
    case WriteTrouble::other:
        text = kQuitWaitingOtherText;
        break;
    default:
        // Busy, or still waiting on its first try (the database waits out another writer).
        text = kQuitWaitingText;
        break;
    }
    if (keeping == WriteTrouble::tooLarge)
        text += QStringLiteral(" Some of them cannot be kept for the next start either: ") + notKeptBecause(keeping) +
            QLatin1Char('.');
    else if (keeping != WriteTrouble::none)
        text += QStringLiteral(" They cannot be kept for the next start either: ") +
            notKeptBecause(keeping, folders) + QLatin1Char('.');
    return text;
}

QString quitLostText(WriteTrouble keeping, const FolderTroubles* folders)
{
    if (keeping == WriteTrouble::none)
        return kQuitLostText;
    return kQuitLostText + QStringLiteral(" They could not be kept for the next start either: ") +
        notKeptBecause(keeping, folders) + QLatin1Char('.');
}

OrderlyQuitGate::OrderlyQuitGate(
    QMainWindow* window, ProviderContainer& container, std::function<void()> exitApplication, QObject* parent)
    : QObject(parent), window_(window), exit_(std::move(exitApplication)), container_(&container)
{
    if (!exit_)
        exit_ = [] { QCoreApplication::exit(0); };
    QuitCoordinator& quit = QuitCoordinator::instance();
    quit.setFinalStep([container = QPointer<ProviderContainer>(&container), gate = QPointer<OrderlyQuitGate>(this)] {
        return closeDatabaseAtQuit(container, gate);
    });
    // What is held is on disk as soon as the quit waits, and stays current while it waits.
    quit.setKeepStep([container = QPointer<ProviderContainer>(&container), gate = QPointer<OrderlyQuitGate>(this)] {
        if (container)
            keepHeldEdits(*container);
        if (gate)
            gate->tellWaiting();
    });
    connections_.push_back(connect(&quit, &QuitCoordinator::quitStarted, this, [this] {
        // Before the flush: nothing typed from here on could be written any more.
        inputBlocked_ = true;
        waiting_ = false;
        // A kept file still being read is left whole for the next start: the process does not
        // stay on for the read, holding the file from that start.
        if (container_ && container_->exists(keptEditsFileProvider))
            container_->read(keptEditsFileProvider)->stopReading();
        if (auto* widget = qobject_cast<QWidget*>(window_.data()); widget && !savingOverlay_)
            savingOverlay_ = new QuitSavingOverlay(widget);
        logQuit("app.quit.started");
    }));
    connections_.push_back(
        connect(&quit, &QuitCoordinator::writesStillRunning, this, [](const QStringList& names) {
            Json writes = Json::array();
            for (const QString& name : names)
                writes.push_back(toStd(name));
            logQuit("app.quit.still_running", Json{{"writes", writes}});
        }));
    connections_.push_back(connect(&quit, &QuitCoordinator::waitingForUnwritten, this, [this] {
        logQuit("app.quit.waiting_for_unwritten");
        waiting_ = true;
        tellWaiting();
    }));
    connections_.push_back(connect(&quit, &QuitCoordinator::quitFinished, this, [this] {
        finished_ = true;
        logQuit("app.quit.finished");
        if (AppLogger::isInitialized())
            AppLogger::instance().flush();
        // The window says what became of the last edits long enough to be read.
        if (keptNotice_ && keptNoticeMs_ > 0)
            QTimer::singleShot(keptNoticeMs_, this, [this] { exit_(); });
        else
            exit_();
    }));
    if (window)
        window->installEventFilter(this);
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

void OrderlyQuitGate::tellWaiting()
{
    if (!waiting_ || !savingOverlay_ || !container_)
        return;
    const auto file = container_->read(keptEditsFileProvider);
    savingOverlay_->setText(quitWaitingText(databaseTrouble(QuitCoordinator::instance().lastFailure()),
        file->keepFailing ? file->keepTrouble() : WriteTrouble::none, &file->folderTroubles()));
}

void OrderlyQuitGate::tellKept(const KeptAtQuit& kept)
{
    keptNotice_ = kept.kept > 0 || !kept.lost.isEmpty();
    waiting_ = false;
    if (!savingOverlay_)
        return;
    if (!kept.lost.isEmpty())
        savingOverlay_->setText(quitLostText(kept.trouble, &kept.folders) + (kept.kept > 0 ? kQuitOthersKeptText : QString()));
    else if (kept.kept > 0)
        savingOverlay_->setText(kQuitKeptText);
    else
        savingOverlay_->setText(QStringLiteral("Saving…"));
}

OrderlyQuitGate::~OrderlyQuitGate()
{
    for (const auto& c : connections_)
        disconnect(c);
    QuitCoordinator::instance().setFinalStep({});
    QuitCoordinator::instance().setKeepStep({});
    delete savingOverlay_.data();
}

namespace {

// What a user does with keyboard, mouse, touch or pen, and what follows from it.
bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

bool OrderlyQuitGate::eventFilter(QObject* watched, QEvent* event)
{
    if (inputBlocked_ && isUserInput(event->type()))
        return true;
    const bool windowClose = event->type() == QEvent::Close && watched == window_.data();
    const bool appQuit = event->type() == QEvent::Quit && watched == QCoreApplication::instance();
    if ((windowClose || appQuit) && !finished_) {
        // Held until the saves are written; the loop ends when the quit has finished.
        event->ignore();
        QuitCoordinator::instance().requestQuit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

namespace {

void bindToolkit()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw StateError(QStringLiteral("The toolkit is not running: no QApplication exists."));
    ensureAppAssetsRegistered();
}

AppLogger& requireLogger()
{
    if (!AppLogger::isInitialized())
        throw StateError(QStringLiteral("AppLogger is not initialized."));
    return AppLogger::instance();
}

// The host's store is the one store of the run: the registry hands out the same object.
std::shared_ptr<PreferencesStore> openPreferencesStore(const HostContext& host)
{
    auto store = host.plugins->findShared<PreferencesStore>();
    if (!store)
        throw StateError(QStringLiteral("Platform plugin \"%1\" is not registered.")
                             .arg(QString::fromLatin1(PluginName<PreferencesStore>::value)));
    return store;
}

ApplicationRoot* runStartup(const HostContext& host, StartupOptions& options)
{
    bindToolkit();
    AppRuntimeConfig::load();
    AppLogger::initialize(AppRuntimeConfig::instance());
    requireLogger().installExceptionHooks();

    const std::shared_ptr<PreferencesStore> store = openPreferencesStore(host);
    std::vector<Override> seeds;
    for (const auto& produce : options.seeds.overrides)
        for (auto& o : produce(*store))
            seeds.push_back(std::move(o));
    auto observer = std::make_unique<CompositeProviderObserver>();
    for (const auto& make : options.seeds.observers)
        observer->add(make(store));

    auto root = std::make_unique<BrellowApp>();
    std::vector<Override> overrides = root->overrides();
    overrides.push_back(platformPluginsProvider.overrideWithValue(host.plugins));
    overrides.push_back(methodMessengerProvider.overrideWithValue(host.messenger));
    overrides.push_back(preferencesStoreProvider.overrideWithValue(store));
    for (auto& o : seeds)
        overrides.push_back(std::move(o));
    for (auto& o : options.extraOverrides)
        overrides.push_back(std::move(o));

    auto* app = new ApplicationRoot(std::move(observer), std::move(overrides), host.mainWindow);
    new OrderlyQuitGate(host.mainWindow, app->container(), std::move(options.exitApplication), app);
    BrellowApp* view = root.release();
    app->setRootView(view);
    host.mainWindow->setCentralWidget(view);
    std::function<void()> firstPageReady;
    if (host.firstPageReady)
        firstPageReady = [ready = host.firstPageReady, window = QPointer<QMainWindow>(host.mainWindow)] {
            if (window)
                ready(window);
        };
    // What the last quit could not write goes to the database before any page reads it; the
    // files are read off the interface thread, and the window answers meanwhile.
    auto startPages = std::make_shared<std::function<void()>>(
        [view = QPointer<BrellowApp>(view), container = QPointer<ProviderContainer>(&app->container()),
            location = options.initialLocation, ready = std::move(firstPageReady)]() mutable {
            if (view && container)
                view->start(*container, location, std::move(ready));
        });
    auto once = [startPages] {
        if (auto start = std::exchange(*startPages, {}))
            start();
    };
    bool reading = false;
    runGuarded([&] {
        writeKeptEditsAtStart(app->container(), once);
        reading = app->container().read(keptEditsFileProvider)->reading;
    });
    if (!reading)
        once();
    else if (*startPages)
        view->showRestoringKeptWords();
    // What this run keeps at its quit is written back only into the account it was typed in.
    runGuarded([&] { followKeptEditsAccount(app->container()); });
    showDatabaseFailures(app->container());
    relayUserNotices(app->container());
    return app;
}

} // namespace

ApplicationRoot* startApplication(const HostContext& host, StartupOptions options)
{
    // Until the logger exists the boundary reports on the console.
    AppLogger::routeErrorBoundaryToLogger();
    try {
        return runStartup(host, options);
    } catch (...) {
        reportToErrorBoundary(std::current_exception());
    }
    // Nothing more will come: the window shows what there is.
    if (host.firstPageReady && host.mainWindow)
        host.firstPageReady(host.mainWindow);
    return nullptr;
}

} // namespace corvanta
