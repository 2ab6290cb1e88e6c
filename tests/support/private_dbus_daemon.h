#pragma once

#include <QProcess>
#include <QString>

namespace corvanta::testing {

// A D-Bus daemon of the test's own, so nothing reaches the machine's session bus; it stops with
// this object.
class PrivateDBusDaemon {
public:
    PrivateDBusDaemon()
    {
        process_.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // Far above a start on a loaded machine; only a missing or broken daemon reaches it.
        if (process_.waitForStarted(60'000) && process_.waitForReadyRead(60'000))
            address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateDBusDaemon()
    {
        process_.kill();
        process_.waitForFinished();
    }
    PrivateDBusDaemon(const PrivateDBusDaemon&) = delete;
    PrivateDBusDaemon& operator=(const PrivateDBusDaemon&) = delete;

    // Empty when no daemon could be started.
    const QString& address() const { return address_; }

private:
    QProcess process_;
    QString address_;
};

} // namespace corvanta::testing
