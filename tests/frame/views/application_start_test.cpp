#include "support/recording_hosts.h"
#include "support/platform_fakes.h"
#include "frame/views/app_frame.h"
#include "frame/views/app_startup.h"
#include "frame/views/brellow_app.h"
#include "config/app_runtime_config.h"
#include "logging/app_logger.h"
#include "support/auth_fixture.h"
#include "platform/app_info.h"
#include "platform/clipboard.h"
#include "platform/host_interface.h"
#include "platform/link_opener.h"
#include "platform/method_channel.h"
#include "platform/platform_plugin_registry.h"
#include "config/app_providers.h"
#include "account/auth_providers.h"
#include "data/repos/post_scope_persistence.h"
#include "frame/views/page_stack_router.h"
#include "account/views/auth_gate.h"
#include "account/views/auth_screen.h"
#include "frame/views/kestrum_shell_screen.h"
#include "frame/views/home_screen_v2.h"
#include "compose/views/compose_screen.h"
#include "wizard/views/compose_screen_v2.h"
#include "operations/analytics_sink.h"
#include "frame/app_duties_controller.h"
#include "frame/background_sync_runner.h"
#include "data/sync/sync_row_payloads.h"
#include "platform/standard_directories.h"
#include "support/fake_accounts.h"
#include "support/file_hold.h"
#include "support/fake_sync_store.h"
#include "data/sync/sync_providers.h"
#include "data/db/app_database.h"
#include "data/db/account_database.h"
#include "data/db/database_providers.h"
#include "data/db/db_tx.h"
#include "core/held_edits.h"
#include "data/repos/repository_providers.h"
#include "frame/kept_edits.h"
#include "core/quit_coordinator.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

// At file scope: inside namespace corvanta the directive would make corvanta::testing's
// helpers collide with corvanta's own names in the files compiled after this one.
using namespace corvanta::testing;

namespace corvanta {
namespace {

const Json kProfile{{"id", "u1"}, {"email", "me@example.com"}, {"displayName", "Me"}};

// Saved state of the kind the post scope keeps: read at start, changes written back.
const StateProvider<QString> savedChoiceProvider(QStringLiteral("savedChoiceProvider"), [](Ref&) { return QString(); });
const QString kSavedChoiceKey = QStringLiteral("test.saved_choice");

class SavedChoiceObserver final : public ProviderObserver {
public:
    explicit SavedChoiceObserver(std::shared_ptr<PreferencesStore> store) : store_(std::move(store)) {}
    void didUpdateProvider(
        const ProviderBase& provider, const std::any&, const std::any& next, ProviderContainer&) override
    {
        if (&provider == &savedChoiceProvider)
            store_->setString(kSavedChoiceKey, std::any_cast<QString>(next));
    }

private:
    std::shared_ptr<PreferencesStore> store_;
};

// What the window held, and whether it was already shown, each time the library told the host
// that its first page was in place; the host shows the window then.
QStringList firstPageCalls;

void recordFirstPage(QMainWindow* window)
{
    QString page = QStringLiteral("nothing");
    if (auto* view = qobject_cast<BrellowApp*>(window->centralWidget()))
        if (auto* gate = qobject_cast<AuthGateView*>(view->frame()->router()->currentPage()))
            page = gate->content() ? QString::fromLatin1(gate->content()->metaObject()->className()) : page;
    firstPageCalls << (window->isVisible() ? QStringLiteral("shown ") : QStringLiteral("hidden ")) + page;
    window->show();
}

class CountingSyncRunner final : public BackgroundSyncRunner {
public:
    Task<bool> isFirstSyncPending() override { co_return false; }
    Task<SyncSummaryFields> syncNow() override
    {
        ++runs;
        co_return SyncSummaryFields{7, 0, 0, 0, 0};
    }
    int runs = 0;
};

// The real start-up into an offscreen main window, in front of the fake backend, with the
// keychain and the preferences in memory.
class ApplicationStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every start appends to the same file; each test reads only its own lines.
        QFile::remove(QDir::homePath() + QStringLiteral("/Desktop/corvanta-logs/app.log"));
        plugins.add<PreferencesStore>(prefs);
        plugins.add<LinkOpener>(std::make_shared<RecordingLinkOpener>());
        plugins.add<Clipboard>(std::make_shared<MemoryClipboard>());
        plugins.add<AppInfo>(std::make_shared<FixedAppInfo>("Corvanta", "1.0.0", "1"));
        plugins.add<StandardDirectories>(
            std::make_shared<FixedStandardDirectories>(documents.path(), QDir::tempPath()));
        backend.on("GET", "/app/version-policy", FakeResponse::json(200, Json{{"version_check_enabled", false}}));
        backend.on("GET", "/auth/me", FakeResponse::json(200, kProfile));
    }

    void TearDown() override
    {
        window.reset();
        if (AppLogger::isInitialized())
            AppLogger::instance().flush();
        AppLogger::resetForTests();
        AppRuntimeConfig::resetForTests();
        setErrorBoundaryHandler({});
    }

    void signedInSession()
    {
        await(keychain->write(QStringLiteral("api_auth.access_token"), QStringLiteral("tok")));
        backend.setValidToken(QStringLiteral("tok"));
    }

    // Without `seeds`, the application's own saved state.
    ApplicationRoot* start(QSize size = {1280, 820}, std::optional<SavedStateSeeds> seeds = std::nullopt)
    {
        window->resize(size);
        HostContext host;
        if (showWithFirstPage)
            host.firstPageReady = &recordFirstPage;
        host.mainWindow = window.get();
        host.plugins = &plugins;
        host.messenger = &messenger;
        StartupOptions options;
        if (seeds)
            options.seeds = std::move(*seeds);
        options.extraOverrides = {
            apiBaseUrlProvider.overrideWithValue(backend.baseUrl()),
            secureStorageProvider.overrideWithValue(std::static_pointer_cast<SecureStorage>(keychain)),
            analyticsSinkProvider.overrideWithValue(std::static_pointer_cast<AnalyticsSink>(analytics)),
        };
        options.exitApplication = [this] { ++exits; };
        if (fakeSync)
            options.extraOverrides.push_back(
                backgroundSyncRunnerProvider.overrideWithValue(std::static_pointer_cast<BackgroundSyncRunner>(sync)));
        for (const Override& o : moreOverrides)
            options.extraOverrides.push_back(o);
        ApplicationRoot* root = startApplication(host, std::move(options));
        if (showWithFirstPage)
            (void)QTest::qWaitFor([&] { return window->isVisible(); }, 5000);
        else
            window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        return root;
    }

    AuthGateView* gate() const
    {
        auto* view = qobject_cast<BrellowApp*>(window->centralWidget());
        return view ? qobject_cast<AuthGateView*>(view->frame()->router()->currentPage()) : nullptr;
    }

    // The page the shell shows, as its own type (null while another one shows).
    template <typename T>
    T* shellPage() const
    {
        auto* shell = gate() ? qobject_cast<KestrumShellScreen*>(gate()->content()) : nullptr;
        return shell ? qobject_cast<T*>(shell->pageContent()) : nullptr;
    }

    // Closes the window as the user does, waits for the orderly quit, and starts again on the
    // same database file and preferences.
    void quitAndStartAgain()
    {
        quit();
        ASSERT_NE(startAgain(), nullptr);
    }
    void quit()
    {
        window->close();
        ASSERT_TRUE(waitUntil([&] { return exits == 1; })) << "the quit ends the run";
    }
    ApplicationRoot* startAgain()
    {
        window = std::make_unique<QMainWindow>();
        AppLogger::resetForTests();
        AppRuntimeConfig::resetForTests();
        exits = 0;
        return start();
    }

