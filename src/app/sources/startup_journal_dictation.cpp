/*
 * Turns speech recognition into text for a journal field and keeps the button and status line in
 * step with the recogniser. toggle() either stops a running session or runs startSequence(), which
 * gets the bridge ready, remembers the field's text and makes up to two listen attempts. An
 * attempt waits on a ListenStartCompletion that the bridge's status and error callbacks settle,
 * while results are written to the field as they arrive. Coroutines hold their own reference to
 * the bridge and watch the object through a QPointer, since it may be destroyed during a wait.
 */
#include "sources/startup_journal_dictation.h"

#include "core/exception.h"
#include "core/text.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QPointer>
#include <cstdio>

namespace corvanta {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void printToConsole(const QString& line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    // Flushed at once so that a line is not held back in a buffer if the process ends abruptly.
    std::fflush(stderr);
}

// Whether permission is granted; a failing query counts as not granted.
Task<bool> safeHasPermission(std::shared_ptr<StartupJournalSpeechBridge> bridge, StartupJournalDictation::PrintFn print)
{
    std::exception_ptr failure;
    try {
        auto ask = bridge->hasPermission();
        const bool granted = co_await ask;
        co_return granted;
    } catch (...) {
        // The error is only stored here; it is logged below and turned into a plain false, so
        // callers need no handler of their own.
        failure = std::current_exception();
    }
    print(QStringLiteral("startup_journal.permission_check_failed error=") + describeException(failure) +
        QStringLiteral(" stack="));
    co_return false;
}

// The bridge is passed by value, which keeps it alive for the whole call even when the dictation
// object is already gone.
Task<void> cancelOn(std::shared_ptr<StartupJournalSpeechBridge> bridge)
{
    auto cancel = bridge->cancel();
    co_await cancel;
}

Task<void> pause(std::chrono::milliseconds delay)
{
    auto sleep = QCoro::sleepFor(delay);
    co_await sleep;
}

} // namespace

void ListenStartCompletion::complete(bool value)
{
    // The first answer wins. A later status or error cannot overturn it, and the signal fires at
    // most once.
    if (value_)
        return;
    value_ = value;
    emit completed(value);
}

Task<std::optional<bool>> ListenStartCompletion::wait(std::chrono::milliseconds timeout)
{
    // An answer given before the wait began has already sent its signal, so waiting for that
    // signal would run into the timeout.
    if (value_) {
        const std::optional<bool> known = value_;
        co_return known;
    }
    auto signal = qCoro(this, &ListenStartCompletion::completed, timeout);
    const std::optional<bool> fired = co_await signal;
    if (fired)
        co_return fired;
    // After a timeout the stored value is read once more, to catch an answer that came before this
    // coroutine resumed. If there is none either, the caller gets nothing and must decide itself.
    const std::optional<bool> known = value_;
    co_return known;
}

StartupJournalDictation::StartupJournalDictation(
    std::shared_ptr<StartupJournalSpeechBridge> bridge, Field field, PrintFn print, Timings timings, QObject* parent)
    : QObject(parent), bridge_(std::move(bridge)), field_(std::move(field)), print_(std::move(print)), timings_(timings)
{
    // The callbacks hold a QPointer instead of this, so a call that arrives after destruction does
    // nothing. The bridge must not be null.
    QPointer<StartupJournalDictation> self(this);
    binding_ = bridge_->bind(
        [self](const QString& status) {
            if (self)
                self->handleStatus(status);
        },
        [self](const SpeechRecognitionError& error) {
            if (self)
                self->handleError(error);
        },
        [self](const SpeechRecognitionResult& result) {
            if (self)
                self->handleResult(result);
        });
}

StartupJournalDictation::~StartupJournalDictation()
{
    // A destructor cannot wait, so the cancel runs detached with its own reference to the bridge
    // while the callbacks are unbound.
    cancelRecognizer();
    bridge_->unbind(binding_);
}

void StartupJournalDictation::print(const QString& line) const
{
    if (print_)
        print_(line);
    else
        printToConsole(line);
}

QString StartupJournalDictation::buttonLabel() const
{
    return listening_ ? QStringLiteral("Stop") : QStringLiteral("Voice input");
}

QString StartupJournalDictation::statusText() const
{
    // A message outranks both hints and stays until toggle() clears it for the next start.
    if (message_)
        return *message_;
    return listening_ ? kListeningHint : kIdleHint;
}

