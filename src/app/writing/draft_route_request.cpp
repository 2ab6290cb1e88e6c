#include "writing/draft_route_request.h"

#include "data/network/http_client.h"
#include "data/network/metered_request.h"

namespace corvanta {

bool isDraftNotFoundAnswer(const BackendAnswer& answer)
{
    return answer.status == 404 && answer.errorDetail() == std::optional<QString>(QStringLiteral("Draft not found"));
}

Task<BackendAnswer> postDraftRoute(HttpClient& client, QUrl url, QString body, DraftRouteOptions options)
{
    const QString key = newIdempotencyKey();
    auto first = meteredPost(client, url, body, key);
    HttpResponse response = co_await first;
    auto read = readBackendAnswer(std::move(response));
    BackendAnswer answer = co_await read;
    if (answer.status == 413 && options.smallerBodyAfter413) {
        if (std::optional<QString> smaller = options.smallerBodyAfter413()) {
            body = *smaller;
            auto again = meteredPost(client, url, body, key);
            HttpResponse retried = co_await again;
            auto reread = readBackendAnswer(std::move(retried));
            answer = co_await reread;
        }
    }
    if (options.syncOnDraftNotFound && !options.syncedBefore && isDraftNotFoundAnswer(answer)) {
        auto sync = options.syncOnDraftNotFound();
        co_await sync;
        auto again = meteredPost(client, url, body, key);
        HttpResponse retried = co_await again;
        auto reread = readBackendAnswer(std::move(retried));
        answer = co_await reread;
    }
    co_return answer;
}

} // namespace corvanta
