/*
 * Passes calls on to one recogniser and routes its events back to whichever handlers are bound at
 * that moment. ensureReady() hands over the error and status callbacks when it initialises the
 * recogniser, while listen() hands over a result callback with each start. bind() and unbind()
 * change only the handlers, so the same initialised recogniser can serve one dialog after another.
 */
#include "sources/startup_journal_speech_bridge.h"

namespace corvanta {

std::shared_ptr<StartupJournalSpeechBridge> StartupJournalSpeechBridge::create(
    std::shared_ptr<SpeechRecognizer> recognizer)
{
    // The constructor is private, so std::make_shared cannot call it. The bridge must be owned by
    // a shared_ptr, because weak_from_this() would otherwise be empty and the callbacks would drop
    // their events.
    return std::shared_ptr<StartupJournalSpeechBridge>(new StartupJournalSpeechBridge(std::move(recognizer)));
}

StartupJournalSpeechBridge::StartupJournalSpeechBridge(std::shared_ptr<SpeechRecognizer> recognizer)
    : recognizer_(std::move(recognizer))
{}

SpeechListenOptions StartupJournalSpeechBridge::dictationOptions()
{
    SpeechListenOptions options;
    options.mode = SpeechListenMode::dictation;
    options.partialResults = true;
    options.onDevice = false;
    options.autoPunctuation = false;
    options.enableHaptics = false;
    options.sampleRate = 0;
    return options;
}

Task<bool> StartupJournalSpeechBridge::ensureReady()
{
    if (ready_)
        co_return true;
    // The recogniser may outlive the bridge; its events then go nowhere.
    std::weak_ptr<const StartupJournalSpeechBridge> weak = weak_from_this();
    auto onError = [weak](const SpeechRecognitionError& error) {
        if (auto self = weak.lock())
            self->handleError(error);
    };
    auto onStatus = [weak](const QString& status) {
        if (auto self = weak.lock())
            self->handleStatus(status);
    };
    auto init = recognizer_->initialize(onError, onStatus);
    const bool ok = co_await init;
    // Only success is remembered; after a false result or an exception the next call initialises
    // again.
    if (ok)
        ready_ = true;
    co_return ok;
}

Task<bool> StartupJournalSpeechBridge::hasPermission()
{
    auto ask = recognizer_->hasPermission();
    const bool granted = co_await ask;
    co_return granted;
}

Task<void> StartupJournalSpeechBridge::listen(SpeechListenOptions options)
{
    std::weak_ptr<const StartupJournalSpeechBridge> weak = weak_from_this();
    auto onResult = [weak](const SpeechRecognitionResult& result) {
        if (auto self = weak.lock())
            self->handleResult(result);
    };
    auto start = recognizer_->listen(options, onResult);
    co_await start;
}

Task<void> StartupJournalSpeechBridge::stop()
{
    auto run = recognizer_->stop();
    co_await run;
}

Task<void> StartupJournalSpeechBridge::cancel()
{
    auto run = recognizer_->cancel();
    co_await run;
}

bool StartupJournalSpeechBridge::isListening() const
{
    return recognizer_->isListening();
}

std::uint64_t StartupJournalSpeechBridge::bind(StatusHandler onStatus, ErrorHandler onError, ResultHandler onResult)
{
    onStatus_ = std::move(onStatus);
    onError_ = std::move(onError);
    onResult_ = std::move(onResult);
    // The count goes up with each bind: a first dialog holds 1 and the next holds 2, so a late
    // unbind(1) finds 2 here and changes nothing.
    return ++binding_;
}

void StartupJournalSpeechBridge::unbind(std::optional<std::uint64_t> binding)
{
    // A dialog going away after the next one opened leaves the newer handlers in place.
    if (binding && *binding != binding_)
        return;
    onStatus_ = nullptr;
    onError_ = nullptr;
    onResult_ = nullptr;
}

void StartupJournalSpeechBridge::handleStatus(const QString& status) const
{
    // Calls a copy, so the handler stays alive even if it calls bind() or unbind() and so replaces
    // the member while running. The error and result paths do the same.
    if (auto handler = onStatus_)
        handler(status);
}

void StartupJournalSpeechBridge::handleError(const SpeechRecognitionError& error) const
{
    if (auto handler = onError_)
        handler(error);
}

void StartupJournalSpeechBridge::handleResult(const SpeechRecognitionResult& result) const
{
    if (auto handler = onResult_)
        handler(result);
}

} // namespace corvanta
