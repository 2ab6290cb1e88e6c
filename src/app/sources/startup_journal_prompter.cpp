/*
 * Defines the provider with a null prompter as its default, which an override can replace.
 */
#include "sources/startup_journal_prompter.h"

namespace corvanta {

const Provider<std::shared_ptr<StartupJournalPrompter>> startupJournalPrompterProvider(
    QStringLiteral("startupJournalPrompterProvider"), [](Ref&) { return std::shared_ptr<StartupJournalPrompter>(); });

} // namespace corvanta
