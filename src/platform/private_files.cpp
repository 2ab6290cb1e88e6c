#include "platform/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <mutex>
#include <vector>

#include <stdio.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

bool restrictFileToOwner(const QString& path, bool create)
{
    const QByteArray native = QFile::encodeName(path);
    // Not through a link: one planted there would hand another file of the user's to us; not
    // waiting on a pipe, which nothing may ever write to.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    if (create)
        flags |= O_CREAT;
    // The mode given to open() is narrowed by the umask only, never widened: 0600 stays 0600.
    const int fd = ::open(native.constData(), flags, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return !create && errno == ENOENT;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // Only regular files of the user's: a device or a folder under that name is not ours to change.
    if (ok && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) != (S_IRUSR | S_IWUSR))
        ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    return ok;
}

namespace {

// Replaces the name `path` of the file open as `fd` by a copy of its content (0600), leaving the
// file's other names to it.
bool giveOwnName(const QString& path, int fd)
{
    QByteArray scratch = QFile::encodeName(QFileInfo(path).absolutePath() + QStringLiteral("/.") +
        QFileInfo(path).fileName() + QStringLiteral(".XXXXXX"));
    const int copy = ::mkostemp(scratch.data(), O_CLOEXEC);
    if (copy < 0)
        return false;
    bool ok = ::fchmod(copy, S_IRUSR | S_IWUSR) == 0;
    std::vector<char> buffer(1 << 16);
    for (off_t at = 0; ok;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t put = 0; ok && put < got;) {
            const ssize_t wrote = ::write(copy, buffer.data() + put, size_t(got - put));
            if (wrote < 0 && errno == EINTR)
                continue;
            ok = wrote > 0;
            put += wrote > 0 ? wrote : 0;
        }
        at += got;
    }
    ok = ok && ::fsync(copy) == 0;
    ::close(copy);
    ok = ok && ::rename(scratch.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok)
        ::unlink(scratch.constData());
    return ok;
}

} // namespace

std::optional<QString> notOwnRegularFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        if (errno == ELOOP)
            return QStringLiteral("a link");
        // Not openable, so not opened for us either: what it is decides. The user's own file
        // may hold their work; what keeps it from opening is said when it is opened.
        struct stat st {};
        if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            return std::nullopt;
        return QStringLiteral("not a file of the user's");
    }
    std::optional<QString> why;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        why = QStringLiteral("cannot be checked");
    else if (S_ISFIFO(st.st_mode))
        why = QStringLiteral("a pipe");
    else if (S_ISDIR(st.st_mode))
        why = QStringLiteral("a folder");
    else if (!S_ISREG(st.st_mode))
        why = QStringLiteral("a device or socket");
    else if (st.st_uid != ::geteuid())
        why = QStringLiteral("another user's file");
    // A second name of a file (a backup made with hard links, or one planted): what is written
    // here would change the file under its other names. Copied to a file of its own, it keeps
    // what it holds (a log's commits, a journal's way back) and the other names stay untouched.
    else if (st.st_nlink != 1 && !giveOwnName(path, fd))
        why = QStringLiteral("a second name of another file");
    else if (st.st_nlink == 1 && (st.st_mode & 07777) != (S_IRUSR | S_IWUSR) && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        why = QStringLiteral("its mode cannot be set");
    ::close(fd);
    return why;
}

QString moveAside(const QString& path, const QString& stem)
{
    const QDir folder = QFileInfo(path).dir();
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 0; n < 100; ++n) {
        const QString target = folder.filePath(stem + stamp + (n > 0 ? QStringLiteral("-%1").arg(n) : QString()));
        const QByteArray native = QFile::encodeName(target);
        struct stat existing {};
        if (::lstat(native.constData(), &existing) == 0)
            continue;
        // renameat2 without replacing: a name taken meanwhile is not lost.
        const QByteArray from = QFile::encodeName(path);
        int moved = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, native.constData(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL) // a file system without it
            moved = ::rename(from.constData(), native.constData());
        if (moved == 0)
            return target;
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    return {};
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
// systems that give each user a group of their own make. Members are those the group lists and
// those whose own group it is, which it does not list.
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
    // One walk through the users at a time: the walk's place is kept by the C library.
    static std::mutex walk;
    const std::lock_guard lock(walk);
    bool alone = true;
    ::setpwent();
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    for (;;) {
        const int error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found)
            break;
        if (found->pw_gid == gid && found->pw_uid != uid) {
            alone = false;
            break;
        }
    }
    ::endpwent();
    return alone;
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

