/*
 * Connects the wizard to the registry: providers derive source lists from streams, and the
 * functions read or change the polish exclusions of a post's draft. Both directions go through the
 * shared HeldEdits first and fall back to the draft's row, so a choice that is not saved yet is
 * still seen. Reading uses the drafts stream as it stands, while changing asks the repository for
 * the latest draft.
 */
#include "wizard/wizard_providers.h"

#include "core/held_edits.h"
#include "core/transient_message_host.h"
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
        // The error is tested before the value, so a failed stream reports its error even if it
        // still carries an older list.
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
        // With global and project items switched off, the query is left to the post's own items;
        // the filter below keeps the order in which they arrive.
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

std::optional<Draft> latestDraftRead(ProviderContainer& ref, const QString& postId)
{
    const auto drafts = ref.read(draftsStreamProvider);
    const auto* list = drafts.valueOrNull();
    const Draft* latest = list ? latestDraftOf(*list, postId) : nullptr;
    return latest ? std::optional<Draft>(*latest) : std::nullopt;
}

QSet<QString> excludedForPostRead(ProviderContainer& ref, const QString& postId)
{
    const auto latest = latestDraftRead(ref, postId);
    if (!latest)
        return {};
    // A held list wins even when it is empty, since that can mean the user cleared every
    // exclusion; the stored ids count only when nothing is held.
    const QStringList ids =
        heldDraftExclusionsOf(*ref.read(heldEditsProvider), latest->id).value_or(latest->polishExcludedSourceIds);
    return QSet<QString>(ids.begin(), ids.end());
}

Task<void> changeExcludedForPost(
    ProviderContainer& ref, Post post, std::function<QStringList(const QStringList& held)> change)
{
    // Everything needed from the registry is taken before the first co_await, so the resumed
    // coroutine does not touch `ref` again.
    const auto drafts = ref.read(draftRepoProvider);
    const std::shared_ptr<HeldEdits> holder = ref.read(heldEditsProvider);
    HeldTell tell = heldConflictTell(ref);
    auto latestRead = drafts->getLatestDraft(post.id);
    const auto latest = co_await latestRead;
    if (!latest) {
        DraftOptions options;
        options.polishExcludedSourceIds = change(QStringList());
        auto create = drafts->createDraft(QString(), post.contentType, post.id, options);
        co_await create;
        co_return;
    }
    noteDraftPlace(*holder, *latest);
    const HeldExclusions row = heldExclusionsOf(*latest);
    // `change` runs on the held list, or on the row's when none is held. With a stored, a and b
    // held, and a change that adds c, the result is a, b, c; starting from the row would lose b.
    const QStringList held = heldDraftExclusionsOf(*holder, latest->id).value_or(row.shown);
    auto store = storeHeld(*holder, QStringLiteral("source step exclusions"),
        heldDraftExclusions(drafts, std::move(tell)), latest->id, row, chosenExclusions(change(held)));
    co_await store;
}

Task<void> setExcludedForPost(ProviderContainer& ref, Post post, QStringList ids)
{
    // Ignores the held list, so `ids` replaces the whole selection instead of adding to it.
    return changeExcludedForPost(ref, std::move(post), [ids](const QStringList&) { return ids; });
}

HeldTell heldConflictTell(ProviderContainer& ref)
{
    // The host is captured now, so the callback needs no registry when a conflict turns up later;
    // without a host the message is dropped.
    return [host = ref.read(messageHostProvider)](const QString& text) {
        if (host)
            host->show(TransientMessage{text});
    };
}

std::shared_ptr<CoverImageGenerationPreferences> wizardCoverPreferences(ProviderContainer& ref)
{
    return std::make_shared<CoverImageGenerationPreferences>(ref.read(preferencesStoreProvider));
}

} // namespace corvanta
