#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace corvanta {

// An error the recogniser reports while it works. A permanent one ends the session.
struct SpeechRecognitionError {
    QString message;
    bool permanent = false;
};

// Recognised speech: the alternatives, most likely first, and whether the utterance is done.
struct SpeechRecognitionResult {
    QStringList alternatives;
    bool isFinal = false;

    // The words of the first alternative; empty when there is none.
    QString recognizedWords() const { return alternatives.isEmpty() ? QString() : alternatives.first(); }
};

enum class SpeechListenMode { confirmation, search, dictation };

struct SpeechListenOptions {
    SpeechListenMode mode = SpeechListenMode::dictation;
    bool partialResults = true;
    bool onDevice = false;
    bool autoPunctuation = false;
    bool enableHaptics = false;
    int sampleRate = 0; // 0: the device's default

    bool operator==(const SpeechListenOptions&) const = default;
};

// The recogniser refused to start listening.
class SpeechListenFailedException : public std::runtime_error {
public:
    SpeechListenFailedException(QString message, QString details = {}, QString stackTrace = {})
        : std::runtime_error(message.toStdString()), message_(std::move(message)), details_(std::move(details)),
          stackTrace_(std::move(stackTrace))
    {}
    const QString& message() const { return message_; }
    const QString& details() const { return details_; }
    const QString& stackTrace() const { return stackTrace_; }

private:
    QString message_;
    QString details_;
    QString stackTrace_;
};

// The platform's speech recogniser with its microphone permission. Status texts, errors
// and results arrive asynchronously on the event loop through the handlers it was given.
class SpeechRecognizer {
public:
    static constexpr char kPluginName[] = "speech_recognition";
    using StatusHandler = std::function<void(const QString& status)>;
    using ErrorHandler = std::function<void(const SpeechRecognitionError& error)>;
    using ResultHandler = std::function<void(const SpeechRecognitionResult& result)>;

    virtual ~SpeechRecognizer() = default;
    // True when recognition can be used; the handlers receive every later status and error.
    virtual QCoro::Task<bool> initialize(ErrorHandler onError, StatusHandler onStatus) = 0;
    // Whether microphone and speech-recognition permission are granted.
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Starts listening; throws SpeechListenFailedException when it cannot.
    virtual QCoro::Task<void> listen(SpeechListenOptions options, ResultHandler onResult) = 0;
    // Ends listening; a final result may still arrive.
    virtual QCoro::Task<void> stop() = 0;
    // Ends listening and drops what was being recognised.
    virtual QCoro::Task<void> cancel() = 0;
    virtual bool isListening() const = 0;
};

// Desktops without a speech service: nothing to ask permission for, and recognition never
// becomes available.
class UnavailableSpeechRecognizer final : public SpeechRecognizer {
public:
    QCoro::Task<bool> initialize(ErrorHandler onError, StatusHandler onStatus) override;
    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<void> listen(SpeechListenOptions options, ResultHandler onResult) override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> cancel() override;
    bool isListening() const override { return false; }
};

} // namespace corvanta
