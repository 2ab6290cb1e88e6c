/*
 * Drives the DeveloperToolsController against a fake HTTP backend, a manual clock and an in-memory
 * preferences store, and checks what it sends, shows and keeps. The fixture's signIn() builds the
 * auth controller; start() puts that into a provider container and builds the controller with
 * callbacks that record dialogs, messages and copied text in fixture members. Building the
 * controller begins loading, so answers for the first load are registered before start().
 * Registering a route again changes what the next request gets. TearDown() waits for running loads
 * before it destroys the controller and then the container.
 */
#include "operations/developer_tools_controller.h"

#include "account/auth_controller.h"
#include "account/auth_providers.h"
#include "config/app_providers.h"
#include "data/db/database_providers.h"
#include "data/network/integration_providers.h"
#include "data/network/network_providers.h"
#include "data/repos/stream_providers.h"
#include "data/sync/sync_providers.h"
#include "platform/standard_directories.h"
#include "support/auth_fixture.h"
#include "support/fake_sync_store.h"
#include "support/scoped_time_zone.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Has no authMode, so the user signs in as an ordinary user; the admin test copies this profile
// and adds the field.
const Json kProfile{{"id", "u1"}, {"email", "ann@example.com"}};

// Builds one key as the server lists it. The prefix follows from the id, so "k1" gives "bf_k1",
// the text the revoke dialog uses when the name is empty. There is no "token" member; a test that
// answers a create adds it itself.
Json keyJson(const QString& id, const QString& name, const QString& status = QStringLiteral("active"))
{
    return Json{{"id", toStd(id)}, {"name", toStd(name)}, {"token_prefix", "bf_" + toStd(id)},
        {"allowed_origins", Json::array({"https://blog.test"})}, {"status", toStd(status)}};
}

// Wraps the keys in the {"keys": [...]} object of a 200 answer. An empty vector still gives an
// empty array, since the list starts as Json::array() and not as null.
FakeResponse keyList(std::vector<Json> keys)
{
    Json list = Json::array();
    for (auto& k : keys)
        list.push_back(std::move(k));
    return FakeResponse::json(200, Json{{"keys", list}});
}

class DeveloperToolsControllerTest : public AuthFixture {
protected:
    // Signs in through a real AuthController, so the profile served by /auth/me decides between
    // user and admin mode. Must run before start(), which hands auth to the container. A failed
    // ASSERT leaves this helper but not the calling test, which runs on and is marked as failed.
    void signIn(const Json& profile = kProfile)
    {
        // Both login routes answer with the same tokens, so the helper works whichever of them the
        // controller uses.
        backend.on("POST", "/auth/login", tokenAnswer("a1", "r1"));
        backend.on("POST", "/admin/login", tokenAnswer("a1", "r1"));
        backend.on("GET", "/auth/me", FakeResponse::json(200, profile));
        backend.setValidToken(QStringLiteral("a1"));
        AuthController::Deps deps;
        deps.session = session;
        deps.api = api;
        deps.autoSignIn = [] { return AuthController::AutoSignIn{}; };
        deps.log = logs.sink();
        auth = std::make_shared<AuthController>(std::move(deps));
        // The restore is finished first, so it can't overlap with the sign-in and change the state
        // afterwards.
        await(auth->restored());
        ASSERT_TRUE(await(auth->signIn("ann@example.com", "pw")));
    }

