/*
 * Drives the conflicts page: a subscription feeds the live cards into the list model and picks the
 * body to show, while resolutions go out through a resolver. Resolving does not remove a card
 * here; that happens when the live list delivers new rows. The resolving methods are coroutines
 * that may outlive the controller, so after each wait they check that it still exists before using
 * its members.
 */
#include "account/sync_conflicts_screen_controller.h"
#include "core/transient_message_host.h"

#include "account/sync_conflict_labels.h"
#include "core/while_alive.h"
#include "data/repos/stream_providers.h"
#include "data/sync/sync_conflict_resolver.h"
#include "data/sync/sync_providers.h"
#include "data/sync/sync_service.h"
#include "logging/user_error_log.h"

#include <QPointer>

#include <algorithm>

namespace corvanta {

namespace {

// Reaches the sync engine when a resolution is asked for, so the page opens without it.
class RegistrySyncConflictResolver final : public SyncConflictResolver {
public:
    explicit RegistrySyncConflictResolver(ProviderContainer& ref) : ref_(&ref) {}
    Task<void> resolveConflictUseLocal(QString conflictId) override
    {
        return ref_->read(syncServiceProvider)->resolveConflictUseLocal(std::move(conflictId));
    }
    Task<void> resolveConflictKeepRemote(QString conflictId) override
    {
        return ref_->read(syncServiceProvider)->resolveConflictKeepRemote(std::move(conflictId));
    }
    Task<void> resolveShownConflict(SyncConflict shown, bool keepLocal) override
    {
        return ref_->read(syncServiceProvider)->resolveShownConflict(std::move(shown), keepLocal);
    }

private:
    QPointer<ProviderContainer> ref_;
};

} // namespace

SyncConflictsScreenController::SyncConflictsScreenController(ProviderContainer& ref, Deps deps, QObject* parent)
    : QObject(parent), ref_(ref), deps_(std::move(deps)), model_(new SyncConflictListModel(this))
{
    if (!deps_.resolver)
        deps_.resolver = std::make_shared<RegistrySyncConflictResolver>(ref_);
    // The callback holds a guarded pointer, so a delivery after the controller is destroyed does
    // nothing.
    QPointer<SyncConflictsScreenController> self(this);
    subscription_ = ref_.listen(
        openSyncConflictCardsStreamProvider, [self](const auto&, const AsyncValue<std::vector<SyncConflictCard>>& value) {
            if (self)
                self->onConflicts(value);
        });
}

QString SyncConflictsScreenController::summary() const
{
    return openSyncConflictsSummary(qsizetype(model_->rowCount()));
}

void SyncConflictsScreenController::onConflicts(const AsyncValue<std::vector<SyncConflictCard>>& value)
{
    // The error is tested first, so it wins even if the value also carries data. Neither an error
    // nor loading touches the rows, so summary() goes on counting the last list received.
    if (value.hasError()) {
        body_ = Body::failed;
    } else if (const auto* conflicts = value.valueOrNull()) {
        // Rows go in before changed() is emitted, because a listener that then calls summary()
        // gets its count from the model.
        model_->setRows(*conflicts);
        body_ = conflicts->empty() ? Body::empty : Body::list;
    } else {
        body_ = Body::loading;
    }
    emit changed();
}

void SyncConflictsScreenController::retry()
{
    // Loading is set before the invalidation; the other way round, a result delivered during
    // invalidate() would be overwritten and the page would stay on loading.
    body_ = Body::loading;
    emit changed();
    ref_.invalidate(openSyncConflictCardsStreamProvider);
}

void SyncConflictsScreenController::togglePayloads(const QString& conflictId)
{
    model_->togglePayloads(conflictId);
}

void SyncConflictsScreenController::show(const QString& text) const
{
    if (deps_.showMessage)
        deps_.showMessage(text);
}

// conflictId is taken by value because it is needed after the coroutine suspends, when a caller's
// string may be gone.
Task<void> SyncConflictsScreenController::resolveOne(QString conflictId, bool keepLocal)
{
    if (model_->cardState(conflictId).busy)
        co_return;
    // The card as the list shows it: a pull may have recorded a newer card of the row under
    // this id before the list followed.
    SyncConflict shown;
    shown.id = conflictId;
    for (const SyncConflictCard& card : model_->cards()) {
        if (card.conflict.id == conflictId)
            shown = card.conflict;
    }
    // Marked before the first suspension, so a second press on the same card returns at the check
    // above.
    model_->setBusy(conflictId, true);
    // This local share keeps the resolver alive during the call even if the controller and its
    // deps_ are destroyed.
    const std::shared_ptr<SyncConflictResolver> resolver = deps_.resolver;
    auto call = whileAlive(this, resolver->resolveShownConflict(std::move(shown), keepLocal));
    const auto resolved = co_await call;
    // Has to come before any use of model_ or deps_, which are gone along with the owner.
    if (resolved.ownerGone())
        co_return;
    if (resolved.failed()) {
        // Frees the card, so the user can try again.
        model_->setBusy(conflictId, false);
        tellFailure(deps_, QStringLiteral("Resolve failed: ") +
            loggedUserErrorText(resolved.error(), QStringLiteral("sync_conflicts.resolve")));
        co_return;
    }
    // The card stays busy until the conflict leaves the live list.
    show(keepLocal ? QStringLiteral("Kept mine.") : QStringLiteral("Kept theirs."));
}

Task<void> SyncConflictsScreenController::resolveAll(bool keepLocal)
{
    // Each card as a single press would settle it, oldest first.
    // The cards as shown: a pull while the dialog is open may record a newer card of a row,
    // which takes the row's conflict id; the press settles the cards the dialog counted.
    std::vector<SyncConflict> shown;
    for (const SyncConflictCard& card : model_->cards())
        shown.push_back(card.conflict);
    // The stable sort leaves cards that tie on recording order as they were in the list.
    std::stable_sort(shown.begin(), shown.end(),
        [](const SyncConflict& a, const SyncConflict& b) { return syncConflictRecordedBefore(a, b); });
    QPointer<SyncConflictsScreenController> self(this);
    bool confirmed = true;
    if (deps_.confirm) {
        auto ask = deps_.confirm(bulkResolveTitle(qsizetype(shown.size()), keepLocal), bulkResolveText(keepLocal));
        confirmed = co_await ask;
    }
    // The page may close while the dialog is open, so self is tested before deps_ is read again.
    // With no confirm function set, the resolution goes ahead unasked.
    if (!self || !confirmed)
        co_return;
    const std::shared_ptr<SyncConflictResolver> resolver = deps_.resolver;
    int resolved = 0;
    bool anyFailed = false;
    QString lastError;
    // The loop uses only the coroutine's own locals, so it does not depend on the page staying
    // open; if it closes, just the final message is skipped. One failure does not stop the rest:
    // with three cards and the second failing, resolved ends at 2 and the message carries that
    // error.
    for (const SyncConflict& card : shown) {
        try {
            auto call = resolver->resolveShownConflict(card, keepLocal);
            co_await std::move(call);
            ++resolved;
        } catch (...) {
            anyFailed = true;
            lastError = loggedUserErrorText(std::current_exception(), QStringLiteral("sync_conflicts.resolve_all"));
        }
    }
    if (!self)
        co_return;
    const QString outcome = bulkResolveOutcome(resolved, lastError, anyFailed);
    // A partly successful run is reported as a failure, since some cards are still open.
    if (anyFailed)
        tellFailure(deps_, outcome);
    else
        show(outcome);
}

} // namespace corvanta
