#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

bool restrictFileToOwner(const QString& path, bool create)
{
    const QByteArray native = QFile::encodeName(path);
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
    if (create)
        flags |= O_CREAT;
    // The mode given to open() is narrowed by the umask only, never widened: 0600 stays 0600.
    const int fd = ::open(native.constData(), flags, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return !create && errno == ENOENT;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // Only regular files: a device or a folder under that name is not ours to change.
    if (ok && S_ISREG(st.st_mode) && (st.st_mode & 07777) != (S_IRUSR | S_IWUSR))
        ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    return ok;
}

bool makePrivateFolder(const QString& path)
{
    if (path.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    QString prefix;
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        prefix += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(prefix);
        struct stat st {};
        if (::stat(native.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            errno = ENOTDIR;
            return false;
        }
        if (::mkdir(native.constData(), S_IRWXU) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // A umask narrows the mode given to mkdir (0277 would leave it unwritable): set it.
        ::chmod(native.constData(), S_IRWXU);
    }
    const QByteArray native = QFile::encodeName(absolute);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    if (st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        ::chmod(native.constData(), st.st_mode & 07777 & ~mode_t(S_IWGRP | S_IWOTH));
    return true;
}

} // namespace corvanta
