#include "writing/draft_route_request.h"

#include "data/network/http_client.h"
#include "data/network/metered_request.h"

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
    if (onAnswer)
        onAnswer(answer);
    co_return answer;
}

} // namespace

bool isDraftNotFoundAnswer(const BackendAnswer& answer)
{
    return answer.status == 404 && answer.errorDetail() == std::optional<QString>(QStringLiteral("Draft not found"));
}

Task<BackendAnswer> postDraftRoute(HttpClient& client, QUrl url, QString body, DraftRouteOptions options)
{
    const QString key = newIdempotencyKey();
    auto first = postDraftRouteOnce(client, url, body, key, options.onAnswer);
    BackendAnswer answer = co_await first;
    std::optional<QString> retryBody;
    if (answer.status == 422 && options.compatibleBodyAfter422)
        retryBody = options.compatibleBodyAfter422(answer);
    else if (answer.status == 413 && options.smallerBodyAfter413)
        retryBody = options.smallerBodyAfter413();
    if (retryBody) {
        body = *retryBody;
        auto again = postDraftRouteOnce(client, url, body, key, options.onAnswer);
        answer = co_await again;
    }
    if (options.syncOnDraftNotFound && !options.syncedBefore && isDraftNotFoundAnswer(answer)) {
        auto sync = options.syncOnDraftNotFound();
        co_await sync;
        auto again = postDraftRouteOnce(client, url, body, key, options.onAnswer);
        answer = co_await again;
    }
    co_return answer;
}

} // namespace corvanta
