#include "data/sync/sync_conflict_resolver.h"

#include "data/db/app_database.h"
#include "data/normalizers/content_type_utils.h"
#include "data/normalizers/discourse_marker_settings.h"
#include "data/sync/sync_pull_apply.h"
#include "data/sync/sync_row_reader.h"

namespace corvanta {

namespace {

const QString kDirty = QStringLiteral("dirty");

// The columns every written-back row shares: a fresh local edit, stamped at the resolution.
template <typename C>
void stampLocalEdit(C& c, const SyncRowReader& in, const QString& id, Instant now)
{
    c.id = id;
    c.createdAt = in.time("created_at").value_or(now);
    c.updatedAt = now;
    c.syncStatus = kDirty;
}

void writeSourceItem(DbTx& tx, const SyncRowReader& in, const QString& id, Instant now)
{
    SourceItemsCompanion c;
    c.type = in.plainText("type").value_or(QStringLiteral("note"));
    // The push leaves out image data URIs and oversized urls; the local url then stays.
    if (in.has("url"))
        c.url = in.plainText("url");
    c.title = in.plainText("title");
    c.userNote = in.plainText("user_note");
    c.tags = in.textList("tags");
    c.category = in.category("category");
    c.bundleId = in.plainText("bundle_id");
    c.projectId = in.plainText("project_id");
    c.postId = in.plainText("post_id");
    stampLocalEdit(c, in, id, now);
    tx.upsert(c);
}

void writeProject(DbTx& tx, const SyncRowReader& in, const QString& id, Instant now)
{
    ProjectsCompanion c;
    c.name = in.plainText("name").value_or(QStringLiteral("Untitled project"));
    c.description = in.plainText("description");
    c.styleProfileId = in.plainText("style_profile_id");
    c.status = in.plainText("status").value_or(QStringLiteral("active"));
    stampLocalEdit(c, in, id, now);
    tx.upsert(c);
}

void writePost(DbTx& tx, const SyncRowReader& in, const QString& id, Instant now)
{
    PostsCompanion c;
    c.projectId = in.plainText("project_id");
    c.title = in.plainText("title").value_or(QStringLiteral("Untitled post"));
    c.contentType = normalizeContentType(in.plainText("content_type"));
    c.goal = in.plainText("goal");
    c.audience = in.plainText("audience");
    c.styleProfileId = in.plainText("style_profile_id");
    c.coverImageUrl = in.plainText("cover_image_url");
    // Left out of oversized payloads; the local cover then stays.
    if (in.has("cover_image_data_uri"))
        c.coverImageDataUri = in.plainText("cover_image_data_uri");
    c.coverImagePrompt = in.plainText("cover_image_prompt");
    c.humanizeStrictness = in.number("humanize_strictness").value_or(0.7);
    c.draftTemplateType = in.plainText("draft_template_type");
    c.polishInstruction = in.trimmedText("polish_instruction");
    c.status = in.plainText("status").value_or(QStringLiteral("active"));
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
    BundlesCompanion c;
    c.name = in.plainText("name").value_or(QStringLiteral("Untitled bundle"));
    c.anchorType = in.plainText("anchor_type").value_or(QStringLiteral("youtube"));
    c.anchorRef = in.plainText("anchor_ref");
    c.canonicalDraftId = in.plainText("canonical_draft_id");
    c.postId = in.plainText("post_id");
    c.notes = in.plainText("notes");
    c.relatedVariantIds = in.textList("related_variant_ids");
    stampLocalEdit(c, in, id, now);
    tx.upsert(c);
}

void writeDraft(DbTx& tx, const SyncRowReader& in, const QString& id, Instant now)
{
    DraftsCompanion c;
    c.canonicalMarkdown = in.plainText("canonical_markdown").value_or(QString());
    c.intent = in.plainText("intent");
    c.emojiLevel = in.plainText("emoji_level");
    c.audience = in.plainText("audience");
    c.postId = in.plainText("post_id");
    c.tone = in.number("tone");
    c.punchiness = in.number("punchiness");
    c.confidence = in.number("confidence");
    c.contentType = std::optional<QString>(normalizeContentType(in.plainText("content_type")));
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
    VariantsCompanion c;
    c.draftId = *draftId;
    c.platform = in.plainText("platform").value_or(QString());
    c.body = in.plainText("text").value_or(QString());
    stampLocalEdit(c, in, id, now);
    tx.upsert(c);
}

void writePublishLog(DbTx& tx, const SyncRowReader& in, const QString& id, Instant now)
{
    PublishLogsCompanion c;
    c.variantId = in.plainText("variant_id");
    c.postId = in.plainText("post_id");
    c.externalUrl = in.plainText("external_url");
    c.platform = in.plainText("platform").value_or(QString());
    c.mode = in.plainText("mode").value_or(QStringLiteral("assisted"));
    c.status = in.plainText("status").value_or(QStringLiteral("draft"));
    c.postedAt = in.time("posted_at");
    stampLocalEdit(c, in, id, now);
    tx.upsert(c);
}

void writeStyleProfile(DbTx& tx, const SyncRowReader& in, const QString& id, Instant now)
{
    StyleProfilesCompanion c;
    c.voiceName = in.plainText("voice_name").value_or(QStringLiteral("Tovin"));
    c.casualFormal = in.number("casual_formal").value_or(0.6);
    c.punchiness = in.number("punchiness").value_or(0.7);
    c.emojiLevel = in.plainText("emoji_level").value_or(QStringLiteral("light"));
    c.confidence = in.number("confidence").value_or(0.7);
    c.bannedPhrases = in.textList("banned_phrases");
    c.personalTraits = in.textList("personal_traits");
    c.voiceModes = in.textList("voice_modes");
    c.differentiationPoints = in.textList("differentiation_points");
    c.modeStrength = in.number("mode_strength").value_or(0.4);
    const ResolvedDiscourseMarkers markers =
        resolveDiscourseMarkers(in.textList("preferred_discourse_markers"), in.textList("avoided_discourse_markers"));
    c.preferredDiscourseMarkers = markers.preferred;
    c.avoidedDiscourseMarkers = markers.avoided;
    c.customPrompt = in.plainText("custom_prompt");
    c.surfaceHabits = in.object("surface_habits");
    stampLocalEdit(c, in, id, now);
    tx.upsert(c);
}

void writeScheduledPost(DbTx& tx, const SyncRowReader& in, const QString& id, Instant now)
{
    ScheduledPostsCompanion c;
    c.variantId = in.plainText("variant_id");
    c.postId = in.plainText("post_id");
    c.externalUrl = in.plainText("external_url");
    c.platform = in.plainText("platform").value_or(QString());
    c.content = in.plainText("content").value_or(QString());
    c.scheduledFor = in.time("scheduled_for").value_or(now);
    c.status = in.plainText("status").value_or(QStringLiteral("queued"));
    stampLocalEdit(c, in, id, now);
    tx.upsert(c);
}

using WriteBack = void (*)(DbTx&, const SyncRowReader&, const QString&, Instant);

WriteBack writeBackFor(const QString& entityType)
{
    static const std::pair<const char*, WriteBack> table[] = {
        {"source_items", writeSourceItem}, {"projects", writeProject}, {"posts", writePost},
        {"bundles", writeBundle}, {"drafts", writeDraft}, {"variants", writeVariant},
        {"publish_logs", writePublishLog}, {"style_profiles", writeStyleProfile},
        {"scheduled_posts", writeScheduledPost}};
    for (const auto& [key, fn] : table) {
        if (entityType == QLatin1String(key))
            return fn;
    }
    return nullptr;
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
{
}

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
