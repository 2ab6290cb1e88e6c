/*
 * Checks how the provider registry wires up the journal and the dictation bridge. Each test calls
 * start() to build the container, with overrides if needed, and then reads the providers through
 * ref().
 */
#include "support/platform_fakes.h"
#include "sources/journal_providers.h"

#include "support/data_container_fixture.h"
#include "platform/platform_plugin_registry.h"
#include "platform/speech_recognition.h"
#include "core/platform_providers.h"
#include "data/repos/repository_providers.h"
#include "sources/journal_context_service.h"
#include "sources/startup_journal_speech_bridge.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {
class JournalProvidersTest : public DataContainerTest {};
} // namespace

TEST_F(JournalProvidersTest, TheRegistryJournalMirrorsIntoTheSelectedProfile)
{
    start();
    auto journal = ref().read(journalContextServiceProvider);
    EXPECT_TRUE(journal->mirrorsToProfile());
    // A second read must return the same instance, so all readers share one journal.
    EXPECT_EQ(ref().read(journalContextServiceProvider), journal);

    await(journal->saveThought(QStringLiteral("registry thought")));
    const StyleProfile profile = await(ref().read(styleProfileRepoProvider)->getSelectedOrDefaultProfile());
    ASSERT_TRUE(profile.surfaceHabits.contains("journal_entries"));
    EXPECT_EQ(profile.surfaceHabits["journal_entries"][0]["text"], "registry thought");
}

TEST_F(JournalProvidersTest, TheDictationBridgeUsesTheHostsRecogniserElseAnUnavailableOne)
{
    // The override stores just the address of this local, so it has to outlive the reads below.
    PlatformPluginRegistry plugins;
    auto recognizer = std::make_shared<FakeSpeechRecognizer>();
    // Registered under the interface type, not the fake's own, which is the type the bridge's
    // recogniser is looked up by.
    plugins.add<SpeechRecognizer>(recognizer);
    start({platformPluginsProvider.overrideWithValue(&plugins)});
    auto bridge = ref().read(startupJournalSpeechBridgeProvider);
    EXPECT_EQ(ref().read(startupJournalSpeechBridgeProvider), bridge);
    EXPECT_TRUE(await(bridge->ensureReady()));
    // One ensureReady() reaches the host's recogniser exactly once, as initialize.
    EXPECT_EQ(recognizer->calls, QStringList{"initialize"});

    // No host plugins at all: recognition is simply unavailable.
    start();
    EXPECT_FALSE(await(ref().read(startupJournalSpeechBridgeProvider)->ensureReady()));
}