    // The rows of Home's "in progress" list, once it shows `count` of them.
    std::vector<HomeDraftRow*> homeRows(std::size_t count = 1)
    {
        std::vector<HomeDraftRow*> rows;
        (void)waitUntil([&] {
            auto* home = shellPage<HomeScreenV2>();
            rows = home ? home->draftRows() : std::vector<HomeDraftRow*>{};
            return rows.size() == count;
        });
        return rows;
    }

    QStringList logLines()
    {
        AppLogger::instance().flush();
        QFile file(AppLogger::instance().filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    FakeBackend backend;
    std::shared_ptr<MemorySecureStorage> keychain = std::make_shared<MemorySecureStorage>();
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<RecordingAnalyticsSink> analytics = std::make_shared<RecordingAnalyticsSink>();
    std::shared_ptr<CountingSyncRunner> sync = std::make_shared<CountingSyncRunner>();
    bool fakeSync = true;
    std::vector<Override> moreOverrides;
    // As the host program does: the window stays hidden until the library's first page is in.
    bool showWithFirstPage = false;
    int exits = 0;
    QTemporaryDir documents;
    PlatformPluginRegistry plugins;
    LocalMethodMessenger messenger;
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
};

TEST_F(ApplicationStartTest, StoredSessionOpensTheShellOnTheHomeDestination)
{
    signedInSession();
    ApplicationRoot* root = start();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(gate(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<KestrumShellScreen*>(gate()->content()) != nullptr; }));
    auto* shell = qobject_cast<KestrumShellScreen*>(gate()->content());
    EXPECT_EQ(shell->currentDestination(), PrimaryDestination::home);
    EXPECT_TRUE(shell->isVisible());
    EXPECT_EQ(window->windowTitle(), "Corvanta");

    // After the first frame: app opened once; signed in: one sync with its summary line.
    ASSERT_TRUE(waitUntil([&] { return analytics->appOpened == 1 && sync->runs == 1; }));
    ASSERT_TRUE(waitUntil([&] { return logLines().join('\n').contains("auth.autosync.completed"); }));
    const QStringList lines = logLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].contains(R"("message":"logger.initialized")")) << "the logger comes before everything else";
    EXPECT_TRUE(lines.filter("auth.autosync.completed")
                    .first()
                    .contains(R"("reason":"auth_transition","cursor":7,"pushed_projects":0)"));
    EXPECT_TRUE(root->rootView()->duties()->backgroundSyncEnabled());
    // The version check runs after the first frame, on its own time.
    EXPECT_TRUE(waitUntil([&] { return backend.count("GET", "/app/version-policy") == 1; }));

    root->container().read(authControllerProvider)->signOut();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<AuthScreen*>(gate()->content()) != nullptr; }));
    EXPECT_FALSE(root->rootView()->duties()->backgroundSyncEnabled()) << "signing out stops the timer";
}

