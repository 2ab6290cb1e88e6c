/*
 * Builds the draft route addresses and posts to them with a limited set of recoveries. A request
 * goes out once, may be resent with a replacement body, and may then be resent after a sync, so
 * one call makes at most three posts. All of them carry the same key.
 */
#include "writing/draft_route_request.h"

#include "data/network/http_client.h"
#include "data/network/metered_request.h"
#include "data/network/url_paths.h"

namespace corvanta {

namespace {

// The caller keeps every argument alive until the answer is read.
Task<BackendAnswer> postDraftRouteOnce(HttpClient& client, const QUrl& url, const QString& body, const QString& key,
    const std::function<void(const BackendAnswer&)>& onAnswer)
{
    auto post = meteredPost(client, url, body, key);
    HttpResponse response = co_await post;
    auto read = readBackendAnswer(std::move(response));
    BackendAnswer answer = co_await read;
    // Sits in the single-attempt helper so that the listener hears retries as well as the first
    // answer.
    if (onAnswer)
        onAnswer(answer);
    co_return answer;
}

QString draftsAddress(const QString& apiBase)
{
    return stripTrailingSlashes(apiBase) + QStringLiteral("/drafts/");
}

QString oneDraftAddress(const QString& apiBase, const QString& draftId, const QString& route)
{
    return draftsAddress(apiBase) + encodePathSegment(draftId) + QLatin1Char('/') + route;
}

} // namespace

QString draftVariantsAddress(const QString& apiBase, const QString& draftId)
{
    return oneDraftAddress(apiBase, draftId, QStringLiteral("variants"));
}

QString draftPolishAddress(const QString& apiBase, const QString& draftId)
{
    return oneDraftAddress(apiBase, draftId, QStringLiteral("polish"));
}

QString draftPolishPreviewAddress(const QString& apiBase)
{
    return draftsAddress(apiBase) + QStringLiteral("polish_preview");
}

QString draftCoverImageAddress(const QString& apiBase, const QString& draftId)
{
    return oneDraftAddress(apiBase, draftId, QStringLiteral("cover-image"));
}

QString draftsFromSourcesAddress(const QString& apiBase)
{
    return draftsAddress(apiBase) + QStringLiteral("from_sources");
}

bool isDraftNotFoundAnswer(const BackendAnswer& answer)
{
    // Status and detail must both match; a 404 with any other detail does not start a sync.
    return answer.status == 404 && answer.errorDetail() == std::optional<QString>(QStringLiteral("Draft not found"));
}

Task<BackendAnswer> postDraftRoute(HttpClient& client, QUrl url, QString body, DraftRouteOptions options)
{
    // Made once, before the first attempt, because every resend below must repeat it.
    const QString key = newIdempotencyKey();
    auto first = postDraftRouteOnce(client, url, body, key, options.onAnswer);
    BackendAnswer answer = co_await first;
    std::optional<QString> retryBody;
    // The status of the first answer picks the retry. A 413 that answers the 422 retry is returned
    // as it is.
    if (answer.status == 422 && options.compatibleBodyAfter422)
        retryBody = options.compatibleBodyAfter422(answer);
    else if (answer.status == 413 && options.smallerBodyAfter413)
        retryBody = options.smallerBodyAfter413();
    if (retryBody) {
        // Replaces the body itself, so a resend after the sync also carries the retry body.
        body = *retryBody;
        auto again = postDraftRouteOnce(client, url, body, key, options.onAnswer);
        answer = co_await again;
    }
    // Looks at the latest answer, which may be the retry's. There is no loop: a second "Draft not
    // found" goes back to the caller.
    if (options.syncOnDraftNotFound && !options.syncedBefore && isDraftNotFoundAnswer(answer)) {
        auto sync = options.syncOnDraftNotFound();
        co_await sync;
        auto again = postDraftRouteOnce(client, url, body, key, options.onAnswer);
        answer = co_await again;
    }
    co_return answer;
}

} // namespace corvanta
