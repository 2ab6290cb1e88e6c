/*
 * Checks the pure text helpers of the journal page: the age label of a thought, the count line and
 * the shortened text shown before a delete. Both times are passed in, so no clock is needed.
 */
#include "sources/journal_page_texts.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace corvanta;

TEST(JournalPageTexts, RelativeTimeLabels)
{
    // Built in local time because older labels show the wall clock, which must read 09:07 in
    // whatever zone the test runs.
    const Instant written = Instant::fromDateTime(QDateTime(QDate(2025, 3, 5), QTime(9, 7, 30), Qt::LocalTime));
    struct Case {
        std::int64_t secondsLater;
        const char* expected;
    };
    // Units round down: 90 minutes give 1h and 30 hours give 1d. From seven full days on the date
    // is shown, without a year even after 400 days.
    const Case cases[] = {
        {-3600, "just now"}, // written in the future
        {0, "just now"},
        {59, "just now"},
        {61, "1m ago"},
        {59 * 60 + 59, "59m ago"},
        {90 * 60, "1h ago"},
        {30 * 3600, "1d ago"},
        {6 * 86400 + 23 * 3600, "6d ago"},
        {7 * 86400, "Mar 5 · 09:07"},
        {400 * 86400, "Mar 5 · 09:07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondsLater);
        EXPECT_EQ(journalTimeStamp(written, written.plusSeconds(c.secondsLater)), QString::fromUtf8(c.expected));
    }
    const Instant newYear = Instant::fromDateTime(QDateTime(QDate(2024, 12, 31), QTime(23, 5), Qt::LocalTime));
    EXPECT_EQ(journalTimeStamp(newYear, newYear.plusSeconds(30 * 86400)), QString::fromUtf8("Dec 31 · 23:05"));
}

TEST(JournalPageTexts, CountLineAndDeletePreview)
{
    EXPECT_EQ(journalSavedCountLine(3), QString::fromUtf8("3 saved · the most recent N inform every polish pass."));

    const QString exact(120, u'a');
    EXPECT_EQ(journalDeletePreview(exact), exact);
    const QString longer(200, u'b');
    // Up to 120 characters pass unchanged; longer text keeps 117 plus the ellipsis.
    EXPECT_EQ(journalDeletePreview(longer), QString(117, u'b') + QString::fromUtf8("…"));
    // A cut never splits a surrogate pair.
    const QString emoji = QString(116, u'c') + QString::fromUtf8("😀") + QString(10, u'd');
    // The emoji takes units 116 and 117, so a cut after 117 units would halve it; the cut moves
    // back to 116.
    EXPECT_EQ(journalDeletePreview(emoji), QString(116, u'c') + QString::fromUtf8("…"));
}
