#include "data/network/http_response.h"

#include "data/network/http_exceptions.h"

#include <QCoroSignal>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>

namespace corvanta {

struct HttpResponse::State {
    QPointer<QNetworkReply> reply;
    int status = 0;
    HttpHeaders headers;
    QUrl url;
    std::chrono::milliseconds idleTimeout{0};
    QDeadlineTimer deadline{QDeadlineTimer::Forever};
    std::chrono::milliseconds deadlineSpan{0};
    qint64 maxBodyBytes = HttpResponse::kMaxBodyBytes;
    bool bodyRead = false;
    QByteArray body;
    std::optional<qint64> cap;
    bool truncated = false;

    ~State() { release(); }

    // Gives up an unread body. Qt reports an error status itself when the reply ends, and an
    // abort before that makes it report twice, so such (small) answers are left to finish.
    void release()
    {
        if (!reply)
            return;
        if (reply->isFinished()) {
            reply->deleteLater();
        } else if (status >= 400) {
            // Nobody reads it any more: let Qt take in the rest so that it can finish.
            reply->setReadBufferSize(0);
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        } else {
            reply->abort();
            reply->deleteLater();
        }
        reply = nullptr;
    }

    // Stops a body that will not be read to its end, whatever its status.
    void abandon()
    {
        if (!reply)
            return;
        reply->abort();
        reply->deleteLater();
        reply = nullptr;
    }
};

// Waits for more of a reply's body, its end, or the idle time-out, and reports from the event
// loop so that the waiting coroutine never runs inside the reply's own signal.
class BodyWaiter : public QObject {
    Q_OBJECT
public:
    enum Outcome { Progress, Finished, TimedOut };

    BodyWaiter(QNetworkReply* reply, std::chrono::milliseconds timeout)
    {
        connect(reply, &QNetworkReply::readyRead, this, [this] { fire(Progress); });
        connect(reply, &QNetworkReply::finished, this, [this] { fire(Finished); });
        connect(reply, &QObject::destroyed, this, [this] { fire(Finished); });
        if (timeout.count() > 0) {
            timer_.setSingleShot(true);
            timer_.setTimerType(Qt::PreciseTimer);
            connect(&timer_, &QTimer::timeout, this, [this] { fire(TimedOut); });
            timer_.start(timeout);
        }
    }

    Outcome outcome = Finished;

signals:
    void done();

private:
    void fire(Outcome o)
    {
        if (fired_)
            return;
        fired_ = true;
        outcome = o;
        timer_.stop();
        QMetaObject::invokeMethod(this, &BodyWaiter::done, Qt::QueuedConnection);
    }

    QTimer timer_;
    bool fired_ = false;
};

QString describeReplyError(const QNetworkReply& reply)
{
    const QNetworkReply::NetworkError code = reply.error();
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(int(code));
    const QString tag = QStringLiteral("QNetworkReply::%1, code %2")
                            .arg(name ? QLatin1String(name) : QLatin1String("UnknownError"))
                            .arg(int(code));
    // Qt resends a request whose connection closed before any answer; the request bodies here
    // refuse to be sent twice, and Qt then reports no more than "Unknown error".
    if (code == QNetworkReply::ContentReSendError)
        return QStringLiteral("Connection closed before an answer arrived; the request was not sent again (%1: %2)")
            .arg(tag, reply.errorString());
    return QStringLiteral("%1 (%2)").arg(reply.errorString(), tag);
}

QString describeByteSize(qint64 bytes)
{
    constexpr qint64 kKilo = 1024;
    if (bytes >= kKilo * kKilo && bytes % (kKilo * kKilo) == 0)
        return QStringLiteral("%1 MB").arg(bytes / (kKilo * kKilo));
    if (bytes >= kKilo && bytes % kKilo == 0)
        return QStringLiteral("%1 KB").arg(bytes / kKilo);
    return QStringLiteral("%1 bytes").arg(bytes);
}

qint64 grownBodyCapacity(qint64 capacity, qint64 needed, qint64 limit)
{
    qint64 grown = std::max(needed, 2 * capacity);
    if (grown > HttpResponse::kReadAheadBytes)
        grown = std::max(grown, HttpResponse::kOwnMappingBytes);
    return std::max(needed, std::min(grown, limit));
}

namespace {
// Errors below 200 are the connection's own (network layer and proxy); the rest report an
// HTTP status, which is an answer here, not a failure.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && int(error) < 200;
}

// Reads `count` bytes of the reply onto the end of `bytes`, in place; the body never grows past
// `limit`. A read into a temporary, or QByteArray's own append, would copy every piece once more.
void readOnto(QNetworkReply& reply, QByteArray& bytes, qint64 count, qint64 limit)
{
    const qsizetype at = bytes.size();
    const qsizetype needed = at + qsizetype(count);
    if (needed > bytes.capacity())
        bytes.reserve(qsizetype(grownBodyCapacity(bytes.capacity(), needed, limit)));
    bytes.resize(needed);
    const qint64 got = reply.read(bytes.data() + at, count);
    bytes.resize(at + qsizetype(std::max<qint64>(got, 0)));
}
} // namespace

