#include "logging/app_logger.h"

#include "core/exception.h"
#include "core/task.h"
#include "logging/log_json_encoder.h"
#include "platform/private_files.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMessageLogContext>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <cxxabi.h>
#include <deque>
#include <execinfo.h>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvanta {

namespace {

std::atomic<AppLogger*> currentLogger{nullptr};

// Hooks may still fire while the process tears down its statics; they must find no logger then
// rather than a destroyed one.
struct LoggerOwner {
    std::unique_ptr<AppLogger> logger;
    ~LoggerOwner() { currentLogger.store(nullptr); }
};
std::unique_ptr<AppLogger>& loggerOwner()
{
    static LoggerOwner owner;
    return owner.logger;
}

std::atomic<bool> hooksInstalled{false};
QtMessageHandler previousMessageHandler = nullptr;

// "module(mangled+0x12) [0x...]" → "module(demangled+0x12) [0x...]".
QString demangleFrame(const char* frame)
{
    const QByteArray text(frame);
    const qsizetype open = text.indexOf('(');
    const qsizetype plus = text.indexOf('+', open);
    if (open < 0 || plus <= open + 1)
        return QString::fromLocal8Bit(text);
    const QByteArray mangled = text.mid(open + 1, plus - open - 1);
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
    if (status != 0 || !plain)
        return QString::fromLocal8Bit(text);
    QString result = QString::fromLocal8Bit(text.left(open + 1)) + QString::fromLocal8Bit(plain) +
        QString::fromLocal8Bit(text.mid(plus));
    std::free(plain);
    return result;
}

// The stack of the calling thread, innermost frame first, without this helper's own frames.
QString currentStackTrace(int skipFrames)
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, count);
    if (!symbols)
        return {};
    QStringList lines;
    for (int i = skipFrames + 1; i < count; ++i)
        lines << QStringLiteral("#%1 %2").arg(i - skipFrames - 1).arg(demangleFrame(symbols[i]));
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
}

void toolkitMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (previousMessageHandler)
        previousMessageHandler(type, context, message);
    if (type != QtCriticalMsg && type != QtFatalMsg)
        return;
    // Logging must not feed back into itself should anything below report through Qt.
    thread_local bool busy = false;
    if (busy)
        return;
    busy = true;
    try {
        if (AppLogger* logger = currentLogger.load()) {
            const QString category = QString::fromUtf8(context.category ? context.category : "default");
            const QString error = category == u"default" ? message : category + QStringLiteral(": ") + message;
            QString trace = currentStackTrace(1);
            if (context.file)
                trace = QStringLiteral("at %1 (%2:%3)\n")
                            .arg(QString::fromUtf8(context.function ? context.function : "?"),
                                QString::fromUtf8(context.file))
                            .arg(context.line) +
                    trace;
            logger->logException(error, AppLogger::kToolkitErrorSource, trace);
            // Qt aborts right after a fatal message; the line must be on disk before that.
            if (type == QtFatalMsg)
                logger->flush();
        }
    } catch (...) {}
    busy = false;
}

// Opens the log file for appending, readable by the user only: created so, and an existing
// file made wider (by an earlier version or by hand) is narrowed again; one that cannot be is
// refused. A symbolic link in its place is never followed (in a shared folder it may point at
// another user's file), and anything but a regular file is refused. -1 with errno set on failure.
int openLogFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Creates the file when missing; the reason on failure.
std::optional<QString> createLogFile(const QString& path)
{
    const int fd = openLogFile(path);
    if (fd < 0)
        return path + QStringLiteral(": ") + systemError();
    ::close(fd);
    return std::nullopt;
}

