#pragma once

#include "core/registry.h"

#include <memory>

namespace corvanta {

class JournalContextService;
class StartupJournalSpeechBridge;

// The journal store of the pages; thoughts mirror into the selected style profile.
extern const Provider<std::shared_ptr<JournalContextService>> journalContextServiceProvider;

// The dictation bridge of the run over the host's speech recogniser (one that is never
// available when the host registered none).
extern const Provider<std::shared_ptr<StartupJournalSpeechBridge>> startupJournalSpeechBridgeProvider;

} // namespace corvanta
