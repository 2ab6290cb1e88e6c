/*
 * Defines the registry entries through which the app gets its repositories. When an entry's
 * builder runs, it watches appDatabaseProvider, adds the account clock or the preferences store
 * where the constructor takes them, and returns a shared pointer whose deleter holds the database.
 */
#include "data/repos/repository_providers.h"

#include "config/app_providers.h"
#include "data/db/database_providers.h"

#include <type_traits>

namespace corvanta {

namespace {

// The repository holds the database by reference; its deleter keeps the database alive
// until the repository is gone, whoever releases last.
template <typename R, typename... Args>
std::shared_ptr<R> makeRepo(Ref& ref, Args&&... args)
{
    std::shared_ptr<AppDatabase> db = ref.watch(appDatabaseProvider);
    // std::make_shared takes no deleter, hence the plain `new`. The deleter destroys the
    // repository first and drops its own `db` afterwards, so the repository's destructor still
    // finds the database open to it.
    return std::shared_ptr<R>(new R(*db, std::forward<Args>(args)...), [db](R* repo) { delete repo; });
}

template <typename R>
Provider<std::shared_ptr<R>> repoEntry(const char* name)
{
    return Provider<std::shared_ptr<R>>(QString::fromLatin1(name), [](Ref& ref) {
        // Decided at compile time. A constructor with a defaulted clock, such as PublishLogRepo's,
        // also passes this test, so it gets the account clock and not its default systemClock().
        if constexpr (std::is_constructible_v<R, AppDatabase&, std::shared_ptr<const Clock>>)
            return makeRepo<R>(ref, std::shared_ptr<const Clock>(ref.watch(accountClockProvider)));
        else
            return makeRepo<R>(ref);
    });
}

} // namespace

const Provider<std::shared_ptr<PostRepo>> postRepoProvider = repoEntry<PostRepo>("postRepoProvider");
const Provider<std::shared_ptr<ProjectRepo>> projectRepoProvider = repoEntry<ProjectRepo>("projectRepoProvider");
const Provider<std::shared_ptr<DraftRepo>> draftRepoProvider = repoEntry<DraftRepo>("draftRepoProvider");
const Provider<std::shared_ptr<VariantRepo>> variantRepoProvider = repoEntry<VariantRepo>("variantRepoProvider");
const Provider<std::shared_ptr<BundleRepo>> bundleRepoProvider = repoEntry<BundleRepo>("bundleRepoProvider");
// Built by hand because repoEntry can pass no preferences store.
const Provider<std::shared_ptr<StyleProfileRepo>> styleProfileRepoProvider(
    QStringLiteral("styleProfileRepoProvider"), [](Ref& ref) {
        return makeRepo<StyleProfileRepo>(ref, ref.watch(preferencesStoreProvider), ref.watch(accountClockProvider));
    });
const Provider<std::shared_ptr<PublishLogRepo>> publishLogRepoProvider =
    repoEntry<PublishLogRepo>("publishLogRepoProvider");
const Provider<std::shared_ptr<SourceRepo>> sourceRepoProvider = repoEntry<SourceRepo>("sourceRepoProvider");
const Provider<std::shared_ptr<ScheduledPostRepo>> scheduledPostRepoProvider =
    repoEntry<ScheduledPostRepo>("scheduledPostRepoProvider");
const Provider<std::shared_ptr<SyncConflictRepo>> syncConflictRepoProvider =
    repoEntry<SyncConflictRepo>("syncConflictRepoProvider");

} // namespace corvanta
