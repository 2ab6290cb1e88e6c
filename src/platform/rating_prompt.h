#pragma once

namespace corvanta {

// The store's in-application rating prompt.
class RatingPrompt {
public:
    static constexpr char kPluginName[] = "rating_prompt";
    virtual ~RatingPrompt() = default;
    virtual bool isAvailable() = 0;
    virtual void requestReview() = 0;
};

// Desktops without an application store have no rating prompt.
class UnavailableRatingPrompt final : public RatingPrompt {
public:
    bool isAvailable() override { return false; }
    void requestReview() override {}
};

} // namespace corvanta
