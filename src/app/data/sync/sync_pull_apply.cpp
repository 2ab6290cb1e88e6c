#include "data/sync/sync_pull_apply.h"

#include "core/exception.h"
#include "core/held_edits.h"
#include "core/text.h"
#include "data/db/db_tx.h"
#include "data/db/tables/sync_conflicts_table.h"
#include "data/db/tables/sync_tombstones_table.h"
#include "data/normalizers/content_type_utils.h"
#include "data/sync/local_row_read.h"
#include "data/sync/program_made_rows.h"
#include "data/sync/pushed_versions.h"
#include "data/sync/sync_conflict_resolver.h"
#include "data/sync/sync_row_columns.h"
#include "data/sync/sync_row_payloads.h"
#include "data/sync/sync_row_reader.h"
#include "data/sync/sync_tables.h"

#include <QHash>
#include <QSet>
#include <QUrl>

#include <concepts>
#include <span>
#include <type_traits>

namespace corvanta {

namespace {

const QString kDirty = QStringLiteral("dirty");
const QString kClean = QStringLiteral("clean");
const QString kPrivate = QStringLiteral("private");

struct ApplyContext {
    DbTx& tx;
    SyncRunState& state;
    const Clock& clock;
    const HeldRows* held = nullptr;
};

// The values of one pulled row that every table shares.
struct RowFrame {
    const SyncRowReader& in;
    QString id;
    Instant now;
    Instant rowTime;
    // The local row's values that were left in the database (see readLocalRows).
    const std::vector<std::pair<QString, qint64>>* heldBack = nullptr;

