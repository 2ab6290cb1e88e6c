#pragma once

#include "core/instant.h"
#include "core/pill_tone.h"
#include "data/db/app_database.h"
#include "publishing/publish_log_rules.h"

#include <QDate>
#include <algorithm>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace corvanta {

// The actions on one queued post, in the order the sheet and the row menu offer them.
enum class QueuePublishItemAction { copy, openComposer, recordResult, reschedule, cancel };

// The queue page's log menu is the console's.
using QueueLogAction = PublishConsoleLogAction;

enum class QueueTab { scheduled, posted, failed };

// "auto_approved_assisted" for an item an automation run created ("auto://run/" address, any
// case, blanks around), else "scheduled_assisted".
QString queueOutcomeMode(const std::optional<QString>& externalUrl);

// What the second "queue_mark_posted" event reports: "succeeded" for posted, else the outcome.
QString queueMarkPostedStatus(const QString& outcomeStatus);
QString queueOutcomeMessage(const QString& outcomeStatus);

// The reschedule proposal: the item's time when still ahead, else an hour from now (local).
QDateTime proposedRescheduleTime(Instant scheduledFor, Instant now);

// A picked local day and time as an instant (a time in a daylight-saving gap moves forward).
Instant localDateTimeToInstant(QDate date, int hour, int minute);

// "Jan 5, 09:07" of the local time.
QString queueSheetTimeLabel(Instant at);
// Trimmed, "_" as spaces, first letter upper-cased; "Queued" when blank.
QString queueSheetStatusLabel(const QString& status);
// "09:07" (24-hour) of the local time.
QString queueRowTimeLabel(Instant at);

QString monthAbbreviation(int month);
// "Today", "Tomorrow", "Yesterday", a weekday for 2 to 6 days ahead, else "Mar 5".
QString queueDayLabel(QDate date, QDate today);

struct QueuePill {
    QString label;
    PillTone tone;
    bool overdue = false;
};
// "Overdue" (amber) once the time has passed, else "Ready" (accent).
QueuePill queueScheduledPill(Instant scheduledFor, Instant now);

// Pending items with no posted log, earliest first.
std::vector<ScheduledPost> pendingQueueItems(
    const std::vector<ScheduledPost>& items, const std::vector<PublishLog>& logs);
// How many items pendingQueueItems lists, worked out in one pass over each list.
int pendingQueueItemCount(const std::vector<ScheduledPost>& items, const std::vector<PublishLog>& logs);
// Posted logs, newest posting time first (postedAt, else updatedAt).
std::vector<PublishLog> postedQueueLogs(const std::vector<PublishLog>& logs);
// Failed logs, most recently updated first.
std::vector<PublishLog> failedQueueLogs(const std::vector<PublishLog>& logs);
Instant queueLogTime(const PublishLog& log, bool failed);

template <typename Row>
struct QueueDayGroup {
    QString label;
    std::vector<Row> rows;
};

// Groups in the order of their first row; rows keep their order. Rows whose dates share a
// label share a group.
template <typename Row, typename TimeOf>
std::vector<QueueDayGroup<Row>> groupQueueRowsByDay(const std::vector<Row>& rows, TimeOf timeOf, QDate today)
{
    std::vector<QueueDayGroup<Row>> groups;
    for (const Row& row : rows) {
        const QString label = queueDayLabel(timeOf(row).toLocalDateTime().date(), today);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.label == label; });
        if (it == groups.end()) {
            groups.push_back({label, {}});
            it = groups.end() - 1;
        }
        it->rows.push_back(row);
    }
    return groups;
}

} // namespace corvanta