    // Builds the container and the controller under test. What the controller reads at
    // construction must be in place by now: auth from signIn(), and stored preferences such as the
    // debug flag.
    void start()
    {
        // The overrides share the fixture's own store, auth and API objects, so a test can look
        // into them after the controller has used them.
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            standardDirectoriesProvider.overrideWithValue(std::shared_ptr<StandardDirectories>(
                std::make_shared<FixedStandardDirectories>(dir.path(), QDir::tempPath()))),
            preferencesStoreProvider.overrideWithValue(std::shared_ptr<PreferencesStore>(store)),
            authControllerProvider.overrideWithValue(auth),
            brellowApiProvider.overrideWithValue(api),
            httpClientProvider.overrideWithValue(authClient),
            apiBaseUrlProvider.overrideWithValue(backend.baseUrl()),
        });
        DeveloperToolsController::Deps deps;
        deps.clock = clock;
        // Records the range asked for and answers with pickedDate, where an empty value stands for
        // a cancelled picker. The captured this lives in the closure and not in the coroutine
        // frame, so the closure must outlive the running task.
        deps.pickDate = [this](QDate first, QDate initial, QDate last) -> Task<std::optional<QDate>> {
            dateRequests.push_back(DateRequest{first, initial, last});
            const auto answer = pickedDate;
            co_return answer;
        };
        // Counts the keys at the moment the dialog opens. A check after createKey() couldn't see
        // this, because the reload has replaced the list by then.
        deps.showToken = [this](QString token) -> Task<void> {
            tokens << token;
            // The list already holds the new key while the dialog is up.
            keysWhileDialogShown = controller->keys().size();
            co_return;
        };
        // Joins title and text, so one comparison covers both. confirmAnswer is read at the time
        // of the call, which lets a test refuse first and accept later.
        deps.confirmRevoke = [this](QString title, QString text) -> Task<bool> {
            confirms << title + QStringLiteral(" | ") + text;
            co_return confirmAnswer;
        };
        deps.showLogs = [this](const LogDisplayTail& tail) { shownTails.push_back(tail); };
        deps.copyText = [this](const QString& text) { copied << text; };
        deps.showMessage = [this](const QString& text) { messages << text; };
        deps.log = logs.sink();
        // Returns the current logPath whenever it is called, so a test can change the path after
        // start().
        deps.logFilePath = [this] { return logPath; };
        controller = std::make_unique<DeveloperToolsController>(*container, std::move(deps));
    }

    void TearDown() override
    {
        // The loads the page started end while the backend still answers: a request left in
        // flight would outlive the test and finish (or never finish) in another one.
        if (controller) {
            // A load that doesn't end turns up as a failed expectation here, with the fixture
            // still intact.
            EXPECT_TRUE(waitUntil([&] { return !controller->keysLoading() && !controller->integrations().isLoading(); }));
        }
        // The controller was built on a reference to the container, so it has to go first. The
        // member order agrees: container is declared before controller and would be destroyed
        // after it.
        controller.reset();
        container.reset();
    }

    // Uses the same session as the AuthController, so the tokens from signIn() serve the key
    // requests too.
    std::shared_ptr<BrellowApi> api = std::make_shared<BrellowApi>(backend.baseUrl(), plain, authClient, session);
    // Null until signIn() has run.
    std::shared_ptr<AuthController> auth;
    LogRecorder logs;
    QTemporaryDir dir;
    std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
    // 2025-03-07T09:05:00Z. It stands still until a test advances it, so times and durations come
    // out exact: the sync runs below last 0 ms.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(1'741'338'300));
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<DeveloperToolsController> controller;
    struct DateRequest {
        QDate first, initial, last;
    };
    std::vector<DateRequest> dateRequests;
    std::optional<QDate> pickedDate;
    QStringList tokens;
    std::size_t keysWhileDialogShown = 0;
    QStringList confirms;
    bool confirmAnswer = true;
    std::vector<LogDisplayTail> shownTails;
    QStringList copied;
    QStringList messages;
    QString logPath;
};

} // namespace

