/*
 * Checks the reveal request against a private D-Bus daemon, with a fake file manager that records
 * the calls it gets. The fake lives on its own thread with its own connection, so it can answer
 * while the test thread waits inside selectFile. The reveal object finds its connection by the
 * name "reveal-client", which SetUp registers first.
 */
#include "platform/file_manager_reveal.h"
#include "support/private_dbus_daemon.h"

#include <QDBusConnection>
#include <QMutex>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

// Stands in for a file manager on a private bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public slots:
    // Runs on the service thread, hence the lock shared with the test.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        QMutexLocker lock(&mutex);
        calls.append(uris);
        startupIds.append(startupId);
    }

public:
    QMutex mutex;
    QList<QStringList> calls;
    QStringList startupIds;
};

class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        address = daemon.address();
        if (address.isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
        client = QDBusConnection::connectToBus(address, "reveal-client");
        ASSERT_TRUE(client.isConnected());
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus("reveal-client");
        if (serviceThread.isRunning()) {
            // The service connection is closed on its own thread, and the blocking call finishes
            // before the event loop is told to quit.
            QMetaObject::invokeMethod(
                fake, [] { QDBusConnection::disconnectFromBus("reveal-service"); }, Qt::BlockingQueuedConnection);
            serviceThread.quit();
            serviceThread.wait();
        }
        // Deleted only after the thread has ended; null if no fake was started.
        delete fake;
    }
    void startFakeFileManager()
    {
        // Created without a parent, because moveToThread refuses an object that has one.
        fake = new FakeFileManager();
        fake->moveToThread(&serviceThread);
        serviceThread.start();
        bool registered = false;
        // Blocks until the lambda has run, so `registered` is set before it is checked.
        QMetaObject::invokeMethod(
            fake,
            [&] {
                QDBusConnection service = QDBusConnection::connectToBus(address, "reveal-service");
                registered = service.registerService("org.freedesktop.FileManager1") &&
                    service.registerObject("/org/freedesktop/FileManager1", fake, QDBusConnection::ExportAllSlots);
            },
            Qt::BlockingQueuedConnection);
        ASSERT_TRUE(registered);
    }

    testing::PrivateDBusDaemon daemon;
    QString address;
    QDBusConnection client{QString()};
    QThread serviceThread;
    FakeFileManager* fake = nullptr;
};

TEST_F(PrivateBus, AsksTheFileManagerToShowTheFileAsAFileUri)
{
    startFakeFileManager();
    DBusFileManagerReveal reveal("reveal-client");
    EXPECT_TRUE(reveal.selectFile("/home/me/Covers/cover one.png"));
    QMutexLocker lock(&fake->mutex);
    ASSERT_EQ(fake->calls.size(), 1);
    // The space must arrive percent-encoded as %20.
    EXPECT_EQ(fake->calls[0], QStringList{"file:///home/me/Covers/cover%20one.png"});
    EXPECT_EQ(fake->startupIds, QStringList{""});
}

TEST_F(PrivateBus, NoFileManagerOnTheBusIsAFailure)
{
    // No fake is started, so nobody owns the file manager's name.
    DBusFileManagerReveal reveal("reveal-client");
    EXPECT_FALSE(reveal.selectFile("/home/me/cover.png"));
}

} // namespace
} // namespace corvanta

#include "dbus_file_manager_reveal_test.moc"
