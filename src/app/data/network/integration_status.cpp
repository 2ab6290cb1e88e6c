#include "data/network/integration_status.h"

#include "core/text.h"
#include "data/network/http_client.h"
#include "data/network/http_exceptions.h"
#include "data/network/url_paths.h"

#include <map>

namespace corvanta {

namespace {
Json capabilities(std::initializer_list<std::pair<const char*, bool>> flags)
{
    Json out = Json::object();
    for (const auto& [key, value] : flags)
        out[key] = value;
    return out;
}

QString keyOf(const QString& platform)
{
    return trimText(platform).toLower();
}
} // namespace

IntegrationLoadException::IntegrationLoadException(QString host)
    : AppException(QStringLiteral("Can\u2019t reach ") + (host.isEmpty() ? QStringLiteral("the API server") : host) +
          QStringLiteral(". Check your network or VPN, then retry. Technical details are in app logs.")),
      host_(std::move(host))
{}

std::vector<IntegrationStatusItem> defaultIntegrationStatuses()
{
    auto item = [](const char* platform, Json caps) {
        return IntegrationStatusItem{QString::fromLatin1(platform), false, std::move(caps)};
    };
    return {
        item("x",
            capabilities({{"direct_publish", false}, {"direct_publish_flag", true}, {"oauth_required", true},
                {"oauth_configured", false}, {"media", false}})),
        item("linkedin",
            capabilities({{"direct_publish", false}, {"direct_publish_flag", true}, {"oauth_required", true},
                {"oauth_configured", false}, {"app_review_required", true}})),
        item("reddit",
            capabilities({{"direct_publish", false}, {"direct_publish_flag", true}, {"oauth_required", true},
                {"oauth_configured", false}})),
        item("facebook",
            capabilities({{"direct_publish", false}, {"direct_publish_flag", true}, {"oauth_required", true},
                {"oauth_configured", false}, {"app_review_required", true}})),
        item("instagram",
            capabilities({{"direct_publish", false}, {"direct_publish_flag", true}, {"oauth_required", true},
                {"oauth_configured", false}, {"app_review_required", true}, {"media", true}})),
        item("xiaohongshu", capabilities({{"direct_publish", false}, {"media", true}})),
        item("youtube",
            capabilities({{"direct_publish", false}, {"direct_publish_flag", true}, {"oauth_required", true},
                {"oauth_configured", false}, {"upload", true}, {"metadata", true}})),
        item("substack", capabilities({{"direct_publish", false}, {"article", true}})),
        item("medium", capabilities({{"direct_publish", false}, {"article", true}})),
    };
}

IntegrationStatusItem _integrationStatusFromRow(const Json& row)
{
    IntegrationStatusItem item;
    item.platform = QStringLiteral("unknown");
    if (auto it = row.find("platform"); it != row.end() && !it->is_null()) {
        if (!it->is_string())
            throw FormatException(QStringLiteral("\"platform\" of an integration row is not a text"));
        const QString platform = trimText(fromStd(it->get<std::string>()));
        if (!platform.isEmpty())
            item.platform = platform;
    }
    if (auto it = row.find("connected"); it != row.end())
        item.connected = it->is_boolean() && it->get<bool>();
    if (auto it = row.find("capabilities"); it != row.end() && !it->is_null()) {
        if (!it->is_object())
            throw FormatException(QStringLiteral("\"capabilities\" of an integration row is not an object"));
        item.capabilities = *it;
    }
    return item;
}

std::vector<IntegrationStatusItem> mergeIntegrationStatusRows(const Json& rows)
{
    // QString's ordering compares UTF-16 code units: ascending order of character codes.
    std::map<QString, IntegrationStatusItem> byKey;
    if (rows.is_array()) {
        for (const Json& row : rows) {
            if (!row.is_object())
                continue;
            IntegrationStatusItem item = _integrationStatusFromRow(row);
            const QString key = keyOf(item.platform);
            if (!key.isEmpty())
                byKey[key] = std::move(item);
        }
    }

    std::vector<IntegrationStatusItem> out;
    for (IntegrationStatusItem& fallback : defaultIntegrationStatuses()) {
        auto it = byKey.find(keyOf(fallback.platform));
        if (it == byKey.end()) {
            out.push_back(std::move(fallback));
            continue;
        }
        IntegrationStatusItem merged{it->second.platform, it->second.connected, fallback.capabilities};
        for (const auto& [key, value] : it->second.capabilities.items())
            merged.capabilities[key] = value;
        out.push_back(std::move(merged));
        byKey.erase(it);
    }
    for (auto& [key, item] : byKey)
        out.push_back(std::move(item));
    return out;
}

Task<std::vector<IntegrationStatusItem>> loadIntegrationStatuses(std::shared_ptr<HttpClient> client, QString baseUrl)
{
    const QUrl url(stripTrailingSlashes(baseUrl) + QStringLiteral("/integrations"));
    HttpResponse response;
    QByteArray body;
    try {
        response = co_await client->get(url);
        body = co_await response.body();
    } catch (const HttpTransportException&) {
        throw IntegrationLoadException(url.host());
    } catch (const HttpTimeoutException&) {
        throw IntegrationLoadException(url.host());
    }
    const int status = response.statusCode();
    if (status < 200 || status > 299)
        throw AppException(QStringLiteral("Failed loading integrations: %1").arg(status));
    const auto decoded = tryParseJson(decodeHttpText(body, response.contentType()));
    if (!decoded)
        throw FormatException(QStringLiteral("The integrations answer is not JSON"));
    if (!decoded->is_object())
        throw FormatException(QStringLiteral("The integrations answer is not a JSON object"));
    auto list = decoded->find("integrations");
    if (list == decoded->end() || !list->is_array())
        co_return defaultIntegrationStatuses();
    co_return mergeIntegrationStatusRows(*list);
}

} // namespace corvanta
