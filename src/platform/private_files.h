#pragma once

#include <QString>

#include <optional>

namespace corvanta {

// Files that hold the user's writing or account settings are readable by their owner only,
// whatever the process's umask.

// Creates `path` (empty, 0600) when it is missing and `create` is set, and gives an existing
// file mode 0600. False when the file could not be created or changed.
bool restrictFileToOwner(const QString& path, bool create = false);

// Makes folder `path` with every missing folder above it. Only the folders it makes get a mode
// from it, none of them open to others' writes whatever the umask: `path` the user's alone
// (0700), the ones above it ordinary folders of the user's (0755 narrowed by the umask). A folder
// that is there already keeps its mode. False (errno set) when it could not be made.
bool makePrivateFolder(const QString& path);
// The same for a folder of the user's that the program only uses (the documents folder): made
// like the ones above it when missing.
bool makeUserFolder(const QString& path);

// Whether `path` is a folder of the user's that no one else may write into, on a path no one
// else may change: the folder is the user's and open to no other's writes (a group of the user
// alone aside); every folder above it is the user's or the superuser's and open to no other's
// writes, or, like the system's temporary folder, lets no one remove what is not theirs. Why
// not, when it is not.
std::optional<QString> folderOpenToOthers(const QString& path);

} // namespace corvanta
