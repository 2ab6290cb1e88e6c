#include "platform/secure_storage.h"
#include "support/async_helpers.h"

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

} // namespace
