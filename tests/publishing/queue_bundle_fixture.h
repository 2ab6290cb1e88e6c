/*
 * Wires a provider container to a fake backend, scripted pickers and recording hosts, so that a
 * test can run queue and bundle actions and inspect what they did. SetUp registers the backend
 * route and the plugins, builds the API objects and passes them to start() as provider overrides.
 * A test then seeds rows, queues scripted answers, hands itemDeps() or queueDeps() to the action
 * it exercises, and reads back the recorded lists and counters. The callbacks in both structs
 * capture the fixture or its pickers, so they must not outlive it.
 */
#pragma once

#include "core/platform_providers.h"
#include "core/transient_message_host.h"
#include "data/db/database_providers.h"
#include "data/network/api_auth_client.h"
#include "data/network/api_auth_session.h"
#include "data/network/brellow_api.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "operations/analytics_service.h"
#include "operations/install_id_source.h"
#include "platform/app_info.h"
#include "platform/clipboard.h"
#include "platform/platform_plugin_registry.h"
#include "platform/secure_storage.h"
#include "publishing/bundle_queue_action.h"
#include "publishing/queue_publish_item_actions.h"
#include "support/data_container_fixture.h"
#include "support/fake_backend.h"
#include "support/platform_fakes.h"
#include "support/recording_hosts.h"
#include "support/recording_network_log.h"
#include "support/scoped_time_zone.h"
#include "ui/router.h"

#include <algorithm>
#include <deque>

namespace corvanta::testing {

// A real database file, the fake backend (analytics and writing routes), scripted pickers, a
// recording clipboard and link opener, and a fixed clock in a zone with daylight saving.
class QueueBundleTest : public DataContainerTest {
protected:
    // 2026-03-10T12:00:00Z, 08:00 local (EDT since March 8).
    static constexpr std::int64_t kNow = 1773144000;

    void SetUp() override
    {
        // Registered before start(), so a usage event sent during startup already finds its route
        // and gets a 202 with an empty object.
        backend.on("POST", "/analytics/events", FakeResponse::json(202, Json::object()));
        plugins.add<Clipboard>(clipboard);
        plugins.add<LinkOpener>(opener);
        plugins.add<DateTimePickers>(pickers);
        plugins.add<RatingPrompt>(std::make_shared<FakeRatingPrompt>());
        auto keychain = std::make_shared<MemorySecureStorage>();
        // The token is stored before the session is built over the same keychain, so the session
        // can find an access token from its first read.
        await(keychain->write("api_auth.access_token", "a1"));
        // The session, the client and apiBaseUrlProvider take the address with a trailing slash,
        // while BrellowApi below takes it without one.
        const QString base = backend.baseUrl() + "/";
        auto session =
            std::make_shared<ApiAuthSession>(base, plain, keychain, std::make_shared<MemoryPreferencesStore>());
        auto client = std::make_shared<ApiAuthClient>(plain, session, base);
        auto api = std::make_shared<BrellowApi>(backend.baseUrl(), plain, client, session);
        AnalyticsService::Deps analytics;
        analytics.api = api;
        analytics.installIds = std::make_shared<InstallIdSource>(prefs);
        // Returns a reference to the fixture's own appInfo, so the service must be done with it
        // before the fixture goes away.
        analytics.appInfo = [this]() -> const AppInfo& { return appInfo; };
        // The plugin registry is passed by address and stays owned by the fixture. The analytics
        // service and brellowApiProvider share one api object, so usage events and other API calls
        // reach the same fake backend.
        start({platformPluginsProvider.overrideWithValue(&plugins), apiBaseUrlProvider.overrideWithValue(base),
            routerProvider.overrideWithValue(nullptr), httpClientProvider.overrideWithValue(client),
            brellowApiProvider.overrideWithValue(api),
            messageHostProvider.overrideWithValue(std::shared_ptr<TransientMessageHost>(host)),
            analyticsServiceProvider.overrideWithValue(std::make_shared<AnalyticsService>(std::move(analytics)))});
        // The handler captures this, which is why TearDown has to clear it. It counts errors
        // instead of failing, so a test that expects none must check boundaryErrors itself.
        setErrorBoundaryHandler([this](std::exception_ptr, const QString&) { ++boundaryErrors; });
    }
    void TearDown() override
    {
        // Cleared before the base teardown, so an error raised while the container shuts down no
        // longer touches this fixture's counter.
        setErrorBoundaryHandler({});
        DataContainerTest::TearDown();
    }

