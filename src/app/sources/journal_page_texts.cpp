/*
 * Turns times and thought texts into the short strings of the journal page, with no state of its
 * own. Elapsed times are tested from the smallest unit up, so each branch can rely on the earlier
 * ones having failed.
 */
#include "sources/journal_page_texts.h"

#include "core/text.h"

#include <QDateTime>

namespace corvanta {

namespace {
// In microseconds, to match Instant::micros().
constexpr std::int64_t kMinute = 60LL * 1000000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
} // namespace

QString journalTimeStamp(Instant time, Instant now)
{
    const std::int64_t elapsed = now.micros() - time.micros();
    // A future time gives a negative difference and ends here too.
    if (elapsed < kMinute)
        return QStringLiteral("just now");
    // Integer division drops the rest: 150 seconds give "2m ago".
    if (elapsed < kHour)
        return QStringLiteral("%1m ago").arg(elapsed / kMinute);
    if (elapsed < kDay)
        return QStringLiteral("%1h ago").arg(elapsed / kHour);
    // Exactly seven days already falls through to the date.
    if (elapsed < 7 * kDay)
        return QStringLiteral("%1d ago").arg(elapsed / kDay);
    const QDateTime local = time.toLocalDateTime();
    // QDate counts months from 1, hence the index shift; the names stay English in any locale.
    return QString::fromUtf8("%1 %2 · %3:%4")
        .arg(QLatin1String(kMonths[local.date().month() - 1]))
        .arg(local.date().day())
        .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}

QString journalSavedCountLine(int count)
{
    return QString::fromUtf8("%1 saved · the most recent N inform every polish pass.").arg(count);
}

QString journalDeletePreview(const QString& text)
{
    if (text.size() <= 120)
        return text;
    return cutToUnits(text, 117) + QString::fromUtf8("…");
}

} // namespace corvanta
