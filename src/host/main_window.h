#pragma once

#include "platform/file_manager_reveal.h"

#include <QMainWindow>
#include <QRect>
#include <memory>

class QApplication;

namespace corvanta {

class MethodChannel;
class MethodMessenger;
class PlatformPluginRegistry;
struct HostContext;

// The one main window. Waking it registers the platform plugins and opens the
// file-reveal channel, so both are in place before the application library runs.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `fileManager` defaults to the platform's native file manager.
    MainWindow(PlatformPluginRegistry& plugins, MethodMessenger& messenger,
        std::unique_ptr<FileManagerReveal> fileManager = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The file-reveal channel; lives as long as the window.
    MethodChannel* fileRevealChannel() const { return fileRevealChannel_.get(); }

    // Shows the window once the application library says its first page is in it (through
    // `context.firstPageReady`) or, at the latest, after `capMs`: a keychain that asks the
    // user for access must not keep the window hidden.
    void showWithFirstPage(HostContext& context, int capMs);
    // Shows the window the first time only; later calls leave it as the user left it.
    void reveal();

private:
    void awake(PlatformPluginRegistry& plugins, MethodMessenger& messenger);

    std::unique_ptr<FileManagerReveal> fileManager_;
    std::unique_ptr<MethodChannel> fileRevealChannel_;
    bool revealed_ = false;
};

// Where the window opens on a screen with the `available` geometry: its usual size where that
// fits, else as large as the screen allows, centred.
QRect initialWindowGeometry(const QRect& available);

// Process-wide settings of the host: names and quitting when the last window closes.
void configureHostApplication(QApplication& app);

} // namespace corvanta
