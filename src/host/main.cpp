#include "platform/host_interface.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QMainWindow>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvanta"));
    QApplication::setOrganizationName(QStringLiteral("Corvanta"));
    QApplication::setQuitOnLastWindowClosed(true);

    QMainWindow window;
    window.resize(1280, 820);

    // The application library sits next to the program.
    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("App")));
    auto entry = reinterpret_cast<CorvantaAppMainFn>(library.resolve(CORVANTA_APP_ENTRY_SYMBOL));
    if (!entry) {
        std::fprintf(stderr, "Could not load the application library: %s\n", qPrintable(library.errorString()));
        return 1;
    }
    corvanta::HostContext context;
    context.mainWindow = &window;
    if (entry(&context) != 0) {
        std::fprintf(stderr, "The application library failed to start.\n");
        return 1;
    }
    window.show();
    return app.exec();
}