TEST_F(ApplicationStartTest, SigningInRunsTheFirstSyncOfTheAccountThroughTheSyncEngine)
{
    fakeSync = false;
    FakeSyncStore store(backend);
    store.putRow(QStringLiteral("projects"),
        projectToPayload(Project{"p1", "Remote project", {}, {}, "active", Instant::fromSeconds(1'700'000'000),
            Instant::fromSeconds(1'700'000'000), "clean"}));
    signedInSession();
    ApplicationRoot* root = start();
    ASSERT_NE(root, nullptr);
    std::vector<bool> initialSync;
    auto sub = root->container().listen(
        initialSyncInProgressProvider, [&](const std::optional<bool>&, bool value) { initialSync.push_back(value); },
        false);

    ASSERT_TRUE(waitUntil([&] { return !logLines().filter("auth.autosync").isEmpty(); }));
    const QStringList lines = logLines().filter("auth.autosync");
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains(
        R"("message":"auth.autosync.completed","reason":"auth_transition","cursor":1,"pushed_projects":0,"pushed_posts":0,"pulled_projects":1,"pulled_posts":0})"))
        << lines[0].toStdString();
    EXPECT_EQ(initialSync, (std::vector<bool>{true, false})) << "no cursor yet: the account's first sync";
    EXPECT_EQ(prefs->getInt(SyncService::kCursorKey), 1);
    EXPECT_FALSE(root->container().read(initialSyncInProgressProvider));
}

TEST_F(ApplicationStartTest, WithoutASessionTheSignInScreenShows)
{
    ApplicationRoot* root = start();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(waitUntil([&] { return gate() && qobject_cast<AuthScreen*>(gate()->content()) != nullptr; }));
    EXPECT_TRUE(gate()->content()->isVisible());
    EXPECT_EQ(sync->runs, 0);
    EXPECT_FALSE(root->rootView()->duties()->backgroundSyncEnabled());
}

struct FirstPageCase {
    const char* name;
    bool storedSession;
    const char* page;
};

class ApplicationFirstPageTest : public ApplicationStartTest, public ::testing::WithParamInterface<FirstPageCase> {};

TEST_P(ApplicationFirstPageTest, TheHostIsToldOnceWhenThePageTheUserMeetsIsInTheWindow)
{
    firstPageCalls.clear();
    showWithFirstPage = true;
    if (GetParam().storedSession)
        signedInSession();
    ASSERT_NE(start(), nullptr);
    EXPECT_EQ(firstPageCalls, QStringList{QStringLiteral("hidden ") + GetParam().page})
        << "the loading page is never the first thing on screen";
    // "app opened" still follows the first frame of that page.
    EXPECT_TRUE(waitUntil([&] { return analytics->appOpened == 1; }));
    EXPECT_EQ(firstPageCalls.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(StoredSignIn, ApplicationFirstPageTest,
    ::testing::Values(FirstPageCase{"none", false, "corvanta::AuthScreen"},
        FirstPageCase{"stored", true, "corvanta::KestrumShellScreen"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplicationStartTest, SavedStateSeedsTheFirstReadAndOnlyLaterChangesAreWrittenBack)
{
    prefs->setString(kSavedChoiceKey, QStringLiteral("saved"));
    std::shared_ptr<PreferencesStore> storeSeenByObserver;
    SavedStateSeeds seeds;
    seeds.overrides.push_back([](const PreferencesStore& store) {
        return std::vector<Override>{
            savedChoiceProvider.overrideWithValue(store.getString(kSavedChoiceKey).value_or(""))};
    });
    seeds.observers.push_back([&](std::shared_ptr<PreferencesStore> store) -> std::unique_ptr<ProviderObserver> {
        storeSeenByObserver = store;
        return std::make_unique<SavedChoiceObserver>(store);
    });
    ApplicationRoot* root = start({1280, 820}, std::move(seeds));
    ASSERT_NE(root, nullptr);
    auto& ref = root->container();
    EXPECT_EQ(ref.read(preferencesStoreProvider), prefs) << "one store: the host's";
    EXPECT_EQ(storeSeenByObserver, prefs);

    EXPECT_EQ(ref.read(savedChoiceProvider), "saved");
    prefs->remove(kSavedChoiceKey);
    ref.read(savedChoiceProvider);
    EXPECT_FALSE(prefs->contains(kSavedChoiceKey)) << "the seed is not written back";
    ref.set(savedChoiceProvider, QStringLiteral("changed"));
    EXPECT_EQ(prefs->getString(kSavedChoiceKey), "changed");
}

TEST_F(ApplicationStartTest, SavedPostScopeIsTheStartingSelectionAndChangesAreSaved)
{
    prefs->setString(kPostScopeActiveProjectIdKey, QStringLiteral("  p1 "));
    prefs->setString(kPostScopeRememberedPostsKey, QStringLiteral(R"({"p1":" a ","p2":""})"));
    ApplicationRoot* root = start();
    ASSERT_NE(root, nullptr);
    auto& ref = root->container();
    EXPECT_EQ(ref.read(activeProjectIdProvider), std::optional<QString>("p1"));
    EXPECT_EQ(ref.read(activePostIdProvider), std::nullopt);
    EXPECT_EQ(ref.read(rememberedPostIdsByProjectProvider),
        RememberedPostIds(std::vector<RememberedPostIds::Entry>{{"p1", "a"}}));
    EXPECT_EQ(prefs->getString(kPostScopeActiveProjectIdKey), "  p1 ") << "the starting values are not written back";

    ref.set(activePostIdProvider, std::optional<QString>(QStringLiteral("post-9")));
    EXPECT_EQ(prefs->getString(kPostScopeActivePostIdKey), "post-9");
    ref.set(activeProjectIdProvider, std::optional<QString>());
    EXPECT_FALSE(prefs->contains(kPostScopeActiveProjectIdKey));
}

TEST_F(ApplicationStartTest, AFailingStepEndsStartUpBeforeTheRootViewAndIsLogged)
{
    PlatformPluginRegistry withoutPreferences;
    HostContext host;
    host.mainWindow = window.get();
    host.plugins = &withoutPreferences;
    host.messenger = &messenger;
    host.firstPageReady = &recordFirstPage;
    firstPageCalls.clear();
    EXPECT_EQ(startApplication(host, {}), nullptr);
    EXPECT_EQ(window->centralWidget(), nullptr) << "the root view is never shown";
    EXPECT_EQ(firstPageCalls, QStringList{"hidden nothing"}) << "the host shows its window at once";
    const QStringList errors = logLines().filter(R"("level":"ERROR")");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(R"("source":"run_zoned_guarded")"));
    EXPECT_TRUE(errors[0].contains(R"(Bad state: Platform plugin \"preferences\" is not registered.)"))
        << errors[0].toStdString();
}

TEST_F(ApplicationStartTest, WithoutACreatableLogFileTheApplicationStillStarts)
{
    // The log file's place is a folder, and the temporary fallback is blocked by a file.
    const QString logPath = QDir::homePath() + QStringLiteral("/Desktop/corvanta-logs/app.log");
    ASSERT_TRUE(QDir().mkpath(logPath));
    QTemporaryDir tmp;
    QFile blocker(tmp.path() + QStringLiteral("/corvanta-logs"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toUtf8());

    ApplicationRoot* root = start();
    if (tmpBefore.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpBefore);
    QDir(logPath).removeRecursively();

    ASSERT_NE(root, nullptr);
    EXPECT_NE(window->centralWidget(), nullptr);
    ASSERT_TRUE(AppLogger::isInitialized());
    EXPECT_TRUE(AppLogger::instance().filePath().isEmpty());
}

TEST_F(ApplicationStartTest, LaterUncaughtErrorsReachTheLogAsGuardedErrors)
{
    ASSERT_NE(start(), nullptr);
    runDetached([]() -> Task<void> {
        throw StateError(QStringLiteral("late failure"));
        co_return;
    }());
    const QStringList errors = logLines().filter("late failure");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(R"("source":"run_zoned_guarded")"));
}

// Every new account has no project: "Start a post" must still lead to a page to write on, and
// what is typed there must outlive a quit.
TEST_F(ApplicationStartTest, AFirstPostWithoutAProjectIsWrittenOnAndKeptAcrossAQuit)
{
    const QString topic = QStringLiteral("Why we ship on Fridays");
    signedInSession();
    ASSERT_NE(start(), nullptr);
    HomeScreenV2* home = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (home = shellPage<HomeScreenV2>()) != nullptr; }));
    QTest::mouseClick(home->startPostCard(), Qt::LeftButton, {}, QPoint(10, 10));

    QLineEdit* title = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto* page = shellPage<ComposeScreenV2>();
        title = page ? page->findChild<QLineEdit*>(QStringLiteral("WizardTitleField")) : nullptr;
        return title && title->isVisible();
    })) << "the compose page shows the new post";
    title->setFocus();
    QTest::keyClicks(title, topic);
    quitAndStartAgain();

    HomeDraftRow* row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        home = shellPage<HomeScreenV2>();
        const auto rows = home ? home->draftRows() : std::vector<HomeDraftRow*>{};
        row = rows.size() == 1 ? rows.front() : nullptr;
        return row != nullptr;
    })) << "in progress after the restart";
    EXPECT_EQ(row->post().title, topic);
    EXPECT_EQ(row->post().projectId, std::nullopt);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    ASSERT_TRUE(waitUntil([&] {
        auto* page = shellPage<ComposeScreenV2>();
        title = page ? page->findChild<QLineEdit*>(QStringLiteral("WizardTitleField")) : nullptr;
        return title && title->isVisible() && title->text() == topic;
    })) << "opened again from Home";
}

// A post of no project that another device made reaches this one through sync: Home lists it,
// and opening it shows that post, whose draft the classic view loads.
TEST_F(ApplicationStartTest, ASyncedPostWithoutAProjectOpensWithItsDraft)
{
    fakeSync = false;
    FakeSyncStore store(backend);
    const Instant at = Instant::fromSeconds(1'700'000'000);
    Post post{};
    post.id = QStringLiteral("synced-post");
    post.title = QStringLiteral("Written on the phone");
    post.contentType = QStringLiteral("post");
    post.humanizeStrictness = 0.7;
    post.status = QStringLiteral("active");
    post.createdAt = post.updatedAt = at;
    post.syncStatus = QStringLiteral("clean");
    store.putRow(QStringLiteral("posts"), postToPayload(post));
    Draft draft{};
    draft.id = QStringLiteral("synced-draft");
    draft.canonicalMarkdown = QStringLiteral("The phone's first paragraph.");
    draft.postId = post.id;
    draft.createdAt = draft.updatedAt = at;
    draft.syncStatus = QStringLiteral("clean");
    store.putRow(QStringLiteral("drafts"), draftToPayload(draft));
    signedInSession();
    ASSERT_NE(start(), nullptr);

    HomeDraftRow* row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto* home = shellPage<HomeScreenV2>();
        const auto rows = home ? home->draftRows() : std::vector<HomeDraftRow*>{};
        row = rows.size() == 1 ? rows.front() : nullptr;
        return row != nullptr;
    })) << "in progress once pulled";
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    ComposeScreenV2* page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = shellPage<ComposeScreenV2>();
        return page && page->controller()->post() && page->headerTitle()->text() == post.title;
    })) << "the page shows the synced post";

    await(page->controller()->openInClassicView());
    ComposeScreen* classic = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        classic = window->findChild<ComposeScreen*>();
        return classic && classic->editor()->toPlainText() == draft.canonicalMarkdown;
    })) << "the classic view loads its draft";
}

