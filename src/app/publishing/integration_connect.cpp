/*
 * Decides what an integration tile shows and carries one OAuth start from request to browser. Both
 * the tile choice and the analytics properties rest on the readiness state that PublishCapability
 * derives from the item's capabilities. A start runs in a fixed order: record the request, fetch
 * the address, open it, invalidate the integrations, record the outcome. An error while fetching
 * the address ends the run early with a message.
 */
#include "publishing/integration_connect.h"

#include "core/external_link.h"
#include "core/platform_providers.h"
#include "core/text.h"
#include "data/network/api_auth_exception.h"
#include "data/network/brellow_api.h"
#include "data/network/integration_providers.h"
#include "data/network/network_providers.h"
#include "operations/analytics_service.h"
#include "platform/link_opener.h"

namespace corvanta {

IntegrationTileTrailing integrationTileTrailing(const IntegrationStatusItem& item)
{
    using S = PublishReadinessState;
    const S state = PublishCapability::fromCapabilities(item.capabilities).state;
    // `connected` matters just for the connect button: a connected item in directFlaggedNeedsOAuth
    // falls through to the plain icon, while the review and setup states show either way.
    if (!item.connected && state == S::directFlaggedNeedsOAuth)
        return IntegrationTileTrailing::connectButton;
    if (state == S::directBlockedReview)
        return IntegrationTileTrailing::reviewRequired;
    if (state == S::directMissingOAuthCredentials)
        return IntegrationTileTrailing::setupMissing;
    return IntegrationTileTrailing::iconOnly;
}

QString integrationConnectFailureMessage(int statusCode, const QString& platformKey, const QString& errorMessage)
{
    // A blank key still gives a readable sentence: 401 then says "Sign in again to connect OAuth
    // for this platform."
    const QString trimmed = trimText(platformKey);
    const QString name = trimmed.isEmpty() ? QStringLiteral("this platform") : trimmed;
    switch (statusCode) {
    case 401:
        return QStringLiteral("Sign in again to connect OAuth for %1.").arg(name);
    case 404:
    case 405:
        return QStringLiteral("OAuth endpoint unavailable for %1. Check the API server version.").arg(name);
    case 409:
        return QStringLiteral("%1 OAuth credentials missing on the server.").arg(name);
    default:
        // One arg call fills both places in a single pass, so a "%2" inside the platform name
        // stays as text instead of being replaced by the error.
        return QStringLiteral("Unable to start OAuth for %1: %2").arg(name, errorMessage);
    }
}

namespace {

Task<void> trackConnect(
    std::shared_ptr<AnalyticsService> analytics, QString status, QString route, QString platform, Json properties)
{
    AnalyticsUsageOptions options;
    options.platform = platform;
    options.properties = std::move(properties);
    auto track = analytics->trackUsage(
        QStringLiteral("integration_connect"), route, status, QStringLiteral("publish"), std::move(options));
    co_await track;
}

} // namespace

Task<void> connectIntegration(
    ProviderContainer& ref, IntegrationStatusItem item, QString route, std::function<void(QString)> showFailure)
{
    // The trimmed lower-case key goes to the backend and analytics; messages keep the item's own
    // casing, so " Foo " is sent as "foo" but shown as "Foo".
    const QString platform = trimText(item.platform).toLower();
    const auto capability = PublishCapability::fromCapabilities(item.capabilities);
    Json properties = Json::object();
    properties["readiness_state"] = toStd(publishReadinessStateText(capability.state));
    // Both records carry this value, read before the attempt, so a succeeded record can still say
    // false here.
    properties["connected"] = item.connected;
    const auto analytics = ref.read(analyticsServiceProvider);
    // Tasks are named before they are awaited: GCC 12 destroys temporaries of a co_await
    // expression twice.
    auto requested = trackConnect(analytics, QStringLiteral("requested"), route, platform, properties);
    co_await requested;

    QUrl address;
    std::optional<QString> failure;
    try {
        auto authorize = ref.read(brellowApiProvider)->oauthAuthorizeUri(platform);
        address = co_await authorize;
    } catch (const ApiAuthException& e) {
        failure = integrationConnectFailureMessage(e.statusCode(), item.platform, e.message());
    } catch (...) {
        failure = QStringLiteral("Unable to start OAuth for ") + trimText(item.platform);
    }
    if (failure) {
        showFailure(*failure);
        co_return;
    }

    // The address comes from the backend: only an http(s) address with a host is opened.
    bool opened = false;
    // `opened` stays false when the address is refused or the opener throws, so both cases end in
    // the failed record and the message below.
    if (const auto safe = safeExternalWebUrl(address.toString())) {
        try {
            opened = requirePlatformPlugin<LinkOpener>(ref).openExternal(*safe);
        } catch (...) {
            opened = false;
        }
    }
    ref.invalidate(integrationsProvider);
    co_await trackConnect(
        analytics, opened ? QStringLiteral("succeeded") : QStringLiteral("failed"), route, platform, properties);
    if (!opened)
        showFailure(QStringLiteral("Unable to open OAuth for ") + trimText(item.platform));
}

} // namespace corvanta
