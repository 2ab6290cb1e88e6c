/*
 * Vets a log's address before handing it to the link opener, and reports either failure through
 * the page's deps.
 */
#include "publishing/publish_log_actions.h"
#include "core/transient_message_host.h"

#include "core/external_link.h"

namespace corvanta {

void openLogUrl(const PublishLogPageDeps& deps, const QString& url)
{
    const auto safe = safeExternalWebUrl(url);
    if (!safe) {
        tellFailure(deps, QStringLiteral("Invalid URL"));
        return;
    }
    if (!deps.openUrl(*safe) && deps.shown())
        tellFailure(deps, QStringLiteral("Unable to open URL"));
}

} // namespace corvanta
