/*
 * Turns the server's capability JSON into a PublishCapability and into text for display.
 * fromCapabilities() reads the flags and settles on one readiness state; labels() starts with that
 * state's label and adds the flags it does not already cover. The free functions at the end chain
 * these steps, so they share the same derivation.
 */
#include "publishing/publish_capability.h"

namespace corvanta {

namespace {

bool flag(const Json& capabilities, const char* key)
{
    // Just a JSON boolean true counts as set: a missing key, null, 1 or "true" reads as false, and
    // so does a value that is no object.
    if (!capabilities.is_object())
        return false;
    const auto it = capabilities.find(key);
    return it != capabilities.end() && it->is_boolean() && it->get<bool>();
}

// Configured unless the server says false outright.
bool oauthConfigured(const Json& capabilities)
{
    if (!capabilities.is_object())
        return true;
    const auto it = capabilities.find("oauth_configured");
    // Unlike in flag(), a missing or non-boolean value counts as true, so a server that says
    // nothing leads to the needs-OAuth state, not to missing credentials.
    return it == capabilities.end() || !it->is_boolean() || it->get<bool>();
}

} // namespace

QString publishReadinessStateText(PublishReadinessState state)
{
    // assistedOnly shares the return after the switch, which also serves a value outside the enum.
    switch (state) {
    case PublishReadinessState::assistedOnly:
        break;
    case PublishReadinessState::directReady:
        return QStringLiteral("direct_ready");
    case PublishReadinessState::directMissingOAuthCredentials:
        return QStringLiteral("direct_missing_oauth_credentials");
    case PublishReadinessState::directFlaggedNeedsOAuth:
        return QStringLiteral("direct_flagged_needs_oauth");
    case PublishReadinessState::directBlockedReview:
        return QStringLiteral("direct_blocked_review");
    }
    return QStringLiteral("assisted_only");
}

QString publishReadinessStateLabel(PublishReadinessState state)
{
    switch (state) {
    case PublishReadinessState::assistedOnly:
        break;
    case PublishReadinessState::directReady:
        return QStringLiteral("Direct publish ready");
    case PublishReadinessState::directMissingOAuthCredentials:
        return QStringLiteral("OAuth setup missing");
    case PublishReadinessState::directFlaggedNeedsOAuth:
        return QStringLiteral("Direct publish needs OAuth");
    case PublishReadinessState::directBlockedReview:
        return QStringLiteral("Direct publish blocked by review");
    }
    return QStringLiteral("Assisted publish");
}

PublishCapability PublishCapability::fromCapabilities(const Json& capabilities)
{
    PublishCapability c;
    c.media = flag(capabilities, "media");
    c.upload = flag(capabilities, "upload");
    c.metadata = flag(capabilities, "metadata");
    c.article = flag(capabilities, "article");
    c.oauthRequired = flag(capabilities, "oauth_required");
    c.appReviewRequired = flag(capabilities, "app_review_required");
    c.directPublishFlag = flag(capabilities, "direct_publish_flag");
    using S = PublishReadinessState;
    // The first match wins: direct_publish beats the other flags, and review beats OAuth. With
    // direct_publish_flag and oauth_required true, oauth_configured false gives
    // directMissingOAuthCredentials, and leaving it out gives directFlaggedNeedsOAuth.
    if (flag(capabilities, "direct_publish"))
        c.state = S::directReady;
    else if (c.directPublishFlag && c.appReviewRequired)
        c.state = S::directBlockedReview;
    else if (c.directPublishFlag && c.oauthRequired && !oauthConfigured(capabilities))
        c.state = S::directMissingOAuthCredentials;
    else if (c.directPublishFlag && c.oauthRequired)
        c.state = S::directFlaggedNeedsOAuth;
    else
        c.state = S::assistedOnly;
    return c;
}

QStringList PublishCapability::labels() const
{
    using S = PublishReadinessState;
    QStringList out{publishReadinessStateLabel(state)};
    if (media)
        out << QStringLiteral("Media");
    if (upload)
        out << QStringLiteral("Upload");
    if (metadata)
        out << QStringLiteral("Metadata");
    if (article)
        out << QStringLiteral("Article");
    // Left out where the state's label already says it. With direct_publish, media and
    // app_review_required true the list is "Direct publish ready", "Media", "Review required".
    if (appReviewRequired && state != S::directBlockedReview)
        out << QStringLiteral("Review required");
    if (oauthRequired && state != S::directFlaggedNeedsOAuth && state != S::directMissingOAuthCredentials)
        out << QStringLiteral("OAuth required");
    // Holds when the flag is set but neither review nor OAuth is required, which
    // fromCapabilities() leaves at assistedOnly.
    if (directPublishFlag && state == S::assistedOnly)
        out << QStringLiteral("Feature-flagged direct");
    return out;
}

QStringList enabledCapabilityLabels(const Json& capabilities)
{
    return PublishCapability::fromCapabilities(capabilities).labels();
}

QString capabilityText(const Json& capabilities)
{
    // The list has at least the state's label, so an empty object gives "Capabilities: Assisted
    // publish".
    return QStringLiteral("Capabilities: ") + enabledCapabilityLabels(capabilities).join(QStringLiteral(", "));
}

} // namespace corvanta
