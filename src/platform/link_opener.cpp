/*
 * Hands valid addresses to the desktop; an invalid one answers false.
 */
#include "platform/link_opener.h"

#include <QDesktopServices>

namespace corvanta {

bool DesktopLinkOpener::openExternal(const QUrl& url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace corvanta