// Work the ended event loop never resumes may still hold the database at the program's end (a
// sync begun at sign-in): the worker's job still runs, and must end with the application, not go
// on into the program's exit where what it uses is torn down. The job waits to see the
// application gone; only a worker that outlives it ever does.
TEST_F(ApplicationStartTest, TheDatabaseWorkerEndsWithTheApplicationWhateverStillHoldsTheDatabase)
{
    ApplicationRoot* root = start();
    ASSERT_NE(root, nullptr);
    const std::shared_ptr<AppDatabase> database = root->container().read(appDatabaseProvider);
    std::mutex mutex;
    std::condition_variable rootEnded;
    bool rootGone = false;
    std::atomic<bool> running = false;
    std::atomic<bool> done = false;
    std::atomic<bool> ranPastTheApplication = false;
    auto job = database->run([&](DbTx&) {
        running = true;
        std::unique_lock lock(mutex);
        // Far longer than deleting the application takes; bounded for the worker that ends with it.
        rootEnded.wait_for(lock, std::chrono::seconds(2), [&] { return rootGone; });
        ranPastTheApplication = rootGone;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return running.load(); }));
    delete root;
    {
        std::lock_guard lock(mutex);
        rootGone = true;
    }
    rootEnded.notify_all();
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_FALSE(ranPastTheApplication) << "the database worker went on after the application had ended";
}

// --- Words kept at the last quit for the account that signs in --------------------------------

// A post of the account, synced to this device, with its draft.
const QString kKeptPostId = QStringLiteral("kept-post");
const QString kKeptDraftId = QStringLiteral("kept-draft");
const QString kTitleBefore = QStringLiteral("Before the quit");
const QString kKeptTitle = QStringLiteral("Title typed during the hold");

void putPostWithDraft(FakeSyncStore& store)
{
    const Instant at = Instant::fromSeconds(1'700'000'000);
    Post post{};
    post.id = kKeptPostId;
    post.title = kTitleBefore;
    post.contentType = QStringLiteral("post");
    post.humanizeStrictness = 0.7;
    post.status = QStringLiteral("active");
    post.createdAt = post.updatedAt = at;
    post.syncStatus = QStringLiteral("clean");
    store.putRow(QStringLiteral("posts"), postToPayload(post));
    Draft draft{};
    draft.id = kKeptDraftId;
    draft.canonicalMarkdown = QStringLiteral("The first paragraph.");
    draft.postId = post.id;
    draft.createdAt = draft.updatedAt = at;
    draft.syncStatus = QStringLiteral("clean");
    store.putRow(QStringLiteral("drafts"), draftToPayload(draft));
}

// What the quit during a held database kept for account "u1": the post's new title beside a
// draft of 2 MB typed on during the hold.
QString keepWordsOfTheHold(const QString& folder, const QString& draftText)
{
    const std::vector<Json> forms{
        Json{{"table", "posts"}, {"row", toStd(kKeptPostId)}, {"base", {{"title", toStd(kTitleBefore)}}},
            {"edit", {{"title", toStd(kKeptTitle)}}}},
        Json{{"table", "drafts"}, {"row", toStd(kKeptDraftId)},
            {"base", {{"canonical_markdown", "The first paragraph."}}},
            {"edit", {{"canonical_markdown", toStd(draftText)}}}},
    };
    const QString path = QDir(folder).filePath(QStringLiteral("brellow.sqlite.pending-edits.0123456789abcdef.json"));
    EXPECT_TRUE(storeKeptEdits(path, forms, QStringLiteral("u1")));
    return path;
}

QString largeDraft()
{
    QString text;
    while (text.size() < 2 * 1024 * 1024)
        text += QStringLiteral("A paragraph typed on while the database was held. ");
    return text;
}

// The value `column` of row `id` holds, in the row or, the row deleted, on the card kept
// against that delete; none when it is in neither.
template <typename R>
std::optional<Json> heldInRowOrCard(AppDatabase& db, const QString& table, const QString& id, const char* column)
{
    if (const auto rows = await(db.select<R>(Query(Where::eq(QStringLiteral("id"), id)))); !rows.empty())
        return pushPayloadOf(rows.front())[column];
    for (const SyncConflict& card : await(db.select<SyncConflict>()))
        if (card.entityType == table && card.entityId == id && !card.resolvedAt && card.localPayload.contains(column))
            return card.localPayload[column];
    return std::nullopt;
}

// The engine of the run, noting whether the kept words were held (or written) when a run began.
class ObservedSyncRunner final : public BackgroundSyncRunner {
public:
    explicit ObservedSyncRunner(ProviderContainer& ref) : ref_(&ref)
    {
        QPointer<ProviderContainer> container(&ref);
        inner_ = std::make_shared<SyncEngineBackgroundRunner>([container] { return container->read(syncServiceProvider); });
    }
    Task<bool> isFirstSyncPending() override { return inner_->isFirstSyncPending(); }
    Task<SyncSummaryFields> syncNow() override
    {
        const bool held = ref_->read(heldEditsProvider)->rows()->contains(QStringLiteral("posts"), kKeptPostId);
        auto read = ref_->read(postRepoProvider)->getPostById(kKeptPostId);
        const std::optional<Post> post = co_await read;
        wordsInAtRuns.push_back(held || (post && post->title == kKeptTitle));
        auto run = inner_->syncNow();
        co_return co_await run;
    }
    std::vector<bool> wordsInAtRuns;

private:
    QPointer<ProviderContainer> ref_;
    std::shared_ptr<BackgroundSyncRunner> inner_;
};

// Kept files read from a disk that gives each one only once `readable` is set.
KeptEditsLimits slowDiskUntil(std::shared_ptr<std::atomic<bool>> readable)
{
    KeptEditsLimits slowDisk;
    slowDisk.read = [readable](const QString& path, const KeptEditsLimits& limits) {
        for (int waited = 0; waited < 60'000 && !*readable; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return readKeptFile(path, limits);
    };
    return slowDisk;
}

// A post of the account with its draft, synced to this device by a run that has quit.
class KeptWordsStartTest : public ApplicationStartTest {
protected:
    void syncAPostAndQuit(FakeSyncStore& store)
    {
        fakeSync = false;
        putPostWithDraft(store);
        signedInSession();
        ASSERT_NE(start(), nullptr);
        ASSERT_EQ(homeRows().size(), 1u) << "the post is synced here";
        quit();
    }
};

// The quit during a held database kept a title and a 2 MB draft for the account; the post and
// its draft were deleted on another device meanwhile. The next start's first sync pulls that
// delete: the words are held before it runs, so they end on the cards of the delete.
TEST_F(KeptWordsStartTest, KeptWordsOfTheAccountAreHeldBeforeItsFirstSyncPullsADeleteOfTheirRows)
{
    FakeSyncStore store(backend);
    ASSERT_NO_FATAL_FAILURE(syncAPostAndQuit(store));

    const QString draftText = largeDraft();
    const QString kept = keepWordsOfTheHold(documents.path(), draftText);
    store.deleteRow(QStringLiteral("drafts"), kKeptDraftId);
    store.deleteRow(QStringLiteral("posts"), kKeptPostId);
    const int completedBefore = int(logLines().filter("auth.autosync.completed").size());
    std::shared_ptr<ObservedSyncRunner> observed;
    moreOverrides = {backgroundSyncRunnerProvider.overrideWith([&observed](Ref& ref) -> std::shared_ptr<BackgroundSyncRunner> {
        observed = std::make_shared<ObservedSyncRunner>(ref.container());
        return observed;
    })};
    ApplicationRoot* root = startAgain();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(waitUntil([&] { return logLines().filter("auth.autosync.completed").size() > completedBefore; }))
        << logLines().filter("auth.autosync").join('\n').toStdString();
    ASSERT_TRUE(observed);
    ASSERT_FALSE(observed->wordsInAtRuns.empty());
    EXPECT_TRUE(observed->wordsInAtRuns.front()) << "the account's first sync began with its kept words held";

    const auto db = root->container().read(appDatabaseProvider);
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(kept); })) << "the kept file is taken";
    EXPECT_EQ(heldInRowOrCard<Post>(*db, QStringLiteral("posts"), kKeptPostId, "title"), Json(toStd(kKeptTitle)));
    EXPECT_EQ(heldInRowOrCard<Draft>(*db, QStringLiteral("drafts"), kKeptDraftId, "canonical_markdown"),
        Json(toStd(draftText)));
}

