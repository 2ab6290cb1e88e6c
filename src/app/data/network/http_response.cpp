#include "data/network/http_response.h"

#include "data/network/http_exceptions.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>

#include <algorithm>

namespace corvanta {

struct HttpResponse::State {
    QPointer<QNetworkReply> reply;
    int status = 0;
    HttpHeaders headers;
    QUrl url;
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
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        } else {
            reply->abort();
            reply->deleteLater();
        }
        reply = nullptr;
    }
};

namespace {
// Errors below 200 are the connection's own (network layer and proxy); the rest report an
// HTTP status, which is an answer here, not a failure.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && int(error) < 200;
}
} // namespace

HttpResponse HttpResponse::adopt(QNetworkReply* reply, std::optional<qint64> maxBodyBytes)
{
    HttpResponse r;
    r.d = std::make_shared<State>();
    r.d->reply = reply;
    r.d->cap = maxBodyBytes;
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
    if (!reply)
        throw HttpTransportException(QStringLiteral("Connection closed before the body was read"));
    if (state->cap) {
        // Reads as the data comes so that at most the cap (and one network chunk) is held.
        const qint64 cap = std::max<qint64>(0, *state->cap);
        QByteArray bytes;
        for (;;) {
            bytes += reply->read(cap + 1 - bytes.size());
            if (bytes.size() > cap || reply->isFinished())
                break;
            co_await qCoro(reply.data()).waitForReadyRead(std::chrono::milliseconds(-1));
            if (!reply)
                throw HttpTransportException(QStringLiteral("Connection closed before the body was read"));
        }
        if (bytes.size() <= cap && isTransportError(reply->error()))
            throw HttpTransportException(QStringLiteral("Connection closed while receiving data: %1, uri=%2")
                                             .arg(reply->errorString(), state->url.toString(QUrl::RemoveUserInfo)));
        state->truncated = bytes.size() > cap;
        bytes.truncate(cap);
        state->body = bytes;
        state->bodyRead = true;
        if (state->truncated)
            state->release();
        co_return QByteArray(state->body);
    }
    if (!reply->isFinished())
        co_await qCoro(reply.data()).waitForFinished();
    if (!reply)
        throw HttpTransportException(QStringLiteral("Connection closed before the body was read"));
    if (isTransportError(reply->error()))
        throw HttpTransportException(QStringLiteral("Connection closed while receiving data: %1, uri=%2")
                                         .arg(reply->errorString(), state->url.toString(QUrl::RemoveUserInfo)));
    state->body = reply->readAll();
    state->bodyRead = true;
    co_return QByteArray(state->body);
}

bool HttpResponse::bodyTruncated() const
{
    return d && d->truncated;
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
} // namespace

QString decodeHttpText(const QByteArray& bytes, const QString& contentType)
{
    QString mimeType;
    const QString charset = charsetOf(contentType, &mimeType);
    static const QStringList utf8Names{QStringLiteral("utf-8"), QStringLiteral("utf8"), QStringLiteral("csutf8")};
    static const QStringList asciiNames{QStringLiteral("us-ascii"), QStringLiteral("ascii"), QStringLiteral("us"),
        QStringLiteral("iso-ir-6"), QStringLiteral("ansi_x3.4-1968"), QStringLiteral("ansi_x3.4-1986"),
        QStringLiteral("iso_646.irv:1991"), QStringLiteral("iso646-us"), QStringLiteral("ibm367"),
        QStringLiteral("cp367"), QStringLiteral("csascii")};

    if (charset.isEmpty() && mimeType == QLatin1String("application/json"))
        return strictUtf8(bytes);
    if (utf8Names.contains(charset))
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
