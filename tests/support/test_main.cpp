// Shared main of every test program: offscreen Qt, a private temporary HOME and XDG
// folders (so nothing touches the real home), one QApplication for the run, and a message
// handler that fails a test on Qt warnings that mean a page is drawn wrong.
#include "core/quit_coordinator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QtMessageHandler previousMessageHandler = nullptr;

// Qt's own warnings that mean a page is drawn wrong fail the test that caused them: a font
// scaled through its point size while it is sized in pixels keeps its full size.
void failOnDrawingWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (previousMessageHandler)
        previousMessageHandler(type, context, message);
    if (type == QtWarningMsg && message.contains(QLatin1String("Point size <= 0")))
        ADD_FAILURE() << "Qt warned: " << message.toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir scratch;
    if (!qEnvironmentVariableIsSet("CORVANTA_KEEP_HOME") && scratch.isValid()) {
        const QString root = scratch.path();
        for (const char* sub : {"home", "config", "data", "cache", "runtime"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        qputenv("HOME", (root + "/home").toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
        qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
        qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
        QFile::setPermissions(
            root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("CorvantaTests"));
    QApplication::setOrganizationName(QStringLiteral("CorvantaTests"));
    ::testing::InitGoogleTest(&argc, argv);
    previousMessageHandler = qInstallMessageHandler(failOnDrawingWarnings);
    const int result = RUN_ALL_TESTS();
    // As the application quits: the writes the last pages started on closing finish first.
    auto& quit = corvanta::QuitCoordinator::instance();
    quit.requestQuit();
    QElapsedTimer waited;
    waited.start();
    while (quit.isQuitting() && waited.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Work the last test's pages left waiting ends on its next turn of the event loop, as in
    // the running program; only then is anything still held a leak.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return result;
}