HttpResponse HttpResponse::adopt(QNetworkReply* reply, std::chrono::milliseconds idleTimeout, qint64 maxBodyBytes,
    std::optional<qint64> truncateAt, QDeadlineTimer deadline, std::chrono::milliseconds deadlineSpan)
{
    HttpResponse r;
    r.d = std::make_shared<State>();
    r.d->reply = reply;
    r.d->idleTimeout = idleTimeout;
    r.d->deadline = deadline;
    r.d->deadlineSpan = deadlineSpan;
    r.d->maxBodyBytes = maxBodyBytes;
    r.d->cap = truncateAt;
    // Qt reads ahead of the caller only this far: a large answer is held once, in the body
    // being gathered, not a second time in the reply's own buffer.
    reply->setReadBufferSize(kReadAheadBytes);
    r.d->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.d->url = reply->url();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        r.d->headers.set(QString::fromLatin1(name), QString::fromLatin1(value));
    return r;
}

int HttpResponse::statusCode() const
{
    return d ? d->status : 0;
}

const HttpHeaders& HttpResponse::headers() const
{
    static const HttpHeaders empty;
    return d ? d->headers : empty;
}

std::optional<std::int64_t> HttpResponse::contentLength() const
{
    auto raw = headers().value(QStringLiteral("content-length"));
    if (!raw)
        return std::nullopt;
    bool ok = false;
    const qint64 n = raw->trimmed().toLongLong(&ok);
    if (!ok || n < 0)
        return std::nullopt;
    return n;
}

QString HttpResponse::contentType() const
{
    return headers().value(QStringLiteral("content-type")).value_or(QString());
}

QUrl HttpResponse::url() const
{
    return d ? d->url : QUrl();
}

Task<QByteArray> HttpResponse::body() const
{
    auto state = d;
    if (!state)
        co_return QByteArray();
    // Copies: QCoro moves from any non-const lvalue handed to co_return.
    if (state->bodyRead)
        co_return QByteArray(state->body);
    QPointer<QNetworkReply> reply = state->reply;
    const QString uri = state->url.toString(QUrl::RemoveUserInfo);
    const auto closedEarly = [&] {
        return HttpTransportException(QStringLiteral("Connection closed before the body was read, uri=") + uri);
    };
    const auto tooLarge = [&] {
        state->abandon();
        return HttpBodyTooLargeException(
            QStringLiteral("The answer is larger than %1, uri=%2").arg(describeByteSize(state->maxBodyBytes), uri));
    };
    if (!reply)
        throw closedEarly();
    const auto declared = contentLength();
    // A caller's own cap: the body stops there and the rest is not read (no fault).
    const std::optional<qint64> cap =
        state->cap ? std::optional<qint64>(std::max<qint64>(0, *state->cap)) : std::nullopt;
    if (declared && *declared > state->maxBodyBytes && !(cap && *cap < state->maxBodyBytes))
        throw tooLarge();

    // Drained as it arrives, so the caps hold whatever the peer declares and each chunk
    // is moved once.
    QByteArray bytes;
    if (declared)
        bytes.reserve(qsizetype(cap ? std::min<qint64>(*declared, *cap + 1) : *declared));
    bool truncated = false;
    for (;;) {
        if (const qint64 available = reply->bytesAvailable(); available > 0) {
            const qint64 take = cap ? std::min<qint64>(*cap + 1 - bytes.size(), available) : available;
            if (bytes.size() + take > state->maxBodyBytes)
                throw tooLarge();
            readOnto(*reply, bytes, take, cap ? std::min(*cap + 1, state->maxBodyBytes) : state->maxBodyBytes);
            if (cap && bytes.size() > *cap) {
                truncated = true;
                break;
            }
        }
        if (reply->isFinished())
            break;
        if (state->deadline.hasExpired()) {
            state->abandon();
            throw HttpTimeoutException(QStringLiteral("The answer took longer than %1 ms, uri=%2")
                                           .arg(state->deadlineSpan.count())
                                           .arg(uri),
                state->deadlineSpan);
        }
        auto wait = state->idleTimeout;
        if (!state->deadline.isForever()) {
            // At least 1 ms: a zero wait means none at all.
            const auto left = std::max<std::chrono::milliseconds>(
                std::chrono::milliseconds(state->deadline.remainingTime()), std::chrono::milliseconds(1));
            wait = wait.count() > 0 ? std::min(wait, left) : left;
        }
        auto* waiter = new BodyWaiter(reply, wait);
        co_await qCoro(waiter, &BodyWaiter::done);
        const auto outcome = waiter->outcome;
        waiter->deleteLater();
        if (!reply)
            throw closedEarly();
        if (outcome == BodyWaiter::TimedOut && reply->bytesAvailable() == 0 && !reply->isFinished() &&
            !state->deadline.hasExpired()) {
            state->abandon();
            throw HttpTimeoutException(QStringLiteral("The answer stalled: no data for %1 ms, uri=%2")
                                           .arg(state->idleTimeout.count())
                                           .arg(uri),
                state->idleTimeout);
        }
    }
    if (truncated) {
        bytes.truncate(qsizetype(*cap));
        state->truncated = true;
        state->release();
    } else if (isTransportError(reply->error())) {
        throw HttpTransportException(
            QStringLiteral("Connection closed while receiving data: %1, uri=%2").arg(describeReplyError(*reply), uri));
    }
    state->body = std::move(bytes);
    state->bodyRead = true;
    co_return QByteArray(state->body);
}

