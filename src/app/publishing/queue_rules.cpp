/*
 * Decides which scheduled posts and publish logs the queue lists, in what order, and how their
 * times and statuses read. Nothing here reads the clock: callers pass now or today.
 * pendingQueueItems and pendingQueueItemCount apply one rule in two ways, by asking
 * hasPostedLogForScheduledPost per item and by looking up prebuilt keys, so a change to the
 * matching has to reach both. The two log lists share a filter and are sorted by queueLogTime.
 */
#include "publishing/queue_rules.h"

#include "core/text.h"
#include "publishing/publish_vocabulary.h"

#include <QSet>

#include <algorithm>

namespace corvanta {

QString queueOutcomeMode(const std::optional<QString>& externalUrl)
{
    // A missing address becomes empty text and so falls to "scheduled_assisted".
    const QString url = trimText(externalUrl.value_or(QString())).toLower();
    return url.startsWith(u"auto://run/") ? QStringLiteral("auto_approved_assisted")
                                          : QStringLiteral("scheduled_assisted");
}

QString queueMarkPostedStatus(const QString& outcomeStatus)
{
    return outcomeStatus == u"posted" ? QStringLiteral("succeeded") : outcomeStatus;
}

// Every status other than "skipped" and "failed" gets the posted wording.
QString queueOutcomeMessage(const QString& outcomeStatus)
{
    if (outcomeStatus == u"skipped")
        return QStringLiteral("Queue item skipped and logged");
    if (outcomeStatus == u"failed")
        return QStringLiteral("Queue item failure logged");
    return QStringLiteral("Queue item marked posted and logged");
}

QDateTime proposedRescheduleTime(Instant scheduledFor, Instant now)
{
    // An item due exactly now counts as past: at 10:00, one due at 10:00 is proposed for 11:00.
    // The hour is added to the instant before the conversion to local time.
    return (scheduledFor > now ? scheduledFor : now.plusSeconds(3600)).toLocalDateTime();
}

Instant localDateTimeToInstant(QDate date, int hour, int minute)
{
    return Instant::fromDateTime(QDateTime(date, QTime(hour, minute), Qt::LocalTime));
}

QString monthAbbreviation(int month)
{
    static const char* const names[] = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Months count from 1, hence the shift by one. A month outside 1 to 12, such as the 0 of an
    // invalid QDate, gives empty text instead of reading past the table.
    return month >= 1 && month <= 12 ? QString::fromLatin1(names[month - 1]) : QString();
}

QString queueSheetTimeLabel(Instant at)
{
    const QDateTime local = at.toLocalDateTime();
    return QStringLiteral("%1 %2, %3:%4")
        .arg(monthAbbreviation(local.date().month()))
        .arg(local.date().day())
        .arg(local.time().hour(), 2, 10, QChar(u'0'))
        .arg(local.time().minute(), 2, 10, QChar(u'0'));
}

QString queueSheetStatusLabel(const QString& status)
{
    QString out = trimText(status);
    // This must come before out[0] is touched, since empty text has no first character. "
    // in_progress " ends up as "In progress".
    if (out.isEmpty())
        return QStringLiteral("Queued");
    out.replace(u'_', u' ');
    out[0] = out[0].toUpper();
    return out;
}

QString queueRowTimeLabel(Instant at)
{
    const QTime t = at.toLocalDateTime().time();
    return QStringLiteral("%1:%2").arg(t.hour(), 2, 10, QChar(u'0')).arg(t.minute(), 2, 10, QChar(u'0'));
}

QString queueDayLabel(QDate date, QDate today)
{
    static const char* const weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const qint64 d = today.daysTo(date);
    if (d == 0)
        return QStringLiteral("Today");
    if (d == 1)
        return QStringLiteral("Tomorrow");
    if (d == -1)
        return QStringLiteral("Yesterday");
    // Six days is the limit because the seventh falls on today's weekday again. Within it each
    // name stands for one date, which matters to groupQueueRowsByDay, as it merges rows by label.
    // Two days ago is shown as a date such as "Mar 5".
    if (d >= 2 && d <= 6)
        return QString::fromLatin1(weekdays[date.dayOfWeek() - 1]);
    return monthAbbreviation(date.month()) + u' ' + QString::number(date.day());
}

QueuePill queueScheduledPill(Instant scheduledFor, Instant now)
{
    // Strictly earlier, so an item due at this very moment is still "Ready".
    if (scheduledFor < now)
        return {QStringLiteral("Overdue"), PillTone::amber, true};
    return {QStringLiteral("Ready"), PillTone::accent, false};
}

std::vector<ScheduledPost> pendingQueueItems(
    const std::vector<ScheduledPost>& items, const std::vector<PublishLog>& logs)
{
    std::vector<ScheduledPost> out;
    for (const auto& item : items) {
        if (isPendingScheduledPostStatus(item.status) && !hasPostedLogForScheduledPost(logs, item))
            out.push_back(item);
    }
    // Stable, so items due at the same time keep their input order.
    std::stable_sort(out.begin(), out.end(),
        [](const ScheduledPost& a, const ScheduledPost& b) { return a.scheduledFor < b.scheduledFor; });
    return out;
}

int pendingQueueItemCount(const std::vector<ScheduledPost>& items, const std::vector<PublishLog>& logs)
{
    // What hasPostedLogForScheduledPost matches, as keys: a posted log covers the items of its
    // variant and those of its post on its platform.
    const auto trimmed = [](const std::optional<QString>& id) { return id ? trimText(*id) : QString(); };
    // The separator keeps the two parts apart: without it post "ab" on "c" and post "a" on "bc"
    // would both become "abc".
    const auto postKey = [](const QString& post, const QString& platform) { return post + QChar(0x1f) + platform; };
    QSet<QString> postedVariants;
    QSet<QString> postedPosts;
    for (const auto& log : logs) {
        if (trimText(log.status).toLower() != u"posted")
            continue;
        // Blank ids are left out, otherwise an item without a variant would match a log without
        // one. One log can add to both sets.
        if (const QString variant = trimmed(log.variantId); !variant.isEmpty())
            postedVariants.insert(variant);
        if (const QString post = trimmed(log.postId); !post.isEmpty())
            postedPosts.insert(postKey(post, trimText(log.platform).toLower()));
    }
    int count = 0;
    for (const auto& item : items) {
        if (!isPendingScheduledPostStatus(item.status))
            continue;
        const QString variant = trimmed(item.variantId);
        const QString post = trimmed(item.postId);
        const QString platform = trimText(item.platform).toLower();
        // Either match is enough. An item with a blank platform can match by its variant only.
        const bool posted = (!variant.isEmpty() && postedVariants.contains(variant)) ||
            (!post.isEmpty() && !platform.isEmpty() && postedPosts.contains(postKey(post, platform)));
        if (!posted)
            ++count;
    }
    return count;
}

// A failed log is dated by its last update even if it has a postedAt; other logs fall back to
// updatedAt when postedAt is missing.
Instant queueLogTime(const PublishLog& log, bool failed)
{
    return failed ? log.updatedAt : log.postedAt.value_or(log.updatedAt);
}

namespace {

std::vector<PublishLog> logsWithStatus(const std::vector<PublishLog>& logs, const QString& status, bool failed)
{
    std::vector<PublishLog> out;
    for (const auto& log : logs) {
        // Only the log's side is lower-cased, so callers must pass status in lower case.
        if (log.status.toLower() == status)
            out.push_back(log);
    }
    // Newest first. The failed flag selects the same time that the controller later groups by, so
    // day groups come out newest first too.
    std::stable_sort(out.begin(), out.end(), [failed](const PublishLog& a, const PublishLog& b) {
        return queueLogTime(a, failed) > queueLogTime(b, failed);
    });
    return out;
}

} // namespace

std::vector<PublishLog> postedQueueLogs(const std::vector<PublishLog>& logs)
{
    return logsWithStatus(logs, QStringLiteral("posted"), false);
}

std::vector<PublishLog> failedQueueLogs(const std::vector<PublishLog>& logs)
{
    return logsWithStatus(logs, QStringLiteral("failed"), true);
}

} // namespace corvanta
