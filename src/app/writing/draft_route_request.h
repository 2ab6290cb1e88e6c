#pragma once

#include "core/task.h"
#include "writing/backend_answer.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace corvanta {

class HttpClient;

// How a request on a draft's route recovers; each rule is taken only when given.
struct DraftRouteOptions {
    // A backend that answers "Draft not found" has not seen the draft yet: one sync, then the
    // same request again under the same key.
    std::function<Task<void>()> syncOnDraftNotFound;
    // The draft was synced just before the request, so a second sync would bring nothing new.
    bool syncedBefore = false;
    // After a 413: the smaller body to send once under the same key; none keeps the answer.
    std::function<std::optional<QString>()> smallerBodyAfter413;
    // After a 422: the body an older backend accepts, sent once under the same key; none keeps
    // the answer. A request takes one of the two retries at most: they are not chained.
    std::function<std::optional<QString>(const BackendAnswer& refused)> compatibleBodyAfter422;
    // Hears every answer as it arrives, before any recovery starts (for the caller's logs).
    std::function<void(const BackendAnswer& answer)> onAnswer;
};

// The addresses of the draft routes: the configured base without its trailing slashes, then the
// route, with a draft id percent-encoded as one path segment. Every sender of a route builds its
// address here, so the routes cannot drift apart between the pages and services that use them.
QString draftVariantsAddress(const QString& apiBase, const QString& draftId);
QString draftPolishAddress(const QString& apiBase, const QString& draftId);
QString draftPolishPreviewAddress(const QString& apiBase);
QString draftCoverImageAddress(const QString& apiBase, const QString& draftId);
QString draftsFromSourcesAddress(const QString& apiBase);

// The detail of a 404 for a draft the backend does not know.
bool isDraftNotFoundAnswer(const BackendAnswer& answer);

// One idempotent POST on a draft's route with its recoveries; every attempt uses the first key.
// Transport errors propagate.
Task<BackendAnswer> postDraftRoute(HttpClient& client, QUrl url, QString body, DraftRouteOptions options = {});

} // namespace corvanta