// "<temp>/corvanta-logs", made private to the user. The temporary folder is shared by every
// user of the machine, so a folder someone else owns or may write into is refused.
std::optional<QString> privateTemporaryLogFolder(QString* reason)
{
    const QString temp = QDir::tempPath();
    if (temp.isEmpty()) {
        *reason = QStringLiteral("no temporary folder");
        return std::nullopt;
    }
    const QString folder = temp + QStringLiteral("/corvanta-logs");
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *reason = folder + QStringLiteral(": ") + systemError();
        return std::nullopt;
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        *reason = folder + QStringLiteral(": ") + systemError();
        return std::nullopt;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *reason = folder + QStringLiteral(": not a folder of this user's own");
        return std::nullopt;
    }
    return folder;
}

} // namespace

struct AppLogger::Impl {
    AppRuntimeConfig config;
    QString filePath;
    std::shared_ptr<Clock> clock;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<QByteArray> queue;
    bool writing = false;
    bool stopping = false;
    int flushWaiters = 0;
    std::thread writer;

    // A burst of lines is gathered for a moment so that one append carries many of them.
    static constexpr auto kGatherTime = std::chrono::milliseconds(2);
    static constexpr std::size_t kGatherLines = 4096;

    QString timestampNow() const;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty())
                return;
            wake.wait_for(
                lock, kGatherTime, [&] { return stopping || flushWaiters > 0 || queue.size() >= kGatherLines; });
            std::deque<QByteArray> batch;
            batch.swap(queue);
            writing = true;
            lock.unlock();
            append(batch);
            lock.lock();
            writing = false;
            idle.notify_all();
        }
    }

    // Opens the file for this append only, so a removed file is created again and nothing holds
    // it open between writes. Lines queued while the previous append ran go out together; when
    // the append fails they are lost and the next one starts afresh.
    void append(const std::deque<QByteArray>& lines) noexcept
    {
        try {
            QByteArray bytes;
            qsizetype total = 0;
            for (const auto& line : lines)
                total += line.size();
            bytes.reserve(total);
            for (const auto& line : lines)
                bytes += line;
            const int fd = openLogFile(filePath);
            if (fd < 0)
                return;
            const char* data = bytes.constData();
            qsizetype left = bytes.size();
            while (left > 0) {
                const ssize_t n = ::write(fd, data, size_t(left));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                data += n;
                left -= n;
            }
            ::close(fd);
        } catch (...) {}
    }
};

AppLogger::AppLogger(const AppRuntimeConfig& config, QString filePath, std::shared_ptr<Clock> clock)
    : d(std::make_unique<Impl>())
{
    d->config = config;
    d->filePath = std::move(filePath);
    d->clock = clock ? std::move(clock) : systemClock();
    d->writer = std::thread([impl = d.get()] { impl->run(); });
}

AppLogger::~AppLogger()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    d->writer.join();
}

void AppLogger::initialize(const AppRuntimeConfig& config, std::shared_ptr<Clock> clock)
{
    // The configured place, else the private temporary folder, else no file at all: the
    // application runs on without a log rather than not at all.
    QString path;
    QStringList reasons;
    const QString folder = config.logDirectory;
    if (folder.isEmpty()) {
        reasons << QStringLiteral("no log folder is configured");
    } else if (!makePrivateFolder(folder)) {
        reasons << folder + QStringLiteral(": the folder cannot be created");
    } else {
        const QString configured = folder + QLatin1Char('/') + config.logFileName;
        if (auto failed = createLogFile(configured))
            reasons << *failed;
        else
            path = configured;
    }
    if (path.isEmpty()) {
        QString reason;
        if (const auto temp = privateTemporaryLogFolder(&reason)) {
            const QString fallback = *temp + QLatin1Char('/') + config.logFileName;
            if (auto failed = createLogFile(fallback))
                reasons << *failed;
            else
                path = fallback;
        } else {
            reasons << reason;
        }
    }

    std::unique_ptr<AppLogger> logger(new AppLogger(config, path, std::move(clock)));
    AppLogger* raw = logger.get();
    std::unique_ptr<AppLogger> previous = std::move(loggerOwner());
    loggerOwner() = std::move(logger);
    currentLogger.store(raw);
    previous.reset(); // drains its queue before the new logger's first line

    Json fields = Json::object();
    fields["file_path"] = logText(path);
    fields["network_logging_enabled"] = config.loggingEnabled && config.networkLoggingEnabled;
    fields["exception_logging_enabled"] = config.loggingEnabled && config.exceptionLoggingEnabled;
    if (path.isEmpty()) {
        qWarning().noquote() << QStringLiteral("File logging is off: ") + reasons.join(QStringLiteral("; "));
        return;
    }
    raw->logInfo(QStringLiteral("logger.initialized"), fields);
    qInfo().noquote() << QStringLiteral("App log file: ") + path;
}

