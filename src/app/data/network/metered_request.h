#pragma once

#include "core/instant.h"
#include "core/json.h"
#include "core/task.h"
#include "data/network/http_client.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace corvanta {

// "<microseconds since the epoch>-<secure random number below 2^32>", both in decimal.
QString newIdempotencyKey(const Clock& clock);
QString newIdempotencyKey();

// A JSON POST carrying "Idempotency-Key" (a new key when none is given). The answer comes back
// as the client returns it; repeating a request with the key of its first attempt is the
// caller's decision.
Task<HttpResponse> meteredPost(
    HttpClient& client, QUrl url, QString body, std::optional<QString> idempotencyKey = std::nullopt);
Task<HttpResponse> meteredPost(
    HttpClient& client, QUrl url, const Json& body, std::optional<QString> idempotencyKey = std::nullopt);

} // namespace corvanta
