#include "frame/user_notice_relay.h"

#include "core/user_notices.h"
#include "core/transient_message_host.h"

namespace corvanta {

namespace {
constexpr int kNoticeMs = 15000;

void show(const std::weak_ptr<TransientMessageHost>& host, const QString& text)
{
    if (auto target = host.lock()) {
        TransientMessage message;
        message.text = text;
        message.durationMs = kNoticeMs;
        message.showCloseIcon = true;
        target->show(message);
    }
}
} // namespace

void relayUserNotices(ProviderContainer& ref)
{
    const auto notices = ref.read(userNoticesProvider);
    std::weak_ptr<TransientMessageHost> host = ref.read(messageHostProvider);
    for (const QString& text : notices->posted())
        show(host, text);
    QObject::connect(notices.get(), &UserNotices::noticePosted, notices.get(),
        [host](const QString& text) { show(host, text); });
}

} // namespace corvanta