AppLogger& AppLogger::instance()
{
    AppLogger* logger = currentLogger.load();
    if (!logger)
        throw StateError(QStringLiteral("AppLogger is not initialized."));
    return *logger;
}

bool AppLogger::isInitialized()
{
    return currentLogger.load() != nullptr;
}

void AppLogger::resetForTests()
{
    currentLogger.store(nullptr);
    loggerOwner().reset();
}

QString AppLogger::filePath() const
{
    return d->filePath;
}

Json AppLogger::logText(const QString& text)
{
    return Json(LogJsonEncoder::toWtf8(text));
}

QByteArray AppLogger::encodeRecord(
    const QString& timestamp, const QString& level, const QString& message, const Json& fields)
{
    const bool hasFields = fields.is_object() && !fields.empty();
    std::string out;
    out.reserve(160);
    // A field named like one of the first three replaces its value where it stands.
    const auto head = [&](const char* key, const QString& value) {
        out += out.empty() ? "{\"" : ",\"";
        out += key;
        out += "\":";
        auto it = hasFields ? fields.find(key) : fields.end();
        if (hasFields && it != fields.end())
            LogJsonEncoder::encodeTo(*it, out);
        else
            LogJsonEncoder::encodeTo(Json(LogJsonEncoder::toWtf8(value)), out);
    };
    head("timestamp", timestamp);
    head("level", level);
    head("message", message);
    if (hasFields) {
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            const std::string& key = it.key();
            if (key == "timestamp" || key == "level" || key == "message")
                continue;
            out += ',';
            LogJsonEncoder::encodeTo(Json(key), out);
            out += ':';
            LogJsonEncoder::encodeTo(it.value(), out);
        }
    }
    out += '}';
    return QByteArray(out.data(), qsizetype(out.size()));
}

// The local date and time of the call. Converting to local time is the costly part and cannot
// change within one second (unless the zone setting does), so each thread keeps the text of the
// last second it formatted.
QString AppLogger::Impl::timestampNow() const
{
    const std::int64_t micros = clock->now().micros();
    const std::int64_t second = micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
    const char* zone = std::getenv("TZ");
    thread_local std::int64_t cachedSecond = std::numeric_limits<std::int64_t>::min();
    thread_local std::string cachedZone;
    thread_local QString cachedPrefix;
    if (second != cachedSecond || cachedZone != (zone ? zone : "")) {
        const QString full = Instant::fromSeconds(second).toIsoLocal();
        cachedPrefix = full.left(full.lastIndexOf(QLatin1Char('.')));
        cachedSecond = second;
        cachedZone = zone ? zone : "";
    }
    const std::int64_t sub = micros - second * 1000000;
    QString text = cachedPrefix;
    text += QLatin1Char('.');
    text += QString::number(sub / 1000).rightJustified(3, QLatin1Char('0'));
    if (sub % 1000 != 0)
        text += QString::number(sub % 1000).rightJustified(3, QLatin1Char('0'));
    return text;
}

