#include "platform/file_manager_reveal.h"

#ifdef Q_OS_MACOS
#import <AppKit/AppKit.h>

namespace corvanta {

bool FinderFileManagerReveal::selectFile(const QString& path)
{
    @autoreleasepool {
        NSURL* url = [NSURL fileURLWithPath:path.toNSString()];
        [[NSWorkspace sharedWorkspace] activateFileViewerSelectingURLs:@[ url ]];
        return true;
    }
}

} // namespace corvanta
#endif
