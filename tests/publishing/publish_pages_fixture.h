/*
 * Sets up what the publish page tests share: a container with network, plugins and router
 * replaced, helpers that seed rows, and page effects that only record. SetUp prepares the backend
 * reply and the stored token before it starts the container, and the seed helpers then write
 * through the database which that container provides. Controllers receive deps(), whose callbacks
 * append to the fixture's lists, and tests read those lists afterwards. A separate helper blocks
 * the global thread pool so a test can change inputs while work is waiting.
 */
#pragma once

#include "core/platform_providers.h"
#include "core/task.h"
#include "data/db/database_providers.h"
#include "data/network/api_auth_client.h"
#include "data/network/api_auth_session.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "platform/clipboard.h"
#include "platform/platform_plugin_registry.h"
#include "platform/secure_storage.h"
#include "publishing/publish_log_actions.h"
#include "support/data_container_fixture.h"
#include "support/fake_backend.h"
#include "support/platform_fakes.h"
#include "support/recording_network_log.h"
#include "support/scoped_time_zone.h"
#include "ui/router.h"

#include <QSemaphore>
#include <QThreadPool>
#include <deque>
#include <memory>

namespace corvanta::testing {

// Holds every thread of the shared pool until released, so work handed to the pool waits.
class HeldThreadPool {
public:
    // Queues one blocking task per thread the pool may have. Each task holds its own reference to
    // the semaphore, so the semaphore outlives this object if a thread is still waking up.
    HeldThreadPool()
    {
        for (int i = 0; i < threads_; ++i)
            QThreadPool::globalInstance()->start([gate = gate_] { gate->acquire(); });
    }
    // Frees the threads even when a failed assertion leaves the test early; otherwise they would
    // stay blocked for later tests.
    ~HeldThreadPool() { release(); }
    void release()
    {
        // A test may release by hand and the destructor then calls this again, so the permits are
        // handed out only once.
        if (!released_)
            gate_->release(threads_);
        released_ = true;
    }

private:
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
    // Read once, so the number of blocked tasks and the number of permits are the same: with 8
    // threads, 8 tasks wait and 8 permits free them.
    int threads_ = QThreadPool::globalInstance()->maxThreadCount();
    bool released_ = false;
};

// A real database file, the fake backend behind the integrations, the recording clipboard
// and link opener, a fixed clock and zone, and page effects that record what they were asked.
class PublishPagesTest : public DataContainerTest {
protected:
    // 2026-03-10T12:00:00Z
    static constexpr std::int64_t kNow = 1773144000;

    void SetUp() override
    {
        backend.on(QStringLiteral("GET"), QStringLiteral("/integrations"),
            FakeResponse::json(200, Json::parse(R"({"integrations": [{"platform": "linkedin", "connected": true},
                                                 {"platform": "tiktok", "connected": false}]})")));
        plugins.add<Clipboard>(clipboard);
        plugins.add<LinkOpener>(opener);
        auto keychain = std::make_shared<MemorySecureStorage>();
        // Stored before the session is built on this keychain, so the token is already there when
        // the session needs it.
        await(keychain->write("api_auth.access_token", "a1"));
        const QString base = backend.baseUrl() + "/";
        auto session =
            std::make_shared<ApiAuthSession>(base, plain, keychain, std::make_shared<MemoryPreferencesStore>());
        // The raw client stays plain, while the ordinary one is wrapped with the session. Only the
        // address of plugins is passed, so that member has to stay alive while the container uses
        // it.
        start({platformPluginsProvider.overrideWithValue(&plugins), apiBaseUrlProvider.overrideWithValue(base),
            routerProvider.overrideWithValue(nullptr), rawHttpClientProvider.overrideWithValue(plain),
            httpClientProvider.overrideWithValue(std::make_shared<ApiAuthClient>(plain, session, base))});
        setErrorBoundaryHandler([this](std::exception_ptr, const QString&) { ++boundaryErrors; });
    }
    void TearDown() override
    {
        // The handler captures this fixture, and each test gets a new one, so it is removed before
        // the base class takes the rest down.
        setErrorBoundaryHandler({});
        DataContainerTest::TearDown();
    }

