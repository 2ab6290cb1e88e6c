#pragma once

#include "core/registry.h"
#include "core/task.h"

#include <QString>
#include <memory>
#include <optional>

namespace corvanta {

// The pieces of the start-up journal prompt: the once-a-day gate, the dialog on the root
// navigator and the local journal that keeps the typed thought.
class StartupJournalPrompter {
public:
    virtual ~StartupJournalPrompter() = default;
    // False while the prompt was already offered today.
    virtual Task<bool> shouldShowToday() = 0;
    // Uses up today's prompt.
    virtual Task<void> markShownToday() = 0;
    // Shows the dialog; the typed text, or nothing when cancelled or dismissed.
    virtual Task<std::optional<QString>> showDialog() = 0;
    virtual Task<void> saveThought(QString text) = 0;
};

// The prompt of the run; none means it is never offered.
extern const Provider<std::shared_ptr<StartupJournalPrompter>> startupJournalPrompterProvider;

} // namespace corvanta