void AppLogger::enqueue(const QString& level, const QString& message, const Json& fields)
{
    if (d->filePath.isEmpty())
        return; // file logging is off
    QByteArray line;
    try {
        line = encodeRecord(d->timestampNow(), level, message, fields);
        line += '\n';
    } catch (...) {
        return; // logging never fails its caller
    }
    bool wake = false;
    {
        std::lock_guard lock(d->mutex);
        // The writer sleeps without a deadline only when it has nothing queued or in hand; while
        // it gathers a burst it needs a call only once the burst is large enough.
        wake = (d->queue.empty() && !d->writing) || d->queue.size() + 1 == Impl::kGatherLines;
        d->queue.push_back(std::move(line));
    }
    if (wake)
        d->wake.notify_one();
}

void AppLogger::logInfo(const QString& message, const Json& fields)
{
    if (!d->config.loggingEnabled)
        return;
    enqueue(QStringLiteral("INFO"), message, fields);
}

void AppLogger::logException(
    const QString& errorText, const QString& source, const QString& stackTrace, const Json& fields)
{
    if (!d->config.loggingEnabled || !d->config.exceptionLoggingEnabled)
        return;
    Json record = Json::object();
    record["source"] = logText(source);
    record["error"] = logText(errorText);
    record["stack_trace"] = logText(stackTrace);
    if (fields.is_object()) {
        for (auto it = fields.begin(); it != fields.end(); ++it)
            record[it.key()] = it.value();
    }
    enqueue(QStringLiteral("ERROR"), QStringLiteral("exception"), record);
}

void AppLogger::logException(
    std::exception_ptr error, const QString& source, const QString& stackTrace, const Json& fields)
{
    if (!d->config.loggingEnabled || !d->config.exceptionLoggingEnabled)
        return;
    logException(describeException(error), source, stackTrace, fields);
}

void AppLogger::logNetworkRequest(const QString& method, const QString& url, std::int64_t bodyBytes)
{
    if (!d->config.loggingEnabled || !d->config.networkLoggingEnabled)
        return;
    Json fields = Json::object();
    fields["method"] = logText(method);
    fields["url"] = logText(url);
    fields["body_bytes"] = bodyBytes;
    enqueue(QStringLiteral("NETWORK"), QStringLiteral("http.request"), fields);
}

void AppLogger::logNetworkResponse(const QString& method, const QString& url, int statusCode, std::int64_t elapsedMs,
    std::optional<std::int64_t> responseBytes)
{
    if (!d->config.loggingEnabled || !d->config.networkLoggingEnabled)
        return;
    Json fields = Json::object();
    fields["method"] = logText(method);
    fields["url"] = logText(url);
    fields["status_code"] = statusCode;
    fields["elapsed_ms"] = elapsedMs;
    fields["response_bytes"] = responseBytes ? Json(*responseBytes) : Json(nullptr);
    enqueue(QStringLiteral("NETWORK"), QStringLiteral("http.response"), fields);
}

void AppLogger::flush()
{
    std::unique_lock lock(d->mutex);
    ++d->flushWaiters;
    d->wake.notify_one();
    d->idle.wait(lock, [&] { return d->queue.empty() && !d->writing; });
    --d->flushWaiters;
}

void AppLogger::installExceptionHooks()
{
    // The handler reads the current logger at every call, so installing it once is enough;
    // a second install would make the handler its own predecessor.
    if (hooksInstalled.exchange(true))
        return;
    previousMessageHandler = qInstallMessageHandler(toolkitMessageHandler);
}

bool AppLogger::handleDispatchError(std::exception_ptr error) noexcept
{
    if (!hooksInstalled.load())
        return false;
    try {
        if (AppLogger* logger = currentLogger.load())
            logger->logException(error, kDispatcherErrorSource);
    } catch (...) {}
    return false;
}

void AppLogger::routeErrorBoundaryToLogger()
{
    setErrorBoundaryHandler([](std::exception_ptr error, const QString& source) {
        // Before initialize() this throws; the boundary then reports on the console instead.
        AppLogger::instance().logException(error, source);
    });
}

} // namespace corvanta
