#pragma once

#include "core/instant.h"
#include "core/registry.h"
#include "core/task.h"
#include "platform/preferences_store.h"
#include "platform/rating_prompt.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace corvanta {

// What the user answered when last asked how publishing went.
enum class AppReviewPromptAction { dismissed, needsWork, requested };

// "dismissed", "needs_work", "requested".
QString appReviewPromptActionStorageText(AppReviewPromptAction action);
// The action whose stored text is exactly `text`; none for anything else.
std::optional<AppReviewPromptAction> appReviewPromptActionFromStorage(const QString& text);

// Decides when the post-publish question (and so the store's rating prompt) is due: from
// the third successful publish on, unless the user asked to rate already, or dismissed the
// question less than 30 days ago, or said publishing needs work less than 90 days ago.
class AppReviewService {
public:
    static constexpr char kPublishSuccessCountKey[] = "app_review.publish_success_count";
    static constexpr char kLastActionKey[] = "app_review.last_action";
    static constexpr char kLastActionAtKey[] = "app_review.last_action_at";

    static constexpr int minimumPublishCount = 3;
    static constexpr std::int64_t dismissedCooldownSeconds = 30 * 24 * 60 * 60;
    static constexpr std::int64_t needsWorkCooldownSeconds = 90 * 24 * 60 * 60;

    AppReviewService(std::shared_ptr<RatingPrompt> requester, std::shared_ptr<PreferencesStore> store,
        std::shared_ptr<const Clock> clock = systemClock());

    // Counts one successful publish; true when the question is due now.
    Task<bool> registerSuccessfulPublish();
    // Records "requested" whether or not the platform has a rating prompt, so the question
    // never comes again; true when the prompt was opened.
    Task<bool> requestReview();
    Task<void> markDismissed();
    Task<void> markNeedsWork();

private:
    bool isEligible(std::int64_t count) const;
    void markAction(AppReviewPromptAction action);

    std::shared_ptr<RatingPrompt> requester_;
    std::shared_ptr<PreferencesStore> store_;
    std::shared_ptr<const Clock> clock_;
};

// The application's one AppReviewService, over the host's rating prompt and the preferences.
extern const Provider<std::shared_ptr<AppReviewService>> appReviewServiceProvider;

} // namespace corvanta
