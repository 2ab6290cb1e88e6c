/*
 * Checks that the application's provider entries fit together into a working database and sync
 * service. A container is given a few overridden entries, such as the platform plugins and the
 * backend address, and builds the rest from them; reading an entry twice has to give the same
 * object. The last test runs a real sync through such a container against the fake backend and
 * looks for the pulled row in the container's own database.
 */
#include "config/app_providers.h"
#include "account/auth_providers.h"
#include "data/db/database_providers.h"
#include "core/platform_providers.h"
#include "data/sync/sync_providers.h"
#include "sync_fixture.h"

#include <QFileInfo>

using namespace corvanta;
using namespace corvanta::testing;

TEST(SyncProviders, DatabaseOpensInTheDocumentsFolderOnce)
{
    QTemporaryDir documents;
    PlatformPluginRegistry plugins;
    plugins.add<StandardDirectories>(std::make_shared<FixedStandardDirectories>(documents.path(), QDir::tempPath()));
    {
        ProviderContainer container({platformPluginsProvider.overrideWithValue(&plugins)});
        const auto database = container.read(appDatabaseProvider);
        EXPECT_EQ(container.read(appDatabaseProvider), database);
        // A statement runs before the file is looked for, so the check does not depend on whether
        // reading the provider alone creates it.
        await(database->customSelect(QStringLiteral("SELECT 1")));
        EXPECT_TRUE(QFileInfo::exists(documents.filePath(QString::fromLatin1(kDatabaseFileName))));
    }

    // Without a registered StandardDirectories there is no folder to put the file in, and reading
    // the entry throws instead of choosing another place.
    PlatformPluginRegistry none;
    ProviderContainer withoutDirectories({platformPluginsProvider.overrideWithValue(&none)});
    EXPECT_THROW(withoutDirectories.read(appDatabaseProvider), StateError);
}

// The sync entries link the apply step of pulled pages.
TEST(SyncProviders, InitialSyncFlagStartsFalse)
{
    ProviderContainer container;
    EXPECT_FALSE(container.read(initialSyncInProgressProvider));
    container.set(initialSyncInProgressProvider, true);
    EXPECT_TRUE(container.read(initialSyncInProgressProvider));
}

TEST(SyncProviders, ServiceRunsAgainstTheConfiguredBackend)
{
    FakeBackend backend;
    FakeSyncStore store(backend);
    QTemporaryDir documents;
    PlatformPluginRegistry plugins;
    plugins.add<StandardDirectories>(std::make_shared<FixedStandardDirectories>(documents.path(), QDir::tempPath()));
    auto prefs = std::make_shared<MemoryPreferencesStore>();
    // The session uses the plain client for its own requests, and ApiAuthClient is built from that
    // client and the session to carry the requests of the sync.
    auto plain =
        std::make_shared<NetworkLoggingClient>(std::chrono::seconds(10), std::make_shared<RecordingNetworkLog>());
    auto session =
        std::make_shared<ApiAuthSession>(backend.baseUrl(), plain, std::make_shared<MemorySecureStorage>(), prefs);
    // The registry is handed over by address, so it is declared before the container and outlives
    // it.
    ProviderContainer container({
        platformPluginsProvider.overrideWithValue(&plugins),
        preferencesStoreProvider.overrideWithValue(prefs),
        apiBaseUrlProvider.overrideWithValue(backend.baseUrl()),
        httpClientProvider.overrideWithValue(std::make_shared<ApiAuthClient>(plain, session, backend.baseUrl())),
    });
    const auto service = container.read(syncServiceProvider);
    EXPECT_EQ(container.read(syncServiceProvider), service);
    EXPECT_EQ(service->baseUrl(), backend.baseUrl());

    // The first change in a new store moves its cursor from 0 to 1, hence one pulled variant and a
    // stored cursor of 1 below.
    store.putRow(QStringLiteral("variants"),
        variantToPayload(Variant{QStringLiteral("r1"), QStringLiteral("d1"), QStringLiteral("x"),
            QStringLiteral("remote"), kRowStamp, kRowStamp, {}}));
    const SyncSummary summary = await(service->syncNow());
    EXPECT_EQ(summary.pulledVariants, 1);
    EXPECT_EQ(prefs->getInt(SyncService::kCursorKey), 1);
    // The row is read through the container's database, which shows that the service was given
    // that same one and that its apply step really writes.
    const auto rows = await(container.read(appDatabaseProvider)->select<Variant>());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().body, "remote");
}