std::optional<FolderExposure> folderOpenToOthers(const QString& path)
{
    return folderOpenToOthers(path, ::geteuid());
}

std::optional<FolderExposure> folderOpenToOthers(const QString& path, uid_t uid)
{
    using Kind = FolderExposure::Kind;
    if (path.isEmpty())
        return FolderExposure{Kind::unchecked, QStringLiteral("The folder cannot be found")};
    // Walked as the system resolves it, one name at a time, so every folder passed and every
    // link followed is checked, not only the folders of the resolved path.
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    QStringList pending = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = QStringLiteral("/");
    const auto childOf = [](const QString& folder, const QString& name) {
        return folder == QLatin1String("/") ? QLatin1Char('/') + name : folder + QLatin1Char('/') + name;
    };
    // A folder passed on the way: nobody else may replace or remove what is in it.
    const auto passable = [uid](const QString& folder, const struct stat& st) -> std::optional<FolderExposure> {
        if (st.st_uid != uid && st.st_uid != 0)
            return FolderExposure{Kind::anotherUser, folder + QStringLiteral(" belongs to another user")};
        // Others may add there but not remove or rename what is not theirs.
        if (othersMayWrite(st, uid) && !(st.st_mode & S_ISVTX))
            return FolderExposure{Kind::othersMayWrite, folder + QStringLiteral(" can be written by other users")};
        return std::nullopt;
    };
    struct stat st {};
    if (::lstat("/", &st) != 0)
        return FolderExposure{Kind::unchecked, QStringLiteral("/ cannot be checked")};
    if (auto why = passable(current, st))
        return why;
    int links = 0;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            // From the folder reached, as the system does: its parent was passed already.
            current = QFileInfo(current).path();
            if (::lstat(QFile::encodeName(current).constData(), &st) != 0)
                return FolderExposure{Kind::unchecked, current + QStringLiteral(" cannot be checked")};
            continue;
        }
        const QString next = childOf(current, name);
        const QByteArray native = QFile::encodeName(next);
        if (::lstat(native.constData(), &st) != 0)
            return FolderExposure{Kind::unchecked,
                next + (errno == ENOENT ? QStringLiteral(" cannot be found") : QStringLiteral(" cannot be checked"))};
        if (S_ISLNK(st.st_mode)) {
            // Whoever owns a link in a folder that lets owners remove their own may point it elsewhere.
            if (st.st_uid != uid && st.st_uid != 0)
                return FolderExposure{Kind::anotherUser, next + QStringLiteral(" is a link of another user")};
            if (++links > 40)
                return FolderExposure{Kind::unchecked, next + QStringLiteral(" cannot be checked")};
            QByteArray target(PATH_MAX, '\0');
            const ssize_t length = ::readlink(native.constData(), target.data(), target.size());
            if (length <= 0 || length >= target.size())
                return FolderExposure{Kind::unchecked, next + QStringLiteral(" cannot be checked")};
            const QString to = QFile::decodeName(target.left(length));
            pending = to.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
            if (to.startsWith(QLatin1Char('/')))
                current = QStringLiteral("/");
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return FolderExposure{Kind::unchecked, next + QStringLiteral(" is not a folder")};
        if (auto why = passable(next, st))
            return why;
        current = next;
    }
    // The folder itself: the user's, and no one else's to write into.
    if (::lstat(QFile::encodeName(current).constData(), &st) != 0)
        return FolderExposure{Kind::unchecked, current + QStringLiteral(" cannot be checked")};
    if (st.st_uid != uid)
        return FolderExposure{Kind::anotherUser, current + QStringLiteral(" belongs to another user")};
    if (othersMayWrite(st, uid))
        return FolderExposure{Kind::othersMayWrite, current + QStringLiteral(" can be written by other users")};
    return std::nullopt;
}

} // namespace corvanta