// Pins the order inside createKey(): check the input, POST, put the new key in the list, show the
// token, reload. Input that fails the check must stop before the POST.
TEST_F(DeveloperToolsControllerTest, CreatesOnlyCheckedKeysAndShowsTheTokenOnce)
{
    signIn();
    backend.on("GET", "/blog/api-keys", keyList({keyJson("k1", "Old")}));
    start();
    // The first load has to be over, or the GET count and the old key below would depend on
    // timing.
    ASSERT_TRUE(waitUntil([&] { return controller->keysLoaded(); }));
    ASSERT_EQ(controller->keys().size(), 1u);

    // Bad input sends nothing.
    controller->setNameText(QStringLiteral("   "));
    // Both fields are wrong here, yet the name error is the one shown, because the name is checked
    // first.
    controller->setOriginsText(QStringLiteral("nope"));
    await(controller->createKey());
    EXPECT_EQ(controller->keyError(), "Name must be 1-80 characters.");
    controller->setNameText(QStringLiteral(" Company blog "));
    // None of the three pieces is an origin: one lacks a scheme, one has a foreign scheme, one has
    // a path. Beside a valid piece they would just be dropped; with nothing left over, the form
    // reports the origin error.
    controller->setOriginsText(QStringLiteral("example.com, ftp://example.com, https://example.com/feed"));
    await(controller->createKey());
    EXPECT_EQ(controller->keyError(), "Allowed origin must be an exact http:// or https:// origin.");
    EXPECT_EQ(backend.count("POST", "/blog/api-keys"), 0);

    Json created = keyJson("k2", "Company blog");
    // The token comes with the create answer alone; the list entries from keyJson() don't carry
    // it.
    created["token"] = "bf_k2.secret-token";
    backend.on("POST", "/blog/api-keys", FakeResponse::json(201, created));
    // Replaces the first list answer, so the reload finds the new key in front of the old one.
    backend.on("GET", "/blog/api-keys", keyList({keyJson("k2", "Company blog"), keyJson("k1", "Old")}));
    // Three pieces give two origins: the trailing slash and the upper case fall away, so the
    // second piece repeats the first. The line break separates like a comma.
    controller->setOriginsText(QStringLiteral("https://blog.test/, HTTPS://Blog.test\nhttp://blog.test:8080"));
    await(controller->createKey());

    const auto posts = backend.requestsTo("POST", "/blog/api-keys");
    ASSERT_EQ(posts.size(), 1u);
    // The name arrives trimmed, and with no day chosen expires_at is sent as an explicit null
    // instead of being left out.
    EXPECT_EQ(posts[0].json(),
        (Json{{"name", "Company blog"},
            {"allowed_origins", Json::array({"https://blog.test", "http://blog.test:8080"})},
            {"expires_at", nullptr}}));
    EXPECT_EQ(tokens, QStringList{"bf_k2.secret-token"});
    EXPECT_EQ(keysWhileDialogShown, 2u) << "the new key stands in the list before the reload";
    // One load from start() and one after the create; the two refused attempts caused none.
    EXPECT_EQ(backend.count("GET", "/blog/api-keys"), 2) << "reloaded after the dialog closed";
    EXPECT_EQ(controller->keys().front().id, "k2");
    EXPECT_TRUE(controller->nameText().isEmpty());
    EXPECT_TRUE(controller->originsText().isEmpty());
    EXPECT_FALSE(controller->keyError());
    // The token went to its dialog only.
    for (const auto& line : logs.lines)
        EXPECT_FALSE(jsonCompact(line.fields).contains(QStringLiteral("secret-token")));
    for (const QString& key : store->keys())
        EXPECT_FALSE(store->getString(key).value_or(QString()).contains(QStringLiteral("secret-token")));
}

