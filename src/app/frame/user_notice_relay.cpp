/*
 * Shows the notices already posted, then connects for later ones, each through showLongNotice().
 */
#include "frame/user_notice_relay.h"

#include "core/user_notices.h"
#include "frame/database_failure_notice.h"
#include "core/transient_message_host.h"

namespace corvanta {


void relayUserNotices(ProviderContainer& ref)
{
    const auto notices = ref.read(userNoticesProvider);
    // Held weakly, so the lambda stored in the connection does not keep the host alive.
    std::weak_ptr<TransientMessageHost> host = ref.read(messageHostProvider);
    for (const QString& text : notices->posted())
        showLongNotice(host, text);
    QObject::connect(notices.get(), &UserNotices::noticePosted, notices.get(),
        [host](const QString& text) { showLongNotice(host, text); });
}

} // namespace corvanta
