#include "platform/private_files.h"

#include <QFile>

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

} // namespace corvanta
