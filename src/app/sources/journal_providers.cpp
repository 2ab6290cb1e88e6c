/*
 * Connects the journal service to the providers: one builds the service, one streams its listing,
 * and one builds the speech bridge. The stream starts a fresh read at once and after each change
 * the service announces. Reads can overlap, so they share a generation number and only the latest
 * one may deliver its result or error.
 */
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

namespace {

// Shared by all reads of one stream. The number rises with each start; last keeps the latest
// delivered listing for the loading state.
struct ListingReads {
    int generation = 0;
    std::optional<JournalListing> last;
};

Task<void> readListing(std::shared_ptr<JournalContextService> service, Emitter<JournalListing> sink,
    std::shared_ptr<ListingReads> reads, int generation)
{
    try {
        auto readSync = service->isSyncEnabled();
        const bool sync = co_await readSync;
        // Listing may rewrite the profile copy but does not notify listeners, so this read does
        // not set off another.
        auto readList = service->listThoughts(JournalListing::kLimit);
        std::vector<JournalThoughtEntry> thoughts = co_await readList;
        // If a change starts read 2 while read 1 is waiting, read 1 finds 2 instead of its own 1
        // and drops its older list.
        if (reads->generation != generation)
            co_return;
        reads->last = JournalListing{std::move(thoughts), sync};
        sink.data(*reads->last);
    } catch (...) {
        // An outdated read must not replace newer data with its error either.
        if (reads->generation == generation)
            sink.error(std::current_exception());
    }
}

} // namespace

const StreamProvider<JournalListing> journalListingStreamProvider(
    QStringLiteral("journalListingStreamProvider"), [](Ref& ref, Emitter<JournalListing> sink) {
        const std::shared_ptr<JournalContextService> service = ref.watch(journalContextServiceProvider);
        auto reads = std::make_shared<ListingReads>();
        auto read = [service, sink, reads] {
            const int generation = ++reads->generation;
            // Carries the last listing along while loading, so it stays available during a reload;
            // it also survives a failed read.
            if (reads->last)
                sink(AsyncValue<JournalListing>::loading().withPreviousOf(
                    AsyncValue<JournalListing>::data(*reads->last)));
            else
                sink(AsyncValue<JournalListing>::loading());
            runDetached(readListing(service, sink, reads, generation));
        };
        // Subscribing comes before the first read, so a change stored while that read runs still
        // starts another.
        auto changes = std::make_shared<Subscription>(service->onChanged(read));
        // The listener holds the service and the service holds the listener; closing the
        // subscription breaks that circle.
        ref.onDispose([changes, reads] {
            changes->close();
            ++reads->generation; // a read still running must not deliver
        });
        read();
    });

const Provider<std::shared_ptr<StartupJournalSpeechBridge>> startupJournalSpeechBridgeProvider(
    QStringLiteral("startupJournalSpeechBridgeProvider"), [](Ref& ref) {
        std::shared_ptr<SpeechRecognizer> recognizer;
        try {
            recognizer = ref.read(platformPluginsProvider)->findShared<SpeechRecognizer>();
        } catch (const StateError&) {
            // A StateError and a null lookup both end in the unavailable recognizer, so the bridge
            // gets a non-null one. Other exceptions pass on to the reader.
            recognizer.reset();
        }
        if (!recognizer)
            recognizer = std::make_shared<UnavailableSpeechRecognizer>();
        return StartupJournalSpeechBridge::create(std::move(recognizer));
    });

} // namespace corvanta