// The same kept words, read after the sign-in from a slow disk while the user tries to open the
// post and type a new title: the window says it restores them and shows no page of the account
// until they are in, so what the user types goes over them, and no card holds the user's own
// words.
TEST_F(KeptWordsStartTest, PagesOfTheAccountWaitForItsKeptWordsAndTypingOverThemMakesNoCard)
{
    FakeSyncStore store(backend);
    ASSERT_NO_FATAL_FAILURE(syncAPostAndQuit(store));
    keepWordsOfTheHold(documents.path(), largeDraft());

    // Each kept file takes until the test lets it to read.
    auto readable = std::make_shared<std::atomic<bool>>(false);
    moreOverrides = {keptEditsLimitsProvider.overrideWithValue(slowDiskUntil(readable))};
    fakeSync = true;
    ApplicationRoot* root = startAgain();
    ASSERT_NE(root, nullptr);

    const QString typed = QStringLiteral("Typed as soon as the window allowed");
    auto typeTitle = [&](HomeDraftRow* row) {
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        QLineEdit* title = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            auto* page = shellPage<ComposeScreenV2>();
            title = page ? page->findChild<QLineEdit*>(QStringLiteral("WizardTitleField")) : nullptr;
            return title && title->isVisible() && page->controller()->post();
        })) << "the compose page shows the post";
        title->setFocus();
        title->selectAll();
        QTest::keyClicks(title, typed);
    };
    const auto posts = root->container().read(postRepoProvider);
    const auto titleStored = [&](const QString& title) {
        const auto post = await(posts->getPostById(kKeptPostId));
        return post && post->title == title;
    };
    // As the user does: the post is opened as soon as the window offers it.
    QLabel* restoring = nullptr;
    std::vector<HomeDraftRow*> offered;
    ASSERT_TRUE(waitUntil([&] {
        restoring = nullptr;
        for (QLabel* label : window->findChildren<QLabel*>(QStringLiteral("RestoringKeptWordsLabel")))
            if (label->isVisible())
                restoring = label;
        auto* home = shellPage<HomeScreenV2>();
        offered = home ? home->draftRows() : std::vector<HomeDraftRow*>{};
        return restoring || offered.size() == 1;
    }));
    if (offered.size() == 1) {
        ADD_FAILURE() << "a page of the account showed its rows while its kept words were being read";
        typeTitle(offered.front());
        EXPECT_TRUE(waitUntil([&] { return titleStored(typed); }));
    } else {
        EXPECT_EQ(restoring->text(), QStringLiteral("Restoring unsaved words\u2026"));
        EXPECT_EQ(sync->runs, 0) << "nor does the account's sync run";
    }
    *readable = true;

    if (!titleStored(typed)) {
        ASSERT_TRUE(waitUntil([&] {
            const auto rows = homeRows();
            return rows.size() == 1 && rows.front()->post().title == kKeptTitle;
        })) << "the page shows the kept title";
        typeTitle(homeRows().front());
        ASSERT_TRUE(waitUntil([&] { return titleStored(typed); }));
    }
    ASSERT_TRUE(waitUntil([&] { return sync->runs >= 1; }));
    const auto db = root->container().read(appDatabaseProvider);
    ASSERT_TRUE(waitUntil([&] {
        return QuitCoordinator::instance().runningWrites().isEmpty() &&
            QDir(documents.path()).entryList({QStringLiteral("*.pending-edits.*.json")}, QDir::Files).isEmpty();
    })) << "the kept words are written";
    EXPECT_TRUE(await(db->select<SyncConflict>()).empty()) << "no card of the user's own words";
    EXPECT_TRUE(titleStored(typed));
}

// --- Two accounts on one machine ---------------------------------------------------------------

struct AccountChangeCase {
    const char* name;
    // The program quits between the first account's sign-out and the second one's sign-in,
    // holding words it kept for the first.
    bool quitHoldingKeptWords;
};

// Two people use one computer, each with an account of their own on the backend.
class AccountsOnOneMachine : public ApplicationStartTest {
protected:
    void SetUp() override
    {
        ApplicationStartTest::SetUp();
        fakeSync = false;
        accounts = std::make_unique<FakeAccounts>(backend);
        accounts->add(QStringLiteral("u1"));
        accounts->add(QStringLiteral("u2"));
    }

    int syncsCompleted() { return int(logLines().filter("auth.autosync.completed").size()); }
    // Signs `id` in from the sign-in screen's controller and waits for the sync of the sign-in.
    void signInAndSync(ApplicationRoot* root, const QString& id)
    {
        const int before = syncsCompleted();
        ASSERT_TRUE(await(root->container().read(authControllerProvider)->signIn(
            FakeAccounts::email(id), FakeAccounts::password(id))));
        ASSERT_TRUE(waitUntil([&] { return syncsCompleted() > before; }, 20'000))
            << logLines().filter("auth.autosync").join('\n').toStdString();
        ASSERT_TRUE(waitUntil([&] { return shellPage<HomeScreenV2>() != nullptr; }));
    }
    void signOut(ApplicationRoot* root)
    {
        await(root->container().read(authControllerProvider)->signOut());
        ASSERT_TRUE(waitUntil([&] { return gate() && qobject_cast<AuthScreen*>(gate()->content()) != nullptr; }));
    }
    // Starts a post from Home and types its title; the field, once the title is stored.
    QLineEdit* typeNewPostTitle(ApplicationRoot* root, const QString& title, std::optional<Post>& post)
    {
        QTest::mouseClick(shellPage<HomeScreenV2>()->startPostCard(), Qt::LeftButton, {}, QPoint(10, 10));
        QLineEdit* titleField = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            auto* page = shellPage<ComposeScreenV2>();
            titleField = page ? page->findChild<QLineEdit*>(QStringLiteral("WizardTitleField")) : nullptr;
            return titleField && titleField->isVisible();
        }));
        if (!titleField)
            return nullptr;
        titleField->setFocus();
        QTest::keyClicks(titleField, title);
        const auto database = root->container().read(appDatabaseProvider);
        EXPECT_TRUE(waitUntil([&] {
            const auto posts = await(database->select<Post>());
            post = posts.size() == 1 && posts.front().title == title ? std::optional<Post>(posts.front()) : std::nullopt;
            return post.has_value();
        })) << "the title is saved";
        return titleField;
    }
    static bool holdsText(const std::vector<Json>& rows, const char* column, const QString& text)
    {
        return std::any_of(rows.begin(), rows.end(), [&](const Json& row) {
            return row.contains(column) && row[column].is_string() && row[column].get<std::string>() == toStd(text);
        });
    }

    std::unique_ptr<FakeAccounts> accounts;
};

