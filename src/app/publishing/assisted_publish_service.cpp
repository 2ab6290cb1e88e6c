/*
 * Picks the text to publish by hand and records how the publishing ended. One path reads the
 * variant's body and falls back to the text it was given; the other cleans the optional fields,
 * chooses one queue change and hands it to the log repository together with the log entry. The
 * queue change is only built here, as a function for that repository to run.
 */
#include "publishing/assisted_publish_service.h"

#include "core/text.h"
#include "data/repos/repository_providers.h"

namespace corvanta {

namespace {

// Turns blank into absent, so that later code need only test for a value: "  " gives none and " v1
// " gives "v1".
std::optional<QString> presentTrimmed(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = trimText(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

Task<AssistedPublishText> AssistedPublishService::resolveText(QString fallback, std::optional<QString> variantId)
{
    const auto id = presentTrimmed(variantId);
    if (id) {
        const auto variant = co_await variants_->getVariantById(*id);
        // A variant that is not found or has a blank body falls through to the fallback; a body
        // that is used is passed on untrimmed.
        if (variant && !isBlank(variant->body))
            co_return AssistedPublishText{variant->body, true};
    }
    co_return AssistedPublishText{fallback, false};
}

Task<QString> AssistedPublishService::confirmPosted(AssistedPublishOutcome outcome)
{
    const auto externalUrl = presentTrimmed(outcome.externalUrl);
    const auto scheduledPostId = presentTrimmed(outcome.scheduledPostId);
    const auto variantId = presentTrimmed(outcome.variantId);
    const auto postId = presentTrimmed(outcome.postId);
    QString status = trimText(outcome.status.value_or(QString())).toLower();
    if (status.isEmpty())
        status = QStringLiteral("posted");
    const bool posted = status == u"posted";
    const Instant postedAt = outcome.postedAt.value_or(clock_->now());

    // Stays a no-op unless a case below replaces it: "skipped" with a variant id but no scheduled
    // post id writes a log and leaves the queue alone.
    ScheduledPostRepo::Write queueUpdate = [](DbTx&) {};
    // The scheduled post id wins over the variant id, which is tried only for "posted".
    if (scheduledPostId && posted)
        queueUpdate = scheduledPosts_->markPostedWrite(*scheduledPostId, externalUrl);
    else if (scheduledPostId)
        queueUpdate = scheduledPosts_->markStatusWrite(*scheduledPostId, status, externalUrl);
    else if (posted && variantId)
        queueUpdate = scheduledPosts_->markPostedByVariantIdWrite(*variantId, externalUrl);

    const QString mode = trimText(outcome.mode.value_or(QString()));
    NewPublishLog log;
    log.mode = mode.isEmpty() ? QStringLiteral("assisted") : mode;
    log.platform = trimText(outcome.platform.value_or(QString())).toLower();
    log.postId = postId;
    log.status = status;
    log.variantId = variantId;
    log.externalUrl = externalUrl;
    log.id = presentTrimmed(outcome.publishLogId);
    if (posted)
        log.postedAt = postedAt;
    // Tasks are named before they are awaited: GCC 12 destroys temporaries of a co_await
    // expression twice.
    auto write = publishLogs_->createPublishLogAfter(std::move(queueUpdate), std::move(log));
    co_return co_await write;
}

const Provider<std::shared_ptr<AssistedPublishService>> assistedPublishServiceProvider(
    QStringLiteral("assistedPublishServiceProvider"), [](Ref& ref) {
        return std::make_shared<AssistedPublishService>(
            ref.watch(variantRepoProvider), ref.watch(publishLogRepoProvider), ref.watch(scheduledPostRepoProvider));
    });

} // namespace corvanta
