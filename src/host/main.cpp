#include "host/main_window.h"
#include "host/termination_signals.h"
#include "platform/host_interface.h"
#include "platform/method_channel.h"
#include "platform/platform_plugin_registry.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <cstdio>
#include <exception>

namespace {

// How long a slow stored sign-in (a keychain asking the user for access) may keep the window
// hidden before it shows the loading page.
constexpr int kFirstPageCapMs = 300;

// Qt code is not exception-safe: an exception that leaves an event handler must stop here.
// The application library logs it; the event is counted as not handled and the loop goes on.
class GuardedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    corvanta::HostContext* context = nullptr;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            const bool handled = context && context->dispatchErrorHandler && context->dispatchErrorHandler(error);
            if (!handled)
                report(error);
            return false;
        }
    }

private:
    static void report(std::exception_ptr error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Uncaught exception in event dispatch: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Uncaught exception in event dispatch\n");
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Before anything else: a logout during start-up still ends in the orderly quit.
    corvanta::catchTerminationSignals();
    GuardedApplication app(argc, argv);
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
    app.context = &context;
    context.plugins = &plugins;
    context.messenger = &messenger;
    // A logout, a shutdown or Ctrl+C quits like closing the window: the library holds the
    // close until what was typed is saved, then ends the loop itself.
    corvanta::TerminationSignals terminationSignals([&window](int) {
        if (window.close())
            QCoreApplication::quit();
    });
    window.showWithFirstPage(context, kFirstPageCapMs);
    if (entry(&context) != 0) {
        std::fprintf(stderr, "The application library failed to start.\n");
        return 1;
    }
    return app.exec();
}
