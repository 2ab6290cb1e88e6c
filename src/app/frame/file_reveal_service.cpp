/*
 * Shows an exported file through a chain of fallbacks, each tried only when the earlier ones
 * returned false or threw. The member revealExportedFile drives the chain and prints what a step
 * throws, so a failing step leads on to the next instead of ending the attempt. The steps share
 * only the messenger, opener, printer and runner given at construction, and either pointer may be
 * null. The free function at the end builds a service for a single call from what the registry can
 * supply.
 */
#include "frame/file_reveal_service.h"

#include "core/exception.h"
#include "platform/file_reveal_channel.h"
#include "platform/link_opener.h"
#include "platform/method_channel.h"
#include "core/platform_providers.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QCoroProcess>
#include <cstdio>

namespace corvanta {

namespace {
void printToConsole(const QString& line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

FileRevealService::FileRevealService(MethodMessenger* messenger, LinkOpener* linkOpener,
    std::function<void(const QString&)> print, RunProcessFn runProcess)
    : messenger_(messenger), linkOpener_(linkOpener), print_(std::move(print)), runProcess_(std::move(runProcess))
{}

bool FileRevealService::hasOpenProgramStep()
{
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

void FileRevealService::print(const QString& line) const
{
    if (print_)
        print_(line);
    else
        printToConsole(line);
}

Task<bool> FileRevealService::revealExportedFile(QString path)
{
    // isFile() is false for a folder as well as for a missing path, so neither reaches the steps
    // below.
    if (!QFileInfo(path).isFile()) {
        print(QString::fromUtf8("compose.cover.reveal_missing_file path=") + path);
        co_return false;
    }
    // No co_return inside a try block: g++ 12 then never frees the coroutine's frame.
    bool revealed = false;
    // An exception leaves revealed at false, which is what lets the next step run.
    try {
        revealed = co_await revealInFinder(path);
    } catch (...) {
        print(QString::fromUtf8("compose.cover.reveal_native_exception error=") + describeException(std::current_exception()));
    }
    // The "open" program exists only on macOS; an injected runner stands in for it.
    if (!revealed && (hasOpenProgramStep() || runProcess_)) {
        try {
            revealed = co_await openInFinder(path);
        } catch (...) {
            print(
                QString::fromUtf8("compose.cover.reveal_open_exception error=") + describeException(std::current_exception()));
        }
    }
    if (!revealed)
        revealed = launchFolderThenFile(path);
    co_return revealed;
}

bool FileRevealService::launchFolderThenFile(const QString& path)
{
    try {
        // For /a/b/c.png this opens /a/b. The folder and the file have separate try blocks, so a
        // throw for the folder still leaves the file to be tried.
        if (launchExternalApplication(QFileInfo(path).absolutePath()))
            return true;
    } catch (...) {
        print(QString::fromUtf8("compose.cover.reveal_folder_launch_exception error=") +
            describeException(std::current_exception()));
    }
    try {
        return launchExternalApplication(QFileInfo(path).absoluteFilePath());
    } catch (...) {
        print(QString::fromUtf8("compose.cover.reveal_file_launch_exception error=") +
            describeException(std::current_exception()));
    }
    return false;
}

// The path is a by-value parameter so that the coroutine's frame owns it across the wait.
Task<bool> FileRevealService::revealInFinder(QString path)
{
    if (!messenger_)
        throw StateError(QString::fromUtf8("The host messenger is not set up."));
    MethodChannel channel(*messenger_, kFileRevealChannelName);
    QVariantMap arguments;
    arguments.insert(QString::fromUtf8("path"), path);
    const MethodResult answer = co_await channel.invoke(kRevealInFinderMethod, arguments);
    // A host that lacks the method just passes the turn to the next step, while an error answer is
    // printed first.
    if (answer.isNotImplemented())
        co_return false;
    if (answer.isError()) {
        print(QString::fromUtf8("compose.cover.reveal_channel_exception error=") + answer.describeError());
        co_return false;
    }
    const QVariant& value = answer.value();
    if (!value.isValid() || value.isNull())
        co_return false;
    // Checked strictly because toBool() would convert other types: the number 1 would otherwise
    // count as a successful reveal.
    if (value.metaType() != QMetaType::fromType<bool>())
        throw AppException(QString::fromUtf8("The file-reveal channel answered with a non-Boolean value"));
    co_return value.toBool();
}

Task<bool> FileRevealService::openInFinder(QString path)
{
    ProcessResult result;
    if (runProcess_) {
        QStringList arguments;
        arguments << QString::fromUtf8("-R") << path;
        result = co_await runProcess_(QString::fromUtf8("/usr/bin/open"), arguments);
    } else {
        QProcess process;
        process.setProgram(QString::fromUtf8("/usr/bin/open"));
        QStringList arguments;
        arguments << QString::fromUtf8("-R") << path;
        process.setArguments(arguments);
        process.start();
        // A program that cannot start throws, as an injected runner is expected to, so the chain
        // prints both cases the same way.
        if (!co_await qCoro(process).waitForStarted())
            throw AppException(QString::fromUtf8("ProcessException: ") + process.errorString());
        // -1 turns the timeout off. The coroutine is suspended meanwhile, so the event loop keeps
        // running.
        co_await qCoro(process).waitForFinished(-1);
        // An exit code means something only after a normal exit, so a crash becomes -1 and cannot
        // pass for the success code 0.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    }
    if (result.exitCode == 0)
        co_return true;
    print(QString::fromUtf8("compose.cover.reveal_open_failed code=%1 stderr=%2")
              .arg(result.exitCode)
              .arg(result.standardError));
    co_return false;
}

bool FileRevealService::launchExternalApplication(const QString& localPath)
{
    // Throws instead of returning false so that the reason gets printed. Without an opener,
    // launchFolderThenFile prints one line for the folder and one for the file, then returns
    // false.
    if (!linkOpener_)
        throw StateError(QString::fromUtf8("No link opener is available."));
    // fromLocalFile keeps characters such as # and ? as part of the path, where parsing the text
    // as a URL would split it there.
    return linkOpener_->openExternal(QUrl::fromLocalFile(localPath));
}

Task<bool> revealExportedFile(ProviderContainer& ref, QString path)
{
    // A lookup that throws leaves its pointer null, which disables only the steps that need it.
    MethodMessenger* messenger = nullptr;
    LinkOpener* opener = nullptr;
    try {
        messenger = ref.read(methodMessengerProvider);
    } catch (...) {}
    try {
        opener = &requirePlatformPlugin<LinkOpener>(ref);
    } catch (...) {}
    FileRevealService service(messenger, opener);
    // Awaited here instead of handing back the inner task: the service is a local that the inner
    // coroutine uses, so this frame must live until that one is done.
    co_return co_await service.revealExportedFile(std::move(path));
}

} // namespace corvanta
