#pragma once

#include "core/task.h"
#include "platform/speech_recognition.h"

#include <functional>
#include <cstdint>
#include <memory>
#include <optional>

namespace corvanta {

// The one link of the run between the platform speech recogniser and whichever journal
// dialog is open. The recogniser is initialised successfully at most once; later dialogs
// reuse it. Events arriving while no dialog is bound are dropped.
class StartupJournalSpeechBridge : public std::enable_shared_from_this<StartupJournalSpeechBridge> {
public:
    using StatusHandler = SpeechRecognizer::StatusHandler;
    using ErrorHandler = SpeechRecognizer::ErrorHandler;
    using ResultHandler = SpeechRecognizer::ResultHandler;

    static std::shared_ptr<StartupJournalSpeechBridge> create(std::shared_ptr<SpeechRecognizer> recognizer);

    // Dictation with partial results, recognised by the service (not on the device), no
    // automatic punctuation, no haptics, the default sample rate.
    static SpeechListenOptions dictationOptions();

    bool isReady() const { return ready_; }
    // True at once when ready; otherwise initialises the recogniser once more.
    Task<bool> ensureReady();
    Task<bool> hasPermission();
    // May throw the recogniser's SpeechListenFailedException.
    Task<void> listen(SpeechListenOptions options);
    Task<void> stop();
    Task<void> cancel();
    bool isListening() const;

    // Attaches the open dialog's handlers, replacing any others; returns their binding.
    std::uint64_t bind(StatusHandler onStatus, ErrorHandler onError, ResultHandler onResult);
    // Detaches the handlers; with a binding, only when they are still that binding's.
    void unbind(std::optional<std::uint64_t> binding = std::nullopt);

private:
    explicit StartupJournalSpeechBridge(std::shared_ptr<SpeechRecognizer> recognizer);
    void handleStatus(const QString& status) const;
    void handleError(const SpeechRecognitionError& error) const;
    void handleResult(const SpeechRecognitionResult& result) const;

    std::shared_ptr<SpeechRecognizer> recognizer_;
    bool ready_ = false;
    std::uint64_t binding_ = 0;
    StatusHandler onStatus_;
    ErrorHandler onError_;
    ResultHandler onResult_;
};

} // namespace corvanta
