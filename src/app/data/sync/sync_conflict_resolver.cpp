#include "data/sync/sync_conflict_resolver.h"

#include "data/db/app_database.h"
#include "data/sync/sync_pull_apply.h"
#include "data/sync/sync_row_columns.h"
#include "data/sync/sync_row_payloads.h"
#include "data/sync/sync_row_reader.h"

#include <set>

namespace corvanta {

namespace {

const QString kDirtyStatus = QStringLiteral("dirty");

// The columns every written-back row shares: a fresh local edit, stamped at the resolution.
template <typename C>
void stampLocalEdit(C& c, const SyncRowReader& in, const QString& id, Instant now)
{
    c.id = id;
    c.createdAt = in.time("created_at").value_or(now);
    c.updatedAt = now;
    c.syncStatus = kDirtyStatus;
}

void writeSourceItem(DbTx& tx, const SyncRowReader& in, const QString& id, Instant now)
{
    SourceItemsCompanion c = sourceItemColumns(in);
    // The push leaves out image data URIs and oversized urls; the local url then stays.
    if (in.has("url"))
        c.url = in.plainText("url");
    stampLocalEdit(c, in, id, now);
    tx.upsert(c);
}

void writeProject(DbTx& tx, const SyncRowReader& in, const QString& id, Instant now)
{
    ProjectsCompanion c = projectColumns(in);
    stampLocalEdit(c, in, id, now);
    tx.upsert(c);
}

void writePost(DbTx& tx, const SyncRowReader& in, const QString& id, Instant now)
{
    PostsCompanion c = postColumns(in);
    c.styleProfileId = in.plainText("style_profile_id");
    c.coverImageUrl = in.plainText("cover_image_url");
    // Left out of oversized payloads; the local cover then stays.
    if (in.has("cover_image_data_uri"))
        c.coverImageDataUri = in.plainText("cover_image_data_uri");
    c.coverImagePrompt = in.plainText("cover_image_prompt");
    c.humanizeStrictness = in.number("humanize_strictness").value_or(0.7);
    c.draftTemplateType = in.plainText("draft_template_type");
    c.polishInstruction = in.trimmedText("polish_instruction");
    // The style overrides are part of "my" version too; without them keeping mine would
    // silently take the other side's overrides.
    if (in.has("tone_override"))
        c.toneOverride = in.number("tone_override");
    if (in.has("punchiness_override"))
        c.punchinessOverride = in.number("punchiness_override");
    if (in.has("emoji_level_override"))
        c.emojiLevelOverride = in.plainText("emoji_level_override");
    if (in.has("confidence_override"))
        c.confidenceOverride = in.number("confidence_override");
    if (in.has("voice_modes_override_enabled"))
        c.voiceModesOverrideEnabled = in.flag("voice_modes_override_enabled").value_or(false);
    if (in.has("voice_modes_override"))
        c.voiceModesOverride = in.textList("voice_modes_override");
    if (in.has("mode_strength_override"))
        c.modeStrengthOverride = in.number("mode_strength_override");
    stampLocalEdit(c, in, id, now);
    tx.upsert(c);
}

void writeBundle(DbTx& tx, const SyncRowReader& in, const QString& id, Instant now)
{
    BundlesCompanion c = bundleColumns(in);
    stampLocalEdit(c, in, id, now);
    tx.upsert(c);
}

void writeDraft(DbTx& tx, const SyncRowReader& in, const QString& id, Instant now)
{
    DraftsCompanion c = draftColumns(in);
    c.confidence = in.number("confidence");
    c.polishInstruction = in.has("polish_instruction") ? in.trimmedText("polish_instruction") : std::nullopt;
    c.polishExcludedSourceIds =
        in.has("polish_excluded_source_ids") ? in.cleanTextList("polish_excluded_source_ids") : QStringList();
    stampLocalEdit(c, in, id, now);
    tx.upsert(c);
}

void writeVariant(DbTx& tx, const SyncRowReader& in, const QString& id, Instant now)
{
    const auto draftId = in.plainText("draft_id");
    if (!draftId || draftId->isEmpty())
        return;
    VariantsCompanion c = variantColumns(in);
    stampLocalEdit(c, in, id, now);
    tx.upsert(c);
}

void writePublishLog(DbTx& tx, const SyncRowReader& in, const QString& id, Instant now)
{
    PublishLogsCompanion c = publishLogColumns(in);
    stampLocalEdit(c, in, id, now);
    tx.upsert(c);
}

void writeStyleProfile(DbTx& tx, const SyncRowReader& in, const QString& id, Instant now)
{
    StyleProfilesCompanion c = styleProfileColumns(in);
    stampLocalEdit(c, in, id, now);
    tx.upsert(c);
}

void writeScheduledPost(DbTx& tx, const SyncRowReader& in, const QString& id, Instant now)
{
    ScheduledPostsCompanion c = scheduledPostColumns(in, now);
    stampLocalEdit(c, in, id, now);
    tx.upsert(c);
}

using WriteBack = void (*)(DbTx&, const SyncRowReader&, const QString&, Instant);

WriteBack writeBackFor(const QString& entityType)
{
    static const std::pair<const char*, WriteBack> table[] = {{"source_items", writeSourceItem},
        {"projects", writeProject}, {"posts", writePost}, {"bundles", writeBundle}, {"drafts", writeDraft},
        {"variants", writeVariant}, {"publish_logs", writePublishLog}, {"style_profiles", writeStyleProfile},
        {"scheduled_posts", writeScheduledPost}};
    for (const auto& [key, fn] : table) {
        if (entityType == QLatin1String(key))
            return fn;
    }
    return nullptr;
}

template <typename R>
std::optional<Json> currentPayload(DbTx& tx, const QString& id)
{
    const auto row = tx.selectSingleOrNull<R>(Query(Where::eq(QStringLiteral("id"), id)));
    return row ? std::optional<Json>(pushPayloadOf(*row)) : std::nullopt;
}

std::optional<Json> currentPayloadOf(DbTx& tx, const QString& entityType, const QString& id)
{
    if (entityType == QLatin1String("source_items"))
        return currentPayload<SourceItem>(tx, id);
    if (entityType == QLatin1String("projects"))
        return currentPayload<Project>(tx, id);
    if (entityType == QLatin1String("posts"))
        return currentPayload<Post>(tx, id);
    if (entityType == QLatin1String("bundles"))
        return currentPayload<Bundle>(tx, id);
    if (entityType == QLatin1String("drafts"))
        return currentPayload<Draft>(tx, id);
    if (entityType == QLatin1String("variants"))
        return currentPayload<Variant>(tx, id);
    if (entityType == QLatin1String("publish_logs"))
        return currentPayload<PublishLog>(tx, id);
    if (entityType == QLatin1String("style_profiles"))
        return currentPayload<StyleProfile>(tx, id);
    if (entityType == QLatin1String("scheduled_posts"))
        return currentPayload<ScheduledPost>(tx, id);
    return std::nullopt;
}

// The row as it stands with every column that still holds the local version set to the
// remote one; none when no column does (the usual case after a pull).
std::optional<Json> remoteOverMine(DbTx& tx, const SyncConflict& conflict)
{
    const Json& mine = conflict.localPayload;
    const Json& theirs = conflict.remotePayload;
    if (!mine.is_object() || !theirs.is_object())
        return std::nullopt;
    auto current = currentPayloadOf(tx, conflict.entityType, conflict.entityId);
    if (!current || !current->is_object())
        return std::nullopt;
    static const std::set<std::string> bookkeeping{"id", "created_at", "updated_at", "sync_status"};
    bool changed = false;
    for (const auto& [key, value] : theirs.items()) {
        if (bookkeeping.contains(key) || !mine.contains(key) || !current->contains(key))
            continue;
        if (mine[key] != value && (*current)[key] == mine[key]) {
            (*current)[key] = value;
            changed = true;
        }
    }
    return changed ? current : std::nullopt;
}

void closeConflict(DbTx& tx, const QString& conflictId, Instant now, const QString& resolution)
{
    SyncConflictsCompanion change;
    change.resolvedAt = std::optional<Instant>(now);
    change.resolution = std::optional<QString>(resolution);
    tx.update(change, Where::eq(QStringLiteral("id"), conflictId));
}

} // namespace

void recordSyncConflict(DbTx& tx, const QString& table, const QString& rowId, const Json& localPayload,
    const Json& remoteRow, SyncRunState& state, Instant now)
{
    ++state.detectedConflicts;
    writeSyncConflict(tx, table, rowId, localPayload, remoteRow, now);
}

void writeSyncConflict(DbTx& tx, const QString& table, const QString& rowId, const Json& localPayload,
    const Json& remoteRow, Instant now)
{
    SyncConflictsCompanion c;
    c.id = syncConflictId(table, rowId);
    c.entityType = table;
    c.entityId = rowId;
    c.localPayload = localPayload;
    c.remotePayload = remoteRow;
    c.detectedAt = now;
    c.resolvedAt = std::optional<Instant>();
    c.resolution = std::optional<QString>();
    tx.upsert(c);
}

void writeConflictKeptRemote(DbTx& tx, const QString& conflictId, Instant now)
{
    // A pull leaves the other version in place, but a page that saved its user's edit over a
    // newer pulled value leaves "mine" there: the columns still holding mine go back to theirs,
    // and a column changed again since keeps that change.
    if (const auto conflict = tx.selectSingleOrNull<SyncConflict>(Query(Where::eq(QStringLiteral("id"), conflictId)))) {
        if (const WriteBack write = writeBackFor(conflict->entityType)) {
            if (auto merged = remoteOverMine(tx, *conflict)) {
                const SyncRowReader in(*merged, conflict->entityType);
                write(tx, in, conflict->entityId, now);
            }
        }
    }
    closeConflict(tx, conflictId, now, QStringLiteral("remote"));
}

void writeConflictUsedLocal(DbTx& tx, const QString& conflictId, Instant now)
{
    const auto conflict = tx.selectSingleOrNull<SyncConflict>(Query(Where::eq(QStringLiteral("id"), conflictId)));
    if (!conflict)
        return;
    if (const WriteBack write = writeBackFor(conflict->entityType)) {
        const SyncRowReader in(conflict->localPayload, conflict->entityType);
        write(tx, in, conflict->entityId, now);
    }
    closeConflict(tx, conflictId, now, QStringLiteral("local"));
}

DatabaseSyncConflictResolver::DatabaseSyncConflictResolver(AppDatabase& db, std::shared_ptr<const Clock> clock)
    : db_(&db), clock_(std::move(clock))
{}

Task<void> resolveSyncConflictUseLocal(AppDatabase& db, QString conflictId, Instant now)
{
    return db.transaction([conflictId, now](DbTx& tx) { writeConflictUsedLocal(tx, conflictId, now); });
}

Task<void> resolveSyncConflictKeepRemote(AppDatabase& db, QString conflictId, Instant now)
{
    return db.run([conflictId, now](DbTx& tx) { writeConflictKeptRemote(tx, conflictId, now); });
}

Task<void> DatabaseSyncConflictResolver::resolveConflictUseLocal(QString conflictId)
{
    return resolveSyncConflictUseLocal(*db_, std::move(conflictId), clock_->now());
}

Task<void> DatabaseSyncConflictResolver::resolveConflictKeepRemote(QString conflictId)
{
    return resolveSyncConflictKeepRemote(*db_, std::move(conflictId), clock_->now());
}

} // namespace corvanta
