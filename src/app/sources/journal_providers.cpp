#include "sources/journal_providers.h"

#include "platform/speech_recognition.h"
#include "config/app_providers.h"
#include "core/platform_providers.h"
#include "data/repos/repository_providers.h"
#include "sources/journal_context_service.h"
#include "sources/startup_journal_speech_bridge.h"

namespace corvanta {

const Provider<std::shared_ptr<JournalContextService>> journalContextServiceProvider(
    QStringLiteral("journalContextServiceProvider"), [](Ref& ref) {
        return std::make_shared<JournalContextService>(
            ref.watch(preferencesStoreProvider), ref.watch(styleProfileRepoProvider));
    });

const Provider<std::shared_ptr<StartupJournalSpeechBridge>> startupJournalSpeechBridgeProvider(
    QStringLiteral("startupJournalSpeechBridgeProvider"), [](Ref& ref) {
        std::shared_ptr<SpeechRecognizer> recognizer;
        try {
            recognizer = ref.read(platformPluginsProvider)->findShared<SpeechRecognizer>();
        } catch (const StateError&) {
            recognizer.reset();
        }
        if (!recognizer)
            recognizer = std::make_shared<UnavailableSpeechRecognizer>();
        return StartupJournalSpeechBridge::create(std::move(recognizer));
    });

} // namespace corvanta
