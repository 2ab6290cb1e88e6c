#pragma once

#include "core/json.h"
#include "core/task.h"
#include "writing/backend_answer.h"
#include "writing/polish_request_payload.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace corvanta {

class HttpClient;

// The three bodies of one polish request: the full one, the one an older backend accepts (sent
// after a 422) and the smallest (sent after a 413).
struct PolishRequestBodies {
    PreparedPolishRequest full;
    PreparedPolishRequest compatibility;
    PreparedPolishRequest minimal;

    // All three from the same input.
    static PolishRequestBodies from(const PolishRequestInput& input);
};

// Writes one INFO log line.
using PolishRequestLog = std::function<void(const QString& event, const Json& fields)>;

// Posts a polish request under one idempotency key: the full body, then once the compatibility
// body after a 422 or the minimal body after a 413 (never both). Logs "<logPrefix>.request",
// each retry and each failed answer. Transport errors propagate.
Task<BackendAnswer> postPolishRequest(
    HttpClient& client, QString uri, PolishRequestBodies bodies, QString logPrefix, PolishRequestLog log);

// What the user reads when a rewrite came back after its text changed and was not stored
// ("draft", "X variant").
QString newerTextKeptMessage(const QString& what);
// The same for generated variants that were not stored, by their platform labels; empty when
// there are none.
QString newerVariantTextsKeptMessage(const QStringList& platformLabels);

} // namespace corvanta
