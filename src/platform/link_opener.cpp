#include "platform/link_opener.h"

#include <QDesktopServices>
#include <stdexcept>

namespace corvanta {

bool DesktopLinkOpener::openExternal(const QUrl& url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool RecordingLinkOpener::openExternal(const QUrl& url)
{
    opened.append(url);
    if (throwing)
        throw std::runtime_error("link opener unavailable");
    return answer;
}

} // namespace corvanta
