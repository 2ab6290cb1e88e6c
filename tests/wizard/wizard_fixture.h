/*
 * Sets up a fresh provider scope for wizard tests and offers short helpers over it. SetUp
 * registers the platform fakes and then starts the scope with overrides, where one logging client
 * and one fake backend are shared by the raw client provider and both writing services. The
 * helpers read repositories from that scope through ref(), so they need SetUp to have run.
 * TearDown undoes the global error handler, which points back into the fixture.
 */
#pragma once

#include "config/app_providers.h"
#include "core/platform_providers.h"
#include "core/task.h"
#include "core/transient_message_host.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "data/repos/draft_repo.h"
#include "data/repos/source_repo.h"
#include "data/repos/variant_repo.h"
#include "data/sync/sync_service.h"
#include "platform/clipboard.h"
#include "platform/platform_plugin_registry.h"
#include "support/fake_backend.h"
#include "support/manual_timers.h"
#include "support/platform_fakes.h"
#include "support/project_scope_fixture.h"
#include "support/recording_hosts.h"
#include "support/recording_network_log.h"
#include "support/scope_waits.h"
#include "writing/cover_image_service.h"
#include "writing/humanize_service.h"
#include "writing/writing_providers.h"

namespace corvanta::testing {

// A user's answer to a question a step asks, counted in `asked`.
inline Task<bool> answerWith(int* asked, bool reply)
{
    // The coroutine keeps only the pointer, so the counter must outlive the task.
    ++*asked;
    co_return reply;
}

// The wizard's surroundings: a real database file, in-memory preferences, the writing
// services on a fake backend, the scripted file panel, a memory clipboard, recorded messages,
// hand-driven timers and a count of errors that reached the error boundary.
class WizardTest : public ProjectScopeTest {
protected:
    void SetUp() override
    {
        // Both fakes go into the registry before the scope starts, and the scope then receives the
        // registry's raw address.
        plugins.add<OpenSavePanels>(panels);
        plugins.add<Clipboard>(clipboard);
        setErrorBoundaryHandler([this](std::exception_ptr, const QString&) { ++boundaryErrors; });
        startScope({
            appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{}),
            messageHostProvider.overrideWithValue(std::static_pointer_cast<TransientMessageHost>(messages)),
            platformPluginsProvider.overrideWithValue(&plugins),
            rawHttpClientProvider.overrideWithValue(client),
            coverImageServiceProvider.overrideWith([this](Ref& ref) {
                return std::make_shared<CoverImageService>(
                    client, backend.baseUrl(), ref.watch(sourceRepoProvider), ref.watch(postRepoProvider));
            }),
            humanizeServiceProvider.overrideWith([this](Ref& ref) {
                return std::make_shared<HumanizeService>(client, backend.baseUrl(), ref.watch(styleProfileRepoProvider),
                    ref.watch(variantRepoProvider), ref.watch(preferencesStoreProvider),
                    std::make_shared<SyncService>(
                        backend.baseUrl(), client, ref.watch(appDatabaseProvider), ref.watch(preferencesStoreProvider)));
            }),
        });
    }
    void TearDown() override
    {
        // Emptied before the base teardown, so what it holds is let go while the base fixture is
        // still standing.
        keep.clear();
        ProjectScopeTest::TearDown();
        // Cleared last, so errors during the base teardown are still counted. It can't stay
        // installed, because the handler captures this fixture and would dangle once the test
        // object is gone.
        setErrorBoundaryHandler({});
    }

    DraftRepo& drafts() { return *ref().read(draftRepoProvider); }
    SourceRepo& sources() { return *ref().read(sourceRepoProvider); }
    AppDatabase& db() { return *ref().read(appDatabaseProvider); }
    std::optional<Draft> latestDraft(const QString& postId) { return await(drafts().getLatestDraft(postId)); }
    QString sourceOf(const QString& postId, const QString& title)
    {
        // Moves the clock first, so two sources created in a row don't share a clock reading and
        // can be told apart by time.
        clock->advanceSeconds(1);
        NewSourceItem item;
        item.type = QStringLiteral("note");
        item.title = title;
        item.postId = postId;
        return await(sources().createSourceItem(item));
    }
    // Makes the post the active one and waits until the scope shows it.
    void activate(const QString& postId, const QString& projectId)
    {
        watchScope();
        setActivePostSelection(ref(), postId, projectId);
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_TRUE(waitForActivePost(ref(), postId));
    }
    // Each comparison adds 0 or 1. With "/posts", the paths "/v1/posts" and "/posts" count and
    // "/posts/1" doesn't, giving 2.
    int requestsTo(const QString& suffix) const
    {
        int n = 0;
        for (const auto& r : backend.requests())
            n += r.path.endsWith(suffix);
        return n;
    }

    FakeBackend backend;
    std::shared_ptr<NetworkLoggingClient> client = std::make_shared<NetworkLoggingClient>(
        std::chrono::seconds(60), std::make_shared<RecordingNetworkLog>());
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::shared_ptr<ScriptedOpenSavePanels> panels = std::make_shared<ScriptedOpenSavePanels>();
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    PlatformPluginRegistry plugins;
    ManualTimers timers;
    // Raised by the handler that SetUp installs; it starts at zero for each test because
    // GoogleTest builds a new fixture object every time.
    int boundaryErrors = 0;
};

} // namespace corvanta::testing
