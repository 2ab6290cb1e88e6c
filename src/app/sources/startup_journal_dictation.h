#pragma once

#include "core/task.h"
#include "sources/startup_journal_speech_bridge.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

// A start attempt waiting for the recogniser to confirm; completed once, by the first of
// "listening" (true), "notListening" or an error (false).
class ListenStartCompletion : public QObject {
    Q_OBJECT
public:
    bool isCompleted() const { return value_.has_value(); }
    void complete(bool value);
    // The value, or nothing when `timeout` passes first.
    Task<std::optional<bool>> wait(std::chrono::milliseconds timeout);

signals:
    void completed(bool value);

private:
    std::optional<bool> value_;
};

struct DictationTimings {
    std::chrono::milliseconds permissionSettle{350}; // before retrying with permission granted
    std::chrono::milliseconds listenConfirm{900}; // for the recogniser to confirm a start
};

// Dictation into the start-up journal dialog's text field, without the widgets: the voice
// button's start and stop, the recogniser's status, error and result events, and the status
// line. Results are composed onto the text the field held when listening started (the base),
// so partial results replace each other and every final one becomes part of the base.
// Destroying it (the dialog went away) cancels the recogniser and unbinds its events.
class StartupJournalDictation : public QObject {
    Q_OBJECT
public:
    using Timings = DictationTimings;
    // The text field: reads its text, and replaces it with the cursor placed at the end.
    struct Field {
        std::function<QString()> text;
        std::function<void(const QString&)> replaceText;
    };
    using PrintFn = std::function<void(const QString& line)>;

    static inline const QString kUnavailableMessage = QStringLiteral("Voice input is unavailable on this device.");
    static inline const QString kPermissionMessage =
        QStringLiteral("Enable Microphone and Speech Recognition in System Settings.");
    static inline const QString kCouldNotStartMessage = QStringLiteral("Voice input could not start. Try again.");
    static inline const QString kFailedMessage = QStringLiteral("Dictation failed.");
    static inline const QString kListeningHint = QString::fromUtf8("Listening — speak naturally.");
    static inline const QString kIdleHint = QStringLiteral("Tap to dictate with your voice.");

    // `print` receives the diagnostic console lines (stderr when not given).
    StartupJournalDictation(std::shared_ptr<StartupJournalSpeechBridge> bridge, Field field, PrintFn print = {},
        Timings timings = {}, QObject* parent = nullptr);
    ~StartupJournalDictation() override;

    bool isListening() const { return listening_; }
    bool isStarting() const { return starting_; }
    const std::optional<QString>& message() const { return message_; }
    const QString& dictationBase() const { return dictationBase_; }

    QString buttonLabel() const;
    // The message when one is set, else the hint for the current state.
    QString statusText() const;
    bool statusIsError() const { return message_.has_value(); }

    // The voice button: starts when idle, stops while listening; ignored while a start runs.
    Task<void> toggle();
    // Drops what is being recognised (the dialog saves or closes).
    void cancelRecognizer();

    static QString friendlyErrorMessage(const QString& message);

signals:
    void changed();

private:
    Task<void> startSequence();
    Task<bool> runListenAttempt();
    void completePendingListenStart(bool value);
    void handleStatus(const QString& status);
    void handleError(const SpeechRecognitionError& error);
    void handleResult(const SpeechRecognitionResult& result);
    void endStart(bool listening, std::optional<QString> message);
    void print(const QString& line) const;

    std::shared_ptr<StartupJournalSpeechBridge> bridge_;
    Field field_;
    PrintFn print_;
    Timings timings_;
    bool listening_ = false;
    bool starting_ = false;
    QString dictationBase_;
    std::optional<QString> message_;
    std::shared_ptr<ListenStartCompletion> pendingListenStart_;
    std::uint64_t binding_ = 0;
};

} // namespace corvanta