QString StartupJournalDictation::friendlyErrorMessage(const QString& message)
{
    const QString m = trimText(message).toLower();
    if (m.isEmpty())
        return kFailedMessage;
    // The order matters: a text that mentions permission gets the permission message even if a
    // later test would match as well. "error_listen_failed" has to match as a whole, and an
    // unknown text is handed back unchanged.
    if (m.contains(QStringLiteral("permission")) || m.contains(QStringLiteral("denied")))
        return kPermissionMessage;
    if (m == QStringLiteral("error_listen_failed") || m.contains(QStringLiteral("speech_recognizer_disabled")))
        return kCouldNotStartMessage;
    return message;
}

void StartupJournalDictation::cancelRecognizer()
{
    runDetached(cancelOn(bridge_));
}

Task<void> StartupJournalDictation::toggle()
{
    // A press during a start is ignored, which keeps two start sequences from running side by
    // side.
    if (starting_)
        co_return;
    if (!listening_) {
        message_.reset();
        // Set before the first wait so that a second press already sees it. Only endStart() clears
        // it, so each way out of startSequence() with a living object has to go through there.
        starting_ = true;
        emit changed();
        auto start = startSequence();
        co_await start;
        co_return;
    }
    QPointer<StartupJournalDictation> self(this);
    std::shared_ptr<StartupJournalSpeechBridge> bridge = bridge_;
    std::exception_ptr failure;
    try {
        auto stop = bridge->stop();
        co_await stop;
    } catch (...) {
        failure = std::current_exception();
    }
    // The button leaves the listening state even if stopping failed; the error is then passed on
    // to whoever awaits toggle().
    if (self) {
        listening_ = false;
        emit changed();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void StartupJournalDictation::endStart(bool listening, std::optional<QString> message)
{
    starting_ = false;
    listening_ = listening;
    // Without a message the current one is left as it is.
    if (message)
        message_ = std::move(message);
    emit changed();
}

Task<void> StartupJournalDictation::startSequence()
{
    // Whatever is needed after a wait is copied to locals first, because members may be read only
    // after self has been checked.
    QPointer<StartupJournalDictation> self(this);
    const std::shared_ptr<StartupJournalSpeechBridge> bridge = bridge_;
    const PrintFn printLine = print_ ? print_ : PrintFn(printToConsole);
    const Timings timings = timings_;

    std::exception_ptr failure;
    try {
        auto firstReady = bridge->ensureReady();
        bool ready = co_await firstReady;
        if (!self)
            co_return;
        // A bridge that is not ready gets one more chance, and only with permission granted:
        // pause, then ask again. The permission answer also picks the message if that fails.
        if (!ready) {
            auto askPermission = safeHasPermission(bridge, printLine);
            const bool permission = co_await askPermission;
            if (!self)
                co_return;
            printLine(QStringLiteral("startup_journal.initialize_failed permission=") + boolText(permission));
            if (permission) {
                auto settle = pause(timings.permissionSettle);
                co_await settle;
                if (!self)
                    co_return;
                auto secondReady = bridge->ensureReady();
                ready = co_await secondReady;
                if (!self)
                    co_return;
            }
            if (!ready) {
                endStart(false, permission ? kUnavailableMessage : kPermissionMessage);
                co_return;
            }
        }

        // Taken before listening begins, because handleResult() rebuilds the whole field from this
        // base plus the spoken words.
        dictationBase_ = trimText(field_.text ? field_.text() : QString());

        auto firstAttempt = runListenAttempt();
        bool started = co_await firstAttempt;
        if (!self)
            co_return;
        // An attempt that returned false is repeated once if permission is granted. One that threw
        // skips this and goes to the handler below.
        if (!started) {
            auto askPermission = safeHasPermission(bridge, printLine);
            const bool permission = co_await askPermission;
            if (!self)
                co_return;
            printLine(QStringLiteral("startup_journal.start_failed permission=") + boolText(permission));
            if (permission) {
                auto settle = pause(timings.permissionSettle);
                co_await settle;
                if (!self)
                    co_return;
                auto secondAttempt = runListenAttempt();
                started = co_await secondAttempt;
                if (!self)
                    co_return;
                if (!started)
                    printLine(QStringLiteral("startup_journal.start_retry_failed"));
            }
        }
        if (started)
            endStart(true, std::nullopt);
        else
            endStart(false, kCouldNotStartMessage);
        co_return;
    } catch (...) {
        // C++ forbids co_await inside a catch block, so the exception is kept and the permission
        // query follows after it.
        failure = std::current_exception();
    }

    if (!self)
        co_return;
    auto askPermission = safeHasPermission(bridge, printLine);
    const bool permission = co_await askPermission;
    if (!self)
        co_return;
    QString line;
    // Thrown again only to sort it by type: a failed listen call brings details and a stack of its
    // own, other errors just a description.
    try {
        std::rethrow_exception(failure);
    } catch (const SpeechListenFailedException& e) {
        line = QStringLiteral("startup_journal.listen_failed permission=") + boolText(permission) +
            QStringLiteral(" message=") + e.message() + QStringLiteral(" details=") + e.details() +
            QStringLiteral(" stack=") + e.stackTrace();
    } catch (...) {
        line = QStringLiteral("startup_journal.listen_exception permission=") + boolText(permission) +
            QStringLiteral(" error=") + describeException(failure) + QStringLiteral(" stack=");
    }
    printLine(line);
    endStart(false, permission ? kCouldNotStartMessage : kPermissionMessage);
}

Task<bool> StartupJournalDictation::runListenAttempt()
{
    QPointer<StartupJournalDictation> self(this);
    const std::shared_ptr<StartupJournalSpeechBridge> bridge = bridge_;
    // Shared ownership keeps the completion alive through the wait, even after the member has been
    // reset or the dictation object destroyed.
    const auto pending = std::make_shared<ListenStartCompletion>();
    // Published before listen() is called, so a status that arrives during that call already finds
    // something to complete.
    pendingListenStart_ = pending;
    const std::chrono::milliseconds confirmWithin = timings_.listenConfirm;

    std::exception_ptr failure;
    try {
        auto listen = bridge->listen(StartupJournalSpeechBridge::dictationOptions());
        co_await listen;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Cleared only if it is still this attempt's own completion; a callback may have taken it
        // out already.
        if (self && self->pendingListenStart_ == pending)
            self->pendingListenStart_.reset();
        std::rethrow_exception(failure);
    }

    auto wait = pending->wait(confirmWithin);
    const std::optional<bool> confirmed = co_await wait;
    // Unconfirmed: whatever the recogniser says about itself now.
    const bool outcome = confirmed ? *confirmed : bridge->isListening();
    if (self && self->pendingListenStart_ == pending)
        self->pendingListenStart_.reset();
    co_return outcome;
}

void StartupJournalDictation::completePendingListenStart(bool value)
{
    if (!pendingListenStart_ || pendingListenStart_->isCompleted())
        return;
    // The member is emptied before complete() runs, since the signal may resume the waiting
    // attempt at once and a following attempt must be able to store its own completion.
    const std::shared_ptr<ListenStartCompletion> pending = std::exchange(pendingListenStart_, nullptr);
    pending->complete(value);
}

void StartupJournalDictation::handleStatus(const QString& status)
{
    // Compared without regard to case, so "notListening" matches. Other statuses change nothing.
    const QString lower = status.toLower();
    if (lower == QStringLiteral("listening")) {
        completePendingListenStart(true);
        listening_ = true;
        emit changed();
    } else if (lower == QStringLiteral("notlistening")) {
        completePendingListenStart(false);
        listening_ = false;
        emit changed();
    }
}

void StartupJournalDictation::handleError(const SpeechRecognitionError& error)
{
    print(QStringLiteral("startup_journal.speech_error message=") + error.message + QStringLiteral(" permanent=") +
        boolText(error.permanent));
    // Ends a waiting attempt right away instead of letting it run into its timeout.
    completePendingListenStart(false);
    listening_ = false;
    message_ = friendlyErrorMessage(error.message);
    emit changed();
}

void StartupJournalDictation::handleResult(const SpeechRecognitionResult& result)
{
    const QString words = trimText(result.recognizedWords());
    QString text;
    if (words.isEmpty())
        text = dictationBase_;
    else if (dictationBase_.isEmpty())
        text = words;
    else
        text = dictationBase_ + u' ' + words;
    if (field_.replaceText)
        field_.replaceText(text);
    // A final result becomes the new base, so words from the next result are added after it.
    // Interim results leave the base alone and can still be replaced.
    if (result.isFinal)
        dictationBase_ = text;
    emit changed();
}

} // namespace corvanta
