#include "platform/secure_storage.h"
#include "support/async_helpers.h"
#include "support/private_dbus_daemon.h"

#include <QDBusConnection>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// QtKeychain says "Unknown error" for a desktop without a keyring service; the log line also
// names the error's kind and what the session bus offers.
TEST(KeychainFailureText, NamesTheErrorKindAndWhatTheSessionBusOffers)
{
    struct Case {
        const char* operation;
        int error;
        QString errorString;
        QString services;
        std::string expected;
    };
    const Case cases[] = {
        {"write", 7, QStringLiteral("Unknown error"),
            QStringLiteral("session bus: org.freedesktop.secrets absent, org.kde.kwalletd6 absent"),
            "Keychain write failed: Unknown error (QKeychain::OtherError, code 7); session bus: "
            "org.freedesktop.secrets absent, org.kde.kwalletd6 absent"},
        {"read", 5, QStringLiteral("No keychain service available"),
            QStringLiteral("no D-Bus session bus: Not connected to D-Bus server"),
            "Keychain read failed: No keychain service available (QKeychain::NoBackendAvailable, code 5); no D-Bus "
            "session bus: Not connected to D-Bus server"},
        {"delete", 3, QStringLiteral("Access denied"), QStringLiteral("session bus: org.freedesktop.secrets running"),
            "Keychain delete failed: Access denied (QKeychain::AccessDeniedByUser, code 3); session bus: "
            "org.freedesktop.secrets running"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keychainFailureText(c.operation, c.error, c.errorString, c.services), c.expected);
}

TEST(MemorySecureStorage, AFailingStoreReportsNoKeyringService)
{
    MemorySecureStorage storage;
    storage.setFailing(true);
    try {
        corvanta::testing::await(storage.write(QStringLiteral("k"), QStringLiteral("v")));
        FAIL() << "the write went through";
    } catch (const SecureStorageException& e) {
        EXPECT_TRUE(e.keyringUnavailable());
    }
}

// What an operation of the keychain throws; fails the test when it throws nothing.
template <typename T>
std::optional<SecureStorageException> failureOf(QCoro::Task<T>&& task)
{
    try {
        corvanta::testing::await(std::move(task));
    } catch (const SecureStorageException& e) {
        return e;
    }
    ADD_FAILURE() << "the keychain was asked";
    return std::nullopt;
}

// Without a keyring every operation fails at once, as unavailable, however many are asked for
// together: the bus was asked once, on a worker thread, never on the interface thread.
TEST(KeychainSecureStorage, AsksOnceAwayFromTheInterfaceThreadWhetherAKeyringAnswers)
{
    std::atomic<int> probes = 0;
    std::atomic<bool> onInterfaceThread = false;
    KeychainSecureStorage storage(QStringLiteral("com.corvanta.tests"), [&] {
        ++probes;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            onInterfaceThread = true;
        QThread::msleep(20); // the operations below are all waiting by now
        return KeyringAvailability{false, QStringLiteral("session bus: org.freedesktop.secrets absent")};
    });

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Started together (the start-up reads four keys at once), awaited afterwards.
        auto read = storage.read(QStringLiteral("api_auth.access_token"));
        auto write = storage.write(QStringLiteral("api_auth.email"), QStringLiteral("me@example.com"));
        auto remove = storage.remove(QStringLiteral("api_auth.refresh_token"));
        for (const auto& failure : {failureOf(std::move(read)), failureOf(std::move(write)), failureOf(std::move(remove))}) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_TRUE(failure->keyringUnavailable());
            EXPECT_TRUE(QString::fromStdString(failure->what()).endsWith("session bus: org.freedesktop.secrets absent"))
                << failure->what();
        }
    }
    EXPECT_EQ(probes, 1);
    EXPECT_FALSE(onInterfaceThread);
}

// The probe against a real bus of its own (no session bus of the machine): nothing there, a
// keyring that answers, and no bus at all.
class KeyringProbe : public ::testing::Test {
protected:
    void SetUp() override
    {
        address = daemon.address();
        if (address.isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
    }
    void TearDown() override
    {
        for (const QString& name : connections)
            QDBusConnection::disconnectFromBus(name);
    }
    QDBusConnection connect(const QString& name)
    {
        connections << name;
        return QDBusConnection::connectToBus(address, name);
    }

    corvanta::testing::PrivateDBusDaemon daemon;
    QString address;
    QStringList connections;
};

TEST_F(KeyringProbe, FindsAKeyringOnlyWhereOneAnswers)
{
    const KeyringAvailability none = probeKeyring(connect(QStringLiteral("probe-empty")));
    EXPECT_FALSE(none.available);
    EXPECT_EQ(none.description,
        "session bus: org.freedesktop.secrets absent, org.kde.kwalletd6 absent, org.kde.kwalletd5 absent");

    // A Secret Service on the bus (libdbus answers the ping for it).
    QDBusConnection service = connect(QStringLiteral("probe-keyring"));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.secrets")));
    const KeyringAvailability found = probeKeyring(connect(QStringLiteral("probe-client")));
    EXPECT_TRUE(found.available);
    EXPECT_EQ(found.description,
        "session bus: org.freedesktop.secrets running, org.kde.kwalletd6 absent, org.kde.kwalletd5 absent");

    const KeyringAvailability noBus =
        probeKeyring(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "probe-nobus"));
    connections << QStringLiteral("probe-nobus");
    EXPECT_FALSE(noBus.available);
    EXPECT_TRUE(noBus.description.startsWith("no D-Bus session bus: ")) << noBus.description.toStdString();
}

} // namespace
