#pragma once

// Scriptable and recording stand-ins for the platform ports.

#include "platform/date_time_pickers.h"
#include "platform/file_manager_reveal.h"
#include "platform/link_opener.h"
#include "platform/open_save_panels.h"
#include "platform/rating_prompt.h"
#include "platform/speech_recognition.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <memory>
#include <optional>

namespace corvanta {

class FakeRatingPrompt final : public RatingPrompt {
public:
    bool isAvailable() override { return available; }
    void requestReview() override { ++requests; }
    bool available = true;
    int requests = 0;
};

class RecordingFileManagerReveal final : public FileManagerReveal {
public:
    bool selectFile(const QString& path) override
    {
        selected.append(path);
        return answer;
    }
    QStringList selected;
    bool answer = true;
};

// Records every address; answers as told, or throws when set to fail.
class RecordingLinkOpener final : public LinkOpener {
public:
    bool openExternal(const QUrl& url) override;
    QList<QUrl> opened;
    bool answer = true;
    bool throwing = false;
};

// Answers each open panel with the next scripted path (none: cancelled), or fails when the
// next answer is an error text; records the type groups every panel was shown with.
class ScriptedOpenSavePanels final : public OpenSavePanels {
public:
    struct Answer {
        std::optional<QString> path;
        std::optional<QString> error;
    };
    QCoro::Task<std::optional<QString>> openFile(std::vector<FileTypeGroup> typeGroups) override;
    void answerPath(const QString& path) { answers.push_back({path, std::nullopt}); }
    void answerCancel() { answers.push_back({}); }
    void answerError(const QString& message) { answers.push_back({std::nullopt, message}); }
    std::deque<Answer> answers;
    std::vector<std::vector<FileTypeGroup>> requests;
};

// Answers each date and time picker with the next scripted value (none: cancelled) and records
// what every picker was opened with.
class ScriptedDateTimePickers final : public DateTimePickers {
public:
    struct DateRequest {
        QDate first;
        QDate initial;
        QDate last;
    };
    QCoro::Task<std::optional<QDate>> pickDate(QDate first, QDate initial, QDate last) override;
    QCoro::Task<std::optional<QTime>> pickTime(QTime initial) override;
    std::deque<std::optional<QDate>> dates;
    std::deque<std::optional<QTime>> times;
    std::vector<DateRequest> dateRequests;
    std::vector<QTime> timeRequests;
};

// A recogniser whose answers tests script. Events are delivered on the next turn of the
// event loop, as a real recogniser's would be; emit* deliver them on demand.
class FakeSpeechRecognizer final : public SpeechRecognizer {
public:
    // What one listen() call does.
    enum class ListenReply {
        confirm, // starts listening and reports the status "listening"
        reportNotListening, // reports the status "notListening"
        silentListening, // starts listening without reporting a status
        silentIdle, // neither starts nor reports anything
        failListen, // throws SpeechListenFailedException (listenFailure)
        throwOther, // throws a plain std::runtime_error
    };

    FakeSpeechRecognizer();
    ~FakeSpeechRecognizer() override;

    QCoro::Task<bool> initialize(ErrorHandler onError, StatusHandler onStatus) override;
    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<void> listen(SpeechListenOptions options, ResultHandler onResult) override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> cancel() override;
    bool isListening() const override { return listening; }

    void emitStatus(const QString& status);
    void emitError(const QString& message, bool permanent = false);
    void emitResult(const QString& words, bool isFinal = false);

    // Answers taken in order; when a queue runs dry the plain value answers.
    std::deque<bool> initializeAnswers;
    bool initializeAnswer = true;
    std::deque<ListenReply> listenReplies;
    ListenReply listenReply = ListenReply::confirm;
    bool permission = true;
    bool permissionThrows = false;
    SpeechListenFailedException listenFailure{QStringLiteral("error_listen_failed"), QStringLiteral("busy")};

    // What was called, in order: "initialize", "hasPermission", "listen", "stop", "cancel".
    QStringList calls;
    std::optional<SpeechListenOptions> lastOptions;
    bool listening = false;

private:
    void later(std::function<void()> fn);

    std::unique_ptr<QObject> context_;
    StatusHandler onStatus_;
    ErrorHandler onError_;
    ResultHandler onResult_;
};

} // namespace corvanta
