#include "account/sync_conflict_labels.h"

namespace corvanta {

QString syncConflictEntityTypeLabel(const QString& entityType)
{
    const QString key = entityType.toLower();
    static const std::pair<QStringList, const char*> labels[] = {
        {{QStringLiteral("posts"), QStringLiteral("post")}, "Post"},
        {{QStringLiteral("drafts"), QStringLiteral("draft")}, "Draft"},
        {{QStringLiteral("variants"), QStringLiteral("variant")}, "Version"},
        {{QStringLiteral("projects"), QStringLiteral("project")}, "Project"},
        {{QStringLiteral("source_items"), QStringLiteral("source_item"), QStringLiteral("sourceitem")}, "Source"},
        {{QStringLiteral("scheduled_posts"), QStringLiteral("scheduled_post")}, "Scheduled post"},
        {{QStringLiteral("publish_logs"), QStringLiteral("publish_log")}, "Publish log"},
        {{QStringLiteral("style_profiles"), QStringLiteral("style_profile"), QStringLiteral("styleprofile")},
            "Voice profile"},
        {{QStringLiteral("bundles"), QStringLiteral("bundle")}, "Bundle"},
    };
    for (const auto& [keys, label] : labels) {
        if (keys.contains(key))
            return QString::fromLatin1(label);
    }
    return entityType;
}

QString syncConflictChangeText(bool deletedElsewhere, bool deletedHere)
{
    if (deletedElsewhere)
        return QStringLiteral("Deleted on another device");
    if (deletedHere)
        return QStringLiteral("Changed on another device after you deleted it");
    return QStringLiteral("Changed on another device");
}

QString syncConflictRelativeTime(Instant detectedAt, Instant now)
{
    const std::int64_t micros = now.micros() - detectedAt.micros();
    const std::int64_t minutes = micros / (60LL * 1'000'000);
    const std::int64_t hours = minutes / 60;
    const std::int64_t days = hours / 24;
    if (micros < 0 || minutes < 1)
        return QStringLiteral("just now");
    if (hours < 1)
        return QStringLiteral("%1m ago").arg(minutes);
    if (days < 1)
        return QStringLiteral("%1h ago").arg(hours);
    if (days < 7)
        return QStringLiteral("%1d ago").arg(days);
    static const char* const months[] = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = detectedAt.toLocalDateTime().date();
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(months[date.month() - 1])).arg(date.day());
}

QString openSyncConflictsSummary(qsizetype count)
{
    return QStringLiteral("%1 open conflict%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString bulkResolveTitle(qsizetype count, bool keepLocal)
{
    return QStringLiteral("Resolve all %1 with %2?")
        .arg(count)
        .arg(keepLocal ? QStringLiteral("mine") : QStringLiteral("theirs"));
}

QString bulkResolveText(bool keepLocal)
{
    return keepLocal ? QStringLiteral("Local changes will be kept for all open conflicts.")
                     : QStringLiteral("Remote changes will be kept for all open conflicts.");
}

QString bulkResolveOutcome(int resolved, const QString& lastError, bool anyFailed)
{
    if (!anyFailed)
        return QStringLiteral("Resolved %1.").arg(resolved);
    return QStringLiteral("Resolved %1 \u00B7 last error: %2").arg(resolved).arg(lastError);
}

} // namespace corvanta
