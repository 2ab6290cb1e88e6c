#include "platform/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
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

namespace {

// Makes the missing folders of `path`: `endMode` for `path` itself, ordinary ones above it.
bool makeFolders(const QString& path, std::optional<mode_t> endMode)
{
    if (path.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        prefix += QLatin1Char('/') + parts[i];
        const QByteArray native = QFile::encodeName(prefix);
        struct stat st {};
        if (::stat(native.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            errno = ENOTDIR;
            return false;
        }
        const bool end = i == parts.size() - 1;
        // Never open to others' writes, whatever the umask: nobody else may put or replace a
        // folder below it.
        const mode_t mode = end && endMode ? *endMode : mode_t(0755);
        if (::mkdir(native.constData(), mode) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // A folder of the program's own: its mode whatever the umask (0277 would leave it
        // unwritable). Set on the folder just made, never through a link put in its place.
        if (end && endMode) {
            const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                ::fchmod(fd, *endMode);
                ::close(fd);
            }
        }
    }
    struct stat st {};
    if (::stat(QFile::encodeName(absolute).constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// A group no one but the user is in (a group of the user's own name and no other member), as
// systems that give each user a group of their own make.
bool groupOfTheUserAlone(gid_t gid, uid_t uid)
{
    const passwd* user = ::getpwuid(uid);
    if (!user || user->pw_gid != gid)
        return false;
    const QByteArray userName(user->pw_name);
    const group* g = ::getgrgid(gid);
    if (!g || userName != QByteArray(g->gr_name))
        return false;
    for (char** member = g->gr_mem; member && *member; ++member)
        if (userName != QByteArray(*member))
            return false;
    return true;
}

bool othersMayWrite(const struct stat& st, uid_t uid)
{
    if (st.st_mode & S_IWOTH)
        return true;
    return (st.st_mode & S_IWGRP) && !groupOfTheUserAlone(st.st_gid, uid);
}

} // namespace

bool makePrivateFolder(const QString& path)
{
    return makeFolders(path, mode_t(S_IRWXU));
}

bool makeUserFolder(const QString& path)
{
    return makeFolders(path, std::nullopt);
}

std::optional<QString> folderOpenToOthers(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return path + QStringLiteral(" cannot be found");
    const uid_t uid = ::geteuid();
    const QStringList parts = canonical.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix = QStringLiteral("/");
    for (qsizetype i = -1; i < parts.size(); ++i) {
        if (i >= 0)
            prefix = (i == 0 ? QString() : prefix) + QLatin1Char('/') + parts[i];
        struct stat st {};
        if (::lstat(QFile::encodeName(prefix).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return prefix + QStringLiteral(" cannot be checked");
        const bool end = i == parts.size() - 1;
        if (end) {
            if (st.st_uid != uid)
                return prefix + QStringLiteral(" belongs to another user");
            if (othersMayWrite(st, uid))
                return prefix + QStringLiteral(" can be written by other users");
            continue;
        }
        if (st.st_uid != uid && st.st_uid != 0)
            return prefix + QStringLiteral(" belongs to another user");
        // Others may add there but not remove or rename what is not theirs.
        if (othersMayWrite(st, uid) && !(st.st_mode & S_ISVTX))
            return prefix + QStringLiteral(" can be written by other users");
    }
    return std::nullopt;
}

} // namespace corvanta
