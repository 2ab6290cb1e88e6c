/*
 * Records each distinct text and signals its first posting.
 */
#include "core/user_notices.h"

namespace corvanta {

bool UserNotices::post(const QString& text)
{
    if (posted_.contains(text))
        return false;
    // Recorded before the signal, so a slot posting the same text again gets false.
    posted_.append(text);
    emit noticePosted(text);
    return true;
}

const Provider<std::shared_ptr<UserNotices>> userNoticesProvider(
    QStringLiteral("userNoticesProvider"), [](Ref&) { return std::make_shared<UserNotices>(); });

} // namespace corvanta