bool HttpResponse::bodyTruncated() const
{
    return d && d->truncated;
}

qint64 HttpResponse::bytesWaiting() const
{
    return d && d->reply ? d->reply->bytesAvailable() : 0;
}

Task<QString> HttpResponse::text() const
{
    const QByteArray bytes = co_await body();
    co_return decodeHttpText(bytes, contentType());
}

void HttpResponse::discard() const
{
    if (d && !d->bodyRead)
        d->release();
}

namespace {
QString charsetOf(const QString& contentType, QString* mimeType)
{
    const auto parts = contentType.split(QLatin1Char(';'));
    *mimeType = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString param = parts[i].trimmed();
        const auto eq = param.indexOf(QLatin1Char('='));
        if (eq < 0 || param.left(eq).trimmed().toLower() != QLatin1String("charset"))
            continue;
        QString value = param.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        return value.trimmed().toLower();
    }
    return {};
}

QString strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatException(QStringLiteral("Invalid UTF-8 byte sequence in the answer"));
    return text;
}

const QStringList& utf8Names()
{
    static const QStringList names{QStringLiteral("utf-8"), QStringLiteral("utf8"), QStringLiteral("csutf8")};
    return names;
}
} // namespace

bool decodesAsUtf8(const QString& contentType)
{
    QString mimeType;
    const QString charset = charsetOf(contentType, &mimeType);
    return (charset.isEmpty() && mimeType == QLatin1String("application/json")) || utf8Names().contains(charset);
}

QString decodeHttpText(const QByteArray& bytes, const QString& contentType)
{
    QString mimeType;
    const QString charset = charsetOf(contentType, &mimeType);
    static const QStringList asciiNames{QStringLiteral("us-ascii"), QStringLiteral("ascii"), QStringLiteral("us"),
        QStringLiteral("iso-ir-6"), QStringLiteral("ansi_x3.4-1968"), QStringLiteral("ansi_x3.4-1986"),
        QStringLiteral("iso_646.irv:1991"), QStringLiteral("iso646-us"), QStringLiteral("ibm367"),
        QStringLiteral("cp367"), QStringLiteral("csascii")};

    if (charset.isEmpty() && mimeType == QLatin1String("application/json"))
        return strictUtf8(bytes);
    if (utf8Names().contains(charset))
        return strictUtf8(bytes);
    if (asciiNames.contains(charset)) {
        for (char c : bytes) {
            if (static_cast<unsigned char>(c) > 0x7f)
                throw FormatException(QStringLiteral("Invalid ASCII byte in the answer"));
        }
        return QString::fromLatin1(bytes);
    }
    return QString::fromLatin1(bytes);
}

} // namespace corvanta

#include "http_response.moc"
