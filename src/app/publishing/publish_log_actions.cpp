#include "publishing/publish_log_actions.h"

#include "core/external_link.h"

namespace corvanta {

void openLogUrl(const PublishLogPageDeps& deps, const QString& url)
{
    const auto safe = safeExternalWebUrl(url);
    if (!safe) {
        deps.tellFailure(QStringLiteral("Invalid URL"));
        return;
    }
    if (!deps.openUrl(*safe) && deps.shown())
        deps.tellFailure(QStringLiteral("Unable to open URL"));
}

} // namespace corvanta
