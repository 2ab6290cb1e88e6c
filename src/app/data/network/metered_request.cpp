#include "data/network/metered_request.h"

#include <QRandomGenerator>

namespace corvanta {

QString newIdempotencyKey(const Clock& clock)
{
    // QRandomGenerator::system() is the operating system's cryptographic source.
    const quint32 random = QRandomGenerator::system()->generate();
    return QString::number(clock.now().micros()) + QLatin1Char('-') + QString::number(random);
}

QString newIdempotencyKey()
{
    return newIdempotencyKey(*systemClock());
}

Task<HttpResponse> meteredPost(HttpClient& client, QUrl url, QString body, std::optional<QString> idempotencyKey)
{
    const QString key = idempotencyKey ? *idempotencyKey : newIdempotencyKey();
    HttpRequest request(QStringLiteral("POST"), std::move(url),
        HttpHeaders{{QStringLiteral("content-type"), QStringLiteral("application/json")},
            {QStringLiteral("Idempotency-Key"), key}},
        body.toUtf8());
    return client.send(std::move(request));
}

Task<HttpResponse> meteredPost(HttpClient& client, QUrl url, const Json& body, std::optional<QString> idempotencyKey)
{
    return meteredPost(client, std::move(url), jsonCompact(body), std::move(idempotencyKey));
}

} // namespace corvanta