// The clock stands at 14:35 local time on 7 March, so the picked day is 10 March and the key
// expires at the last second of that local day. The test also covers the picker's range, a choice
// that has passed, and cancelling.
TEST_F(DeveloperToolsControllerTest, ExpiryIsTheChosenDayAtTheEndOfTheLocalDay)
{
    // In a POSIX zone string the sign is reversed: XST-5:30 lies five and a half hours east of
    // UTC. It is set before the controller works out its first local date.
    ScopedTimeZone zone("XST-5:30");
    signIn();
    backend.on("GET", "/blog/api-keys", keyList({}));
    start();
    EXPECT_EQ(controller->expiryChipText(), "No expiration");
    // Taken from the manual clock and not from the system date, since the picker's range counts
    // from the controller's clock.
    const QDate today = clock->now().toLocalDateTime().date();
    pickedDate = today.addDays(3);
    await(controller->pickExpiry());
    ASSERT_EQ(dateRequests.size(), 1u);
    // The range runs from today to 3650 days ahead. With nothing chosen yet the picker opens 30
    // days ahead, on 6 April.
    EXPECT_EQ(dateRequests[0].first, today);
    EXPECT_EQ(dateRequests[0].initial, today.addDays(30));
    EXPECT_EQ(dateRequests[0].last, today.addDays(3650));
    ASSERT_TRUE(controller->chosenExpiry());
    EXPECT_TRUE(controller->expiryChipText().endsWith(QStringLiteral(" 23:59")));

    // Once the chosen day has passed, the picker opens on tomorrow; cancelling keeps the choice.
    clock->advanceSeconds(5 * 86'400);
    pickedDate.reset();
    await(controller->pickExpiry());
    // The clock now reads 12 March, past the chosen 10 March, so the picker opens on 13 March.
    EXPECT_EQ(dateRequests[1].initial, clock->now().toLocalDateTime().date().addDays(1));
    ASSERT_TRUE(controller->chosenExpiry());

    Json created = keyJson("k9", "Blog");
    created["token"] = "t";
    backend.on("POST", "/blog/api-keys", FakeResponse::json(201, created));
    controller->setNameText(QStringLiteral("Blog"));
    controller->setOriginsText(QStringLiteral("https://blog.test"));
    await(controller->createKey());
    const auto posts = backend.requestsTo("POST", "/blog/api-keys");
    ASSERT_EQ(posts.size(), 1u);
    const QDate day = today.addDays(3);
    // 23:59:59 at UTC+5:30 is 18:29:59 UTC on the same date, so the date part equals the chosen
    // day. Milliseconds are written even when they are zero.
    EXPECT_EQ(fromStd(posts[0].json()["expires_at"].get<std::string>()),
        day.toString(Qt::ISODate) + QStringLiteral("T18:29:59.000Z"));
    EXPECT_FALSE(controller->chosenExpiry()) << "cleared after a created key";
}

// Two kinds of failure end in keyError(): a create answer that the client rejects despite its 201,
// and a load refused with 401. Neither may change the listed keys.
TEST_F(DeveloperToolsControllerTest, KeyFailuresShowTheirTextsAndKeepTheList)
{
    signIn();
    backend.on("GET", "/blog/api-keys", keyList({keyJson("k1", "Old")}));
    start();
    ASSERT_TRUE(waitUntil([&] { return controller->keysLoaded(); }));

    // A create answer without a token: the client's message, no dialog, no reload.
    backend.on("POST", "/blog/api-keys", FakeResponse::json(201, keyJson("k2", "New")));
    controller->setNameText(QStringLiteral("New"));
    controller->setOriginsText(QStringLiteral("https://blog.test"));
    await(controller->createKey());
    EXPECT_EQ(controller->keyError(), "Create succeeded but token was missing");
    EXPECT_TRUE(tokens.isEmpty());
    // Still the single load from start().
    EXPECT_EQ(backend.count("GET", "/blog/api-keys"), 1);
    // The busy flag has to fall on the failure path too, not just after a success.
    EXPECT_FALSE(controller->creatingKey());

    // An expired session.
    backend.on("POST", "/auth/refresh", FakeResponse::json(401, Json{{"detail", "expired"}}));
    // The refresh is refused as well, so the 401 can't be mended with a new token. The controller
    // then shows its own sign-in text and not the server's detail.
    backend.on("GET", "/blog/api-keys", FakeResponse::json(401, Json{{"detail", "Invalid or expired token"}}));
    await(controller->loadKeys());
    EXPECT_EQ(controller->keyError(), "Session expired. Sign in again to manage website feed keys.");
    ASSERT_EQ(controller->keys().size(), 1u) << "the list shown before stays";
}

// In admin mode the controller must not fetch keys, neither by itself nor when told to. A list
// answer is ready on the backend, yet the GET count stays 0.
TEST_F(DeveloperToolsControllerTest, AdminSignInShowsOnlyTheHint)
{
    Json admin = kProfile;
    admin["authMode"] = "admin";
    signIn(admin);
    // Makes sure the profile field took effect; otherwise the rest would test an ordinary user.
    ASSERT_TRUE(auth->state().usesAdminAuth());
    backend.on("GET", "/blog/api-keys", keyList({keyJson("k1", "Old")}));
    start();
    // Awaited directly, so the zero count can't come from a load that hasn't started yet.
    await(controller->loadKeys());
    EXPECT_FALSE(controller->canManageKeys());
    EXPECT_EQ(backend.count("GET", "/blog/api-keys"), 0);
}

// Goes through a declined, a successful and a refused revoke. In the successful one the key is
// first busy, then marked revoked in the local list, and gone once the reloaded list arrives.
TEST_F(DeveloperToolsControllerTest, RevokeMarksTheKeyAtOnceThenReloads)
{
    signIn();
    // k1 has no name, so the dialog has to call it by its prefix, bf_k1.
    backend.on("GET", "/blog/api-keys", keyList({keyJson("k1", ""), keyJson("k2", "Other")}));
    start();
    ASSERT_TRUE(waitUntil([&] { return controller->keys().size() == 2; }));
    // A copy, so it stays valid when a reload replaces the list.
    const BlogFeedApiKey first = controller->keys().front();

    confirmAnswer = false;
    await(controller->revokeKey(first));
    EXPECT_EQ(confirms,
        QStringList{"Revoke website feed key? | Revoke bf_k1? Websites using this token will stop "
                    "loading the feed."});
    EXPECT_EQ(backend.count("DELETE", "/blog/api-keys/k1"), 0);

    confirmAnswer = true;
    // The delays hold open two stages that would otherwise pass too fast to observe: 300 ms with
    // the DELETE pending, then 300 ms with the reload pending.
    backend.on("DELETE", "/blog/api-keys/k1",
        FakeResponse::json(200, Json::object()).withHeaderDelay(std::chrono::milliseconds(300)));
    backend.on(
        "GET", "/blog/api-keys", keyList({keyJson("k2", "Other")}).withHeaderDelay(std::chrono::milliseconds(300)));
    // Started without waiting, so the test can look at the controller while the request is under
    // way.
    runDetached(controller->revokeKey(first));
    ASSERT_TRUE(waitUntil([&] { return controller->revokingKeyId() == "k1"; }));
    EXPECT_FALSE(controller->canRevoke(controller->keys()[0]));
    EXPECT_TRUE(controller->canRevoke(controller->keys()[1])) << "other keys stay usable";
    // The busy mark goes once the DELETE is answered, while the delayed reload is still running.
    ASSERT_TRUE(waitUntil([&] { return !controller->revokingKeyId(); }));
    // Marked before the reload answers.
    EXPECT_EQ(controller->keys().size(), 2u);
    EXPECT_EQ(controller->keys()[0].status, "revoked");
    // The key is no longer busy, so here its status alone keeps it from being revoked again.
    EXPECT_FALSE(controller->canRevoke(controller->keys()[0]));
    EXPECT_EQ(messages.last(), "Website feed key revoked");
    ASSERT_TRUE(waitUntil([&] { return controller->keys().size() == 1; }));
    EXPECT_EQ(controller->keys()[0].id, "k2");

    // A refused revoke: the error under the form, nothing marked.
    backend.on("DELETE", "/blog/api-keys/k2", FakeResponse::json(409, Json{{"detail", "Key is in use"}}));
    await(controller->revokeKey(controller->keys()[0]));
    EXPECT_EQ(controller->keyError(), "Key is in use");
    EXPECT_EQ(controller->keys()[0].status, "active");
}

// Runs one good and one failing sync a minute apart and compares the list, the CSV and the JSON.
// Runs stand newest first. A failed run sets the error and the run time but leaves the last good
// summary in place.
TEST_F(DeveloperToolsControllerTest, SyncRunsAreListedAndCopied)
{
    ScopedTimeZone zone("UTC0");
    signIn();
    backend.on("GET", "/blog/api-keys", keyList({}));
    FakeSyncStore sync{backend};
    start();
    ASSERT_TRUE(waitUntil([&] { return controller->counts().drafts.has_value(); }));
    // Baseline for the loads made so far, so the later comparison needs a new one and isn't met by
    // the load from start().
    const int integrationLoads = backend.count("GET", "/integrations");

    await(controller->runSync());
    ASSERT_EQ(controller->runs().size(), 1u);
    EXPECT_TRUE(controller->runs()[0].ok);
    ASSERT_TRUE(controller->lastSummary());
    // Polled, as the reload may still be on its way when runSync() returns.
    EXPECT_TRUE(waitUntil([&] { return backend.count("GET", "/integrations") > integrationLoads; }))
        << "a successful run reloads the integrations";

    // The comma in the detail matters further down: in the CSV it must not split the error into
    // two columns.
    backend.on("GET", "/sync/changes", FakeResponse::json(503, Json{{"detail", "Maintenance, back soon"}}));
    clock->advanceSeconds(60);
    await(controller->runSync());
    ASSERT_EQ(controller->runs().size(), 2u);
    EXPECT_FALSE(controller->runs()[0].ok);
    EXPECT_FALSE(controller->syncing());
    ASSERT_TRUE(controller->lastSyncError());
    EXPECT_TRUE(controller->lastSyncError()->startsWith(QStringLiteral("Sync failed: ")));
    EXPECT_TRUE(controller->lastSummary()) << "the previous summary stays";
    EXPECT_EQ(controller->lastRunAt(), clock->now());

    controller->copySyncRuns();
    EXPECT_EQ(messages.last(), "Copied 2 sync runs");
    const QStringList lines = copied.last().split(QLatin1Char('\n'));
    // One header line and two runs.
    ASSERT_EQ(lines.size(), 3);
    // After the duration 0 come seven commas: six blank columns from cursor to conflicts, because
    // a failed run has no summary, and then the error.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("2025-03-07T09:06:00.000Z,false,0,,,,,,,")))
        << lines[1].toStdString();
    // Counted from zero, field 9 is the error, the last of ten columns. section() without an end
    // index runs to the end of the line, so a stray comma would show up here.
    EXPECT_FALSE(lines[1].section(QLatin1Char(','), 9).contains(QLatin1Char(','))) << "no comma inside the error";
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("2025-03-07T09:05:00.000Z,true,0,")));

    controller->copyDiagnosticsJson();
    EXPECT_EQ(messages.last(), "Diagnostics copied as JSON");
    const Json json = Json::parse(copied.last().toStdString());
    EXPECT_EQ(json["api_base_url"], toStd(backend.baseUrl()));
    EXPECT_EQ(json["recent_sync_runs"].size(), 2u);
    // A number shows that the counts had been loaded; a count that isn't known yet is exported as
    // null.
    EXPECT_TRUE(json["counts"]["drafts"].is_number_integer());
    EXPECT_FALSE(json["sync"]["last_summary"].is_null());
}

