#include "data/network/network_logging_client.h"

#include "core/text.h"
#include "data/network/http_exceptions.h"
#include "data/network/tcp_no_delay.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <cstring>

namespace corvanta {

using namespace std::chrono_literals;

namespace {

bool hasStatus(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

QString logUrl(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded);
}

int defaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("http"))
        return 80;
    return -1;
}

// Built outside the coroutines: g++ 12 rejects braced JSON with string literals inside one.
Json requestFields(const QString& method, const QString& url)
{
    Json out = Json::object();
    out["method"] = toStd(method);
    out["url"] = toStd(url);
    return out;
}

Json retryFields(const QString& method, const QString& url, std::exception_ptr error)
{
    Json out = requestFields(method, url);
    out["error"] = toStd(describeException(error));
    return out;
}

// A request body that cannot be rewound. Qt's HTTP layer resends a request on its own when
// the connection closes before any answer, as long as it can reset the body; refusing the
// reset turns that resend into an error, so nothing goes out twice below this client's own
// retry rule.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray data, QObject* parent) : QIODevice(parent), data_(std::move(data))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool seek(qint64) override { return false; }
    qint64 bytesAvailable() const override { return data_.size() - pos_ + QIODevice::bytesAvailable(); }
    qint64 size() const override { return data_.size(); }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        const qint64 n = std::min<qint64>(max, data_.size() - pos_);
        if (n <= 0)
            return data_.isEmpty() || pos_ >= data_.size() ? -1 : 0;
        std::memcpy(out, data_.constData() + pos_, size_t(n));
        pos_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    qint64 pos_ = 0;
};

// QCoro's sleep uses a coarse timer, which may fire up to 5% early.
Task<void> sleepAtLeast(std::chrono::milliseconds delay)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(delay);
    // QCoro's timer awaiter, not its signal one: the latter binds a reference to the signal's
    // private tag, which Qt hands over as a null pointer (undefined behaviour).
    co_await timer;
}

} // namespace

// Waits for the head of a reply (status line and headers), its end, or the time-out, and
// reports from the event loop so that the waiting coroutine never runs inside the reply's
// own signal.
class HeadWaiter : public QObject {
    Q_OBJECT
public:
    enum Outcome { Head, Finished, TimedOut };

    HeadWaiter(QNetworkReply* reply, std::chrono::milliseconds timeout)
    {
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
            if (hasStatus(reply))
                fire(Head);
        });
        connect(reply, &QNetworkReply::finished, this, [this] { fire(Finished); });
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { fire(TimedOut); });
        timer_.start(std::max<std::chrono::milliseconds>(timeout, std::chrono::milliseconds(0)));
    }

    Outcome outcome = TimedOut;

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
        QMetaObject::invokeMethod(this, &HeadWaiter::done, Qt::QueuedConnection);
    }

    QTimer timer_;
    bool fired_ = false;
};

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const QString sa = a.scheme().toLower();
    const QString sb = b.scheme().toLower();
    return sa == sb && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
        a.port(defaultPort(sa)) == b.port(defaultPort(sb));
}

NetworkLoggingClient::NetworkLoggingClient(std::chrono::milliseconds defaultTimeout,
    std::shared_ptr<NetworkLogSink> log, std::shared_ptr<Clock> clock, qint64 maxBodyBytes)
    : defaultTimeout_(defaultTimeout), log_(log ? std::move(log) : NetworkLogSink::appLogger()),
      clock_(clock ? std::move(clock) : systemClock()), maxBodyBytes_(maxBodyBytes),
      manager_(std::make_unique<QNetworkAccessManager>())
{
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

NetworkLoggingClient::~NetworkLoggingClient() = default;

void NetworkLoggingClient::close()
{
    closed_ = true;
}

bool NetworkLoggingClient::isLongRunningPath(const QString& path)
{
    const QString p = trimText(path).toLower();
    for (const char* suffix : {"/variants", "/cover-image", "/polish", "/polish_preview", "/from_sources"}) {
        if (p.endsWith(QLatin1String(suffix)))
            return true;
    }
    return false;
}

std::chrono::milliseconds NetworkLoggingClient::resolveTimeout(const HttpRequest& request) const
{
    if (auto header = request.headers.value(kTimeoutHeader)) {
        bool ok = false;
        const qint64 seconds = trimText(*header).toLongLong(&ok);
        if (ok && seconds > 0)
            return std::chrono::seconds(seconds);
    }
    if (isLongRunningPath(request.url.path(QUrl::FullyEncoded)))
        return std::max<std::chrono::milliseconds>(defaultTimeout_, kLongRunningFloor);
    return defaultTimeout_;
}

Task<HttpResponse> NetworkLoggingClient::send(HttpRequest request)
{
    // Only a GET is repeated, as a bodiless copy; anything else fails on its first error.
    std::optional<HttpRequest> retry;
    if (request.method == QLatin1String("GET")) {
        retry = HttpRequest(request.method, request.url, request.headers);
        retry->followRedirects = true;
        retry->maxRedirects = 5;
        retry->persistentConnection = true;
        retry->maxBodyBytes = request.maxBodyBytes;
        retry->totalTimeout = request.totalTimeout;
    }

    std::exception_ptr firstError;
    try {
        co_return co_await sendOnce(request);
    } catch (const HttpTransportException&) {
        if (!retry)
            throw;
        firstError = std::current_exception();
    } catch (const HttpTimeoutException&) {
        if (!retry)
            throw;
        firstError = std::current_exception();
    }

    log_->info(QStringLiteral("network_client.retry"), retryFields(request.method, logUrl(request.url), firstError));
    co_await sleepAtLeast(kRetryDelay);
    co_return co_await sendOnce(std::move(*retry));
}

QNetworkReply* NetworkLoggingClient::start(const HttpRequest& request)
{
    QNetworkRequest qr(request.url);
    qr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : request.headers.entries())
        qr.setRawHeader(name.toUtf8(), value.toUtf8());
    if (!request.persistentConnection)
        qr.setRawHeader("Connection", "close");

    // Every request, a bodiless GET included, carries a body Qt cannot rewind (see OneShotBody).
    qr.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    qr.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
    const QByteArray verb = request.method.toUtf8();
    // A body goes out in pieces after the head: without no-delay its tail waits for the
    // peer's delayed acknowledgement. Connections kept open from earlier requests get it
    // before this one is written, a new one as soon as the head has gone (which also
    // releases what is held back).
    const auto port = quint16(request.url.port(defaultPort(request.url.scheme().toLower())));
    if (!request.body.isEmpty())
        enableTcpNoDelayToPort(port);
    auto* body = new OneShotBody(request.body, nullptr);
    QNetworkReply* reply = manager_->sendCustomRequest(qr, verb, body);
    body->setParent(reply);
    // Qt reads ahead of the reader only this far, so a fast peer waits instead of filling
    // memory; without a bound Qt also holds back readyRead while more data keeps coming.
    reply->setReadBufferSize(HttpResponse::kReadAheadBytes);
    // A request with a body is started from the event loop, and only then does Qt make the
    // reader on its network thread, which learns the bound from a change made after that. Set
    // only here, the bound would be lost there and the whole answer taken in ahead; so it is
    // set once more just after the start.
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(HttpResponse::kReadAheadBytes); }, Qt::QueuedConnection);
    if (!request.body.isEmpty())
        QObject::connect(reply, &QNetworkReply::requestSent, reply, [port] { enableTcpNoDelayToPort(port); });
    return reply;
}