    bool isHeldBack(const char* column) const
    {
        if (!heldBack)
            return false;
        for (const auto& entry : *heldBack) {
            if (entry.first == QLatin1String(column))
                return true;
        }
        return false;
    }
    // A kept column whose local value stayed in the database is left out of the write, which
    // then keeps it.
    template <typename T>
    void keepStored(Value<T>& field, const char* column) const
    {
        if (!in.has(column) && isHeldBack(column))
            field = Value<T>();
    }
};

template <typename R>
std::optional<R> selectById(DbTx& tx, const QString& id)
{
    return tx.selectSingleOrNull<R>(Query(Where::eq(QStringLiteral("id"), id)));
}

// Bound arguments per statement when a page's rows are looked up by id.
constexpr std::size_t kIdsPerLookup = 500;
// How much row text a run of pulled rows holds at most (a single larger row is a run alone).
// Small: a run's rows are held as objects, with their local rows and column values, while the
// whole page's text is held too.
constexpr std::size_t kRunTextBytes = 1024 * 1024;

// The local rows with the given ids, read a few hundred ids per statement instead of one
// statement per pulled row.
template <typename R>
QHash<QString, R> selectByIds(DbTx& tx, const std::vector<SqlValue>& ids)
{
    QHash<QString, R> found;
    found.reserve(qsizetype(ids.size()));
    for (std::size_t from = 0; from < ids.size(); from += kIdsPerLookup) {
        const auto last = ids.begin() + std::ptrdiff_t(std::min(from + kIdsPerLookup, ids.size()));
        const std::vector<SqlValue> chunk(ids.begin() + std::ptrdiff_t(from), last);
        for (R& row : tx.select<R>(Query(Where::in(QStringLiteral("id"), chunk))))
            found.insert(row.id, std::move(row));
    }
    return found;
}

bool isBlankOrNull(const std::optional<QString>& text)
{
    return !text || trimText(*text).isEmpty();
}

std::optional<QString> nullText()
{
    return std::nullopt;
}

// ---- Per-table rows -------------------------------------------------------------------------

// True when the push sends this item without its url (too large to send), so a row of it
// that comes back without one says nothing about the url.
bool pushLeavesOutUrl(ApplyContext& ctx, const RowFrame& f, const SourceItem& local)
{
    if (!f.isHeldBack("url"))
        return !pushPayloadOf(local).contains("url");
    // A url beyond the batch limit is never read by the push; a smaller one is read whole here.
    const auto whole = selectById<SourceItem>(ctx.tx, local.id);
    return !whole || !pushPayloadOf(*whole).contains("url");
}

SourceItemsCompanion sourceItemRow(ApplyContext& ctx, const RowFrame& f, const std::optional<SourceItem>& local)
{
    const SyncRowReader& in = f.in;
    SourceItemsCompanion c = sourceItemColumns(in);
    const auto type = in.plainText("type");
    const QString effectiveType = trimText(type ? *type : (local ? local->type : QStringLiteral("note"))).toLower();

    const auto rowUrl = in.trimmedText("url");
    std::optional<QString> url = rowUrl;
    bool urlKept = false;
    if (!rowUrl && local && (f.isHeldBack("url") || !isBlankOrNull(local->url)) &&
        (effectiveType == QLatin1String("image") || pushLeavesOutUrl(ctx, f, *local))) {
        url = local->url;
        urlKept = true;
        writeSyncConsoleLine(
            QStringLiteral("sync.pull.source_item.url_preserved source_id=%1 type=%2").arg(f.id, effectiveType));
    }
    c.url = url;
    if (urlKept && f.isHeldBack("url"))
        c.url = Value<std::optional<QString>>();

    const auto captured = in.trimmedText("captured_text");
    if (captured && rowUrl) {
        const QUrl capturedUrl(*rowUrl, QUrl::TolerantMode);
        if (capturedUrl.isValid()) {
            c.extractedUrl = std::optional<QString>(capturedUrl.toString(QUrl::FullyEncoded));
            c.extractedTitle = in.trimmedText("title");
            c.extractedSummary = std::optional<QString>(capturedSummary(*captured));
            c.extractedContent = captured;
            c.extractedAt = std::optional<Instant>(f.rowTime);
            c.extractionStatus = std::optional<QString>(QStringLiteral("ready"));
            c.extractionError = nullText();
        }
    }
    return c;
}

ProjectsCompanion projectRow(ApplyContext&, const RowFrame& f, const std::optional<Project>&)
{
    return projectColumns(f.in);
}

PostsCompanion postRow(ApplyContext&, const RowFrame& f, const std::optional<Post>& local)
{
    const SyncRowReader& in = f.in;
    // Kept columns: a key the row does not carry keeps the local value.
    auto keptText = [&](const char* key, std::optional<QString> Post::*member) {
        return in.has(key) ? in.trimmedText(key) : (local ? (*local).*member : std::nullopt);
    };
    auto keptNumber = [&](const char* key, std::optional<double> Post::*member) {
        return in.has(key) ? in.number(key) : (local ? (*local).*member : std::nullopt);
    };

    PostsCompanion c = postColumns(in);
    c.styleProfileId = keptText("style_profile_id", &Post::styleProfileId);
    c.toneOverride = keptNumber("tone_override", &Post::toneOverride);
    c.punchinessOverride = keptNumber("punchiness_override", &Post::punchinessOverride);
    c.emojiLevelOverride = keptText("emoji_level_override", &Post::emojiLevelOverride);
    c.confidenceOverride = keptNumber("confidence_override", &Post::confidenceOverride);
    std::optional<QString> coverUrl = keptText("cover_image_url", &Post::coverImageUrl);
    std::optional<QString> coverDataUri = keptText("cover_image_data_uri", &Post::coverImageDataUri);
    const std::optional<QString> coverPrompt = keptText("cover_image_prompt", &Post::coverImagePrompt);
    c.humanizeStrictness = in.has("humanize_strictness") ? in.number("humanize_strictness").value_or(0.7)
                                                         : (local ? local->humanizeStrictness : 0.7);
    c.draftTemplateType = keptText("draft_template_type", &Post::draftTemplateType);
    c.polishInstruction = keptText("polish_instruction", &Post::polishInstruction);
    c.voiceModesOverrideEnabled = in.has("voice_modes_override_enabled")
        ? in.flag("voice_modes_override_enabled").value_or(false)
        : (local ? local->voiceModesOverrideEnabled : false);
    c.voiceModesOverride = in.has("voice_modes_override") ? in.textList("voice_modes_override")
                                                          : (local ? local->voiceModesOverride : QStringList());
    c.modeStrengthOverride = keptNumber("mode_strength_override", &Post::modeStrengthOverride);

    // A cover that only this device holds (left out of the push) survives its own row coming back.
    const bool localCover = local && (f.isHeldBack("cover_image_data_uri") || !isBlankOrNull(local->coverImageDataUri));
    bool coverKept = false;
    if (coverPrompt && !coverPrompt->isEmpty() && localCover && !coverDataUri && !coverUrl) {
        coverUrl = local->coverImageUrl;
        coverDataUri = local->coverImageDataUri;
        coverKept = true;
        writeSyncConsoleLine(QStringLiteral("sync.pull.post.cover_image_data_uri_preserved post_id=") + f.id);
    }
    c.coverImageUrl = coverUrl;
    c.coverImageDataUri = coverDataUri;
    c.coverImagePrompt = coverPrompt;
    if (coverKept) {
        if (f.isHeldBack("cover_image_url"))
            c.coverImageUrl = Value<std::optional<QString>>();
        if (f.isHeldBack("cover_image_data_uri"))
            c.coverImageDataUri = Value<std::optional<QString>>();
    }
    f.keepStored(c.styleProfileId, "style_profile_id");
    f.keepStored(c.emojiLevelOverride, "emoji_level_override");
    f.keepStored(c.coverImageUrl, "cover_image_url");
    f.keepStored(c.coverImageDataUri, "cover_image_data_uri");
    f.keepStored(c.coverImagePrompt, "cover_image_prompt");
    f.keepStored(c.draftTemplateType, "draft_template_type");
    f.keepStored(c.polishInstruction, "polish_instruction");
    f.keepStored(c.voiceModesOverride, "voice_modes_override");
    return c;
}

BundlesCompanion bundleRow(ApplyContext&, const RowFrame& f, const std::optional<Bundle>&)
{
    return bundleColumns(f.in);
}

DraftsCompanion draftRow(ApplyContext&, const RowFrame& f, const std::optional<Draft>& local)
{
    const SyncRowReader& in = f.in;
    DraftsCompanion c = draftColumns(in);
    c.confidence = in.has("confidence") ? in.number("confidence") : (local ? local->confidence : std::nullopt);
    c.polishInstruction = in.has("polish_instruction") ? in.trimmedText("polish_instruction")
                                                       : (local ? local->polishInstruction : std::nullopt);
    c.polishExcludedSourceIds = in.has("polish_excluded_source_ids")
        ? in.cleanTextList("polish_excluded_source_ids")
        : (local ? local->polishExcludedSourceIds : QStringList());
    f.keepStored(c.polishInstruction, "polish_instruction");
    f.keepStored(c.polishExcludedSourceIds, "polish_excluded_source_ids");
    return c;
}

// applyUpserts skips a variant row without its draft before this runs.
VariantsCompanion variantRow(ApplyContext&, const RowFrame& f, const std::optional<Variant>&)
{
    return variantColumns(f.in);
}

PublishLogsCompanion publishLogRow(ApplyContext&, const RowFrame& f, const std::optional<PublishLog>&)
{
    return publishLogColumns(f.in);
}

StyleProfilesCompanion styleProfileRow(ApplyContext&, const RowFrame& f, const std::optional<StyleProfile>&)
{
    return styleProfileColumns(f.in);
}

ScheduledPostsCompanion scheduledPostRow(ApplyContext&, const RowFrame& f, const std::optional<ScheduledPost>&)
{
    return scheduledPostColumns(f.in, f.now);
}

// ---- The shared upsert step -------------------------------------------------------------------

// How far apart the clocks of the account's devices may be: another device's version stamped
// less than this after this device's push arrived may have been written before it, without it in
// view. Stamps are whole seconds, cut down, which only makes them earlier.
constexpr std::int64_t kClockUncertaintySeconds = 5;

// Whether another device's version stamped `rowTime` may have been written without this device's
// pushed version in view: before that push reached the backend, as far as the clocks can tell.
// Not known while the push waits for its answer: taken as before.
bool mayNotHaveSeen(const PushedVersion& pushed, Instant rowTime)
{
    return !pushed.arrivedBy || rowTime < pushed.arrivedBy->plusSeconds(kClockUncertaintySeconds);
}

// Records the conflict of one row unless a record of that row already holds this other
// version, open or settled: a run whose push failed pulls the same page again, and the
// user, told once, may have decided meanwhile or typed on. A delete carries no version of
// its own, so only an open record of one stands for a later delete of the row.
void recordConflictOnce(ApplyContext& ctx, const QString& table, const QString& id, const Json& localPayload,
    const Json& remoteRow, Instant now, ConflictRowHolds rowHolds)
{
    const auto known = ctx.tx.select<SyncConflict>(
        Query(Where::eq(QStringLiteral("entity_type"), table) && Where::eq(QStringLiteral("entity_id"), id)));
    const bool isDelete = isDeletedRowPayload(remoteRow);
    for (const SyncConflict& record : known) {
        if (record.remotePayload == remoteRow && (!isDelete || !record.resolvedAt))
            return;
    }
    recordSyncConflict(ctx.tx, table, id, localPayload, remoteRow, ctx.state, now, rowHolds);
}

// The local version that stays over the one just kept as its conflict goes out with the next
// push stamped anew: the device whose version is kept here then sees it as written after its own
// push arrived, and does not keep its version a second time.
template <typename Companion>
void restampPending(ApplyContext& ctx, const QString& id, Instant now)
{
    Companion pending;
    pending.syncStatus = kDirty;
    pending.updatedAt = now;
    ctx.tx.update(pending, Where::eq(QStringLiteral("id"), id));
}

// The row goes out again as it is, stamp and all.
template <typename Companion>
void pushAgain(ApplyContext& ctx, const QString& id)
{
    Companion pending;
    pending.syncStatus = kDirty;
    ctx.tx.update(pending, Where::eq(QStringLiteral("id"), id));
}

// Rows of a run that have no local row and a delete of this device waiting to be pushed.
struct DeletedHere {
    // By its user.
    QSet<QString> byUser;
    // By the program itself (see automaticTombstoneFor).
    QSet<QString> byProgram;
};

template <typename R, typename Build>
void applyUpsert(ApplyContext& ctx, const QString& table, const Json& row, const QHash<QString, LocalRow<R>>& before,
    const DeletedHere& deletedHere, QSet<QString>& written, Build build)
{
    using Companion = std::invoke_result_t<Build, ApplyContext&, const RowFrame&, const std::optional<R>&>;
    const SyncRowReader in(row, table);
    const auto id = in.plainText("id");
    if (!id || id->isEmpty())
        return;
    if constexpr (std::same_as<R, Variant>) {
        const auto draftId = in.plainText("draft_id");
        if (!draftId || draftId->isEmpty())
            return;
    }
    const Instant now = ctx.clock.now();
    const std::optional<Instant> stamped = in.time("updated_at");
    std::optional<LocalRow<R>> localRow;
    if (written.contains(*id)) {
        QHash<QString, LocalRow<R>> again = readLocalRows<R>(ctx.tx, {SqlValue(*id)});
        if (const auto it = again.constFind(*id); it != again.constEnd())
            localRow = *it;
    } else if (const auto it = before.constFind(*id); it != before.constEnd()) {
        localRow = *it;
    }
    const std::optional<R> local = localRow ? std::optional<R>(localRow->row) : std::nullopt;
    const RowFrame frame{in, *id, now, stamped.value_or(now), localRow ? &localRow->heldBack : nullptr};
    // Large local values are compared where they are stored, and read only for a conflict.
    auto localHolds = [&](const Companion& other) { return localRowHolds(ctx.tx, *localRow, other); };
    auto localPayload = [&]() -> Json {
        if (localRow->isWhole())
            return pushPayloadOf(*local);
        const std::optional<R> whole = selectById<R>(ctx.tx, *id);
        return pushPayloadOf(whole ? *whole : *local);
    };

    // Deleted here and not pushed yet (a run pulls first): the delete goes out with this run's
    // push, so a copy coming back, this device's own included, must not bring the row back.
    // Another device's version, which the user had not seen when deleting, is kept beside it.
    auto pulledIsOwnPush = [&] { return stamped && wasPushedHere(ctx.tx, table, *id, *stamped, row); };
    if (!local && deletedHere.byUser.contains(*id)) {
        if (!pulledIsOwnPush())
            recordConflictOnce(ctx, table, *id, deletedRowPayload(*id), row, now, ConflictRowHolds::mine);
        return;
    }
    if (!local && deletedHere.byProgram.contains(*id)) {
        if (pulledIsOwnPush())
            return;
        // The program deleted it by itself, judging from a copy older than this edit of
        // another device: the edit wins, and the delete is not sent.
        ctx.tx.deleteWhere<SyncTombstone>(Where::eq(QStringLiteral("id"), automaticTombstoneId(table, *id)));
    }
    if constexpr (std::same_as<R, SourceItem>) {
        if (local && normalizeSourceCategory(local->category) == kPrivate) {
            writeSyncConsoleLine(QStringLiteral("sync.pull.source_item.private_preserved source_id=") + *id);
            return;
        }
    }
    const bool ownVersion = stamped && findListedPushedVersion(ctx.tx, table, *id, *stamped, row, now);
    if (local && ownVersion) {
        // One of this device's own versions, never another device's: a pull from before this
        // device's latest pushes lists earlier ones too (a change log, a run that ended before it
        // stored its position), and a version pushed alone may land after a newer one. An edit
        // made here since stays; a newer version pushed from here goes out again, as it is.
        if (local->syncStatus == kDirty)
            return;
        if (local->updatedAt > frame.rowTime &&
            findPushedVersion(ctx.tx, table, *id, local->updatedAt, localPayload())) {
            if (!localHolds(build(ctx, frame, local)))
                pushAgain<Companion>(ctx, *id);
            written.insert(*id);
            return;
        }
    } else if (local) {
        // The version the local row holds when this device pushed it, and by when it reached the
        // backend. A dirty row holding only what reached the backend (its marking was lost to the
        // end of the program) has nothing unpushed.
        const std::optional<PushedVersion> pushed = findPushedVersion(ctx.tx, table, *id, local->updatedAt, localPayload());
        const bool onlyPushed = pushed && pushed->arrivedBy;
        if (local->syncStatus == kDirty && !onlyPushed) {
            // A row whose stamp cannot be read does not show that it is newer: the edit stays.
            if (!stamped || local->updatedAt >= frame.rowTime) {
                // Unpushed local edits at least as new as the pulled row stay and the next push
                // sends them; another device's different version is kept beside them, not dropped.
                const Companion theirs = build(ctx, frame, local);
                if (!localHolds(theirs)) {
                    recordConflictOnce(ctx, table, *id, localPayload(), row, now, ConflictRowHolds::mine);
                    restampPending<Companion>(ctx, *id, now);
                }
                return;
            }
            recordConflictOnce(ctx, table, *id, localPayload(), row, now, ConflictRowHolds::theirs);
        } else if (pushed && local->updatedAt > frame.rowTime) {
            // The account went back behind what this device pushed (another device pushed an
            // older copy over it): the newer stays and goes out again, the older is kept beside it.
            const Companion theirs = build(ctx, frame, local);
            if (!localHolds(theirs)) {
                recordConflictOnce(ctx, table, *id, localPayload(), row, now, ConflictRowHolds::mine);
                restampPending<Companion>(ctx, *id, now);
            }
            written.insert(*id);
            return;
        } else if (pushed && mayNotHaveSeen(*pushed, frame.rowTime)) {
            // Another device's push of an edit that may have been made before this device's
            // version had arrived took its place on the account (runs that overlapped). The
            // pulled row is at least as new and is taken; the version it replaced is kept beside it.
            const Companion theirs = build(ctx, frame, local);
            if (!localHolds(theirs))
                recordConflictOnce(ctx, table, *id, localPayload(), row, now, ConflictRowHolds::theirs);
        }
    }

    Companion companion = build(ctx, frame, local);
    companion.id = *id;
    companion.createdAt = in.time("created_at").value_or(now);
    companion.updatedAt = frame.rowTime;
    companion.syncStatus = kClean;
    // Most rows of a pull after a push are that push coming back: rewriting them would only
    // cost time and wake the pages showing them.
    if (!local || !localHolds(companion)) {
        ctx.tx.upsert(companion);
        if (ownVersion) {
            if (const std::optional<R> stored = selectById<R>(ctx.tx, *id))
                rememberAsSameVersion(ctx.tx, table, *id, *stamped, row, pushPayloadOf(*stored));
        }
    }
    written.insert(*id);
}

// "Keep mine" over a pulled delete: the record's resolution while the kept row has not been
// listed by a pull since. Until then the backend's latest change of the row is that delete, and
// a pull from a cursor a failed push left behind lists it again.
const QString kDeleteOverruled = QStringLiteral("local");
// The same record once a pull has listed the row again: a delete pulled later is a new one.
const QString kDeleteOverruledAndListed = QStringLiteral("local, listed again");

// The overruled-delete records of rows among `ids`.
std::vector<SyncConflict> overruledDeletes(DbTx& tx, const QString& table, const std::vector<SqlValue>& ids)
{
    std::vector<SyncConflict> out;
    if (ids.empty())
        return out;
    for (SyncConflict& record : tx.select<SyncConflict>(Query(Where::eq(QStringLiteral("entity_type"), table) &&
             Where::in(QStringLiteral("entity_id"), ids) && Where::eq(QStringLiteral("resolution"), kDeleteOverruled)))) {
        if (record.resolvedAt && isDeletedRowPayload(record.remotePayload))
            out.push_back(std::move(record));
    }
    return out;
}

void markOverruledDeletesListed(DbTx& tx, const QString& table, const std::vector<SqlValue>& ids)
{
    for (const SyncConflict& record : overruledDeletes(tx, table, ids)) {
        SyncConflictsCompanion change;
        change.resolution = std::optional<QString>(kDeleteOverruledAndListed);
        tx.update(change, Where::eq(QStringLiteral("id"), record.id));
    }
}

template <typename R, typename Build>
void applyUpserts(ApplyContext& ctx, const QString& table, const PulledRows& rows, Build build)
{
    // A row listed twice in one page sees what its first copy wrote.
    QSet<QString> written;
    // Rows come a run at a time, with the local rows of that run: a page of large rows is
    // never held whole, here or as its local rows.
    rows.forEachRun(kIdsPerLookup, kRunTextBytes, [&](std::span<const Json> run) {
        std::vector<SqlValue> ids;
        ids.reserve(run.size());
        for (const Json& row : run) {
            if (const auto id = SyncRowReader(row, table).plainText("id"); id && !id->isEmpty())
                ids.emplace_back(*id);
        }
        markOverruledDeletesListed(ctx.tx, table, ids);
        const QHash<QString, LocalRow<R>> before = readLocalRows<R>(ctx.tx, ids);
        std::vector<SqlValue> tombstoneIds;
        tombstoneIds.reserve(2 * ids.size());
        for (const SqlValue& id : ids) {
            if (!before.contains(id.toText())) {
                tombstoneIds.emplace_back(table + QLatin1Char(':') + id.toText());
                tombstoneIds.emplace_back(automaticTombstoneId(table, id.toText()));
            }
        }
        DeletedHere deletedHere;
        for (const SyncTombstone& tombstone : selectByIds<SyncTombstone>(ctx.tx, tombstoneIds)) {
            if (tombstone.id == automaticTombstoneId(table, tombstone.entityId))
                deletedHere.byProgram.insert(tombstone.entityId);
            else
                deletedHere.byUser.insert(tombstone.entityId);
        }
        for (const Json& row : run)
            applyUpsert<R>(ctx, table, row, before, deletedHere, written, build);
    });
}

// ---- Deletes ---------------------------------------------------------------------------------

std::vector<SqlValue> sqlIds(const QStringList& ids)
{
    std::vector<SqlValue> out;
    out.reserve(std::size_t(ids.size()));
    for (const QString& id : ids)
        out.emplace_back(id);
    return out;
}

// Sets one reference column to NULL where it names one of the ids; nothing else changes.
template <typename C>
void clearReference(
    DbTx& tx, Value<std::optional<QString>> C::*member, const char* column, const std::vector<SqlValue>& ids)
{
    C change;
    change.*member = std::optional<QString>();
    tx.update(change, Where::in(QString::fromLatin1(column), ids));
}

template <typename R>
void deleteIds(DbTx& tx, const std::vector<SqlValue>& ids)
{
    tx.deleteWhere<R>(Where::in(QStringLiteral("id"), ids));
}

void unlinkVariants(DbTx& tx, const std::vector<SqlValue>& ids)
{
    clearReference(tx, &PublishLogsCompanion::variantId, "variant_id", ids);
    clearReference(tx, &ScheduledPostsCompanion::variantId, "variant_id", ids);
    deleteIds<Variant>(tx, ids);
}

// The rows among `ids` with an unpushed change of this device's user: a row the program made
// by itself that nobody edited since holds nothing the user wrote.
template <typename R>
std::vector<R> rowsChangedByUser(DbTx& tx, const QString& table, const Where& ids)
{
    std::vector<R> rows = tx.select<R>(Query(ids && Where::eq(QStringLiteral("sync_status"), kDirty)));
    std::vector<Json> payloads;
    payloads.reserve(rows.size());
    for (const R& row : rows)
        payloads.push_back(pushPayloadOf(row));
    const QSet<QString> programMade = rowsStillAsProgramMade(tx, table, payloads);
    std::erase_if(rows, [&](const R& row) { return programMade.contains(row.id); });
    return rows;
}

// Rows among `ids` with an edit not pushed yet, or with a value typed here that no save has
// stored yet: the device that deleted them cannot have seen it. Each is kept as a conflict
// against the delete, which still takes the row away; the typed value joins it when written.
template <typename R>
void keepEditsMetByDelete(ApplyContext& ctx, const QString& table, const std::vector<SqlValue>& ids)
{
    if (ids.empty())
        return;
    const Instant now = ctx.clock.now();
    for (const R& local : rowsChangedByUser<R>(ctx.tx, table, Where::in(QStringLiteral("id"), ids)))
        recordConflictOnce(ctx, table, local.id, pushPayloadOf(local), deletedRowPayload(local.id), now, ConflictRowHolds::theirs);
    if (!ctx.held)
        return;
    std::vector<SqlValue> held;
    for (const SqlValue& id : ids) {
        if (ctx.held->contains(table, id.toText()))
            held.push_back(id);
    }
    if (held.empty())
        return;
    for (const R& local : ctx.tx.select<R>(
             Query(Where::in(QStringLiteral("id"), held) && Where::ne(QStringLiteral("sync_status"), kDirty))))
        recordConflictOnce(ctx, table, local.id, pushPayloadOf(local), deletedRowPayload(local.id), now, ConflictRowHolds::theirs);
}

// The pulled deletes of `table`, without those of rows kept by "Keep mine" over that same
// delete and not pushed since (see kDeleteOverruled): the delete pulled again was decided.
template <typename R>
QStringList deletesOf(ApplyContext& ctx, const PulledPage& page, const QString& table)
{
    const auto it = page.deletes.find(table);
    if (it == page.deletes.end())
        return {};
    QStringList ids = it->second;
    const auto values = sqlIds(ids);
    QSet<QString> overruled;
    for (const SyncConflict& record : overruledDeletes(ctx.tx, table, values))
        overruled.insert(record.entityId);
    if (overruled.isEmpty())
        return ids;
    for (const R& local : ctx.tx.select<R>(
             Query(Where::in(QStringLiteral("id"), values) && Where::eq(QStringLiteral("sync_status"), kDirty)))) {
        if (overruled.contains(local.id))
            ids.removeAll(local.id);
    }
    return ids;
}

void applyDeletes(ApplyContext& ctx, const PulledPage& page)
{
    DbTx& tx = ctx.tx;
    QSet<QString> removedVariants;
    QSet<QString> removedDrafts;

    if (const QStringList ids = deletesOf<SourceItem>(ctx, page, QStringLiteral("source_items")); !ids.isEmpty()) {
        // An item made private here left a tombstone whose delete comes back; the item itself
        // stays on this device, as the upserts leave it alone too.
        QSet<QString> kept;
        for (const SourceItem& item : tx.select<SourceItem>(Query(Where::in(QStringLiteral("id"), sqlIds(ids))))) {
            if (normalizeSourceCategory(item.category) == kPrivate || item.syncStatus == QLatin1String("local")) {
                kept.insert(item.id);
                writeSyncConsoleLine(QStringLiteral("sync.pull.source_item.private_preserved source_id=") + item.id);
            }
        }
        QStringList removable;
        for (const QString& id : ids) {
            if (!kept.contains(id))
                removable.append(id);
        }
        if (!removable.isEmpty()) {
            keepEditsMetByDelete<SourceItem>(ctx, QStringLiteral("source_items"), sqlIds(removable));
            deleteIds<SourceItem>(tx, sqlIds(removable));
        }
    }
    if (const QStringList ids = deletesOf<Post>(ctx, page, QStringLiteral("posts")); !ids.isEmpty()) {
        const auto values = sqlIds(ids);
        keepEditsMetByDelete<Post>(ctx, QStringLiteral("posts"), values);
        clearReference(tx, &SourceItemsCompanion::postId, "post_id", values);
        clearReference(tx, &DraftsCompanion::postId, "post_id", values);
        clearReference(tx, &PublishLogsCompanion::postId, "post_id", values);
        clearReference(tx, &ScheduledPostsCompanion::postId, "post_id", values);
        clearReference(tx, &BundlesCompanion::postId, "post_id", values);
        deleteIds<Post>(tx, values);
    }
    if (const QStringList ids = deletesOf<Project>(ctx, page, QStringLiteral("projects")); !ids.isEmpty()) {
        const auto values = sqlIds(ids);
        keepEditsMetByDelete<Project>(ctx, QStringLiteral("projects"), values);
        clearReference(tx, &PostsCompanion::projectId, "project_id", values);
        clearReference(tx, &SourceItemsCompanion::projectId, "project_id", values);
        deleteIds<Project>(tx, values);
    }
    if (const QStringList ids = deletesOf<Bundle>(ctx, page, QStringLiteral("bundles")); !ids.isEmpty()) {
        const auto values = sqlIds(ids);
        keepEditsMetByDelete<Bundle>(ctx, QStringLiteral("bundles"), values);
        clearReference(tx, &SourceItemsCompanion::bundleId, "bundle_id", values);
        deleteIds<Bundle>(tx, values);
    }
    if (const QStringList ids = deletesOf<ScheduledPost>(ctx, page, QStringLiteral("scheduled_posts")); !ids.isEmpty()) {
        keepEditsMetByDelete<ScheduledPost>(ctx, QStringLiteral("scheduled_posts"), sqlIds(ids));
        deleteIds<ScheduledPost>(tx, sqlIds(ids));
    }
    if (const QStringList ids = deletesOf<PublishLog>(ctx, page, QStringLiteral("publish_logs")); !ids.isEmpty()) {
        keepEditsMetByDelete<PublishLog>(ctx, QStringLiteral("publish_logs"), sqlIds(ids));
        deleteIds<PublishLog>(tx, sqlIds(ids));
    }
    // A variant edit kept against a delete of its draft needs the draft to come back with it:
    // the draft, as this device has it, is kept against the delete too.
    if (const QStringList ids = deletesOf<Draft>(ctx, page, QStringLiteral("drafts")); !ids.isEmpty()) {
        std::vector<SqlValue> draftsOfEditedVariants;
        for (const Variant& variant : rowsChangedByUser<Variant>(
                 tx, QStringLiteral("variants"), Where::in(QStringLiteral("draft_id"), sqlIds(ids))))
            draftsOfEditedVariants.emplace_back(variant.draftId);
        if (!draftsOfEditedVariants.empty()) {
            const Instant now = ctx.clock.now();
            for (const Draft& draft : tx.select<Draft>(Query(Where::in(QStringLiteral("id"), draftsOfEditedVariants) &&
                     Where::ne(QStringLiteral("sync_status"), kDirty))))
                recordConflictOnce(
                    ctx, QStringLiteral("drafts"), draft.id, pushPayloadOf(draft), deletedRowPayload(draft.id), now,
                    ConflictRowHolds::theirs);
        }
    }
    if (const QStringList ids = deletesOf<Variant>(ctx, page, QStringLiteral("variants")); !ids.isEmpty()) {
        for (const QString& id : ids)
            removedVariants.insert(id);
        keepEditsMetByDelete<Variant>(ctx, QStringLiteral("variants"), sqlIds(ids));
        unlinkVariants(tx, sqlIds(ids));
    }
    if (const QStringList ids = deletesOf<Draft>(ctx, page, QStringLiteral("drafts")); !ids.isEmpty()) {
        const auto values = sqlIds(ids);
        for (const QString& id : ids)
            removedDrafts.insert(id);
        keepEditsMetByDelete<Draft>(ctx, QStringLiteral("drafts"), values);
        QStringList variantIds;
        for (const Variant& variant : tx.select<Variant>(Query(Where::in(QStringLiteral("draft_id"), values))))
            variantIds.append(variant.id);
        if (!variantIds.isEmpty()) {
            // The device that deleted the draft could only delete the variants it knew; any
            // other one still lives on the backend and would come back to the other devices
            // while this one drops it. Telling the backend keeps the databases alike.
            keepEditsMetByDelete<Variant>(ctx, QStringLiteral("variants"), sqlIds(variantIds));
            const Instant now = ctx.clock.now();
            for (const QString& id : variantIds) {
                removedVariants.insert(id);
                tx.upsert(tombstoneFor(QStringLiteral("variants"), id, now));
            }
            unlinkVariants(tx, sqlIds(variantIds));
        }
        deleteIds<Draft>(tx, values);
    }
    if (!removedVariants.isEmpty() || !removedDrafts.isEmpty()) {
        const Instant now = ctx.clock.now();
        for (const Bundle& bundle : tx.select<Bundle>()) {
            QStringList remaining;
            for (const QString& id : bundle.relatedVariantIds) {
                if (!removedVariants.contains(id))
                    remaining.append(id);
            }
            const bool dropped = remaining.size() != bundle.relatedVariantIds.size();
            const bool clearCanonical = bundle.canonicalDraftId && removedDrafts.contains(*bundle.canonicalDraftId);
            if (!dropped && !clearCanonical)
                continue;
            BundlesCompanion change;
            change.relatedVariantIds = remaining;
            if (clearCanonical)
                change.canonicalDraftId = std::optional<QString>();
            // A bundle with unpushed edits stays dirty, or those edits would never be pushed. A
            // clean one keeps its stamp: every device prunes the same version alike, whenever the
            // delete reaches it, so the devices' rows stay equal.
            if (bundle.syncStatus == kDirty) {
                change.updatedAt = now;
                change.syncStatus = kDirty;
            } else {
                change.syncStatus = kClean;
            }
            tx.update(change, Where::eq(QStringLiteral("id"), bundle.id));
        }
    }
    if (const QStringList ids = deletesOf<StyleProfile>(ctx, page, QStringLiteral("style_profiles")); !ids.isEmpty()) {
        keepEditsMetByDelete<StyleProfile>(ctx, QStringLiteral("style_profiles"), sqlIds(ids));
        deleteIds<StyleProfile>(tx, sqlIds(ids));
    }
    if (!page.deletes.empty())
        closeSyncConflictsOfDeletedRows(tx, ctx.clock.now(), QStringLiteral("remote"));
}

const PulledRows& upsertsOf(const PulledPage& page, const QString& table)
{
    static const PulledRows none;
    const auto it = page.upserts.find(table);
    return it == page.upserts.end() ? none : it->second;
}

} // namespace

void applyPulledPage(DbTx& tx, const PulledPage& page, SyncRunState& state, const Clock& clock, const HeldRows* held)
{
    ApplyContext ctx{tx, state, clock, held};
    preparePushedVersions(tx);
    const auto& order = syncTableOrder();
    applyUpserts<SourceItem>(ctx, order[0], upsertsOf(page, order[0]), sourceItemRow);
    applyUpserts<Project>(ctx, order[1], upsertsOf(page, order[1]), projectRow);
    applyUpserts<Post>(ctx, order[2], upsertsOf(page, order[2]), postRow);
    applyUpserts<Bundle>(ctx, order[3], upsertsOf(page, order[3]), bundleRow);
    applyUpserts<Draft>(ctx, order[4], upsertsOf(page, order[4]), draftRow);
    applyUpserts<Variant>(ctx, order[5], upsertsOf(page, order[5]), variantRow);
    applyUpserts<PublishLog>(ctx, order[6], upsertsOf(page, order[6]), publishLogRow);
    applyUpserts<StyleProfile>(ctx, order[7], upsertsOf(page, order[7]), styleProfileRow);
    applyUpserts<ScheduledPost>(ctx, order[8], upsertsOf(page, order[8]), scheduledPostRow);
    applyDeletes(ctx, page);
}

} // namespace corvanta