    Instant now() const { return Instant::fromSeconds(kNow); }
    AppDatabase& db() { return *ref().read(appDatabaseProvider); }

    // The lambdas hold a raw pointer to the pickers; the fixture's shared_ptr keeps the object
    // alive, so the returned struct is valid only as long as the fixture.
    LocalDateTimePickers scriptedPickers()
    {
        auto* p = pickers.get();
        return {
            [p](QDate f, QDate i, QDate l) { return p->pickDate(f, i, l); }, [p](QTime i) { return p->pickTime(i); }};
    }

    QueueItemActionDeps itemDeps()
    {
        QueueItemActionDeps d;
        d.copyText = [this](const QString& text) { clipboard->setText(text); };
        d.openUrl = [this](const QUrl& url) { return opener->openExternal(url); };
        d.showMessage = [this](const QString& text) { messages << text; };
        // A failure lands in both lists: messages keeps the full order of what was shown, and
        // failures tells which of those texts were raised as errors.
        d.showFailure = [this](const QString& text) {
            messages << text;
            failures << text;
        };
        // The strings are taken by value because this is a coroutine: its frame then owns them,
        // whatever the caller does with its arguments.
        d.confirmResult = [this](QString platform, QString text) -> Task<std::optional<AssistedPublishConfirmResult>> {
            confirmAsked << platform + u'|' + text;
            // An exhausted script answers nullopt, the same as a queued nullopt, so a test that
            // forgets to queue an answer sees an empty result and not a crash.
            auto answer = results.empty() ? std::nullopt : results.front();
            if (!results.empty())
                results.pop_front();
            co_return answer;
        };
        d.confirmCancel = [this]() -> Task<bool> {
            ++cancelAsked;
            co_return cancelAnswer;
        };
        d.pickers = scriptedPickers();
        d.feedbackFlow = [this]() -> Task<void> {
            ++feedbackRuns;
            co_return;
        };
        d.now = [this] { return now(); };
        return d;
    }

    // Shares the pickers, the messages list and the clock with itemDeps(), but sends the queued
    // confirmation to lasting, so a test can tell which of the two callbacks carried a text.
    BundleQueueDeps queueDeps()
    {
        BundleQueueDeps d;
        d.pickers = scriptedPickers();
        // Records the proposed start and default interval as "start|interval" before answering, so
        // the question is logged even when the script is empty and the answer is nullopt.
        d.askSpacing = [this](QString start, int defaultInterval) -> Task<std::optional<int>> {
            spacingAsked << start + u'|' + QString::number(defaultInterval);
            auto answer = spacing.empty() ? std::nullopt : spacing.front();
            if (!spacing.empty())
                spacing.pop_front();
            co_return answer;
        };
        d.showMessage = [this](const QString& text) { messages << text; };
        d.showQueuedMessage = [this](const QString& text) { lasting << text; };
        d.now = [this] { return now(); };
        return d;
    }

    // The usage events of one name that reached the backend, in the order they happened. Each
    // event is a request of its own, sent without waiting for the one before, so the order of
    // arrival says nothing; "occurred_at" does.
    std::vector<Json> events(const char* name) const
    {
        std::vector<Json> out;
        for (const auto& r : backend.requestsTo("POST", "/analytics/events")) {
            // Kept in a local because the loop below walks references into it.
            const Json body = r.json();
            for (const auto& e : body["events"]) {
                if (e["name"] == name)
                    out.push_back(e);
            }
        }
        // "…:00.123Z" and "…:00.123456Z" compare as text once both carry six fraction digits.
        const auto sortKey = [](const Json& e) {
            // The last character, the Z, is dropped so that padding can be added at the end. With
            // the dot at index 19, "…:00.123" is 23 characters long and is filled with zeros to
            // 26, giving "…:00.123000"; a time without a fraction gets ".000000".
            QString at = fromStd(e.value("occurred_at", std::string()));
            at.chop(1);
            const auto dot = at.indexOf(u'.');
            return dot < 0 ? at + QStringLiteral(".000000") : at.leftJustified(dot + 7, u'0');
        };
        // Stable, so events with equal times stay in the order in which the backend lists their
        // requests.
        std::stable_sort(
            out.begin(), out.end(), [&](const Json& a, const Json& b) { return sortKey(a) < sortKey(b); });
        return out;
    }