    // The callbacks capture this fixture, so a controller holding them must not outlive the test.
    PublishLogPageDeps deps()
    {
        PublishLogPageDeps d;
        d.showMessage = [this](const QString& text) { messages << text; };
        // Failures go into both lists: messages keeps the full order of what was said, and
        // failures shows which of it was raised as an error.
        d.showFailure = [this](const QString& text) {
            messages << text;
            failures << text;
        };
        d.go = [this](const QString& location) { locations << location; };
        d.copyText = [this](const QString& text) { clipboard->setText(text); };
        d.openUrl = [this](const QUrl& url) { return opener->openExternal(url); };
        d.confirm = [this](QString title, QString, QString) -> Task<bool> {
            confirmTitles << title;
            // Takes the answers in order, one per dialog, and declines once they run out. With
            // {false, true} the first dialog is refused, the second accepted and a third refused
            // again.
            const bool yes = answers.empty() ? false : answers.front();
            if (!answers.empty())
                answers.pop_front();
            co_return yes;
        };
        return d;
    }

    AppDatabase& db() { return *ref().read(appDatabaseProvider); }

    // Tests fill this with designated initializers, which must follow the order of these fields. A
    // null pointer leaves its column unset, and the strings need to live only until seedLog
    // returns.
    struct LogSeed {
        const char* id;
        const char* platform = "linkedin";
        const char* status = "posted";
        const char* mode = "assisted";
        const char* variantId = nullptr;
        const char* postId = nullptr;
        const char* url = nullptr;
        std::int64_t created = 0; // seconds after kNow
        // Also counted in seconds from kNow; when empty, the log gets no posting time.
        std::optional<std::int64_t> posted{};
    };
    void seedLog(const LogSeed& s)
    {
        auto row = PublishLogsCompanion::insert(
            QString::fromUtf8(s.id), QString::fromUtf8(s.platform), QString::fromUtf8(s.mode));
        row.status = QString::fromUtf8(s.status);
        if (s.variantId)
            row.variantId = std::optional<QString>(QString::fromUtf8(s.variantId));
        if (s.postId)
            row.postId = std::optional<QString>(QString::fromUtf8(s.postId));
        if (s.url)
            row.externalUrl = std::optional<QString>(QString::fromUtf8(s.url));
        if (s.posted)
            row.postedAt = std::optional<Instant>(Instant::fromSeconds(kNow + *s.posted));
        // An offset of -86400 gives 2026-03-09T12:00:00Z, one day before the fixed clock. The
        // update time gets the same value.
        row.createdAt = Instant::fromSeconds(kNow + s.created);
        row.updatedAt = Instant::fromSeconds(kNow + s.created);
        row.syncStatus = QStringLiteral("clean");
        await(db().insert(row));
    }
    void seedPost(const char* id, const char* title, const char* contentType = "general_post",
        const char* projectId = nullptr, const char* audience = nullptr)
    {
        auto row = PostsCompanion::insert(QString::fromUtf8(id), QString::fromUtf8(title));
        row.contentType = QString::fromUtf8(contentType);
        if (projectId)
            row.projectId = std::optional<QString>(QString::fromUtf8(projectId));
        if (audience)
            row.audience = std::optional<QString>(QString::fromUtf8(audience));
        await(db().insert(row));
    }
    // The id serves as the second value too, which saves tests from naming their projects.
    void seedProject(const char* id)
    {
        await(db().insert(ProjectsCompanion::insert(QString::fromUtf8(id), QString::fromUtf8(id))));
    }
    // Inserts the variant alone; no draft row is created for the draft id.
    void seedVariant(const char* id, const char* body, const char* draftId = "d0")
    {
        await(db().insert(VariantsCompanion::insert(
            QString::fromUtf8(id), QString::fromUtf8(draftId), QStringLiteral("linkedin"), QString::fromUtf8(body))));
    }
    // The variant ids are stored as given, so a bundle can name variants that were never seeded.
    void seedBundle(const char* id, const char* name, QStringList variantIds)
    {
        auto row = BundlesCompanion::insert(QString::fromUtf8(id), QString::fromUtf8(name));
        row.relatedVariantIds = variantIds;
        await(db().insert(row));
    }

    // Declared ahead of the other members, so the zone is already UTC while they are constructed.
    ScopedTimeZone zone{"UTC0"};
    FakeBackend backend;
    std::shared_ptr<NetworkLoggingClient> plain = std::make_shared<NetworkLoggingClient>(
        std::chrono::seconds(60), std::make_shared<RecordingNetworkLog>());
    PlatformPluginRegistry plugins;
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    std::shared_ptr<RecordingLinkOpener> opener = std::make_shared<RecordingLinkOpener>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(kNow));
    QStringList messages, locations, confirmTitles;
    // The messages raised as failures.
    QStringList failures;
    // Replies for the coming confirm dialogs; a test sets them before the action that asks.
    std::deque<bool> answers;
    int boundaryErrors = 0;
};

} // namespace corvanta::testing
