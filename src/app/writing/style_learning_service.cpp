/*
 * Turns recent drafts into samples for the backend's style learning and records the outcome in the
 * preferences. A caller gets texts from recentSamples and hands them to learn with a profile id;
 * learn does not fetch samples itself, so the caller decides what is sent. The preference writes
 * come after the status and JSON checks, so a failed run leaves the earlier result, time and count
 * standing.
 */
#include "writing/style_learning_service.h"

#include "core/exception.h"
#include "core/text.h"
#include "data/network/http_client.h"
#include "data/network/url_paths.h"
#include "data/repos/draft_repo.h"
#include "platform/preferences_store.h"

namespace corvanta {

StyleLearningService::StyleLearningService(std::shared_ptr<HttpClient> client, QString apiBaseUrl,
    std::shared_ptr<DraftRepo> drafts, std::shared_ptr<PreferencesStore> preferences,
    std::shared_ptr<const Clock> clock)
    : client_(std::move(client)), apiBaseUrl_(std::move(apiBaseUrl)), drafts_(std::move(drafts)),
      preferences_(std::move(preferences)), clock_(std::move(clock))
{}

Task<QStringList> StyleLearningService::recentSamples()
{
    auto read = drafts_->listRecentDrafts();
    const std::vector<Draft> drafts = co_await read;
    QStringList samples;
    for (const Draft& draft : drafts) {
        const QString text = trimText(draft.canonicalMarkdown);
        if (!text.isEmpty())
            samples.append(text);
    }
    co_return samples;
}

Task<Json> StyleLearningService::learn(QString styleProfileId, QStringList samples)
{
    Json request = Json::object();
    request["style_profile_id"] = toStd(styleProfileId);
    request["channel"] = "general";
    // An empty sample list is not refused: it goes out as an empty array.
    Json texts = Json::array();
    for (const QString& sample : samples)
        texts.push_back(toStd(sample));
    request["samples"] = std::move(texts);

    // An ordinary POST: learning starts no metered work, so no idempotency key.
    const QUrl url(stripTrailingSlashes(apiBaseUrl_) + QStringLiteral("/style/learn"));
    auto send = client_->post(url, HttpHeaders{{QStringLiteral("content-type"), QStringLiteral("application/json")}},
        jsonCompactUtf8(request));
    const HttpResponse response = co_await send;
    const int status = response.statusCode();
    if (status < 200 || status > 299) {
        // The body is given up unread, since only the status goes into the message.
        response.discard();
        throw AppException(QStringLiteral("Learn request failed: ") + QString::number(status));
    }
    auto read = response.text();
    const QString text = co_await read;
    // Valid JSON such as a bare array or number is refused as well, so the stored result is an
    // object.
    const std::optional<Json> answer = tryParseJson(text);
    if (!answer || !answer->is_object())
        throw FormatException(QStringLiteral("The style learning answer is not a JSON object."));

    preferences_->setString(kLastResultKey, jsonCompact(*answer));
    preferences_->setString(kLastRunAtKey, clock_->now().toIsoUtc());
    // Counts the samples that were sent, whatever the answer says about them.
    preferences_->setInt(kLastSampleCountKey, samples.size());
    co_return *answer;
}

} // namespace corvanta
