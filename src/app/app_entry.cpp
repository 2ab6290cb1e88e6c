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
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyKestrumTheme(*app);
    host->mainWindow->setWindowTitle(QStringLiteral("Corvanta"));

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
