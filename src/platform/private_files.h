#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

namespace corvanta {

// Files that hold the user's writing or account settings are readable by their owner only,
// whatever the process's umask.

// Creates `path` (empty, 0600) when it is missing and `create` is set, and gives an existing
// regular file of the user's mode 0600. Never through a link, never waiting on a pipe. False
// when the file could not be created or changed, or is a link.
bool restrictFileToOwner(const QString& path, bool create = false);

// Why what is at `path` is not a regular file of the user's with no other name (a link, a pipe,
// a device, a folder, another user's file, a second name of some file that cannot be given a
// copy of its own), looked at without following a link or blocking; none when it is one (then
// given mode 0600 where it can be opened, and a second name replaced by a copy of its own) or
// nothing is there.
std::optional<QString> notOwnRegularFile(const QString& path);

// Renames what is at `path` (a link itself, not what it names) to a free name beside it that
// starts with `stem`. The new path, or empty (errno set) when it could not be moved.
QString moveAside(const QString& path, const QString& stem);

// Makes folder `path` with every missing folder above it. Only the folders it makes get a mode
// from it, none of them open to others' writes whatever the umask: `path` the user's alone
// (0700), the ones above it ordinary folders of the user's (0755 narrowed by the umask). A folder
// that is there already keeps its mode. False (errno set) when it could not be made.
bool makePrivateFolder(const QString& path);
// The same for a folder of the user's that the program only uses (the documents folder): made
// like the ones above it when missing.
bool makeUserFolder(const QString& path);

// Why a folder is not the user's alone.
struct FolderExposure {
    enum class Kind {
        anotherUser, // the folder, a folder or a link on the way to it belongs to another user
        othersMayWrite, // others may write there or change the way to it
        unchecked, // missing, or not a folder
    };
    Kind kind;
    QString why;
};

// Whether `path` is a folder of the user's that no one else may write into, on a path no one
// else may change: the folder is the user's and open to no other's writes (a group of the user
// alone aside); every folder passed on the way, through every link, is the user's or the
// superuser's and open to no other's writes, or, like the system's temporary folder, lets no
// one remove what is not theirs; every link on the way is the user's or the superuser's. Why
// not, when it is not.
std::optional<FolderExposure> folderOpenToOthers(const QString& path);
// The same for the user `uid` (the one the process acts as above).
std::optional<FolderExposure> folderOpenToOthers(const QString& path, uid_t uid);

} // namespace corvanta
