/*
 * Stands in for a link opener, a speech recognizer, file panels and date and time pickers. The
 * fakes record what they were asked, then answer from settings or queues that the test fills. The
 * recognizer also keeps the handlers it is given: its own status reports reach them through the
 * event loop, while the emit methods call them at once.
 */
#include "support/platform_fakes.h"

#include <QTimer>
#include <stdexcept>

namespace corvanta {

bool RecordingLinkOpener::openExternal(const QUrl& url)
{
    // Recorded before the throw, so a failed attempt shows up in the list too.
    opened.append(url);
    if (throwing)
        throw std::runtime_error("link opener unavailable");
    return answer;
}

FakeSpeechRecognizer::FakeSpeechRecognizer() : context_(std::make_unique<QObject>())
{}

FakeSpeechRecognizer::~FakeSpeechRecognizer() = default;

void FakeSpeechRecognizer::later(std::function<void()> fn)
{
    // The timer is bound to context_, so Qt drops a call still waiting when that object is
    // destroyed; the queued lambdas capture this and must not run later.
    QTimer::singleShot(0, context_.get(), std::move(fn));
}

QCoro::Task<bool> FakeSpeechRecognizer::initialize(ErrorHandler onError, StatusHandler onStatus)
{
    calls.append(QStringLiteral("initialize"));
    onError_ = std::move(onError);
    onStatus_ = std::move(onStatus);
    // Queued answers go first, the fixed one after them: with false queued and initializeAnswer
    // true, the first call yields false and the second true.
    bool answer = initializeAnswer;
    if (!initializeAnswers.empty()) {
        answer = initializeAnswers.front();
        initializeAnswers.pop_front();
    }
    co_return answer;
}

QCoro::Task<bool> FakeSpeechRecognizer::hasPermission()
{
    calls.append(QStringLiteral("hasPermission"));
    // Thrown inside a coroutine, so the caller meets the exception when it awaits the task.
    if (permissionThrows)
        throw std::runtime_error("permission query failed");
    co_return permission;
}

QCoro::Task<void> FakeSpeechRecognizer::listen(SpeechListenOptions options, ResultHandler onResult)
{
    calls.append(QStringLiteral("listen"));
    lastOptions = options;
    onResult_ = std::move(onResult);
    ListenReply reply = listenReply;
    if (!listenReplies.empty()) {
        reply = listenReplies.front();
        listenReplies.pop_front();
    }
    switch (reply) {
    case ListenReply::confirm:
        // The flag is set at once but the status comes a turn later, so code under test must cope
        // with the gap between the two.
        listening = true;
        later([this] { emitStatus(QStringLiteral("listening")); });
        break;
    case ListenReply::reportNotListening:
        later([this] { emitStatus(QStringLiteral("notListening")); });
        break;
    case ListenReply::silentListening:
        listening = true;
        break;
    // Neither the flag nor a status changes, so a caller that waits for a report gets none.
    case ListenReply::silentIdle:
        break;
    case ListenReply::failListen:
        throw listenFailure;
    case ListenReply::throwOther:
        throw std::runtime_error("microphone busy");
    }
    co_return;
}

QCoro::Task<void> FakeSpeechRecognizer::stop()
{
    calls.append(QStringLiteral("stop"));
    // Clearing the flag first means that stop() followed by cancel() reports "notListening" once;
    // an idle recognizer reports nothing.
    if (listening) {
        listening = false;
        later([this] { emitStatus(QStringLiteral("notListening")); });
    }
    co_return;
}

QCoro::Task<void> FakeSpeechRecognizer::cancel()
{
    calls.append(QStringLiteral("cancel"));
    if (listening) {
        listening = false;
        later([this] { emitStatus(QStringLiteral("notListening")); });
    }
    co_return;
}

void FakeSpeechRecognizer::emitStatus(const QString& status)
{
    if (onStatus_)
        onStatus_(status);
}

void FakeSpeechRecognizer::emitError(const QString& message, bool permanent)
{
    // Cleared before the handler runs, so a stop() called from it sends no further status.
    listening = false;
    if (onError_)
        onError_(SpeechRecognitionError{message, permanent});
}

void FakeSpeechRecognizer::emitResult(const QString& words, bool isFinal)
{
    // Empty words become an empty list, not a list holding one empty string.
    if (onResult_)
        onResult_(SpeechRecognitionResult{words.isEmpty() ? QStringList() : QStringList{words}, isFinal});
}

QCoro::Task<std::optional<QString>> ScriptedOpenSavePanels::openFile(std::vector<FileTypeGroup> typeGroups)
{
    requests.push_back(std::move(typeGroups));
    if (answers.empty())
        co_return std::nullopt;
    // A copy, as pop_front() destroys the queued entry. An entry with an error throws it and its
    // path is ignored.
    const Answer answer = answers.front();
    answers.pop_front();
    if (answer.error)
        throw std::runtime_error(answer.error->toStdString());
    co_return answer.path;
}

QCoro::Task<std::optional<QDate>> ScriptedDateTimePickers::pickDate(QDate first, QDate initial, QDate last)
{
    dateRequests.push_back({first, initial, last});
    if (dates.empty())
        co_return std::nullopt;
    // A queued nullopt gives the same answer as an empty queue, and a queued date is returned
    // without a check against first and last.
    const std::optional<QDate> answer = dates.front();
    dates.pop_front();
    co_return answer;
}

QCoro::Task<std::optional<QTime>> ScriptedDateTimePickers::pickTime(QTime initial)
{
    timeRequests.push_back(initial);
    if (times.empty())
        co_return std::nullopt;
    const std::optional<QTime> answer = times.front();
    times.pop_front();
    co_return answer;
}

} // namespace corvanta
