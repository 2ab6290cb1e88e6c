#include "platform/host_interface.h"

#include <QLabel>
#include <QMainWindow>

extern "C" __attribute__((visibility("default"))) int corvanta_app_main(corvanta::HostContext* host)
{
    if (!host || host->version != corvanta::kHostInterfaceVersion || !host->mainWindow)
        return 1;
    host->mainWindow->setWindowTitle(QStringLiteral("Corvanta"));
    return 0;
}
