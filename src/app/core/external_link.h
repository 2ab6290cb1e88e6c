#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace corvanta {

// An address from outside (backend answers, synced rows) as a URL the system link opener
// may be given: http or https with a host. Anything else is nullopt.
std::optional<QUrl> safeExternalWebUrl(const QString& text);

} // namespace corvanta
