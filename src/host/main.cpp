#include "host/main_window.h"
#include "platform/host_interface.h"
#include "platform/method_channel.h"
#include "platform/platform_plugin_registry.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    corvanta::configureHostApplication(app);

    corvanta::LocalMethodMessenger messenger;
    corvanta::PlatformPluginRegistry plugins;
    // Plugins and channels are in place before the library runs its first line.
    corvanta::MainWindow window(plugins, messenger);

    // The application library sits next to the program.
    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("App")));
    auto entry = reinterpret_cast<CorvantaAppMainFn>(library.resolve(CORVANTA_APP_ENTRY_SYMBOL));
    if (!entry) {
        std::fprintf(stderr, "Could not load the application library: %s\n", qPrintable(library.errorString()));
        return 1;
    }
    corvanta::HostContext context;
    context.mainWindow = &window;
    context.plugins = &plugins;
    context.messenger = &messenger;
    if (entry(&context) != 0) {
        std::fprintf(stderr, "The application library failed to start.\n");
        return 1;
    }
    window.show();
    return app.exec();
}
