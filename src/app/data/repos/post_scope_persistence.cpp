/*
 * Carries the selected project, the selected post and the remembered post of each project between
 * the preferences and the providers. At start-up the stored texts are read into a snapshot, which
 * becomes overrides that seed the container. From then on the observer writes each change of those
 * providers back under its own key. Both directions pass ids through the same trimming, so a blank
 * id is neither loaded nor stored.
 */
#include "data/repos/post_scope_persistence.h"

#include "core/json.h"
#include "core/task.h"
#include "core/text.h"

namespace corvanta {

namespace {

std::optional<QString> normalizeId(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = trimText(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Member names are texts; values that are texts or numbers are taken by their text form.
std::optional<QString> jsonTextForm(const Json& value)
{
    // The number 42 gives "42" and true gives "true"; null, lists and objects give nothing, and
    // the caller drops that entry.
    if (value.is_string())
        return fromStd(value.get<std::string>());
    if (value.is_number() || value.is_boolean())
        return fromStd(value.dump());
    return std::nullopt;
}

// A pair is kept only when both ids have text left after trimming, since either one alone
// remembers nothing.
RememberedPostIds normalizeRemembered(const RememberedPostIds& map)
{
    std::vector<RememberedPostIds::Entry> kept;
    for (const auto& [projectId, postId] : map.entries()) {
        auto project = normalizeId(projectId);
        auto post = normalizeId(postId);
        if (project && post)
            kept.emplace_back(*project, *post);
    }
    return RememberedPostIds(kept);
}

RememberedPostIds rememberedFromJson(const Json& value)
{
    if (!value.is_object())
        return {};
    std::vector<RememberedPostIds::Entry> entries;
    for (const auto& [key, item] : value.items()) {
        auto post = jsonTextForm(item);
        if (post)
            entries.emplace_back(fromStd(key), *post);
    }
    return normalizeRemembered(RememberedPostIds(entries));
}

Json rememberedToJson(const RememberedPostIds& map)
{
    Json object = Json::object();
    for (const auto& [projectId, postId] : map.entries())
        object[toStd(projectId)] = toStd(postId);
    return object;
}

void writeId(PreferencesStore& store, const QString& key, const std::optional<QString>& value)
{
    if (const auto id = normalizeId(value))
        store.setString(key, *id);
    else
        store.remove(key);
}

} // namespace

PostScopeSelectionSnapshot PostScopeSelectionSnapshot::fromPrefs(const PreferencesStore& store)
{
    PostScopeSelectionSnapshot snapshot;
    snapshot.activeProjectId = normalizeId(store.getString(QString::fromLatin1(kPostScopeActiveProjectIdKey)));
    snapshot.activePostId = normalizeId(store.getString(QString::fromLatin1(kPostScopeActivePostIdKey)));
    // Text that does not parse leaves the map empty, while the two ids read above are kept.
    if (const auto stored = normalizeId(store.getString(QString::fromLatin1(kPostScopeRememberedPostsKey)))) {
        if (const auto parsed = tryParseJson(*stored))
            snapshot.rememberedPostIdsByProject = rememberedFromJson(*parsed);
    }
    return snapshot;
}

std::vector<Override> PostScopeSelectionSnapshot::toProviderOverrides() const
{
    // Empty values are seeded too, so each of the three providers starts from the snapshot.
    return {
        activeProjectIdProvider.overrideWithValue(activeProjectId),
        activePostIdProvider.overrideWithValue(activePostId),
        rememberedPostIdsByProjectProvider.overrideWithValue(rememberedPostIdsByProject),
    };
}

std::vector<Override> loadPostScopeOverrides(const PreferencesStore& store)
{
    return PostScopeSelectionSnapshot::fromPrefs(store).toProviderOverrides();
}

void PostScopeSelectionPersistenceObserver::didUpdateProvider(
    const ProviderBase& provider, const std::any&, const std::any& next, ProviderContainer&)
{
    try {
        // Providers are told apart by address, because the two id holders carry the same value
        // type. Each cast must name exactly the type its provider holds: a mismatch throws, and
        // the catch below would swallow it, so that selection would no longer be saved.
        if (&provider == &activeProjectIdProvider) {
            writeId(*store_, QString::fromLatin1(kPostScopeActiveProjectIdKey),
                std::any_cast<std::optional<QString>>(next));
        } else if (&provider == &activePostIdProvider) {
            writeId(
                *store_, QString::fromLatin1(kPostScopeActivePostIdKey), std::any_cast<std::optional<QString>>(next));
        } else if (&provider == &rememberedPostIdsByProjectProvider) {
            // Normalised before the empty test, so a map with only blank entries removes the key
            // instead of storing "{}".
            const RememberedPostIds map = normalizeRemembered(std::any_cast<const RememberedPostIds&>(next));
            const QString key = QString::fromLatin1(kPostScopeRememberedPostsKey);
            if (map.empty())
                store_->remove(key);
            else
                store_->setString(key, jsonCompact(rememberedToJson(map)));
        }
    } catch (...) {
        // The selection in memory stands; it is written again with its next change.
    }
}

} // namespace corvanta