    // A null postId or contentType leaves the column unset instead of storing an empty string,
    // which lets a test seed a draft that belongs to no post.
    void seedDraft(const char* id, const char* postId, const char* contentType = nullptr)
    {
        auto row = DraftsCompanion::insert(QString::fromUtf8(id));
        row.canonicalMarkdown = QStringLiteral("md");
        if (postId)
            row.postId = std::optional<QString>(QString::fromUtf8(postId));
        if (contentType)
            row.contentType = std::optional<QString>(QString::fromUtf8(contentType));
        await(db().insert(row));
    }
    // Refers to draft "d1" by default but does not create it; a test that needs the draft row
    // calls seedDraft as well.
    void seedVariant(const char* id, const char* platform, const char* body, const char* draftId = "d1")
    {
        await(db().insert(VariantsCompanion::insert(
            QString::fromUtf8(id), QString::fromUtf8(draftId), QString::fromUtf8(platform), QString::fromUtf8(body))));
    }
    void seedPost(
        const char* id, const char* title, const char* contentType = "general_post", const char* projectId = nullptr)
    {
        auto row = PostsCompanion::insert(QString::fromUtf8(id), QString::fromUtf8(title));
        row.contentType = QString::fromUtf8(contentType);
        if (projectId)
            row.projectId = std::optional<QString>(QString::fromUtf8(projectId));
        await(db().insert(row));
    }
    void seedProject(const char* id)
    {
        await(db().insert(ProjectsCompanion::insert(QString::fromUtf8(id), QString::fromUtf8(id))));
    }
    // The ids are stored as given, without checking that such variants exist, so stale references
    // can be seeded on purpose.
    void seedBundle(const char* id, QStringList variantIds, const char* postId = nullptr)
    {
        auto row = BundlesCompanion::insert(QString::fromUtf8(id), QStringLiteral("Launch wave"));
        row.anchorType = QStringLiteral("youtube");
        row.relatedVariantIds = variantIds;
        if (postId)
            row.postId = std::optional<QString>(QString::fromUtf8(postId));
        await(db().insert(row));
    }
    void seedSource(const char* id, const char* title, const char* bundleId = nullptr)
    {
        auto row = SourceItemsCompanion::insert(QString::fromUtf8(id), QStringLiteral("link"));
        row.title = std::optional<QString>(QString::fromUtf8(title));
        if (bundleId)
            row.bundleId = std::optional<QString>(QString::fromUtf8(bundleId));
        await(db().insert(row));
    }
    // Reads the table anew on each call, so it shows the state after an action. It throws for an
    // unknown id, so a missing row ends the test instead of passing as a default item.
    ScheduledPost queued(const QString& id)
    {
        for (const auto& p : await(db().select<ScheduledPost>()))
            if (p.id == id)
                return p;
        throw std::runtime_error("no such item");
    }
    // Dereferences the result directly, so the id must belong to a stored bundle.
    Bundle storedBundle(const char* id)
    {
        return *await(ref().read(bundleRepoProvider)->getBundleById(QString::fromUtf8(id)));
    }

    // A POSIX rule: five hours behind UTC in winter, with summer time from the second Sunday in
    // March to the first Sunday in November. Declared first, it is in force before the members
    // below are built.
    ScopedTimeZone zone{"EST5EDT,M3.2.0,M11.1.0"};
    FakeBackend backend;
    std::shared_ptr<NetworkLoggingClient> plain = std::make_shared<NetworkLoggingClient>(
        std::chrono::seconds(60), std::make_shared<RecordingNetworkLog>());
    FixedAppInfo appInfo{"Corvanta", "1.0.0", "1"};
    PlatformPluginRegistry plugins;
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    std::shared_ptr<RecordingLinkOpener> opener = std::make_shared<RecordingLinkOpener>();
    std::shared_ptr<RecordingMessageHost> host = std::make_shared<RecordingMessageHost>();
    std::shared_ptr<ScriptedDateTimePickers> pickers = std::make_shared<ScriptedDateTimePickers>();
    QStringList messages, lasting, confirmAsked, spacingAsked;
    // The messages raised as failures.
    QStringList failures;
    // Scripted answers, taken from the front, one for each confirmation asked.
    std::deque<std::optional<AssistedPublishConfirmResult>> results;
    std::deque<std::optional<int>> spacing;
    // Unlike the scripted queues, this one answer is reused for each cancel question, and by
    // default it declines.
    bool cancelAnswer = false;
    int cancelAsked = 0;
    int feedbackRuns = 0;
    int boundaryErrors = 0;
};

} // namespace corvanta::testing
