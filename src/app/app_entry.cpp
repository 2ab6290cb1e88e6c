#include "config/app_runtime_config.h"
#include "core/task.h"
#include "logging/app_logger.h"
#include "app_frame.h"
#include "core/registry.h"
#include "platform/host_interface.h"
#include "providers/platform_providers.h"
#include "ui/kestrum_theme.h"

#include <QApplication>
#include <QMainWindow>

extern "C" __attribute__((visibility("default"))) int corvanta_app_main(corvanta::HostContext* host)
{
    using namespace corvanta;
    if (!host || host->version != kHostInterfaceVersion || !host->mainWindow || !host->plugins || !host->messenger)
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

    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyKestrumTheme(*app);

    auto* frame = new AppFrame(host->mainWindow);
    std::vector<Override> overrides = frame->overrides();
    overrides.push_back(platformPluginsProvider.overrideWithValue(host->plugins));
    overrides.push_back(methodMessengerProvider.overrideWithValue(host->messenger));
    // The container lives as long as the window; the frame is its child, so it is
    // destroyed first and no page outlives the registry it reads.
    auto* container = new ProviderContainer(std::move(overrides));
    container->setParent(host->mainWindow);
    host->mainWindow->setCentralWidget(frame);
    frame->start(*container);
    return 0;
}
