/*
 * Confirms a posted variant with the backend and builds the texts around that step. The
 * confirmation is a coroutine that sends one POST and turns a failed request, a bad status or an
 * unusable body into text in its answer, so the caller checks `confirmed` instead of catching
 * network errors. The outcome message and the CSV are built from their arguments alone and share
 * no state with it.
 */
#include "compose/variant_publish_actions.h"

#include "core/exception.h"
#include "core/json.h"
#include "data/network/http_client.h"
#include "data/network/http_response.h"
#include "data/network/url_paths.h"
#include "publishing/clipboard_csv.h"
#include "publishing/publish_log_rules.h"

#include <exception>

namespace corvanta {

namespace {

// Gives nothing for a missing key or a value of another type, so a null or numeric `id` does not
// make get<std::string>() throw.
std::optional<QString> textField(const nlohmann::ordered_json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// The answer starts unconfirmed with the caller's address, so each early return hands that address
// back beside the error. Only a 2xx status with a JSON object as its body sets `confirmed`.
Task<PublishConfirmAnswer> confirmPublishedVariant(
    std::shared_ptr<HttpClient> client, QString baseUrl, QString variantId, std::optional<QString> externalUrl)
{
    PublishConfirmAnswer answer;
    answer.externalUrl = externalUrl;
    nlohmann::ordered_json request;
    request["variant_id"] = variantId.toStdString();
    if (externalUrl && !externalUrl->isEmpty())
        request["external_post_url"] = externalUrl->toStdString();
    const QUrl url(stripTrailingSlashes(baseUrl) + QStringLiteral("/publish/confirm"));

    std::exception_ptr failure;
    HttpResponse response;
    QByteArray body;
    try {
        auto sent = client->post(url, HttpHeaders{{QStringLiteral("content-type"), QStringLiteral("application/json")}},
            QByteArray::fromStdString(request.dump()));
        response = co_await sent;
        auto read = response.body();
        body = co_await read;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        answer.backendError = describeException(failure);
        co_return answer;
    }
    const int status = response.statusCode();
    if (status < 200 || status > 299) {
        answer.backendError = AppException(QStringLiteral("Publish confirm failed: %1").arg(status)).toString();
        co_return answer;
    }
    const auto decoded = tryParseJson(decodeHttpText(body, response.contentType()));
    if (!decoded || !decoded->is_object()) {
        answer.backendError =
            FormatException(QStringLiteral("The publish confirm answer is not a JSON object")).toString();
        co_return answer;
    }
    answer.confirmed = true;
    // Replaced only when the backend sent a string here; otherwise the caller's address stays.
    if (auto confirmedUrl = textField(*decoded, "external_post_url"))
        answer.externalUrl = confirmedUrl;
    answer.logId = textField(*decoded, "id");
    co_return answer;
}

// The status is tested before the confirmation: "skipped" and "failed" ignore
// `confirmedByBackend`, and any other status is treated as posted. `suffix` is used only in the
// unconfirmed text, joined without a separator.
QString publishOutcomeMessage(const QString& outcomeStatus, bool confirmedByBackend, const QString& suffix)
{
    if (outcomeStatus == QLatin1String("skipped"))
        return QStringLiteral("Publish skipped and logged");
    if (outcomeStatus == QLatin1String("failed"))
        return QStringLiteral("Publish failure logged");
    if (confirmedByBackend)
        return QStringLiteral("Publish confirmed and logged");
    return QStringLiteral("Publish confirmation unavailable") + suffix;
}

QString variantsCsv(const std::vector<Variant>& variants)
{
    std::vector<QStringList> rows;
    rows.reserve(variants.size());
    // The six values must keep the order of the column names passed below.
    for (const Variant& v : variants)
        rows.push_back({v.id, v.draftId, v.platform, v.body, isoUtcMillis(v.createdAt), isoUtcMillis(v.updatedAt)});
    return clipboardCsv(QStringLiteral("id,draft_id,platform,body,created_at,updated_at"), rows);
}

} // namespace corvanta
