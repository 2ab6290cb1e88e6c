#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

namespace corvanta {

// How far a platform is from publishing directly; publishing stays assisted either way.
enum class PublishReadinessState {
    assistedOnly,
    directReady,
    directMissingOAuthCredentials,
    directFlaggedNeedsOAuth,
    directBlockedReview,
};

// "assisted_only", "direct_ready", ...
QString publishReadinessStateText(PublishReadinessState state);
// "Assisted publish", "Direct publish ready", ...
QString publishReadinessStateLabel(PublishReadinessState state);

// An integration's capability map read into a readiness state and its flags. A flag counts
// only when its value is the Boolean true.
struct PublishCapability {
    PublishReadinessState state = PublishReadinessState::assistedOnly;
    bool media = false;
    bool upload = false;
    bool metadata = false;
    bool article = false;
    bool oauthRequired = false;
    bool appReviewRequired = false;
    bool directPublishFlag = false;

    static PublishCapability fromCapabilities(const Json& capabilities);
    // The state's label first; never empty.
    QStringList labels() const;

    bool operator==(const PublishCapability&) const = default;
};

QStringList enabledCapabilityLabels(const Json& capabilities);
// "Capabilities: " and the labels joined by ", ".
QString capabilityText(const Json& capabilities);

} // namespace corvanta