Task<HttpResponse> NetworkLoggingClient::sendOnce(HttpRequest request)
{
    const Instant started = clock_->now();
    const auto headTimeout = resolveTimeout(request);
    const auto timeout =
        request.totalTimeout ? std::min(headTimeout, std::max(*request.totalTimeout, 0ms)) : headTimeout;
    const QString method = request.method;
    const QString url = logUrl(request.url);
    log_->request(method, url, request.body.size());

    try {
        if (closed_)
            throw HttpTransportException(QStringLiteral("HTTP request failed. Client is already closed., uri=") + url);

        const QDeadlineTimer deadline(timeout);
        const QDeadlineTimer whole =
            request.totalTimeout ? QDeadlineTimer(*request.totalTimeout) : QDeadlineTimer(QDeadlineTimer::Forever);
        const auto wholeSpan = request.totalTimeout.value_or(0ms);
        HttpRequest current = std::move(request);
        int redirects = 0;
        for (;;) {
            QPointer<QNetworkReply> reply = start(current);
            auto outcome = HeadWaiter::Finished;
            if (!hasStatus(reply) && !reply->isFinished()) {
                auto* waiter = new HeadWaiter(reply, std::chrono::milliseconds(deadline.remainingTime()));
                co_await qCoro(waiter, &HeadWaiter::done);
                outcome = waiter->outcome;
                waiter->deleteLater();
            }
            if (!reply)
                throw HttpTransportException(QStringLiteral("Request aborted, uri=") + url);
            if (outcome == HeadWaiter::TimedOut) {
                reply->abort();
                reply->deleteLater();
                throw HttpTimeoutException(
                    QStringLiteral("No answer within %1 ms, uri=%2").arg(timeout.count()).arg(url), timeout);
            }
            if (!hasStatus(reply)) {
                const QString reason = describeReplyError(*reply);
                reply->deleteLater();
                throw HttpTransportException(reason + QStringLiteral(", uri=") + url);
            }

            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray location = reply->rawHeader("Location");
            const bool redirectStatus =
                status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
            const bool safeMethod = current.method == QLatin1String("GET") || current.method == QLatin1String("HEAD");
            // A POST or other unsafe request is only moved on by 303, and then as a GET.
            if (current.followRedirects && redirectStatus && !location.isEmpty() && (safeMethod || status == 303)) {
                if (++redirects > current.maxRedirects) {
                    reply->abort();
                    reply->deleteLater();
                    throw HttpRedirectException(QStringLiteral("Redirect limit exceeded, uri=") + url);
                }
                const QUrl next = current.url.resolved(QUrl::fromEncoded(location));
                if (current.url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")) {
                    reply->abort();
                    reply->deleteLater();
                    throw HttpRedirectException(QStringLiteral("Insecure redirect refused, uri=") + url);
                }
                reply->abort();
                reply->deleteLater();
                if (!sameOrigin(current.url, next))
                    current.headers.remove(QStringLiteral("authorization"));
                if (status == 303 && current.method != QLatin1String("HEAD")) {
                    current.method = QStringLiteral("GET");
                    current.body.clear();
                    current.headers.remove(QStringLiteral("content-type"));
                }
                current.url = next;
                continue;
            }

            HttpResponse response =
                HttpResponse::adopt(reply, headTimeout, maxBodyBytes_, current.maxBodyBytes, whole, wholeSpan);
            const std::int64_t elapsedMs = (clock_->now().micros() - started.micros()) / 1000;
            log_->response(method, url, status, elapsedMs, response.contentLength());
            co_return response;
        }
    } catch (...) {
        log_->exception(std::current_exception(), QStringLiteral("network_client.send"), requestFields(method, url));
        throw;
    }
}

} // namespace corvanta

#include "network_logging_client.moc"
