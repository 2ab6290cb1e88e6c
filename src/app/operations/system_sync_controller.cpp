/*
 * Words the System page's sync messages and keeps the state of its sync card. That state changes
 * from three sides: runSync awaits the injected runner and records its summary or error text,
 * provider subscriptions update the lost-records text and the conflict count, and the database
 * reports an exposed folder. Each of these stores the new state before it emits a signal, so a
 * slot that reads the getters sees current values. Callbacks and the resumed coroutine check a
 * QPointer first, since the controller may be gone by then.
 */
#include "operations/system_sync_controller.h"

#include "core/exception.h"
#include "data/db/app_database.h"
#include "data/db/database_providers.h"
#include "data/repos/stream_providers.h"
#include "data/sync/local_sync_tables.h"
#include "logging/user_error_log.h"

#include <QLocale>
#include <QPointer>
#include <array>

namespace corvanta {

// Each unit is a whole division of the one before, so values round down: 45 seconds gives "45s
// ago", 95 gives "1m ago", and seven full days give the date. A run time ahead of now makes the
// difference negative and reads "just now".
QString systemSyncStamp(Instant now, Instant runAt)
{
    const std::int64_t seconds = (now.micros() - runAt.micros()) / 1'000'000;
    if (seconds < 30)
        return QStringLiteral("just now");
    const std::int64_t minutes = seconds / 60;
    if (minutes < 1)
        return QStringLiteral("%1s ago").arg(seconds);
    const std::int64_t hours = minutes / 60;
    if (hours < 1)
        return QStringLiteral("%1m ago").arg(minutes);
    const std::int64_t days = hours / 24;
    if (days < 1)
        return QStringLiteral("%1h ago").arg(hours);
    if (days < 7)
        return QStringLiteral("%1d ago").arg(days);
    static const std::array<const char*, 12> months{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = runAt.toLocalDateTime().date();
    // month() counts from 1, the array from 0.
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(months[date.month() - 1])).arg(date.day());
}

QString systemSyncSummaryText(const SyncSummary& s)
{
    const std::int64_t pushed =
        s.pushedPosts + s.pushedDrafts + s.pushedVariants + s.pushedSourceItems + s.pushedScheduledPosts;
    const std::int64_t pulled =
        s.pulledPosts + s.pulledDrafts + s.pulledVariants + s.pulledSourceItems + s.pulledScheduledPosts;
    return QStringLiteral("Pushed %1 \u00B7 Pulled %2").arg(pushed).arg(pulled);
}

QString syncConflictsSubtitle(int openConflicts)
{
    if (openConflicts <= 0)
        return QStringLiteral("All clean.");
    return QStringLiteral("%1 open \u00B7 needs review").arg(openConflicts);
}

// `why` lands after a colon and is followed by a full stop, so it should be a clause without its
// own end mark.
QString databaseFolderWarningText(const QString& why)
{
    return QStringLiteral("The folder of your database is not yours alone: %1. Others could put files beside your "
                          "work there or take them away; make it a folder only you can write to.")
        .arg(why);
}

QString syncRecordsLostText(std::int64_t entries, Instant at)
{
    const QDate date = at.toLocalDateTime().date();
    return QStringLiteral("On %1, sync on this device could not read what it had kept about %2 and started "
                          "afresh. A change made here may show once as a sync conflict.")
        .arg(QLocale(QLocale::English).toString(date, QStringLiteral("MMM d, yyyy")),
            entries == 1 ? QStringLiteral("1 earlier edit") : QStringLiteral("%1 earlier edits").arg(entries));
}

SystemSyncController::SystemSyncController(
    ProviderContainer& ref, SyncRunner runSync, std::shared_ptr<const Clock> clock, QObject* parent)
    : QObject(parent), runSync_(std::move(runSync)), clock_(clock ? std::move(clock) : systemClock()), ref_(&ref)
{
    QPointer<SystemSyncController> self(this);
    lossSub_ = ref.listen(
        localSyncTableLossProvider,
        [self](const auto&, const AsyncValue<std::optional<LocalSyncTableLoss>>& value) {
            if (!self)
                return;
            const auto* loss = value.valueOrNull();
            std::optional<QString> text;
            if (loss && *loss)
                text = syncRecordsLostText((*loss)->entries, (*loss)->at);
            // runSync invalidates this provider after a run; an answer that gives the same text
            // changes nothing on show and sends no signal.
            if (text == self->recordsLost_)
                return;
            self->recordsLost_ = std::move(text);
            emit self->changed();
        },
        true);
    conflictsSub_ = ref.listen(
        openSyncConflictsStreamProvider,
        [self](const auto&, const AsyncValue<std::vector<SyncConflict>>& value) {
            if (!self)
                return;
            const auto* list = value.valueOrNull();
            self->openConflicts_ = list ? static_cast<int>(list->size()) : 0;
            emit self->openConflictCountChanged();
        },
        true);
    // Made by the first page that read anything; nothing of it to show before.
    if (!ref.exists(appDatabaseProvider))
        return;
    // Reached only when the database provider already exists, so this controller does not create
    // the database by reading it.
    const auto database = ref.read(appDatabaseProvider);
    const auto tell = [self](const QString& why) {
        if (!self)
            return;
        self->folderWarning_ = databaseFolderWarningText(why);
        emit self->databaseFolderWarningChanged();
    };
    // Known once the file has been opened, which may be after the page.
    connect(database.get(), &AppDatabase::folderExposed, this, tell);
    // Asked after connecting, so an exposure found earlier is picked up here and a later one
    // arrives by the signal.
    if (const auto why = database->exposedFolder())
        folderWarning_ = databaseFolderWarningText(*why);
}

// The error is tested first because a failed run leaves the earlier summary in place: a success
// followed by a failure reads failed.
SystemSyncController::Pill SystemSyncController::pill() const
{
    if (error_)
        return Pill::failed;
    return summary_ ? Pill::ok : Pill::none;
}

QString SystemSyncController::lastRunText() const
{
    if (!lastRunAt_)
        return {};
    return QStringLiteral("Last run ") + systemSyncStamp(clock_->now(), *lastRunAt_);
}

Task<void> SystemSyncController::runSync()
{
    if (syncing_)
        co_return;
    // Set before the first suspension, so a second call made while the runner is awaited returns
    // at the check above.
    syncing_ = true;
    error_.reset();
    emit changed();

    QPointer<SystemSyncController> self(this);
    std::optional<SyncSummary> summary;
    std::optional<QString> failure;
    try {
        summary = co_await runSync_();
    } catch (...) {
        failure = loggedUserErrorText(std::current_exception(), QStringLiteral("system.sync"));
    }
    // The controller may have been destroyed during the await; members are used from here on, so
    // this check must come before them.
    if (!self)
        co_return;
    syncing_ = false;
    // A failed run keeps the previous run's summary on show.
    if (summary)
        summary_ = summary;
    error_ = failure;
    // A failed run counts as the last run too.
    lastRunAt_ = clock_->now();
    // A run may have found a table it could not read.
    ref_->invalidate(localSyncTableLossProvider);
    emit changed();
}

} // namespace corvanta
