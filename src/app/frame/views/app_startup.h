#pragma once

#include "frame/views/brellow_app.h"
#include "core/composite_provider_observer.h"
#include "core/registry.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace corvanta {

class PreferencesStore;
struct HostContext;

// State that survives a restart through the preferences: producers of the start-up seeds
// read from the store, and factories of the observers that write later changes back.
struct SavedStateSeeds {
    using OverrideProducer = std::function<std::vector<Override>(const PreferencesStore&)>;
    using ObserverFactory = std::function<std::unique_ptr<ProviderObserver>(std::shared_ptr<PreferencesStore>)>;

    std::vector<OverrideProducer> overrides;
    std::vector<ObserverFactory> observers;
};

// The saved state of this application.
SavedStateSeeds applicationSavedStateSeeds();

struct StartupOptions {
    SavedStateSeeds seeds = applicationSavedStateSeeds();
    // Put after every other seed (tests: the fake backend, a keychain in memory).
    std::vector<Override> extraOverrides;
    // Blank: "/".
    QString initialLocation;
    // Ends the event loop once the orderly quit has finished; empty: QCoreApplication::exit(0).
    std::function<void()> exitApplication;
};

// What start-up leaves running: the registry of the run with its observers, and the root
// view in the main window. Lives as long as the window; the root view goes first.
class ApplicationRoot : public QObject {
    Q_OBJECT
public:
    ApplicationRoot(
        std::unique_ptr<CompositeProviderObserver> observer, std::vector<Override> overrides, QObject* parent);
    ~ApplicationRoot() override;

    ProviderContainer& container() { return *container_; }
    BrellowApp* rootView() const { return rootView_; }
    void setRootView(BrellowApp* view) { rootView_ = view; }

private:
    std::unique_ptr<CompositeProviderObserver> observer_;
    std::unique_ptr<ProviderContainer> container_;
    QPointer<BrellowApp> rootView_;
};

class QuitSavingOverlay;
struct KeptAtQuit;

// What the window says while the quit waits for values it could not write yet, and when it
// had to keep them for the next start: each names the cause it met.
inline const QString kQuitWaitingText = QStringLiteral(
    "Your last edits are not saved yet: the database file is busy, perhaps used by another program. Waiting for it…");
inline const QString kQuitWaitingReadOnlyText = QStringLiteral(
    "Your last edits are not saved yet: the database file is read-only. Waiting until it can be written…");
inline const QString kQuitWaitingFullText =
    QStringLiteral("Your last edits are not saved yet: the disk is full. Waiting for free space…");
inline const QString kQuitWaitingOtherText =
    QStringLiteral("Your last edits are not saved yet: the database file cannot be written. Waiting for it…");
inline const QString kQuitKeptText = QStringLiteral(
    "Your last edits could not be saved before quitting. They are kept and will be saved when Corvanta starts again.");
inline const QString kQuitLostText = QStringLiteral("Some of your last edits could not be saved.");
// After the lost text, when others were kept.
inline const QString kQuitOthersKeptText =
    QStringLiteral(" The others are kept and will be saved when Corvanta starts again.");

enum class WriteTrouble;
struct FolderTroubles;
// While the quit waits: why the database takes no writes, and why the words could not be kept
// on disk for the next start either (none: they are kept), by each folder's own cause when
// `folders` has them.
QString quitWaitingText(WriteTrouble database, WriteTrouble keeping, const FolderTroubles* folders = nullptr);
// At the end, when words could be neither saved nor kept: why they could not be kept.
QString quitLostText(WriteTrouble keeping, const FolderTroubles* folders = nullptr);

// The one orderly quit of the run (QuitCoordinator): the main window's close, the application's
// quit (QCoreApplication::quit(), and so the host's termination signals) and a direct
// request all flush the delayed saves, wait for their writes, close the database and only
// then end the event loop. From the start of the quit no window takes input (what was typed
// then would never be written) and the main window says "Saving…". Installed by start-up;
// lives as long as the application root.
class OrderlyQuitGate : public QObject {
    Q_OBJECT
public:
    OrderlyQuitGate(
        QMainWindow* window, ProviderContainer& container, std::function<void()> exitApplication, QObject* parent);
    ~OrderlyQuitGate() override;

    // The last step kept edits for the next start (or could not): the window says so.
    void tellKept(const KeptAtQuit& kept);
    // The quit waits for values it could not write: the window says why, and whether they are
    // on disk for the next start meanwhile.
    void tellWaiting();
    // How long the window says it before the loop ends.
    void setKeptNoticeMs(int ms) { keptNoticeMs_ = ms; }
    static constexpr int kKeptNoticeMs = 4000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Held as a plain object: the close that ~QWidget sends arrives when the window is no
    // longer a QMainWindow, and reading it through that type would be a bad downcast.
    QPointer<QObject> window_;
    std::function<void()> exit_;
    // Set once the quit has finished: the loop is ending and a late close goes through.
    bool finished_ = false;
    bool inputBlocked_ = false;
    bool keptNotice_ = false;
    bool waiting_ = false;
    QPointer<ProviderContainer> container_;
    int keptNoticeMs_ = kKeptNoticeMs;
    QPointer<QuitSavingOverlay> savingOverlay_;
    std::vector<QMetaObject::Connection> connections_;
};

// The start-up sequence, in order, inside the error boundary: bind the toolkit and the
// packaged assets, load the configuration, initialise the logger and its error hooks, take
// the host's preferences store, seed the saved state from it with its observers, and show
// the root view in the host's main window. A failing step ends the sequence there and is
// reported to the boundary ("run_zoned_guarded"); the answer is then null. The host's
// `firstPageReady` is called when the first real page is in the window, or at once on failure.
ApplicationRoot* startApplication(const HostContext& host, StartupOptions options = {});

} // namespace corvanta
