/*
 * Turns maps of platform capabilities into a readiness state and a line of text, and checks both
 * against one table. The cases fix the order of precedence: direct publishing first, then a
 * pending review, missing credentials and a needed OAuth connection, with assisted publishing as
 * the fallback.
 */
#include "publishing/publish_capability.h"

#include <gtest/gtest.h>

using namespace corvanta;

TEST(PublishCapabilityTest, StateLabelsAndText)
{
    using S = PublishReadinessState;
    // Flags count only as real Booleans: the text "true" and the number 1 are ignored.
    // `oauth_configured` works the other way round, as only a Boolean false means missing
    // credentials, while an absent value or the text "false" passes as configured.
    const struct {
        const char* name;
        Json map;
        S state;
        const char* text;
    } cases[] = {
        {"empty", Json::object(), S::assistedOnly, "Capabilities: Assisted publish"},
        {"not an object", Json::array(), S::assistedOnly, "Capabilities: Assisted publish"},
        {"direct wins",
            {{"direct_publish", true}, {"direct_publish_flag", true}, {"app_review_required", true},
                {"oauth_required", true}, {"media", true}},
            S::directReady, "Capabilities: Direct publish ready, Media, Review required, OAuth required"},
        {"blocked by review", {{"direct_publish_flag", true}, {"app_review_required", true}, {"oauth_required", true}},
            S::directBlockedReview, "Capabilities: Direct publish blocked by review, OAuth required"},
        {"missing credentials", {{"direct_publish_flag", true}, {"oauth_required", true}, {"oauth_configured", false}},
            S::directMissingOAuthCredentials, "Capabilities: OAuth setup missing"},
        {"configured when absent", {{"direct_publish_flag", true}, {"oauth_required", true}},
            S::directFlaggedNeedsOAuth, "Capabilities: Direct publish needs OAuth"},
        {"configured unless Boolean false",
            {{"direct_publish_flag", true}, {"oauth_required", true}, {"oauth_configured", "false"}},
            S::directFlaggedNeedsOAuth, "Capabilities: Direct publish needs OAuth"},
        {"flag without oauth", {{"direct_publish_flag", true}, {"upload", true}, {"article", true}}, S::assistedOnly,
            "Capabilities: Assisted publish, Upload, Article, Feature-flagged direct"},
        {"text true is not set", {{"direct_publish", "true"}, {"metadata", 1}, {"media", true}}, S::assistedOnly,
            "Capabilities: Assisted publish, Media"},
    };
    for (const auto& c : cases) {
        // State and text are taken from the same map, so a change to the precedence has to keep
        // the two in step.
        EXPECT_EQ(PublishCapability::fromCapabilities(c.map).state, c.state) << c.name;
        EXPECT_EQ(capabilityText(c.map), c.text) << c.name;
    }
    EXPECT_EQ(publishReadinessStateText(S::directMissingOAuthCredentials), "direct_missing_oauth_credentials");
    EXPECT_EQ(publishReadinessStateText(S::assistedOnly), "assisted_only");
}
