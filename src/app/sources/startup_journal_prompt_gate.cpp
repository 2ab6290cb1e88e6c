/*
 * Works out whether the prompt is due by comparing the stored day with the clock's current local
 * day, and writes today's day back when asked to mark it.
 */
#include "sources/startup_journal_prompt_gate.h"

#include "platform/preferences_store.h"
#include "core/iso_date_time.h"

#include <QDate>
#include <optional>

namespace corvanta {

StartupJournalPromptGate::StartupJournalPromptGate(std::shared_ptr<const Clock> clock) : clock_(std::move(clock))
{}

Task<bool> StartupJournalPromptGate::shouldShowToday(PreferencesStore& preferences) const
{
    std::optional<QString> stored;
    try {
        stored = preferences.getString(kLastShownKey);
    } catch (...) {
        co_return true;
    }
    if (!stored)
        co_return true;
    const std::optional<Instant> lastShown = parseIsoDateTime(*stored);
    if (!lastShown)
        co_return true;
    // Compares calendar days, not elapsed hours: shown on the 14th and asked at 00:10 on the 15th
    // gives true. A stored day later than today differs as well, so the prompt is due then too.
    co_return lastShown->toLocalDateTime().date() != clock_->now().toLocalDateTime().date();
}

Task<void> StartupJournalPromptGate::markShownToday(PreferencesStore& preferences) const
{
    const QDate today = clock_->now().toLocalDateTime().date();
    preferences.setString(
        kLastShownKey, today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00.000"));
    co_return;
}

} // namespace corvanta
