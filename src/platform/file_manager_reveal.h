#pragma once

#include <QString>
#include <QStringList>

namespace corvanta {

// Brings up a file-manager window with one file selected.
class FileManagerReveal {
public:
    static constexpr char kPluginName[] = "file_manager_reveal";
    virtual ~FileManagerReveal() = default;
    // True when the file manager accepted the request.
    virtual bool selectFile(const QString& path) = 0;
};

// The freedesktop file-manager interface on the session bus
// (org.freedesktop.FileManager1.ShowItems), which Nautilus, Dolphin, Nemo and others serve.
class DBusFileManagerReveal final : public FileManagerReveal {
public:
    // An empty connection name means the session bus.
    explicit DBusFileManagerReveal(QString connectionName = {}) : connectionName_(std::move(connectionName)) {}
    bool selectFile(const QString& path) override;

private:
    QString connectionName_;
};

#ifdef Q_OS_MACOS
// NSWorkspace activateFileViewerSelectingURLs.
class FinderFileManagerReveal final : public FileManagerReveal {
public:
    bool selectFile(const QString& path) override;
};
#endif

// The implementation for the platform the program was built for.
FileManagerReveal* createNativeFileManagerReveal();

} // namespace corvanta
