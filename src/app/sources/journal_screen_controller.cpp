/*
 * Turns the live journal listing into the page's loading, error and list state, and runs the
 * page's actions as coroutines that write through the store. onListing copies what arrives into
 * the fields and emits changed; settled waits on that signal, so reload and add end after the read
 * they depend on. A page can close during a co_await, so actions that need members afterwards hold
 * a QPointer to the controller and test it first.
 */
#include "sources/journal_screen_controller.h"

#include "sources/journal_context_service.h"
#include "sources/journal_page_texts.h"
#include "sources/journal_providers.h"

#include <QCoroSignal>
#include <QPointer>
#include <QCoroTimer>
#include <QTimer>
#include <limits>
#include <utility>

namespace corvanta {

namespace {
const QString kSyncOnMessage = QString::fromUtf8("Sync on — entries now sync across devices via your style profile.");
const QString kSyncOffMessage = QString::fromUtf8("Sync off — entries stay on this device.");
} // namespace

JournalScreenController::JournalScreenController(ProviderContainer& ref, Deps deps, QObject* parent)
    : QObject(parent), ref_(ref), deps_(std::move(deps))
{
    // Each opening reads anew: another instance of the store (the start-up prompt's) does not
    // announce its writes to the entry.
    ref_.invalidate(journalListingStreamProvider);
    QPointer<JournalScreenController> self(this);
    subscription_ = ref_.listen(journalListingStreamProvider, [self](const auto&, const AsyncValue<JournalListing>& v) {
        if (self)
            self->onListing(v);
    });
}

// Read from the container at each use, so an action works with the store the provider holds at
// that moment.
std::shared_ptr<JournalContextService> JournalScreenController::journal() const
{
    return ref_.read(journalContextServiceProvider);
}

void JournalScreenController::onListing(const AsyncValue<JournalListing>& value)
{
    // The error is tested before loading, so a value that reports both shows the error. Neither
    // branch touches thoughts_, which keeps the last list until a new one arrives.
    if (value.hasError()) {
        loading_ = false;
        error_ = value.errorText();
    } else if (value.isLoading()) {
        loading_ = true;
        error_.reset();
    } else if (const JournalListing* listing = value.valueOrNull()) {
        loading_ = false;
        error_.reset();
        thoughts_ = listing->thoughts;
        syncEnabled_ = listing->syncEnabled;
    }
    emit changed();
}

Task<void> JournalScreenController::settled()
{
    // With nothing loading there is nothing to wait for, so a caller has to start its read before
    // it calls this.
    if (!loading_)
        co_return;
    // A one-shot timer as the thing to await: `changed` fires several times in a row, and a
    // queued resume per emission would outlive this frame.
    const auto done = std::make_shared<QTimer>();
    done->setSingleShot(true);
    const auto fired = std::make_shared<bool>(false);
    // A shared pointer here would keep the timer alive from inside its own connections. The raw
    // one is enough because the timer is their context, so they end with it. The flag lets only
    // the first call start it.
    auto fire = [timer = done.get(), fired] {
        if (!std::exchange(*fired, true))
            timer->start(0);
    };
    connect(this, &JournalScreenController::changed, done.get(), [this, fire] {
        if (!loading_)
            fire();
    });
    // A destroyed controller ends the wait too. Nothing after the co_await reads a member.
    connect(this, &QObject::destroyed, done.get(), fire);
    // Armed far ahead so its own awaiter waits (awaiting the timeout signal binds a reference
    // to the signal's private tag, which Qt passes as a null pointer); fire() brings it to now.
    done->start(std::numeric_limits<int>::max());
    co_await *done;
}

Task<void> JournalScreenController::reload()
{
    ref_.invalidate(journalListingStreamProvider);
    auto wait = settled();
    co_await wait;
}

Task<void> JournalScreenController::add()
{
    QPointer<JournalScreenController> self(this);
    auto ask = deps_.editText(QStringLiteral("New thought"), QString());
    const std::optional<QString> text = co_await ask;
    // An empty text saves nothing here, while edit deletes the thought for it.
    if (!self || !text || text->isEmpty())
        co_return;
    auto save = journal()->saveThought(*text);
    co_await save;
    if (!self)
        co_return;
    auto shown = settled();
    co_await shown;
    if (!self)
        co_return;
    deps_.showMessage(QStringLiteral("Thought saved."));
}

// The entry comes by value because the coroutine still needs it after the dialog, when a new
// listing may have replaced thoughts_.
Task<void> JournalScreenController::edit(JournalThoughtEntry entry)
{
    QPointer<JournalScreenController> self(this);
    auto ask = deps_.editText(QStringLiteral("Edit thought"), entry.text);
    const std::optional<QString> text = co_await ask;
    if (!self || !text)
        co_return;
    const std::shared_ptr<JournalContextService> service = journal();
    if (text->isEmpty()) {
        auto drop = service->deleteThought(entry);
        co_await drop;
    } else {
        auto update = service->updateThought(*text, entry);
        co_await update;
    }
}

Task<void> JournalScreenController::remove(JournalThoughtEntry entry)
{
    QPointer<JournalScreenController> self(this);
    auto ask =
        deps_.confirm(QStringLiteral("Delete thought?"), journalDeletePreview(entry.text), QStringLiteral("Delete"));
    const bool confirmed = co_await ask;
    if (!self || !confirmed)
        co_return;
    auto drop = journal()->deleteThought(entry);
    co_await drop;
}

Task<void> JournalScreenController::toggleSync()
{
    QPointer<JournalScreenController> self(this);
    // Fixed before the write, so the stored value, the field and the message agree even if a
    // listing changes syncEnabled_ during the wait.
    const bool next = !syncEnabled_;
    auto write = journal()->setSyncEnabled(next);
    co_await write;
    if (!self)
        co_return;
    syncEnabled_ = next;
    emit changed();
    deps_.showMessage(next ? kSyncOnMessage : kSyncOffMessage);
}

Task<void> JournalScreenController::clearAll()
{
    QPointer<JournalScreenController> self(this);
    auto ask = deps_.confirm(QStringLiteral("Clear all thoughts?"),
        QStringLiteral("Removes every saved entry. This cannot be undone."), QStringLiteral("Clear"));
    const bool confirmed = co_await ask;
    if (!self || !confirmed)
        co_return;
    auto clear = journal()->clearThoughts();
    co_await clear;
}

} // namespace corvanta
