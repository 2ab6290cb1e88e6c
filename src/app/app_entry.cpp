#include "config/app_runtime_config.h"
#include "core/task.h"
#include "logging/app_logger.h"
#include "platform/host_interface.h"

#include <QMainWindow>

extern "C" __attribute__((visibility("default"))) int corvanta_app_main(corvanta::HostContext* host)
{
    using namespace corvanta;
    if (!host || host->version != kHostInterfaceVersion || !host->mainWindow)
        return 1;
    host->dispatchErrorHandler = &AppLogger::handleDispatchError;
    host->mainWindow->setWindowTitle(QStringLiteral("Corvanta"));

    // Every failure of the start-up steps, and everything later started from here, ends at the
    // error boundary; until the logger exists that boundary reports on the console.
    AppLogger::routeErrorBoundaryToLogger();
    try {
        AppRuntimeConfig::load();
        AppLogger::initialize(AppRuntimeConfig::instance());
        AppLogger::instance().installExceptionHooks();
    } catch (...) {
        reportToErrorBoundary(std::current_exception());
        return 0; // the window stays up; nothing below it was started
    }
    return 0;
}
