/*
 * Queues one variant's text: it asks for a start time, stores the scheduled post, then shows a
 * message that links to the queue. The page is checked after each wait, since it can close during
 * either.
 */
#include "compose/compose_queue_action.h"

#include "core/transient_message_host.h"
#include "data/repos/repository_providers.h"
#include "data/repos/scheduled_post_repo.h"
#include "publishing/queue_publish_item_actions.h"

namespace corvanta {

Task<void> queueVariantFromCompose(
    QString content, ComposeQueuePage page, QString platform, ProviderContainer& ref, QString variantId)
{
    // The same start-time picking as a bundle's queueing: today up to a year ahead, one hour from now.
    const QDateTime now = page.clock->now().toLocalDateTime();
    auto asked = pickLocalDateTime(platformDateTimePickers(ref), now, now.addSecs(3600));
    const std::optional<QDateTime> start = co_await asked;
    // Leaving here stores nothing, as the write has not started.
    if (!start || !page.page)
        co_return;

    const auto repo = ref.read(scheduledPostRepoProvider);
    auto stored = repo->createScheduledPost(content, platform, Instant::fromDateTime(*start), variantId);
    co_await stored;
    // By now the post is stored, so a page closed during the write only loses the message.
    if (!page.page)
        co_return;
    TransientMessage message;
    message.text = QStringLiteral("Queued variant");
    message.durationMs = TransientMessage::kUntilDismissed;
    // The callback is copied because the message can outlast this coroutine and its page argument.
    message.action = TransientMessage::Action{QStringLiteral("Open queue"), [go = page.go] {
                                                  if (go)
                                                      go(QStringLiteral("/queue"));
                                              }};
    ref.read(messageHostProvider)->show(message);
}

} // namespace corvanta