// The stored flag is read while the controller is built, so it has to be in the store before
// start() and can be checked right afterwards without waiting.
TEST_F(DeveloperToolsControllerTest, DebugModeIsStoredAndLogged)
{
    signIn();
    store->setBool(QStringLiteral("settings.debug_enabled"), true);
    start();
    EXPECT_TRUE(controller->debugEnabled());
    EXPECT_FALSE(controller->debugLoading());
    await(controller->setDebugEnabled(false));
    // getBool() returns an optional, and an empty one doesn't equal false. This therefore proves
    // that false was written and not that the key was removed.
    EXPECT_EQ(store->getBool(QStringLiteral("settings.debug_enabled")), false);
    ASSERT_FALSE(logs.lines.empty());
    // Looks at the newest line, because the auth controller logs to the same recorder.
    EXPECT_EQ(logs.lines.back().message, "settings.debug_mode_changed");
    EXPECT_EQ(logs.lines.back().fields, (Json{{"enabled", false}}));
}

// showLogs() either hands a tail to the viewer or sends a message with the path. A path that
// doesn't exist and one that is a directory give the same message.
TEST_F(DeveloperToolsControllerTest, ShowLogsReadsTheFileOrSaysWhy)
{
    signIn();
    start();
    logPath = dir.filePath(QStringLiteral("missing.log"));
    controller->showLogs();
    EXPECT_EQ(messages.last(), QStringLiteral("Log file not found: ") + logPath);
    logPath = dir.path();
    controller->showLogs();
    EXPECT_EQ(messages.last(), QStringLiteral("Log file not found: ") + logPath);
    EXPECT_TRUE(shownTails.empty());

    logPath = dir.filePath(QStringLiteral("app.log"));
    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "{\"timestamp\":\"2025-03-07T09:00:00Z\",\"level\":\"INFO\",\"message\":\"started\"}\n"
        "not json at all\n"
        "{\"timestamp\":\"2025-03-07T09:01:00Z\",\"level\":\"NETWORK\",\"message\":\"http\",\"status_code\":500}\n");
    // Closed first, so the text has left QFile's buffer before the controller reads the file.
    file.close();
    controller->showLogs();
    ASSERT_EQ(shownTails.size(), 1u);
    // The line that isn't JSON counts as an entry too, so three lines give three entries.
    ASSERT_EQ(shownTails[0].entries.size(), 3);
    EXPECT_EQ(shownTails[0].entries[0].message, "http") << "newest first";

    controller->copyLogPath();
    EXPECT_EQ(copied.last(), logPath);
    EXPECT_EQ(messages.last(), QStringLiteral("Log path copied: ") + logPath);
}
