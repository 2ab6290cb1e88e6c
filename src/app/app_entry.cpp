#include "frame/views/app_startup.h"
#include "frame/views/first_frame_probe.h"
#include "logging/app_logger.h"
#include "platform/host_interface.h"

extern "C" __attribute__((visibility("default"))) int corvanta_app_main(corvanta::HostContext* host)
{
    using namespace corvanta;
    if (!host || host->version != kHostInterfaceVersion || !host->mainWindow || !host->plugins || !host->messenger)
        return 1;
    host->dispatchErrorHandler = &AppLogger::handleDispatchError;
    installFirstFrameProbeIfRequested();
    // A failed step is logged (or, before the logger exists, reported on the console); the
    // window stays up either way.
    startApplication(*host);
    return 0;
}
