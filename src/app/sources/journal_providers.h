#pragma once

#include "core/registry.h"
#include "sources/journal_thought_entry.h"

#include <memory>
#include <vector>

namespace corvanta {

class JournalContextService;
class StartupJournalSpeechBridge;

// The journal store of the pages; thoughts mirror into the selected style profile.
extern const Provider<std::shared_ptr<JournalContextService>> journalContextServiceProvider;

// What the journal page shows: the newest thoughts and the sync switch, as read together.
struct JournalListing {
    static constexpr int kLimit = 40;
    std::vector<JournalThoughtEntry> thoughts;
    bool syncEnabled = false;
    bool operator==(const JournalListing&) const = default;
};

// The journal as a live value: read at once and again after every change stored through the
// journal store; while a read runs the value is loading with the last listing kept. Only the
// newest read may deliver, so a slow older read never overwrites a newer one.
extern const StreamProvider<JournalListing> journalListingStreamProvider;

// The dictation bridge of the run over the host's speech recogniser (one that is never
// available when the host registered none).
extern const Provider<std::shared_ptr<StartupJournalSpeechBridge>> startupJournalSpeechBridgeProvider;

} // namespace corvanta
