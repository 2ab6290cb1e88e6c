#include "host/main_window.h"

#include "host/platform_plugins.h"
#include "platform/file_manager_reveal.h"
#include "platform/file_reveal_channel.h"
#include "platform/host_interface.h"
#include "platform/method_channel.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace corvanta {

MainWindow::MainWindow(PlatformPluginRegistry& plugins, MethodMessenger& messenger,
    std::unique_ptr<FileManagerReveal> fileManager, QWidget* parent)
    : QMainWindow(parent), fileManager_(std::move(fileManager))
{
    if (!fileManager_)
        fileManager_.reset(createNativeFileManagerReveal());
    setWindowTitle(QStringLiteral("Corvanta"));
    setMinimumSize(640, 480);
    resize(1280, 820);
    awake(plugins, messenger);
}

MainWindow::~MainWindow() = default;

void MainWindow::awake(PlatformPluginRegistry& plugins, MethodMessenger& messenger)
{
    // The window keeps the geometry set above when the library installs its content.
    const QRect frame = geometry();
    registerPlatformPlugins(plugins);
    fileRevealChannel_ = setUpFileRevealChannel(messenger, *fileManager_);
    setGeometry(frame);
}

void MainWindow::showWithFirstPage(HostContext& context, int capMs)
{
    context.firstPageReady = [](QMainWindow* window) {
        if (auto* main = qobject_cast<MainWindow*>(window))
            main->reveal();
    };
    QTimer::singleShot(capMs, this, &MainWindow::reveal);
}

void MainWindow::reveal()
{
    if (revealed_)
        return;
    revealed_ = true;
    show();
}

void configureHostApplication(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("Corvanta"));
    QApplication::setOrganizationName(QStringLiteral("Corvanta"));
    QApplication::setQuitOnLastWindowClosed(true);
    Q_UNUSED(app);
}

} // namespace corvanta
