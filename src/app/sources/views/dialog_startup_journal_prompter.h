#pragma once

#include "sources/startup_journal_prompt_gate.h"
#include "sources/startup_journal_prompter.h"

#include <QPointer>
#include <memory>

namespace corvanta {

class ProviderContainer;

// The start-up journal prompt of the application: the once-a-day gate over the registry's
// preferences, the dialog over the root navigator's window with the run's dictation bridge,
// and a journal store without the style-profile repository, so a prompted thought stays in
// the device's own list.
class DialogStartupJournalPrompter final : public StartupJournalPrompter {
public:
    explicit DialogStartupJournalPrompter(ProviderContainer& ref, std::shared_ptr<const Clock> clock = systemClock());

    Task<bool> shouldShowToday() override;
    Task<void> markShownToday() override;
    Task<std::optional<QString>> showDialog() override;
    Task<void> saveThought(QString text) override;

private:
    QPointer<ProviderContainer> ref_;
    std::shared_ptr<const Clock> clock_;
    StartupJournalPromptGate gate_;
};

// The registry override that puts this prompter in place of none.
Override dialogStartupJournalPrompterOverride();

} // namespace corvanta
