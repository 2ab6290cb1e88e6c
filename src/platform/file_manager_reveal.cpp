#include "platform/file_manager_reveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QUrl>

namespace corvanta {

bool DBusFileManagerReveal::selectFile(const QString& path)
{
    QDBusConnection bus = connectionName_.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(connectionName_);
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // Short wait: without a file manager on the bus the call fails fast, and a slow one
    // must not freeze the window.
    const QDBusMessage answer = bus.call(call, QDBus::Block, 3000);
    return answer.type() == QDBusMessage::ReplyMessage;
}

FileManagerReveal* createNativeFileManagerReveal()
{
#ifdef Q_OS_MACOS
    return new FinderFileManagerReveal();
#else
    return new DBusFileManagerReveal();
#endif
}

} // namespace corvanta