class AccountsOnOneMachineTest : public AccountsOnOneMachine, public ::testing::WithParamInterface<AccountChangeCase> {};

// The first account types a post's title and draft and signs out within the minute, before
// the background sync sends them; the second signs in on the same machine and syncs. Nothing
// of the first reaches the second's account or pages, nothing of the second reaches the
// first's, and the first account's words reach its own account once it signs in again.
TEST_P(AccountsOnOneMachineTest, EachAccountsWordsStayItsOwn)
{
    const QString title = QStringLiteral("Notes for the brand launch");
    const QString draftText = QStringLiteral("The draft typed just before signing out.");
    const QString keptTitle = QStringLiteral("Launch notes, kept at the quit");
    accounts->store(QStringLiteral("u2")).putRow(QStringLiteral("projects"),
        projectToPayload(Project{"p2", "Family album", {}, {}, "active", Instant::fromSeconds(1'700'000'000),
            Instant::fromSeconds(1'700'000'000), "clean"}));

    ApplicationRoot* root = start();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(waitUntil([&] { return gate() && qobject_cast<AuthScreen*>(gate()->content()) != nullptr; }));
    signInAndSync(root, QStringLiteral("u1"));

    std::optional<Post> post;
    ASSERT_NE(typeNewPostTitle(root, title, post), nullptr);
    ASSERT_TRUE(post);
    await(root->container().read(draftRepoProvider)->createDraft(draftText, std::nullopt, post->id));
    signOut(root);

    if (GetParam().quitHoldingKeptWords) {
        quit();
        const std::vector<Json> forms{Json{{"table", "posts"}, {"row", toStd(post->id)},
            {"base", {{"title", toStd(title)}}}, {"edit", {{"title", toStd(keptTitle)}}}}};
        ASSERT_TRUE(storeKeptEdits(
            QDir(documents.path()).filePath(QStringLiteral("brellow.sqlite.pending-edits.0123456789abcdef.json")), forms,
            QStringLiteral("u1")));
        root = startAgain();
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(waitUntil([&] { return gate() && qobject_cast<AuthScreen*>(gate()->content()) != nullptr; }));
    }

    signInAndSync(root, QStringLiteral("u2"));
    FakeSyncStore& u2 = accounts->store(QStringLiteral("u2"));
    EXPECT_TRUE(u2.rows(QStringLiteral("posts")).empty()) << "nothing of u1 is sent to u2's account";
    EXPECT_TRUE(u2.rows(QStringLiteral("drafts")).empty());
    const auto u2Database = root->container().read(appDatabaseProvider);
    EXPECT_TRUE(await(u2Database->select<Post>()).empty()) << "u2's pages read no post of u1";
    EXPECT_TRUE(await(u2Database->select<Draft>()).empty());
    EXPECT_EQ(await(u2Database->select<Project>()).size(), 1u) << "u2's own project is pulled";
    EXPECT_TRUE(shellPage<HomeScreenV2>()->draftRows().empty()) << "Home of u2 lists nothing of u1";
    signOut(root);

    signInAndSync(root, QStringLiteral("u1"));
    FakeSyncStore& u1 = accounts->store(QStringLiteral("u1"));
    const QString expectedTitle = GetParam().quitHoldingKeptWords ? keptTitle : title;
    ASSERT_TRUE(waitUntil([&] { return holdsText(u1.rows(QStringLiteral("posts")), "title", expectedTitle); }, 20'000))
        << "u1's words reach u1's account at its next sign-in";
    EXPECT_TRUE(holdsText(u1.rows(QStringLiteral("drafts")), "canonical_markdown", draftText));
    EXPECT_TRUE(u1.rows(QStringLiteral("projects")).empty()) << "nothing of u2 is sent to u1's account";
    EXPECT_TRUE(await(root->container().read(appDatabaseProvider)->select<Project>()).empty())
        << "u1's pages read nothing of u2";
    EXPECT_TRUE(u2.rows(QStringLiteral("posts")).empty());
}

// Another program holds u1's database while u1 types on the post's title, so the save fails and
// the words stay held; u1 signs out and u2 signs in while they are still held. They never reach
// u2's database or account, and reach u1's once u1 signs in again: in the same run, or after a
// quit made while u2 was signed in.
TEST_P(AccountsOnOneMachineTest, WordsHeldWhenTheirAccountLeavesStayItsOwn)
{
    const QString title = QStringLiteral("Spring catalogue");
    const QString more = QStringLiteral(", typed while the file was held");
    ApplicationRoot* root = start();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(waitUntil([&] { return gate() && qobject_cast<AuthScreen*>(gate()->content()) != nullptr; }));
    signInAndSync(root, QStringLiteral("u1"));
    std::optional<Post> post;
    QLineEdit* titleField = typeNewPostTitle(root, title, post);
    ASSERT_NE(titleField, nullptr);
    ASSERT_TRUE(post);

    const auto held = root->container().read(heldEditsProvider);
    {
        FileHold hold(root->container().read(appDatabaseProvider)->filePath());
        ASSERT_TRUE(hold.held());
        QTest::keyClicks(titleField, more);
        ASSERT_TRUE(waitUntil([&] { return !logLines().filter("held_edit.save").isEmpty(); }, 60'000))
            << "the save fails while the file is held";
        ASSERT_TRUE(held->unwritten());
        signOut(root);
        signInAndSync(root, QStringLiteral("u2"));
        // The save issued to u1's database before it closed ends, unstored, while the file is held.
        ASSERT_TRUE(waitUntil([&] { return QuitCoordinator::instance().runningWrites().isEmpty(); }, 60'000));
    }

    if (GetParam().quitHoldingKeptWords) {
        quit();
        const int syncsBefore = syncsCompleted();
        root = startAgain();
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(waitUntil([&] { return shellPage<HomeScreenV2>() != nullptr; })) << "u2's session is restored";
        ASSERT_TRUE(waitUntil([&] { return syncsCompleted() > syncsBefore; }, 20'000));
    }
    FakeSyncStore& u2 = accounts->store(QStringLiteral("u2"));
    EXPECT_TRUE(await(root->container().read(appDatabaseProvider)->select<Post>()).empty())
        << "nothing of u1 in u2's database";
    EXPECT_TRUE(await(root->container().read(appDatabaseProvider)->select<SyncConflict>()).empty());
    signOut(root);

    signInAndSync(root, QStringLiteral("u1"));
    ASSERT_TRUE(waitUntil([&] {
        const auto stored = await(root->container().read(postRepoProvider)->getPostById(post->id));
        return stored && stored->title == title + more;
    }, 20'000)) << "u1's words are in u1's row";
    signOut(root);
    signInAndSync(root, QStringLiteral("u1"));
    EXPECT_TRUE(holdsText(accounts->store(QStringLiteral("u1")).rows(QStringLiteral("posts")), "title", title + more))
        << "and on u1's account";
    EXPECT_TRUE(u2.rows(QStringLiteral("posts")).empty()) << "nothing of u1 on u2's account";
}

INSTANTIATE_TEST_SUITE_P(AccountChanges, AccountsOnOneMachineTest,
    ::testing::Values(AccountChangeCase{"SignedOut", false}, AccountChangeCase{"QuitHoldingKeptWords", true}),
    [](const ::testing::TestParamInfo<AccountChangeCase>& info) { return std::string(info.param.name); });

// Another program (a backup) holds the first account's database while its title is typed, so
// the save waits to be tried again; the account signs out and the second one signs in before
// the file is free, and the program quits. The words stay the first account's: the second one
// is shown no card of them, and they reach the first account's row at its next sign-in.
TEST_F(AccountsOnOneMachine, WordsWaitingForTheFirstAccountsBusyDatabaseStayItsOwnAcrossTheSecondsSignIn)
{
    const QString title = QStringLiteral("Quarterly letter");
    const QString typedWhileBusy = QStringLiteral(" to the team");
    ApplicationRoot* root = start();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(waitUntil([&] { return gate() && qobject_cast<AuthScreen*>(gate()->content()) != nullptr; }));
    signInAndSync(root, QStringLiteral("u1"));

    QTest::mouseClick(shellPage<HomeScreenV2>()->startPostCard(), Qt::LeftButton, {}, QPoint(10, 10));
    QLineEdit* titleField = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto* page = shellPage<ComposeScreenV2>();
        titleField = page ? page->findChild<QLineEdit*>(QStringLiteral("WizardTitleField")) : nullptr;
        return titleField && titleField->isVisible();
    }));
    titleField->setFocus();
    QTest::keyClicks(titleField, title);
    const auto u1Database = root->container().read(appDatabaseProvider);
    std::optional<Post> post;
    ASSERT_TRUE(waitUntil([&] {
        const auto posts = await(u1Database->select<Post>());
        post = posts.size() == 1 && posts.front().title == title ? std::optional<Post>(posts.front()) : std::nullopt;
        return post.has_value();
    })) << "the title is saved";

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(qPrintable(QDir(documents.path()).filePath(QStringLiteral("brellow.sqlite"))), &other),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const int failedSaves = int(logLines().filter("held_edit.save").size());
    QTest::keyClicks(titleField, typedWhileBusy);
    ASSERT_TRUE(waitUntil([&] { return logLines().filter("held_edit.save").size() > failedSaves; }))
        << "the save meets the busy file";
    signOut(root);
    signInAndSync(root, QStringLiteral("u2"));
    // The file stays busy until u2 is signed in and synced.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    const int syncedBefore = syncsCompleted();
    quit();

    // u2's session is still stored: the start opens on its pages.
    root = startAgain();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(waitUntil([&] { return syncsCompleted() > syncedBefore && shellPage<HomeScreenV2>() != nullptr; }));
    EXPECT_TRUE(await(root->container().read(appDatabaseProvider)->select<SyncConflict>()).empty())
        << "u2 is shown no card of u1's words";
    EXPECT_TRUE(accounts->store(QStringLiteral("u2")).rows(QStringLiteral("posts")).empty());
    signOut(root);
    signInAndSync(root, QStringLiteral("u1"));
    ASSERT_TRUE(waitUntil([&] {
        return holdsText(accounts->store(QStringLiteral("u1")).rows(QStringLiteral("posts")), "title", title + typedWhileBusy);
    }, 20'000)) << "u1's words reach u1's account at its next sign-in";
}

// A database an earlier version made holds the rows of the account whose session it kept: after
// the update that account still finds its unsynced post there, and another account signing in
// afterwards finds nothing of it.
TEST_F(AccountsOnOneMachine, TheDatabaseOfAnEarlierVersionStaysWithTheAccountOfItsSession)
{
    const QString title = QStringLiteral("Written before the update");
    await(keychain->write(QStringLiteral("api_auth.access_token"), QStringLiteral("token-u1")));
    ApplicationRoot* root = start();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(waitUntil([&] { return shellPage<HomeScreenV2>() != nullptr; }));
    NewPost post;
    post.title = title;
    post.contentType = QStringLiteral("post");
    await(root->container().read(postRepoProvider)->createPost(post));
    quit();
    // As an earlier version left them: nothing says whose the database is.
    prefs->remove(kDatabaseOwnerKey);

    root = startAgain();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(homeRows().size(), 1u) << "the account of the stored session finds its post";
    EXPECT_EQ(homeRows().front()->post().title, title);
    signOut(root);
    signInAndSync(root, QStringLiteral("u2"));
    EXPECT_TRUE(await(root->container().read(appDatabaseProvider)->select<Post>()).empty());
    EXPECT_TRUE(shellPage<HomeScreenV2>()->draftRows().empty());
    EXPECT_TRUE(accounts->store(QStringLiteral("u2")).rows(QStringLiteral("posts")).empty());
    signOut(root);
    signInAndSync(root, QStringLiteral("u1"));
    EXPECT_TRUE(holdsText(accounts->store(QStringLiteral("u1")).rows(QStringLiteral("posts")), "title", title));
}

// A kept file of an earlier version names no account: its words were typed over the database of
// earlier versions, which u1 owns. Read at a start whose stored session is u2's, they go to u1's
// database only, and reach u1's account at its next sign-in.
TEST_F(AccountsOnOneMachine, KeptWordsNamingNoAccountAreTheOwnersOfTheEarlierDatabase)
{
    const QString title = QStringLiteral("Title of the earlier version");
    const QString keptTitle = QStringLiteral("Title kept by the earlier version");
    ApplicationRoot* root = start();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(waitUntil([&] { return gate() && qobject_cast<AuthScreen*>(gate()->content()) != nullptr; }));
    signInAndSync(root, QStringLiteral("u1"));
    NewPost created;
    created.title = title;
    created.contentType = QStringLiteral("post");
    const QString postId = await(root->container().read(postRepoProvider)->createPost(created));
    signOut(root);
    signInAndSync(root, QStringLiteral("u2"));
    quit();
    const int syncsBefore = syncsCompleted();
    const std::vector<Json> forms{Json{{"table", "posts"}, {"row", toStd(postId)}, {"base", {{"title", toStd(title)}}},
        {"edit", {{"title", toStd(keptTitle)}}}}};
    ASSERT_TRUE(storeKeptEdits(
        QDir(documents.path()).filePath(QStringLiteral("brellow.sqlite.pending-edits.0123456789abcdef.json")), forms));

    // The file is read once u2's session is restored.
    auto readable = std::make_shared<std::atomic<bool>>(false);
    moreOverrides = {keptEditsLimitsProvider.overrideWithValue(slowDiskUntil(readable))};
    root = startAgain();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        const AuthState state = root->container().read(authStateProvider);
        return state.status == AuthStatus::authenticated && state.profileText("id") == QStringLiteral("u2");
    }));
    *readable = true;
    ASSERT_TRUE(waitUntil([&] { return shellPage<HomeScreenV2>() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return syncsCompleted() > syncsBefore; }, 20'000));
    const auto u2Database = root->container().read(appDatabaseProvider);
    EXPECT_TRUE(await(u2Database->select<Post>()).empty()) << "nothing of u1 in u2's database";
    EXPECT_TRUE(await(u2Database->select<SyncConflict>()).empty());
    signOut(root);

    signInAndSync(root, QStringLiteral("u1"));
    ASSERT_TRUE(waitUntil([&] {
        const auto stored = await(root->container().read(postRepoProvider)->getPostById(postId));
        return stored && stored->title == keptTitle;
    }, 20'000)) << "the kept words are in u1's row";
    signOut(root);
    signInAndSync(root, QStringLiteral("u1"));
    EXPECT_TRUE(holdsText(accounts->store(QStringLiteral("u1")).rows(QStringLiteral("posts")), "title", keptTitle));
    EXPECT_TRUE(accounts->store(QStringLiteral("u2")).rows(QStringLiteral("posts")).empty());
}

// A requested answer the test lets through when it chooses (bounded: the backend's thread
// never waits for ever).
class HeldAnswer {
public:
    void waitForRelease() const { (void)released_.wait_for(std::chrono::seconds(30)); }
    void release() { promise_.set_value(); }

private:
    std::promise<void> promise_;
    std::shared_future<void> released_ = promise_.get_future().share();
};

// A run of the first account is on its way (its pull not answered yet) when that account signs
// out and the second one signs in; the pull is answered once the second one's token is in use,
// before its profile has come. The run sends nothing more: none of the first account's rows
// reach the second one's account.
TEST_F(AccountsOnOneMachine, ARunOnItsWayWhenItsAccountLeavesSendsNothingMore)
{
    ApplicationRoot* root = start();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(waitUntil([&] { return gate() && qobject_cast<AuthScreen*>(gate()->content()) != nullptr; }));
    signInAndSync(root, QStringLiteral("u1"));
    NewPost post;
    post.title = QStringLiteral("Unsynced post of u1");
    post.contentType = QStringLiteral("post");
    await(root->container().read(postRepoProvider)->createPost(post));

    // Shared with the backend's handlers, which may answer after the test's end.
    auto pull = std::make_shared<HeldAnswer>();
    auto profile = std::make_shared<HeldAnswer>();
    auto pullHeld = std::make_shared<std::atomic<bool>>(false);
    auto profileAsked = std::make_shared<std::atomic<bool>>(false);
    FakeAccounts* both = accounts.get();
    backend.on("GET", "/sync/changes", [=](const RecordedRequest& r) {
        if (r.bearerToken() == QStringLiteral("token-u1")) {
            *pullHeld = true;
            pull->waitForRelease();
            return both->store(QStringLiteral("u1")).handleChanges(r);
        }
        return both->store(QStringLiteral("u2")).handleChanges(r);
    });
    backend.on("GET", "/auth/me", [=](const RecordedRequest& r) {
        if (r.bearerToken() != QStringLiteral("token-u2"))
            return FakeResponse::json(200, Json{{"id", "u1"}, {"email", "u1@example.com"}});
        *profileAsked = true;
        profile->waitForRelease();
        return FakeResponse::json(200, Json{{"id", "u2"}, {"email", "u2@example.com"}});
    });
    Task<void> run = root->rootView()->duties()->runSyncAfterAuth(QStringLiteral("background_timer"));
    ASSERT_TRUE(waitUntil([&] { return pullHeld->load(); }));
    signOut(root);
    Task<bool> signingIn = root->container().read(authControllerProvider)->signIn(
        FakeAccounts::email(QStringLiteral("u2")), FakeAccounts::password(QStringLiteral("u2")));
    ASSERT_TRUE(waitUntil([&] { return profileAsked->load(); }));
    pull->release();
    await(std::move(run));
    profile->release();
    EXPECT_TRUE(await(std::move(signingIn)));

    EXPECT_TRUE(accounts->store(QStringLiteral("u2")).rows(QStringLiteral("posts")).empty())
        << "the first account's post is not sent with the second one's token";
}

// A kept file naming no account (an older version's) read before the first page from a slow
// disk: the window says it restores words, rather than staying empty, and the page comes once
// they are in.
TEST_F(ApplicationStartTest, TheWindowSaysItRestoresKeptWordsReadBeforeTheFirstPage)
{
    const QString kept = QDir(documents.path()).filePath(QStringLiteral("brellow.sqlite.pending-edits.0123456789abcdef.json"));
    ASSERT_TRUE(storeKeptEdits(kept, {Json{{"table", "posts"}, {"row", "gone-post"}, {"base", {{"title", "a"}}},
                                          {"edit", {{"title", "b"}}}}}));
    auto readable = std::make_shared<std::atomic<bool>>(false);
    moreOverrides = {keptEditsLimitsProvider.overrideWithValue(slowDiskUntil(readable))};
    ASSERT_NE(start(), nullptr);
    QLabel* restoring = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        for (QLabel* label : window->findChildren<QLabel*>(QStringLiteral("RestoringKeptWordsLabel")))
            if (label->isVisible())
                restoring = label;
        return restoring != nullptr;
    }, 20'000)) << "the window says why it shows no page";
    if (restoring) {
        EXPECT_EQ(restoring->text(), QStringLiteral("Restoring unsaved words\u2026"));
    }
    EXPECT_EQ(gate(), nullptr) << "no page before the words are in";
    *readable = true;
    ASSERT_TRUE(waitUntil([&] { return gate() != nullptr; }));
    EXPECT_TRUE(window->findChildren<QLabel*>(QStringLiteral("RestoringKeptWordsLabel")).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(kept); }));
}

// The window is closed while the account's kept file is read (a large one, a slow disk): the run
// ends without waiting for the read, the file stays whole and free, and the next start writes
// its words.
TEST_F(KeptWordsStartTest, AWindowClosedDuringTheReadOfKeptWordsEndsTheRunAndTheNextStartWritesThem)
{
    FakeSyncStore store(backend);
    ASSERT_NO_FATAL_FAILURE(syncAPostAndQuit(store));
    const QString kept = keepWordsOfTheHold(documents.path(), QStringLiteral("Kept draft"));

    auto reading = std::make_shared<std::atomic<bool>>(false);
    auto sawStop = std::make_shared<std::atomic<bool>>(false);
    KeptEditsLimits slowDisk;
    // Reads until the run tells it to stop (bounded far above the test's wait).
    slowDisk.read = [reading, sawStop](const QString& path, const KeptEditsLimits& limits) {
        *reading = true;
        for (int waited = 0; waited < 90'000 && !limits.stopped(); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        *sawStop = limits.stopped();
        return readKeptFile(path, limits);
    };
    moreOverrides = {keptEditsLimitsProvider.overrideWithValue(slowDisk)};
    fakeSync = true;
    ASSERT_NE(startAgain(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return reading->load(); })) << "the account's file is being read";

    quit();
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(30'000)) << "the read goes on after the run";
    EXPECT_TRUE(*sawStop);
    ASSERT_TRUE(QFile::exists(kept)) << "left whole for the next start";
    EXPECT_TRUE(QDir(documents.path()).entryList({QStringLiteral("*.unreadable-edits-*")}, QDir::Files).isEmpty());

    moreOverrides = {};
    ApplicationRoot* root = startAgain();
    ASSERT_NE(root, nullptr);
    const auto posts = root->container().read(postRepoProvider);
    ASSERT_TRUE(waitUntil([&] {
        const auto post = await(posts->getPostById(kKeptPostId));
        return post && post->title == kKeptTitle;
    })) << "the next start writes the words";
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(kept); }));
}

// Writes the signed-in shell at both widths to CORVANTA_SCREENSHOT_DIR when it is set.
TEST_F(ApplicationStartTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    signedInSession();
    start({1280, 820});
    ASSERT_TRUE(waitUntil([&] { return gate() && qobject_cast<KestrumShellScreen*>(gate()->content()); }));
    for (int width : {1280, 800}) {
        window->resize(width, 820);
        QTest::qWait(300);
        ASSERT_TRUE(window->grab().save(QDir(dir).filePath(QStringLiteral("app-shell-%1.png").arg(width))));
    }
}

} // namespace
} // namespace corvanta
