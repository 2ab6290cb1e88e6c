/*
 * Checks the gate that lets the startup prompt appear once per local day. The gate compares the
 * day kept in the preferences with the day of a clock the tests set by hand, and marking the
 * prompt as shown writes that day.
 */
#include "sources/startup_journal_prompt_gate.h"

#include "platform/preferences_store.h"
#include "support/async_helpers.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

Instant localTime(int y, int m, int d, int h, int min)
{
    return Instant::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime));
}

class PromptGateTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(localTime(2025, 3, 14, 18, 30));
    StartupJournalPromptGate gate{clock};
    MemoryPreferencesStore prefs;

    bool due() { return await(gate.shouldShowToday(prefs)); }
    void store(const QString& value) { prefs.setString(StartupJournalPromptGate::kLastShownKey, value); }
};

} // namespace

TEST_F(PromptGateTest, DueUnlessTheStoredDayIsTodayInLocalTime)
{
    struct Case {
        const char* stored; // nullptr: absent
        bool due;
    };
    // Only a readable time on the clock's own day, 14 March 2025, holds the prompt back, whatever
    // its hour. Text that is no date, the impossible month 13 and even the following day all leave
    // it due.
    const Case cases[] = {
        {nullptr, true},
        {"", true},
        {"yesterday", true},
        {"2025-13-14T00:00:00.000", true},
        {"2025-03-13T00:00:00.000", true},
        {"2025-03-14T00:00:00.000", false},
        {"2025-03-14T07:45:00", false},
        {"2025-03-15T00:00:00.000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        prefs.remove(StartupJournalPromptGate::kLastShownKey);
        if (c.stored)
            store(QString::fromLatin1(c.stored));
        EXPECT_EQ(due(), c.due);
    }
    // A value of another kind is as good as none.
    prefs.setInt(StartupJournalPromptGate::kLastShownKey, 20250314);
    EXPECT_TRUE(due());
}

TEST_F(PromptGateTest, MarkingStoresLocalMidnightAndHoldsUntilTheNextLocalDay)
{
    await(gate.markShownToday(prefs));
    EXPECT_EQ(prefs.getString(StartupJournalPromptGate::kLastShownKey), QStringLiteral("2025-03-14T00:00:00.000"));
    EXPECT_FALSE(due());

    // The day counts, not the hours passed: 23:59 is still held back, and two minutes later the
    // prompt is due.
    clock->set(localTime(2025, 3, 14, 23, 59));
    EXPECT_FALSE(due());
    clock->set(localTime(2025, 3, 15, 0, 1));
    EXPECT_TRUE(due());
}
