/*
 * Keeps the rows of the selected queue tab in step with five live lists. Each stream event stores
 * its value and calls recompute(), which rebuilds the whole view for the current tab and then
 * emits changed(). The scheduled tab needs both the items and the logs, and takes its titles from
 * posts, drafts and variants; the posted and failed tabs need the logs alone. Log actions go out
 * through the page's deps and the log repository and leave the held lists untouched.
 */
#include "publishing/queue_screen_controller.h"

#include "core/text.h"
#include "data/repos/publish_log_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "publishing/publish_vocabulary.h"

#include <QPointer>

namespace corvanta {

QString QueueListEntry::key() const
{
    // The prefix keeps a heading, an item and a log with equal text from sharing a key. Headings
    // are distinct within a tab because each label has one group.
    switch (kind) {
    case Kind::heading:
        return QStringLiteral("h:") + heading;
    case Kind::scheduled:
        return QStringLiteral("s:") + item.id;
    case Kind::log:
        return QStringLiteral("l:") + log.id;
    }
    return {};
}

QueueScreenController::QueueScreenController(
    ProviderContainer& ref, PublishLogPageDeps logDeps, std::function<Instant()> now, QObject* parent)
    : QObject(parent), ref_(ref), logDeps_(std::move(logDeps)), now_(std::move(now))
{
    // The callbacks capture this pointer instead of the controller itself. It turns null when the
    // controller is destroyed, so an event arriving later is dropped.
    QPointer<QueueScreenController> self(this);
    itemsSub_ = ref.listen(scheduledPostsStreamProvider, [self](auto, const AsyncValue<std::vector<ScheduledPost>>& v) {
        if (self) {
            // The whole AsyncValue is kept here, as for the logs, because the view shows loading
            // and error states for these two lists.
            self->items_ = v;
            self->recompute();
        }
    });
    logsSub_ = ref.listen(publishLogsStreamProvider, [self](auto, const AsyncValue<std::vector<PublishLog>>& v) {
        if (self) {
            self->logs_ = v;
            self->recompute();
        }
    });
    // Titles only: a list that is loading or failed counts as empty.
    postsSub_ = ref.listen(postsStreamProvider, [self](auto, const AsyncValue<std::vector<Post>>& v) {
        if (self) {
            self->posts_ = v.valueOrNull() ? *v.valueOrNull() : std::vector<Post>{};
            self->recompute();
        }
    });
    draftsSub_ = ref.listen(allDraftsStreamProvider, [self](auto, const AsyncValue<std::vector<Draft>>& v) {
        if (self) {
            self->drafts_ = v.valueOrNull() ? *v.valueOrNull() : std::vector<Draft>{};
            self->recompute();
        }
    });
    variantsSub_ = ref.listen(allVariantsStreamProvider, [self](auto, const AsyncValue<std::vector<Variant>>& v) {
        if (self) {
            self->variants_ = v.valueOrNull() ? *v.valueOrNull() : std::vector<Variant>{};
            self->recompute();
        }
    });
}

// Emits changed() even when the tab is already selected.
void QueueScreenController::setTab(QueueTab tab)
{
    tab_ = tab;
    recompute();
}

void QueueScreenController::recompute()
{
    // The new view is in place before the signal, so a slot that calls view() reads the new rows.
    // References to entries of the previous view don't survive this assignment.
    view_ = tab_ == QueueTab::scheduled ? scheduledView() : logView(tab_ == QueueTab::failed);
    emit changed();
}

QueueTabView QueueScreenController::scheduledView() const
{
    QueueTabView view;
    // Errors are checked before loading, so one failed list shows its error while the other is
    // still on its way. When both failed, the schedule's message wins.
    if (items_.hasError()) {
        view.state = QueueTabView::State::error;
        view.message = QStringLiteral("Couldn't load schedule.");
        return view;
    }
    if (logs_.hasError()) {
        view.state = QueueTabView::State::error;
        view.message = QStringLiteral("Couldn't load publish history.");
        return view;
    }
    const auto* items = items_.valueOrNull();
    const auto* logs = logs_.valueOrNull();
    // The view still has its default state here, which is loading.
    if (!items || !logs)
        return view;
    const auto pending = pendingQueueItems(*items, *logs);
    if (pending.empty()) {
        view.state = QueueTabView::State::empty;
        view.message = QStringLiteral("Nothing scheduled yet.");
        return view;
    }
    view.state = QueueTabView::State::data;
    const QDate today = now_().toLocalDateTime().date();
    // The items arrive earliest first and groups follow their first row, so the days come in
    // order.
    const auto groups = groupQueueRowsByDay(
        pending, [](const ScheduledPost& p) { return p.scheduledFor; }, today);
    for (const auto& group : groups) {
        QueueListEntry heading;
        heading.heading = group.label.toUpper();
        view.entries.push_back(heading);
        for (const auto& item : group.rows) {
            QueueListEntry row;
            row.kind = QueueListEntry::Kind::scheduled;
            row.item = item;
            row.title = scheduledPostDisplayTitle(item, drafts_, posts_, variants_);
            view.entries.push_back(std::move(row));
        }
        // A group is created together with its first row, so the last entry is a row and not the
        // heading. Two items today and one tomorrow give five entries: heading, row, closing row,
        // heading, closing row.
        view.entries.back().lastInGroup = true;
    }
    return view;
}

// Serves both log tabs. The failed flag chooses the messages, the list and the time used for
// grouping, and is copied to each row.
QueueTabView QueueScreenController::logView(bool failed) const
{
    QueueTabView view;
    if (logs_.hasError()) {
        view.state = QueueTabView::State::error;
        view.message =
            failed ? QStringLiteral("Couldn't load failed posts.") : QStringLiteral("Couldn't load history.");
        return view;
    }
    const auto* logs = logs_.valueOrNull();
    if (!logs)
        return view;
    const auto rows = failed ? failedQueueLogs(*logs) : postedQueueLogs(*logs);
    if (rows.empty()) {
        view.state = QueueTabView::State::empty;
        view.message = failed ? QStringLiteral("No failures — nice.") : QStringLiteral("No posts shipped yet.");
        return view;
    }
    view.state = QueueTabView::State::data;
    const QDate today = now_().toLocalDateTime().date();
    // Must use the same time as the sort in queue_rules, or the day headings could come out of
    // order.
    const auto groups = groupQueueRowsByDay(
        rows, [failed](const PublishLog& l) { return queueLogTime(l, failed); }, today);
    for (const auto& group : groups) {
        QueueListEntry heading;
        heading.heading = group.label.toUpper();
        view.entries.push_back(heading);
        for (const auto& log : group.rows) {
            QueueListEntry row;
            row.kind = QueueListEntry::Kind::log;
            row.log = log;
            row.failed = failed;
            row.title = publishLogTitle(log);
            view.entries.push_back(std::move(row));
        }
        view.entries.back().lastInGroup = true;
    }
    return view;
}

void QueueScreenController::retry()
{
    // Follows the error order of scheduledView: with both lists failed, the first retry renews the
    // items, and the logs are renewed by a retry made once the items no longer have an error.
    if (tab_ == QueueTab::scheduled && items_.hasError())
        ref_.invalidate(scheduledPostsStreamProvider);
    else
        ref_.invalidate(publishLogsStreamProvider);
}

void QueueScreenController::handleLogAction(const PublishLog& log, QueueLogAction action)
{
    switch (action) {
    case QueueLogAction::openHistory:
        logDeps_.go(historyLocationForLog(log));
        break;
    case QueueLogAction::openExternal: {
        // An address of blanks only counts as missing and gets a message instead of being opened.
        const QString url = trimText(log.externalUrl.value_or(QString()));
        if (url.isEmpty()) {
            logDeps_.showMessage(QStringLiteral("No external URL for this log"));
            return;
        }
        openLogUrl(logDeps_, url);
        break;
    }
    case QueueLogAction::deleteLog:
        // Not awaited, so this handler doesn't wait for the confirm dialog to be answered.
        runDetached(deleteLog(log));
        break;
    }
}

// Takes the log by value because the caller's reference may be gone by the time the user answers.
Task<void> QueueScreenController::deleteLog(PublishLog log)
{
    QPointer<QueueScreenController> self(this);
    // The deps are copied and the repository is read before the first await, so nothing after it
    // has to reach into a controller that may have been destroyed.
    const PublishLogPageDeps deps = logDeps_;
    auto repo = ref_.read(publishLogRepoProvider);
    auto ask = deps.confirm(QStringLiteral("Delete publish log?"),
        QStringLiteral("This permanently removes the publish log and syncs deletion."), QStringLiteral("Delete"));
    const bool yes = co_await ask;
    // A page closed during the question counts as a no, and nothing is deleted.
    if (!self || !yes)
        co_return;
    // Database errors reach the error boundary; the page keeps what it shows.
    auto remove = repo->deletePublishLog(log.id);
    co_await remove;
    // If the controller goes away during the delete, the delete is still awaited and only the
    // message is dropped.
    if (self && deps.shown())
        deps.showMessage(QStringLiteral("Publish log deleted"));
}

} // namespace corvanta
