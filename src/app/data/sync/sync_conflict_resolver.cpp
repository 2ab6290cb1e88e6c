#include "data/sync/sync_conflict_resolver.h"

#include "data/db/app_database.h"
#include "data/db/tables/sync_tombstones_table.h"
#include "data/repos/row_edit.h"
#include "data/sync/set_aside_rows.h"
#include "data/sync/sync_pull_apply.h"
#include "data/sync/sync_row_columns.h"
#include "data/sync/sync_row_payloads.h"
#include "data/sync/sync_row_reader.h"

#include <set>

namespace corvanta {

namespace {

// What a stored version of a row says, as the typed columns of its table: a resolution
// compares the two versions and the row column by column, so that values written in either
// form (pushed or pulled) compare by what they mean. Id, stamps and status are not part of it.
template <typename C>
using VersionOf = std::optional<C> (*)(const SyncRowReader&, Instant);

std::optional<SourceItemsCompanion> sourceItemVersion(const SyncRowReader& in, Instant)
{
    SourceItemsCompanion c = sourceItemColumns(in);
    // The push leaves out image data URIs and oversized urls; the local url then stays.
    if (in.has("url"))
        c.url = in.plainText("url");
    return c;
}

std::optional<ProjectsCompanion> projectVersion(const SyncRowReader& in, Instant)
{
    return projectColumns(in);
}

std::optional<PostsCompanion> postVersion(const SyncRowReader& in, Instant)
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
    // The style overrides are part of a version too; without them keeping one would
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
    return c;
}

std::optional<BundlesCompanion> bundleVersion(const SyncRowReader& in, Instant)
{
    return bundleColumns(in);
}

std::optional<DraftsCompanion> draftVersion(const SyncRowReader& in, Instant)
{
    DraftsCompanion c = draftColumns(in);
    c.confidence = in.number("confidence");
    c.polishInstruction = in.has("polish_instruction") ? in.trimmedText("polish_instruction") : std::nullopt;
    c.polishExcludedSourceIds =
        in.has("polish_excluded_source_ids") ? in.cleanTextList("polish_excluded_source_ids") : QStringList();
    return c;
}

std::optional<VariantsCompanion> variantVersion(const SyncRowReader& in, Instant)
{
    // A version that names no draft cannot be put anywhere.
    const auto draftId = in.plainText("draft_id");
    if (!draftId || draftId->isEmpty())
        return std::nullopt;
    return variantColumns(in);
}

std::optional<PublishLogsCompanion> publishLogVersion(const SyncRowReader& in, Instant)
{
    return publishLogColumns(in);
}

std::optional<StyleProfilesCompanion> styleProfileVersion(const SyncRowReader& in, Instant)
{
    return styleProfileColumns(in);
}

std::optional<ScheduledPostsCompanion> scheduledPostVersion(const SyncRowReader& in, Instant now)
{
    return scheduledPostColumns(in, now);
}

std::vector<std::string> disputedKeys(const Json& mine, const Json& theirs);

// An open conflict under an id of its own beside the row's: "<row's conflict id>@<n>".
void insertConflictAside(DbTx& tx, const QString& table, const QString& rowId, const Json& localPayload,
    const Json& remotePayload, Instant detectedAt)
{
    const QString base = syncConflictId(table, rowId);
    std::int64_t suffix = detectedAt.micros();
    QString id;
    do {
        id = base + QLatin1Char('@') + QString::number(suffix++);
    } while (tx.count<SyncConflict>(Where::eq(QStringLiteral("id"), id)) > 0);
    SyncConflictsCompanion c;
    c.id = id;
    c.entityType = table;
    c.entityId = rowId;
    c.localPayload = localPayload;
    c.remotePayload = remotePayload;
    c.detectedAt = detectedAt;
    c.resolvedAt = std::optional<Instant>();
    c.resolution = std::optional<QString>();
    tx.insert(c);
}

// A choice made on a card writes over values the row took after the card was made (typed on,
// pulled, or put there by another card). Those values are kept as an open card of their own:
// the row as the choice left it against what it replaced, so no words go missing with a choice.
template <typename R>
void keepReplacedValues(DbTx& tx, const SyncConflict& conflict, const R& before, Instant now)
{
    const auto after = tx.selectSingleOrNull<R>(Query(repo::idIs(conflict.entityId)));
    if (!after)
        return;
    const Json replaced = pushPayloadOf(before);
    const Json holds = pushPayloadOf(*after);
    if (disputedKeys(holds, replaced).empty())
        return;
    insertConflictAside(tx, conflict.entityType, conflict.entityId, holds, replaced, now);
}

// Puts the chosen version into the columns where the two versions differ and the row does not
// hold it already, as a local edit (stamped by the rule that stamps never go back, dirty).
// Columns the versions agree on keep whatever was written to them since. A row deleted since
// stays deleted.
template <typename C>
void putVersion(DbTx& tx, const SyncConflict& conflict, bool keepLocal, VersionOf<C> versionOf, Instant now)
{
    using R = RecordOf<C>;
    const auto current = tx.selectSingleOrNull<R>(Query(repo::idIs(conflict.entityId)));
    if (!current)
        return;
    const SyncRowReader local(conflict.localPayload, conflict.entityType);
    const SyncRowReader remote(conflict.remotePayload, conflict.entityType);
    const std::optional<C> chosen = versionOf(keepLocal ? local : remote, now);
    if (!chosen)
        return;
    const std::optional<C> other = versionOf(keepLocal ? remote : local, now);
    bool changedOnBothSides = false;
    const C write = repo::fieldsToWrite(*current, other.value_or(C()), *chosen, changedOnBothSides);
    if (!repo::hasAnyField(write))
        return;
    C change = repo::stamped(write, now);
    if constexpr (std::same_as<C, SourceItemsCompanion>) {
        // A private item stays on this device, as the source repository keeps it; one that turns
        // private leaves the backend.
        const bool wasPrivate = normalizeSourceCategory(current->category) == QLatin1String("private");
        const QString category = write.category.present() ? write.category.value() : current->category;
        if (normalizeSourceCategory(category) == QLatin1String("private")) {
            change.syncStatus = QStringLiteral("local");
            if (!wasPrivate)
                repo::writeTombstone(tx, conflict.entityType, conflict.entityId, now);
        }
    }
    tx.update(change, repo::idIs(conflict.entityId));
    if (changedOnBothSides)
        keepReplacedValues(tx, conflict, *current, now);
}

// Brings a row deleted on one device back with the version chosen over that delete, as a local
// edit (stamped, dirty) that the next push sends; a delete of it still waiting here is dropped.
// A row that exists again meanwhile takes the version's columns.
template <typename C>
void restoreVersion(DbTx& tx, const SyncConflict& conflict, const Json& chosen, VersionOf<C> versionOf, Instant now)
{
    using R = RecordOf<C>;
    const SyncRowReader in(chosen, conflict.entityType);
    const std::optional<C> version = versionOf(in, now);
    if (!version)
        return;
    C row = repo::stamped(*version, now);
    if constexpr (std::same_as<C, SourceItemsCompanion>) {
        if (row.category.present() && normalizeSourceCategory(row.category.value()) == QLatin1String("private"))
            row.syncStatus = QStringLiteral("local");
    }
    if (const auto current = tx.selectSingleOrNull<R>(Query(repo::idIs(conflict.entityId)))) {
        // The card was about a delete and never showed what the row holds again.
        tx.update(row, repo::idIs(conflict.entityId));
        keepReplacedValues(tx, conflict, *current, now);
    } else {
        row.id = conflict.entityId;
        row.createdAt = in.time("created_at").value_or(now);
        tx.insert(row);
    }
    tx.deleteWhere<SyncTombstone>(Where::in(QStringLiteral("id"),
        {SqlValue(conflict.entityType + QLatin1Char(':') + conflict.entityId),
            SqlValue(automaticTombstoneId(conflict.entityType, conflict.entityId))}));
    // The version holds what the push sends; the row as this device had it holds all of it.
    restoreSetAsideRow(tx, conflict.entityType, conflict.entityId, chosen, now);
}

void closeConflict(DbTx& tx, const QString& conflictId, Instant now, const QString& resolution);

// A variant kept over a delete of its draft cannot live without it: the draft comes back
// too, as this device last had it (kept beside that delete when it was pulled).
void restoreDraftOf(DbTx& tx, const Json& variant, Instant now)
{
    const auto draftId = SyncRowReader(variant, QStringLiteral("variants")).plainText("draft_id");
    if (!draftId || draftId->isEmpty() || tx.selectSingleOrNull<Draft>(Query(repo::idIs(*draftId))))
        return;
    std::optional<SyncConflict> kept;
    for (SyncConflict& record : tx.select<SyncConflict>(Query(Where::eq(QStringLiteral("entity_type"),
                                                               QStringLiteral("drafts")) &&
             Where::eq(QStringLiteral("entity_id"), *draftId)))) {
        if (isDeletedRowPayload(record.remotePayload) && !isDeletedRowPayload(record.localPayload) &&
            (!kept || record.detectedAt > kept->detectedAt))
            kept = std::move(record);
    }
    if (!kept)
        return;
    restoreVersion<DraftsCompanion>(tx, *kept, kept->localPayload, draftVersion, now);
    if (!kept->resolvedAt)
        closeConflict(tx, kept->id, now, QStringLiteral("local"));
}

void putChosenSideOfDelete(DbTx& tx, const SyncConflict& conflict, bool keepLocal, Instant now)
{
    const Json& chosen = keepLocal ? conflict.localPayload : conflict.remotePayload;
    if (isDeletedRowPayload(chosen))
        return;
    const QString& t = conflict.entityType;
    if (t == QLatin1String("source_items"))
        restoreVersion<SourceItemsCompanion>(tx, conflict, chosen, sourceItemVersion, now);
    else if (t == QLatin1String("projects"))
        restoreVersion<ProjectsCompanion>(tx, conflict, chosen, projectVersion, now);
    else if (t == QLatin1String("posts"))
        restoreVersion<PostsCompanion>(tx, conflict, chosen, postVersion, now);
    else if (t == QLatin1String("bundles"))
        restoreVersion<BundlesCompanion>(tx, conflict, chosen, bundleVersion, now);
    else if (t == QLatin1String("drafts"))
        restoreVersion<DraftsCompanion>(tx, conflict, chosen, draftVersion, now);
    else if (t == QLatin1String("variants")) {
        restoreDraftOf(tx, chosen, now);
        restoreVersion<VariantsCompanion>(tx, conflict, chosen, variantVersion, now);
    } else if (t == QLatin1String("publish_logs"))
        restoreVersion<PublishLogsCompanion>(tx, conflict, chosen, publishLogVersion, now);
    else if (t == QLatin1String("style_profiles"))
        restoreVersion<StyleProfilesCompanion>(tx, conflict, chosen, styleProfileVersion, now);
    else if (t == QLatin1String("scheduled_posts"))
        restoreVersion<ScheduledPostsCompanion>(tx, conflict, chosen, scheduledPostVersion, now);
}

bool isSyncedTable(const QString& table);

// The row as it stands goes to the backend with the next push, under the stamp it has.
void markForPush(DbTx& tx, const SyncConflict& conflict)
{
    if (!isSyncedTable(conflict.entityType))
        return;
    const QString sql = QStringLiteral("UPDATE \"%1\" SET sync_status = ? WHERE id = ? AND sync_status = ?")
                            .arg(conflict.entityType);
    if (tx.customStatement(sql, {SqlValue(repo::kDirty), SqlValue(conflict.entityId), SqlValue(QStringLiteral("clean"))}) > 0)
        tx.markTablesWritten({conflict.entityType});
}

void putChosenVersion(DbTx& tx, const SyncConflict& conflict, bool keepLocal, Instant now)
{
    // The row took the version it holds and has kept every change made since; keeping that
    // version drops the other one and writes no field. When that version is the local one, the
    // backend may still hold the other (a pull that did not replace a newer local row), so
    // the row is sent again.
    const bool holdsLocal = syncConflictRowHoldsLocal(conflict);
    if (keepLocal == holdsLocal) {
        if (holdsLocal)
            markForPush(tx, conflict);
        return;
    }
    const QString& t = conflict.entityType;
    if (t == QLatin1String("source_items"))
        putVersion<SourceItemsCompanion>(tx, conflict, keepLocal, sourceItemVersion, now);
    else if (t == QLatin1String("projects"))
        putVersion<ProjectsCompanion>(tx, conflict, keepLocal, projectVersion, now);
    else if (t == QLatin1String("posts"))
        putVersion<PostsCompanion>(tx, conflict, keepLocal, postVersion, now);
    else if (t == QLatin1String("bundles"))
        putVersion<BundlesCompanion>(tx, conflict, keepLocal, bundleVersion, now);
    else if (t == QLatin1String("drafts"))
        putVersion<DraftsCompanion>(tx, conflict, keepLocal, draftVersion, now);
    else if (t == QLatin1String("variants"))
        putVersion<VariantsCompanion>(tx, conflict, keepLocal, variantVersion, now);
    else if (t == QLatin1String("publish_logs"))
        putVersion<PublishLogsCompanion>(tx, conflict, keepLocal, publishLogVersion, now);
    else if (t == QLatin1String("style_profiles"))
        putVersion<StyleProfilesCompanion>(tx, conflict, keepLocal, styleProfileVersion, now);
    else if (t == QLatin1String("scheduled_posts"))
        putVersion<ScheduledPostsCompanion>(tx, conflict, keepLocal, scheduledPostVersion, now);
}

const char* const kSyncedTables[] = {"source_items", "projects", "posts", "bundles", "drafts", "variants",
    "publish_logs", "style_profiles", "scheduled_posts"};

bool isSyncedTable(const QString& table)
{
    for (const char* name : kSyncedTables) {
        if (table == QLatin1String(name))
            return true;
    }
    return false;
}

template <typename R>
std::optional<Json> currentPayload(DbTx& tx, const QString& id)
{
    const auto row = tx.selectSingleOrNull<R>(Query(repo::idIs(id)));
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

// The keys on which the two recorded versions disagree: what the conflict is about.
std::vector<std::string> disputedKeys(const Json& mine, const Json& theirs)
{
    static const std::set<std::string> bookkeeping{"id", "created_at", "updated_at", "sync_status"};
    std::vector<std::string> keys;
    if (!mine.is_object() || !theirs.is_object())
        return keys;
    for (const auto& [key, value] : mine.items()) {
        if (!bookkeeping.contains(key) && theirs.contains(key) && theirs[key] != value)
            keys.push_back(key);
    }
    return keys;
}

Json onlyKeys(const Json& payload, const std::vector<std::string>& keys)
{
    Json out = Json::object();
    for (const std::string& key : keys) {
        if (payload.is_object() && payload.contains(key))
            out[key] = payload[key];
    }
    return out;
}

void closeConflict(DbTx& tx, const QString& conflictId, Instant now, const QString& resolution)
{
    SyncConflictsCompanion change;
    change.resolvedAt = std::optional<Instant>(now);
    change.resolution = std::optional<QString>(resolution);
    tx.update(change, Where::eq(QStringLiteral("id"), conflictId));
}

void resolveConflict(DbTx& tx, const QString& conflictId, Instant now, bool keepLocal)
{
    const auto conflict = tx.selectSingleOrNull<SyncConflict>(Query(Where::eq(QStringLiteral("id"), conflictId)));
    if (!conflict)
        return;
    // A settled conflict (chosen before, or closed with its row's delete) writes no row again.
    if (!conflict->resolvedAt) {
        if (isDeletedRowPayload(conflict->localPayload) || isDeletedRowPayload(conflict->remotePayload)) {
            putChosenSideOfDelete(tx, *conflict, keepLocal, now);
            const Json& version =
                isDeletedRowPayload(conflict->localPayload) ? conflict->remotePayload : conflict->localPayload;
            dropSetAsideRow(tx, conflict->entityType, conflict->entityId, version);
        } else {
            putChosenVersion(tx, *conflict, keepLocal, now);
        }
    }
    closeConflict(tx, conflictId, now, keepLocal ? QStringLiteral("local") : QStringLiteral("remote"));
}

// An open conflict met again keeps its own record, so the version it kept stays offered.
void keepAside(DbTx& tx, const SyncConflict& open)
{
    insertConflictAside(tx, open.entityType, open.entityId, open.localPayload, open.remotePayload, open.detectedAt);
}

} // namespace

Json deletedRowPayload(const QString& rowId)
{
    return Json{{"id", toStd(rowId)}, {"deleted", true}};
}

bool isDeletedRowPayload(const Json& payload)
{
    // Exactly these two members: a pulled row may carry a member of that name of its own.
    if (!payload.is_object() || payload.size() != 2 || !payload.contains("id"))
        return false;
    const auto it = payload.find("deleted");
    return it != payload.end() && it->is_boolean() && it->get<bool>();
}

void recordSyncConflict(DbTx& tx, const QString& table, const QString& rowId, const Json& localPayload,
    const Json& remoteRow, SyncRunState& state, Instant now, ConflictRowHolds rowHolds)
{
    ++state.detectedConflicts;
    // Recorded before the delete takes the row: what the push leaves out of the version, and
    // the links the delete clears, are only here.
    if (isDeletedRowPayload(remoteRow) && !isDeletedRowPayload(localPayload))
        setAsideDeletedRow(tx, table, rowId, localPayload);
    writeSyncConflict(tx, table, rowId, localPayload, remoteRow, now, rowHolds);
}

void writeSyncConflict(DbTx& tx, const QString& table, const QString& rowId, const Json& localPayload,
    const Json& remoteRow, Instant now, [[maybe_unused]] ConflictRowHolds rowHolds)
{
    const QString id = syncConflictId(table, rowId);
    if (const auto open = tx.selectSingleOrNull<SyncConflict>(Query(Where::eq(QStringLiteral("id"), id)))) {
        const bool same = open->localPayload == localPayload && open->remotePayload == remoteRow;
        if (!open->resolvedAt && !same)
            keepAside(tx, *open);
    }
    SyncConflictsCompanion c;
    c.id = id;
    c.entityType = table;
    c.entityId = rowId;
    c.localPayload = localPayload;
    c.remotePayload = remoteRow;
    c.detectedAt = now;
    c.resolvedAt = std::optional<Instant>();
    c.resolution = std::optional<QString>();
    tx.upsert(c);
}

std::optional<std::pair<QString, Json>> openVersionOverDelete(DbTx& tx, const QString& table, const QString& rowId)
{
    std::optional<SyncConflict> newest;
    for (SyncConflict& open : tx.select<SyncConflict>(Query(Where::eq(QStringLiteral("entity_type"), table) &&
             Where::eq(QStringLiteral("entity_id"), rowId) && Where::isNull(QStringLiteral("resolved_at"))))) {
        if (isDeletedRowPayload(open.remotePayload) && !isDeletedRowPayload(open.localPayload) &&
            (!newest || open.detectedAt > newest->detectedAt))
            newest = std::move(open);
    }
    if (!newest)
        return std::nullopt;
    return std::pair<QString, Json>(newest->id, newest->localPayload);
}

namespace {

template <typename C>
bool readVersion(const Json& payload, const QString& table, Instant now, VersionOf<C> versionOf, C& out)
{
    const std::optional<C> version = versionOf(SyncRowReader(payload, table), now);
    if (!version)
        return false;
    out = *version;
    return true;
}

} // namespace

bool readConflictVersion(const Json& payload, const QString& table, Instant now, SourceItemsCompanion& out)
{
    return readVersion(payload, table, now, sourceItemVersion, out);
}
bool readConflictVersion(const Json& payload, const QString& table, Instant now, ProjectsCompanion& out)
{
    return readVersion(payload, table, now, projectVersion, out);
}
bool readConflictVersion(const Json& payload, const QString& table, Instant now, PostsCompanion& out)
{
    return readVersion(payload, table, now, postVersion, out);
}
bool readConflictVersion(const Json& payload, const QString& table, Instant now, BundlesCompanion& out)
{
    return readVersion(payload, table, now, bundleVersion, out);
}
bool readConflictVersion(const Json& payload, const QString& table, Instant now, DraftsCompanion& out)
{
    return readVersion(payload, table, now, draftVersion, out);
}
bool readConflictVersion(const Json& payload, const QString& table, Instant now, VariantsCompanion& out)
{
    return readVersion(payload, table, now, variantVersion, out);
}
bool readConflictVersion(const Json& payload, const QString& table, Instant now, PublishLogsCompanion& out)
{
    return readVersion(payload, table, now, publishLogVersion, out);
}
bool readConflictVersion(const Json& payload, const QString& table, Instant now, StyleProfilesCompanion& out)
{
    return readVersion(payload, table, now, styleProfileVersion, out);
}
bool readConflictVersion(const Json& payload, const QString& table, Instant now, ScheduledPostsCompanion& out)
{
    return readVersion(payload, table, now, scheduledPostVersion, out);
}

void keepConflictLocalVersion(DbTx& tx, const QString& conflictId, const Json& localPayload, Instant now)
{
    SyncConflictsCompanion change;
    change.localPayload = localPayload;
    change.detectedAt = now;
    tx.update(change, Where::eq(QStringLiteral("id"), conflictId));
}

bool syncConflictRowHoldsLocal(const SyncConflict& conflict)
{
    // The row holds the newer version: a pull replaces only an older local row, and a page's
    // save is stamped after the row it met.
    const auto mine = SyncRowReader(conflict.localPayload, conflict.entityType).time("updated_at");
    const auto theirs = SyncRowReader(conflict.remotePayload, conflict.entityType).time("updated_at");
    if (!mine)
        return false;
    return !theirs || *mine >= *theirs;
}

void closeSyncConflictsOfDeletedRows(DbTx& tx, Instant now, const QString& resolution)
{
    static const QString missing = [] {
        QStringList cases;
        for (const char* table : kSyncedTables) {
            const QString name = QString::fromLatin1(table);
            cases.append(QStringLiteral("(entity_type = '%1' AND NOT EXISTS (SELECT 1 FROM \"%1\" WHERE \"%1\".id = "
                                        "sync_conflicts.entity_id))")
                             .arg(name));
        }
        return QLatin1Char('(') + cases.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }();
    const auto gone =
        tx.select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")) && Where::raw(missing, {})));
    for (const SyncConflict& conflict : gone) {
        if (!isDeletedRowPayload(conflict.localPayload) && !isDeletedRowPayload(conflict.remotePayload))
            closeConflict(tx, conflict.id, now, resolution);
    }
}

std::vector<SyncConflict> openSyncConflictCards(DbTx& tx)
{
    std::vector<SyncConflict> cards = tx.select<SyncConflict>(
        Query(Where::isNull(QStringLiteral("resolved_at"))).orderBy(QStringLiteral("detected_at"), Order::Desc));
    for (SyncConflict& card : cards) {
        const bool holdsLocal = syncConflictRowHoldsLocal(card);
        const auto keys = disputedKeys(card.localPayload, card.remotePayload);
        Json& held = holdsLocal ? card.localPayload : card.remotePayload;
        Json& other = holdsLocal ? card.remotePayload : card.localPayload;
        if (auto now = currentPayloadOf(tx, card.entityType, card.entityId))
            held = std::move(*now);
        if (!keys.empty()) {
            held = onlyKeys(held, keys);
            other = onlyKeys(other, keys);
        }
    }
    return cards;
}

QStringList syncConflictCardTables()
{
    QStringList tables{QStringLiteral("sync_conflicts")};
    for (const char* table : kSyncedTables)
        tables.append(QString::fromLatin1(table));
    return tables;
}

void writeConflictKeptRemote(DbTx& tx, const QString& conflictId, Instant now)
{
    resolveConflict(tx, conflictId, now, false);
}

void writeConflictUsedLocal(DbTx& tx, const QString& conflictId, Instant now)
{
    resolveConflict(tx, conflictId, now, true);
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
    return db.transaction([conflictId, now](DbTx& tx) { writeConflictKeptRemote(tx, conflictId, now); });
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
