#pragma once

#include <QString>

namespace corvanta {

// Files that hold the user's writing or account settings are readable by their owner only,
// whatever the process's umask.

// Creates `path` (empty, 0600) when it is missing and `create` is set, and gives an existing
// file mode 0600. False when the file could not be created or changed.
bool restrictFileToOwner(const QString& path, bool create = false);

// Makes folder `path` with every missing folder above it, each made the user's alone (0700)
// whatever the umask; an existing `path` of the user's loses the write rights of others, so
// nobody else can put or replace a file in it. False (errno set) when it could not be made.
bool makePrivateFolder(const QString& path);

} // namespace corvanta
