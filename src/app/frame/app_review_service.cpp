/*
 * Keeps the number of successful publishes and the user's last answer in the preferences store,
 * and works out from them whether to ask again. Each publish goes through
 * registerSuccessfulPublish, which raises the count and hands it to isEligible. The three answers
 * go through markAction, which writes the action and its time that isEligible reads at the next
 * publish. The object itself caches neither, so the stored values and the clock decide.
 */
#include "frame/app_review_service.h"

#include "core/exception.h"
#include "core/text.h"
#include "config/app_providers.h"
#include "core/platform_providers.h"
#include "frame/version_check_service.h"

namespace corvanta {

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

} // namespace

QString appReviewPromptActionStorageText(AppReviewPromptAction action)
{
    switch (action) {
    case AppReviewPromptAction::dismissed:
        return QStringLiteral("dismissed");
    case AppReviewPromptAction::needsWork:
        return QStringLiteral("needs_work");
    case AppReviewPromptAction::requested:
        return QStringLiteral("requested");
    }
    return {};
}

std::optional<AppReviewPromptAction> appReviewPromptActionFromStorage(const QString& text)
{
    // Parsing compares against the writer's own texts, so the two directions cannot drift apart. A
    // new action has to be added to this list too, or its stored text reads back as none.
    for (auto action :
        {AppReviewPromptAction::dismissed, AppReviewPromptAction::needsWork, AppReviewPromptAction::requested}) {
        if (appReviewPromptActionStorageText(action) == text)
            return action;
    }
    return std::nullopt;
}

AppReviewService::AppReviewService(std::shared_ptr<RatingPrompt> requester, std::shared_ptr<PreferencesStore> store,
    std::shared_ptr<const Clock> clock)
    : requester_(std::move(requester)), store_(std::move(store)), clock_(std::move(clock))
{}

Task<bool> AppReviewService::registerSuccessfulPublish()
{
    // A missing count reads as 0, so the first publish stores 1. Counting goes on during a
    // cooldown.
    const std::int64_t count = store_->getInt(key(kPublishSuccessCountKey)).value_or(0) + 1;
    store_->setInt(key(kPublishSuccessCountKey), count);
    co_return isEligible(count);
}

bool AppReviewService::isEligible(std::int64_t count) const
{
    if (count < minimumPublishCount)
        return false;
    const auto action =
        appReviewPromptActionFromStorage(trimText(store_->getString(key(kLastActionKey)).value_or(QString())));
    // Tested before the time, so a stored request blocks the question even when its timestamp is
    // missing or unreadable.
    if (action == AppReviewPromptAction::requested)
        return false;
    const auto at = parseIsoInstant(store_->getString(key(kLastActionAtKey)).value_or(QString()));
    // Without both a known action and a readable time there is no cooldown to measure, so the
    // question is due.
    if (!at || !action)
        return true;
    const std::int64_t elapsedMicros = clock_->now().micros() - at->micros();
    const std::int64_t cooldown =
        *action == AppReviewPromptAction::dismissed ? dismissedCooldownSeconds : needsWorkCooldownSeconds;
    // Instants are in microseconds and cooldowns in seconds: 30 days is 2,592,000 s, compared as
    // 2,592,000,000,000, and exactly that much elapsed is enough.
    return elapsedMicros >= cooldown * 1'000'000;
}

Task<bool> AppReviewService::requestReview()
{
    const bool available = requester_->isAvailable();
    // Written before the prompt is opened, so the answer is kept even if opening it throws.
    markAction(AppReviewPromptAction::requested);
    if (!available)
        co_return false;
    requester_->requestReview();
    co_return true;
}

Task<void> AppReviewService::markDismissed()
{
    markAction(AppReviewPromptAction::dismissed);
    co_return;
}

Task<void> AppReviewService::markNeedsWork()
{
    markAction(AppReviewPromptAction::needsWork);
    co_return;
}

void AppReviewService::markAction(AppReviewPromptAction action)
{
    store_->setString(key(kLastActionKey), appReviewPromptActionStorageText(action));
    store_->setString(key(kLastActionAtKey), clock_->now().toIsoUtc());
}

const Provider<std::shared_ptr<AppReviewService>> appReviewServiceProvider(
    QStringLiteral("appReviewServiceProvider"), [](Ref& ref) {
        auto prompt = ref.watch(platformPluginsProvider)->findShared<RatingPrompt>();
        if (!prompt)
            throw StateError(QStringLiteral("Platform plugin \"%1\" is not registered.")
                                 .arg(QString::fromLatin1(PluginName<RatingPrompt>::value)));
        return std::make_shared<AppReviewService>(std::move(prompt), ref.watch(preferencesStoreProvider));
    });

} // namespace corvanta
