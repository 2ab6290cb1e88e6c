#pragma once

#include "core/task.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace corvanta {

class LinkOpener;
class MethodMessenger;
class ProviderContainer;

// Shows a saved file in the system's file manager, trying in order: the host's
// file-reveal channel, the "open -R" program (macOS only), opening the file's folder,
// opening the file. Never fails; false when the file is missing or nothing worked.
// Diagnostics go to the console, not to the log file.
class FileRevealService {
public:
    struct ProcessResult {
        int exitCode = 0;
        QString standardError;
    };
    // Runs a program without a shell and waits for it; throws when it cannot start.
    using RunProcessFn = std::function<Task<ProcessResult>(QString program, QStringList arguments)>;

    FileRevealService(MethodMessenger* messenger, LinkOpener* linkOpener,
        std::function<void(const QString&)> print = {}, RunProcessFn runProcess = {});

    Task<bool> revealExportedFile(QString path);

    // Whether the "open" program step exists on this platform.
    static bool hasOpenProgramStep();

private:
    Task<bool> revealInFinder(QString path);
    Task<bool> openInFinder(QString path);
    bool launchExternalApplication(const QString& localPath);
    bool launchFolderThenFile(const QString& path);
    void print(const QString& line) const;

    MethodMessenger* messenger_;
    LinkOpener* linkOpener_;
    std::function<void(const QString&)> print_;
    RunProcessFn runProcess_;
};

// revealExportedFile with the host's messenger and link opener from the registry.
Task<bool> revealExportedFile(ProviderContainer& ref, QString path);

} // namespace corvanta
