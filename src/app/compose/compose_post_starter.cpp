/*
 * Connects the post starter interface to the function that prepares a blank post, and words the
 * failure message.
 */
#include "compose/compose_post_starter.h"

#include "compose/compose_entry.h"
#include "core/exception.h"

namespace corvanta {

Task<QString> ComposeEntryStarter::createFreshComposePost()
{
    // The namespace is needed because the bare name would find this member, which takes no
    // argument.
    return corvanta::createFreshComposePost(ref_);
}

const Provider<std::shared_ptr<ComposePostStarter>> composePostStarterProvider(
    QStringLiteral("composePostStarterProvider"), [](Ref& ref) -> std::shared_ptr<ComposePostStarter> {
        return std::make_shared<ComposeEntryStarter>(ref.container());
    });

QString startPostFailureMessage(const QString& cause)
{
    return QStringLiteral("Could not start a new post: ") + cause;
}

} // namespace corvanta
