#include "wizard/wizard_providers.h"

#include "data/db/live_query.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "data/repos/stream_providers.h"
#include "wizard/source_rules.h"
#include "config/app_providers.h"
#include "writing/cover_image_generation_preferences.h"
#include "writing/cover_image_service.h"

#include <QPointer>

namespace corvanta {

const Provider<AsyncValue<std::vector<SourceItem>>> v2PolishSourcesProvider(
    QStringLiteral("v2PolishSourcesProvider"),
    [](Ref& ref) -> AsyncValue<std::vector<SourceItem>> {
        const auto scoped = ref.watch(scopedSourceItemsStreamProvider);
        if (scoped.hasError())
            return AsyncValue<std::vector<SourceItem>>::error(scoped.errorPtr());
        const auto* items = scoped.valueOrNull();
        if (!items)
            return AsyncValue<std::vector<SourceItem>>::loading();
        auto mapped = AsyncValue<std::vector<SourceItem>>::data(polishSourcesOf(*items));
        // A reload keeps the earlier list on screen.
        return scoped.isLoading() ? AsyncValue<std::vector<SourceItem>>::loading().withPreviousOf(mapped) : mapped;
    },
    true);

const StreamProviderFamily<std::vector<SourceItem>, QString> v2CoverVersionsProvider(
    QStringLiteral("v2CoverVersionsProvider"),
    [](Ref& ref, Emitter<std::vector<SourceItem>> sink, const QString& postId) {
        SourceScope scope;
        scope.postId = postId;
        scope.includeGlobal = false;
        scope.includeProject = false;
        bindLiveQuery(ref, std::move(sink),
            ref.watch(sourceRepoProvider)->watchSourceItems(scope).map([](std::vector<SourceItem> items) {
                std::vector<SourceItem> versions;
                for (auto& item : items)
                    if (cover_version::isCoverVersion(item))
                        versions.push_back(std::move(item));
                return versions;
            }));
    },
    true);

QSet<QString> excludedForPostRead(ProviderContainer& ref, const QString& postId)
{
    const auto drafts = ref.read(draftsStreamProvider);
    const auto* list = drafts.valueOrNull();
    return list ? excludedSourceIdsFor(*list, postId) : QSet<QString>();
}

Task<void> setExcludedForPost(ProviderContainer& ref, Post post, QStringList ids)
{
    auto drafts = ref.read(draftRepoProvider);
    auto latestRead = drafts->getLatestDraft(post.id);
    const auto latest = co_await latestRead;
    if (!latest) {
        DraftOptions options;
        options.polishExcludedSourceIds = ids;
        auto create = drafts->createDraft(QString(), post.contentType, post.id, options);
        co_await create;
        co_return;
    }
    auto update = drafts->updatePolishExcludedSourceIds(latest->id, ids);
    co_await update;
}

std::shared_ptr<CoverImageGenerationPreferences> wizardCoverPreferences(ProviderContainer& ref)
{
    return std::make_shared<CoverImageGenerationPreferences>(ref.read(preferencesStoreProvider));
}

} // namespace corvanta
