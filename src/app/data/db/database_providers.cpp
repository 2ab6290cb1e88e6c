#include "data/db/database_providers.h"

#include "core/platform_providers.h"

namespace corvanta {

const Provider<std::shared_ptr<StandardDirectories>> standardDirectoriesProvider(
    QStringLiteral("standardDirectoriesProvider"), [](Ref& ref) -> std::shared_ptr<StandardDirectories> {
        auto directories = ref.watch(platformPluginsProvider)->findShared<StandardDirectories>();
        if (!directories)
            throw StateError(QStringLiteral("Platform plugin \"%1\" is not registered.")
                                 .arg(QString::fromLatin1(PluginName<StandardDirectories>::value)));
        return directories;
    });

const Provider<std::shared_ptr<AppDatabase>> appDatabaseProvider(QStringLiteral("appDatabaseProvider"), [](Ref& ref) {
    auto database = std::make_shared<AppDatabase>(ref.watch(standardDirectoriesProvider));
    // Jobs already issued still finish; the file is closed after them. Nothing waits for it:
    // disposal may come after the event loop has stopped.
    ref.onDispose([database] { database->closeAfterPendingJobs(); });
    return database;
});

} // namespace corvanta
