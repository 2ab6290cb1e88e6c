#pragma once

#include "core/instant.h"
#include "core/task.h"

#include <QString>
#include <memory>

namespace corvanta {

class PreferencesStore;

// Lets the start-up journal prompt appear once per local calendar day. The day of the last
// prompt is kept as local midnight without a zone ("2025-03-14T00:00:00.000").
class StartupJournalPromptGate {
public:
    static inline const QString kLastShownKey = QStringLiteral("startup_journal_prompt_last_shown_date_v1");

    explicit StartupJournalPromptGate(std::shared_ptr<const Clock> clock = systemClock());

    // True unless the stored day is today's; a missing, blank, unreadable or failing
    // preference makes the prompt due.
    Task<bool> shouldShowToday(PreferencesStore& preferences) const;
    Task<void> markShownToday(PreferencesStore& preferences) const;

private:
    std::shared_ptr<const Clock> clock_;
};

} // namespace corvanta
