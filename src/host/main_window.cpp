/*
 * Builds the host's main window, sizes it to the screen and keeps it hidden until there is
 * something to show. The constructor sets the geometry, then registers the plugins and opens the
 * file-reveal channel. Two triggers, the library's callback and a timer, lead to reveal(), and the
 * revealed_ flag lets only the first one act.
 */
#include "host/main_window.h"

#include "host/platform_plugins.h"
#include "platform/file_manager_reveal.h"
#include "platform/file_reveal_channel.h"
#include "platform/host_interface.h"
#include "platform/method_channel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace corvanta {

namespace {
constexpr QSize kPreferredWindowSize(1280, 820);
constexpr QSize kMinimumWindowSize(640, 480);
// The window system's title bar and borders lie outside the window's own geometry.
constexpr int kTitleBarAllowance = 32;
constexpr int kScreenMargin = 8;
} // namespace

QRect initialWindowGeometry(const QRect& available)
{
    if (available.isEmpty())
        return QRect(QPoint(0, 0), kPreferredWindowSize);
    const QRect room =
        available.adjusted(kScreenMargin, kScreenMargin + kTitleBarAllowance, -kScreenMargin, -kScreenMargin);
    // On a 1024x768 screen at the origin the room is 1008x720, which becomes the frame size; on
    // 1920x1080 the preferred 1280x820 fits.
    QRect frame(QPoint(0, 0), kPreferredWindowSize.boundedTo(room.size()));
    frame.moveCenter(room.center());
    return frame;
}

MainWindow::MainWindow(PlatformPluginRegistry& plugins, MethodMessenger& messenger,
    std::unique_ptr<FileManagerReveal> fileManager, QWidget* parent)
    : QMainWindow(parent), fileManager_(std::move(fileManager))
{
    if (!fileManager_)
        fileManager_.reset(createNativeFileManagerReveal());
    setWindowTitle(QStringLiteral("Corvanta"));
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect frame = initialWindowGeometry(screen ? screen->availableGeometry() : QRect());
    // The minimum may not exceed the frame, or Qt would enlarge the window past a small screen's
    // room.
    setMinimumSize(kMinimumWindowSize.boundedTo(frame.size()));
    setGeometry(frame);
    awake(plugins, messenger);
}

// Members are destroyed in reverse order of declaration, so the channel goes before the file
// manager its handler points to.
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
    // Captures nothing, as a plain function pointer requires; the window arrives as the argument.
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
