#pragma once

#include "core/registry.h"
#include "data/db/app_database.h"
#include "platform/standard_directories.h"

#include <memory>

namespace corvanta {

// The documents and temporary folders, as the host registered them.
extern const Provider<std::shared_ptr<StandardDirectories>> standardDirectoriesProvider;
// The one database of the run, in the documents folder; closed when the entry is disposed.
extern const Provider<std::shared_ptr<AppDatabase>> appDatabaseProvider;

} // namespace corvanta
