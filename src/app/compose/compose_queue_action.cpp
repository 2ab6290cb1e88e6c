#include "compose/compose_queue_action.h"

#include "core/platform_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/scheduled_post_repo.h"
#include "frame/transient_message_host.h"
#include "platform/date_time_pickers.h"

namespace corvanta {

QueuePickerStart queuePickerStart(const QDateTime& nowLocal)
{
    const QDateTime inAnHour = nowLocal.addSecs(3600);
    return QueuePickerStart{
        .firstDate = nowLocal.date(),
        .initialDate = inAnHour.date(),
        .lastDate = nowLocal.addDays(365).date(),
        .initialTime = QTime(inAnHour.time().hour(), inAnHour.time().minute()),
    };
}

Instant pickedLocalMoment(QDate day, QTime time)
{
    return Instant::fromDateTime(QDateTime(day, QTime(time.hour(), time.minute())));
}

Task<void> queueVariantFromCompose(
    QString content, ComposeQueuePage page, QString platform, ProviderContainer& ref, QString variantId)
{
    DateTimePickers& pickers = requirePlatformPlugin<DateTimePickers>(ref);
    const QueuePickerStart start = queuePickerStart(page.clock->now().toLocalDateTime());

    auto dateAsked = pickers.pickDate(start.firstDate, start.initialDate, start.lastDate);
    const std::optional<QDate> day = co_await dateAsked;
    if (!day || !page.page)
        co_return;
    auto timeAsked = pickers.pickTime(start.initialTime);
    const std::optional<QTime> time = co_await timeAsked;
    if (!time)
        co_return;

    const auto repo = ref.read(scheduledPostRepoProvider);
    auto stored = repo->createScheduledPost(content, platform, pickedLocalMoment(*day, *time), variantId);
    co_await stored;
    if (!page.page)
        co_return;
    TransientMessage message;
    message.text = QStringLiteral("Queued variant");
    message.durationMs = TransientMessage::kUntilDismissed;
    message.action = TransientMessage::Action{QStringLiteral("Open queue"), [go = page.go] {
                                                  if (go)
                                                      go(QStringLiteral("/queue"));
                                              }};
    ref.read(messageHostProvider)->show(message);
}

} // namespace corvanta
