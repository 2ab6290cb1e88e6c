#include "data/sync/sync_conflict_resolver.h"

#include "data/db/app_database.h"
#include "data/db/tables/sync_tombstones_table.h"
#include "data/repos/row_edit.h"
#include "data/sync/cleared_links.h"
#include "data/sync/local_sync_tables.h"
#include "data/sync/row_bases.h"
#include "data/sync/set_aside_rows.h"
#include "data/sync/sync_pull_apply.h"
#include "data/sync/sync_row_columns.h"
#include "data/sync/sync_row_payloads.h"
#include "data/sync/sync_row_reader.h"
#include "data/sync/sync_value_meaning.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <iterator>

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

// ---- What the two sides dispute ------------------------------------------------------------

const char* const kSyncedTables[] = {"source_items", "projects", "posts", "bundles", "drafts", "variants",
    "publish_logs", "style_profiles", "scheduled_posts"};

bool sameMeaning(const std::string& key, const Json& a, const Json& b)
{
    return sameSyncValueMeaning(key, a, b);
}

bool isBookkeepingKey(const std::string& key)
{
    return key == "id" || key == "created_at" || key == "updated_at" || key == "sync_status";
}

bool aboutDelete(const SyncConflict& conflict)
{
    return isDeletedRowPayload(conflict.localPayload) || isDeletedRowPayload(conflict.remotePayload);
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

// ---- Where a conflict came from ------------------------------------------------------------

// One row per recorded conflict: which side the row took then, and how it came about. Only the
// words on the cards depend on it, so a file without it (or with a table of another form under
// its name) shows cards in plainer words until the table is made again.
const QString kOrigins = QStringLiteral("sync_conflict_origins");

QString rowHoldsName(ConflictRowHolds holds)
{
    return holds == ConflictRowHolds::mine ? QStringLiteral("mine") : QStringLiteral("theirs");
}

QString originName(ConflictOrigin origin)
{
    switch (origin) {
    case ConflictOrigin::pulled:
        return QStringLiteral("pulled");
    case ConflictOrigin::pageSave:
        return QStringLiteral("page_save");
    case ConflictOrigin::keptEdit:
        return QStringLiteral("kept_edit");
    }
    return QString();
}

std::optional<ConflictOrigin> originNamed(const QString& name)
{
    for (ConflictOrigin origin : {ConflictOrigin::pulled, ConflictOrigin::pageSave, ConflictOrigin::keptEdit}) {
        if (name == originName(origin))
            return origin;
    }
    return std::nullopt;
}

const LocalSyncTableForm& originsForm()
{
    static const LocalSyncTableForm form{kOrigins,
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS sync_conflict_origins (id TEXT PRIMARY KEY, row_holds TEXT NOT NULL, "
            "origin TEXT NOT NULL, disputed TEXT NOT NULL)"),
        {QStringLiteral("id"), QStringLiteral("row_holds"), QStringLiteral("origin"), QStringLiteral("disputed")},
        {QStringLiteral("TEXT"), QStringLiteral("TEXT"), QStringLiteral("TEXT"), QStringLiteral("TEXT")},
        {QStringLiteral("id")}, {}, QStringLiteral("sync.conflict_origins.rebuilt"),
        QStringLiteral("conflicts_forgotten"),
        QStringLiteral("their_cards_show_every_column_their_versions_differ_in_and_no_longer_say_how_they_came_about"),
        QStringLiteral(
            "typeof(id) = 'text' AND row_holds IN ('mine', 'theirs') AND origin IN ('pulled', 'page_save', "
            "'kept_edit') AND CASE WHEN json_valid(disputed) THEN json_type(disputed) = 'array' ELSE 0 END")};
    return form;
}

void prepareOrigins(DbTx& tx)
{
    openLocalSyncTable(tx, originsForm());
}

void noteOrigin(DbTx& tx, const QString& conflictId, ConflictRowHolds holds, ConflictOrigin origin,
    const std::vector<std::string>& disputed)
{
    prepareOrigins(tx);
    Json keys = Json::array();
    for (const std::string& key : disputed)
        keys.push_back(key);
    tx.customStatement(QStringLiteral("INSERT OR REPLACE INTO ") + kOrigins +
            QStringLiteral(" (id, row_holds, origin, disputed) VALUES (?, ?, ?, ?)"),
        {SqlValue(conflictId), SqlValue(rowHoldsName(holds)), SqlValue(originName(origin)),
            SqlValue(jsonCompact(keys))});
}

// The newest text of each side in a column a card disputes, where one came after the card was
// recorded: "mine" when this device wrote words over the other device's text there (typed, or an
// accepted rewrite), "theirs" when a pull took the other device's newer text there, and either
// side a single press on a newer card of the row wrote. The text itself is kept: the row may move
// on again by the other side. The presses read it; a file without it resolves as the
// cards show.
const QString kMovedOn = QStringLiteral("sync_conflict_moved_on");

const LocalSyncTableForm& movedOnForm()
{
    static const LocalSyncTableForm form{kMovedOn,
        QStringLiteral("CREATE TABLE IF NOT EXISTS sync_conflict_moved_on (id TEXT NOT NULL, field TEXT NOT NULL, "
                       "side TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (id, field, side))"),
        {QStringLiteral("id"), QStringLiteral("field"), QStringLiteral("side"), QStringLiteral("value")},
        {QStringLiteral("TEXT"), QStringLiteral("TEXT"), QStringLiteral("TEXT"), QStringLiteral("TEXT")},
        {QStringLiteral("id"), QStringLiteral("field"), QStringLiteral("side")}, {},
        QStringLiteral("sync.conflict_moved_on.rebuilt"), QStringLiteral("newer_texts_forgotten"),
        QStringLiteral("resolve_all_writes_each_cards_side_over_text_the_row_took_since"),
        QStringLiteral(
            "typeof(id) = 'text' AND typeof(field) = 'text' AND side IN ('mine', 'theirs') AND CASE WHEN "
            "json_valid(value) THEN json_type(value) = 'array' AND json_array_length(value) = 1 ELSE 0 END")};
    return form;
}

void noteMovedOn(
    DbTx& tx, const QString& conflictId, const std::string& field, ConflictRowHolds side, const Json& value)
{
    openLocalSyncTable(tx, movedOnForm());
    // Wrapped in an array: a bare null or number is kept as the same JSON value.
    tx.customStatement(QStringLiteral("INSERT OR REPLACE INTO ") + kMovedOn +
            QStringLiteral(" (id, field, side, value) VALUES (?, ?, ?, ?)"),
        {SqlValue(conflictId), SqlValue(QString::fromStdString(field)), SqlValue(rowHoldsName(side)),
            SqlValue(jsonCompact(Json::array({value})))});
}

// The newer texts of `side` noted for a card, by field.
std::map<std::string, Json> movedOnTexts(DbTx& tx, const QString& conflictId, ConflictRowHolds side)
{
    openLocalSyncTable(tx, movedOnForm());
    std::map<std::string, Json> texts;
    for (const Row& row : tx.customSelect(
             QStringLiteral("SELECT field, value FROM ") + kMovedOn + QStringLiteral(" WHERE id = ? AND side = ?"),
             {SqlValue(conflictId), SqlValue(rowHoldsName(side))})) {
        const std::optional<Json> held = tryParseJson(row.at(1).toText());
        if (held && held->is_array() && held->size() == 1)
            texts.emplace(row.at(0).toText().toStdString(), held->front());
    }
    return texts;
}

// The newer text noted last for a card's field, and the side it came from: a note replaced
// takes a new rowid, so the highest is the latest.
std::optional<std::pair<ConflictRowHolds, Json>> lastMovedOn(
    DbTx& tx, const QString& conflictId, const std::string& field)
{
    openLocalSyncTable(tx, movedOnForm());
    for (const Row& row : tx.customSelect(QStringLiteral("SELECT side, value FROM ") + kMovedOn +
                 QStringLiteral(" WHERE id = ? AND field = ? ORDER BY rowid DESC LIMIT 1"),
             {SqlValue(conflictId), SqlValue(QString::fromStdString(field))})) {
        const std::optional<Json> held = tryParseJson(row.at(1).toText());
        if (held && held->is_array() && held->size() == 1)
            return std::pair(row.at(0).toText() == rowHoldsName(ConflictRowHolds::mine) ? ConflictRowHolds::mine
                                                                                        : ConflictRowHolds::theirs,
                held->front());
    }
    return std::nullopt;
}

void forgetMovedOnField(DbTx& tx, const QString& conflictId, const std::string& field, ConflictRowHolds side)
{
    openLocalSyncTable(tx, movedOnForm());
    tx.customStatement(
        QStringLiteral("DELETE FROM ") + kMovedOn + QStringLiteral(" WHERE id = ? AND field = ? AND side = ?"),
        {SqlValue(conflictId), SqlValue(QString::fromStdString(field)), SqlValue(rowHoldsName(side))});
}

void forgetMovedOn(DbTx& tx, const QString& conflictId)
{
    openLocalSyncTable(tx, movedOnForm());
    tx.customStatement(
        QStringLiteral("DELETE FROM ") + kMovedOn + QStringLiteral(" WHERE id = ?"), {SqlValue(conflictId)});
}

void copyOrigin(DbTx& tx, const QString& from, const QString& to)
{
    prepareOrigins(tx);
    tx.customStatement(QStringLiteral("INSERT OR REPLACE INTO ") + kOrigins +
            QStringLiteral(" (id, row_holds, origin, disputed) SELECT ?, row_holds, origin, disputed FROM ") +
            kOrigins + QStringLiteral(" WHERE id = ?"),
        {SqlValue(to), SqlValue(from)});
    openLocalSyncTable(tx, movedOnForm());
    tx.customStatement(QStringLiteral("INSERT OR REPLACE INTO ") + kMovedOn +
            QStringLiteral(" (id, field, side, value) SELECT ?, field, side, value FROM ") + kMovedOn +
            QStringLiteral(" WHERE id = ?"),
        {SqlValue(to), SqlValue(from)});
}

struct NotedOrigin {
    std::optional<ConflictRowHolds> rowHeld;
    std::optional<ConflictOrigin> origin;
    // The columns the recording named as disputed; empty when it named none.
    std::vector<std::string> disputed;
};

// Read only: the cards are read by live queries, which write nothing.
QHash<QString, NotedOrigin> notedOrigins(DbTx& tx, const std::optional<QString>& conflictId = std::nullopt)
{
    QHash<QString, NotedOrigin> out;
    if (checkLocalSyncTable(tx, originsForm()) != LocalSyncTableCheck::matches)
        return out;
    QString sql = QStringLiteral("SELECT id, row_holds, origin, disputed FROM ") + kOrigins;
    std::vector<SqlValue> args;
    if (conflictId) {
        sql += QStringLiteral(" WHERE id = ?");
        args.emplace_back(*conflictId);
    } else {
        sql += QStringLiteral(" WHERE id IN (SELECT id FROM sync_conflicts WHERE resolved_at IS NULL)");
    }
    for (const Row& row : tx.customSelect(sql, args)) {
        NotedOrigin noted;
        const QString holds = row.at(1).toText();
        if (holds == rowHoldsName(ConflictRowHolds::mine))
            noted.rowHeld = ConflictRowHolds::mine;
        else if (holds == rowHoldsName(ConflictRowHolds::theirs))
            noted.rowHeld = ConflictRowHolds::theirs;
        noted.origin = originNamed(row.at(2).toText());
        if (const auto keys = tryParseJson(row.at(3).toText()); keys && keys->is_array()) {
            for (const Json& key : *keys) {
                if (key.is_string())
                    noted.disputed.push_back(key.get<std::string>());
            }
        }
        out.insert(row.at(0).toText(), noted);
    }
    return out;
}

// The columns a card is about: where its two sides differ in meaning, and of those only the
// ones its recording named, when it named any (the pull names the columns both devices changed;
// a column only one of them changed differs between the two versions too, and is no dispute).
std::vector<std::string> cardKeys(const SyncConflict& conflict, const std::vector<std::string>& named)
{
    std::vector<std::string> keys = syncConflictDisputedKeys(conflict.localPayload, conflict.remotePayload);
    if (!named.empty()) {
        std::erase_if(
            keys, [&](const std::string& key) { return std::find(named.begin(), named.end(), key) == named.end(); });
    }
    return keys;
}

std::vector<std::string> cardKeys(DbTx& tx, const SyncConflict& conflict)
{
    const QHash<QString, NotedOrigin> noted = notedOrigins(tx, conflict.id);
    const auto it = noted.constFind(conflict.id);
    return cardKeys(conflict, it == noted.constEnd() ? std::vector<std::string>() : it->disputed);
}

// ---- Writing a side into the row -----------------------------------------------------------

// A choice on a card is made over the other device's version the card shows and over the row as
// it stands, so it goes out stamped in a later second than both (stamps are kept and compared in
// whole seconds), whatever the clock says. Presses of several cards of one row in one second, over
// a row stamped by the clock, do not climb ahead of it.
Instant stampOver(const SyncConflict& card, Instant rowStamp, Instant now)
{
    const std::optional<Instant> theirs = SyncRowReader(card.remotePayload, card.entityType).time("updated_at");
    std::int64_t after = theirs ? theirs->seconds() : now.seconds() - 1;
    if (rowStamp.seconds() > now.seconds())
        after = std::max(after, rowStamp.seconds());
    return now.seconds() > after ? now : Instant::fromSeconds(after + 1);
}

// `write` as a local edit of the row (stamped, dirty). A private source item stays on this
// device, as the source repository keeps it; one that turns private leaves the backend.
template <typename C>
C asLocalEdit(DbTx& tx, const QString& table, const QString& rowId, const C& write,
    const std::optional<QString>& categoryBefore, Instant now)
{
    C change = repo::stamped(write, now);
    if constexpr (std::same_as<C, SourceItemsCompanion>) {
        const QString category = write.category.present() ? write.category.value() : categoryBefore.value_or(QString());
        if (normalizeSourceCategory(category) == QLatin1String("private")) {
            change.syncStatus = QStringLiteral("local");
            if (categoryBefore && normalizeSourceCategory(*categoryBefore) != QLatin1String("private"))
                repo::writeTombstone(tx, table, rowId, now);
        }
    }
    return change;
}

template <typename R>
std::optional<QString> categoryOf(const R& row)
{
    if constexpr (std::same_as<R, SourceItem>)
        return row.category;
    else
        return std::nullopt;
}

// Writes the fields of `version` the row does not hold (by what they mean) as a local edit.
template <typename C>
void writeWhereRowDiffers(DbTx& tx, const QString& table, const QString& rowId, const RecordOf<C>& current,
    const C& version, VersionOf<C> versionOf, Instant now)
{
    const Json holds = pushPayloadOf(current);
    const std::optional<C> have = versionOf(SyncRowReader(holds, table), now);
    bool changedOnBothSides = false;
    const C write = repo::fieldsToWrite(current, have.value_or(C()), version, changedOnBothSides);
    if (!repo::hasAnyField(write))
        return;
    tx.update(asLocalEdit(tx, table, rowId, write, categoryOf(current), now), repo::idIs(rowId));
}

// Puts the side a card shows into the disputed columns the row does not hold it in, whatever
// the stamps, as a local edit that the next push sends. What the row took in other columns
// since stays, and so does a row deleted since (it is not brought back).
template <typename C>
void putSide(
    DbTx& tx, const SyncConflict& conflict, const Json& chosen, VersionOf<C> versionOf, Instant now, bool keepLocal)
{
    using R = RecordOf<C>;
    const QString& table = conflict.entityType;
    const auto current = tx.selectSingleOrNull<R>(Query(repo::idIs(conflict.entityId)));
    if (!current)
        return;
    const Json holds = pushPayloadOf(*current);
    Json wanted = holds;
    bool differs = false;
    for (const std::string& key : cardKeys(tx, conflict)) {
        const Json& value = chosen[key];
        const auto held = holds.find(key);
        if (held != holds.end() && sameMeaning(key, *held, value))
            continue;
        wanted[key] = value;
        differs = true;
    }
    if (!differs) {
        // The row holds that side already. Not pushed yet, or this device's own words kept, it
        // goes out stamped now: the choice is newer than the version it was made over, which a
        // later pull may list again, and than one the other device wrote meanwhile unseen here.
        if (current->syncStatus == repo::kDirty || keepLocal)
            tx.update(asLocalEdit(tx, table, conflict.entityId, C(), categoryOf(*current),
                          stampOver(conflict, current->updatedAt, now)),
                repo::idIs(conflict.entityId));
        return;
    }
    const std::optional<C> want = versionOf(SyncRowReader(wanted, table), now);
    if (!want)
        return;
    writeWhereRowDiffers(
        tx, table, conflict.entityId, *current, *want, versionOf, stampOver(conflict, current->updatedAt, now));
}

// Brings a row deleted on one device back with the version chosen over that delete, as a local
// edit (stamped, dirty) that the next push sends; a delete of it still waiting here is dropped.
// A row pulled away by a delete comes back as it was set aside (what the push leaves out
// included), with what was typed into its version after the delete, and linked again.
template <typename C>
void restoreVersion(DbTx& tx, const SyncConflict& conflict, const Json& chosen, VersionOf<C> versionOf, Instant now)
{
    using R = RecordOf<C>;
    const QString& table = conflict.entityType;
    const QString& rowId = conflict.entityId;
    const SyncRowReader in(chosen, table);
    const std::optional<C> version = versionOf(in, now);
    if (!version)
        return;
    const std::optional<SetAsideRow> kept =
        isDeletedRowPayload(conflict.remotePayload) ? takeSetAsideRow(tx, table, rowId) : std::nullopt;
    if (const auto current = tx.selectSingleOrNull<R>(Query(repo::idIs(rowId)))) {
        // Here again meanwhile (a draft brought back with its variant's card): it takes the
        // version where it differs.
        writeWhereRowDiffers(tx, table, rowId, *current, *version, versionOf, now);
    } else {
        C row = asLocalEdit(tx, table, rowId, *version, std::nullopt, now);
        row.id = rowId;
        row.createdAt = in.time("created_at").value_or(now);
        tx.insert(row);
        if (kept) {
            writeSetAsideColumns(tx, table, rowId, kept->columns);
            // What the account had before the delete stays what this version is weighed
            // against: the deleting client's undo puts that back, which changes nothing here.
            if (kept->base)
                writeSyncRowBase(tx, table, rowId, *kept->base);
            // The version as it was set aside against the version kept now: what was typed into
            // the row after the delete took it goes over the row set aside.
            const std::optional<C> asSetAside = versionOf(SyncRowReader(kept->version, table), now);
            const auto restored = tx.selectSingleOrNull<R>(Query(repo::idIs(rowId)));
            if (asSetAside && restored) {
                bool changedOnBothSides = false;
                const C typed = repo::fieldsToWrite(*restored, *asSetAside, *version, changedOnBothSides);
                if (repo::hasAnyField(typed))
                    tx.update(asLocalEdit(tx, table, rowId, typed, categoryOf(*restored), now), repo::idIs(rowId));
            }
        }
    }
    tx.deleteWhere<SyncTombstone>(Where::in(QStringLiteral("id"),
        {SqlValue(table + QLatin1Char(':') + rowId), SqlValue(automaticTombstoneId(table, rowId))}));
    // The links its delete cleared here come back as the pulled row's would.
    const QSet<QString> relinked = restoreClearedLinks(tx, now);
    if (kept)
        relinkSetAsideRow(tx, table, rowId, kept->links, now, relinked);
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
    for (SyncConflict& record :
        tx.select<SyncConflict>(Query(Where::eq(QStringLiteral("entity_type"), QStringLiteral("drafts")) &&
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

void putChosenSide(DbTx& tx, const SyncConflict& conflict, const Json& chosen, Instant now, bool keepLocal)
{
    const QString& t = conflict.entityType;
    if (t == QLatin1String("source_items"))
        putSide<SourceItemsCompanion>(tx, conflict, chosen, sourceItemVersion, now, keepLocal);
    else if (t == QLatin1String("projects"))
        putSide<ProjectsCompanion>(tx, conflict, chosen, projectVersion, now, keepLocal);
    else if (t == QLatin1String("posts"))
        putSide<PostsCompanion>(tx, conflict, chosen, postVersion, now, keepLocal);
    else if (t == QLatin1String("bundles"))
        putSide<BundlesCompanion>(tx, conflict, chosen, bundleVersion, now, keepLocal);
    else if (t == QLatin1String("drafts"))
        putSide<DraftsCompanion>(tx, conflict, chosen, draftVersion, now, keepLocal);
    else if (t == QLatin1String("variants"))
        putSide<VariantsCompanion>(tx, conflict, chosen, variantVersion, now, keepLocal);
    else if (t == QLatin1String("publish_logs"))
        putSide<PublishLogsCompanion>(tx, conflict, chosen, publishLogVersion, now, keepLocal);
    else if (t == QLatin1String("style_profiles"))
        putSide<StyleProfilesCompanion>(tx, conflict, chosen, styleProfileVersion, now, keepLocal);
    else if (t == QLatin1String("scheduled_posts"))
        putSide<ScheduledPostsCompanion>(tx, conflict, chosen, scheduledPostVersion, now, keepLocal);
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

void closeConflict(DbTx& tx, const QString& conflictId, Instant now, const QString& resolution)
{
    SyncConflictsCompanion change;
    change.resolvedAt = std::optional<Instant>(now);
    change.resolution = std::optional<QString>(resolution);
    tx.update(change, Where::eq(QStringLiteral("id"), conflictId));
    // Its origin stays: which columns a settled card was about tells a later press whether the
    // user saw a text there (wordsAfterCard).
    forgetMovedOn(tx, conflictId);
}

std::vector<SyncConflict> openConflictsOfRow(DbTx& tx, const QString& table, const QString& rowId);

// Whether text `later` is text `earlier` with words added (anywhere, in one place).
bool wordsAddedTo(const Json& earlier, const Json& later)
{
    if (!earlier.is_string() || !later.is_string())
        return false;
    const std::string& was = earlier.get_ref<const std::string&>();
    const std::string& now = later.get_ref<const std::string&>();
    if (now.size() <= was.size())
        return false;
    std::size_t prefix = 0;
    while (prefix < was.size() && was[prefix] == now[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < was.size() - prefix && was[was.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    return prefix + suffix == was.size();
}

// One side of a card, except in the columns where a newer text of that side came after it: a
// newer open card of the row about that column holds one (its side, or a text noted after it, see
// kMovedOn), or one was noted for this card. A newer card's texts are newer than any noted here
// before it was recorded, and a text noted while it is open is noted on it too, so the newest
// such card tells. Texts a press let go are forgotten from the older cards' notes (see
// followSinglePress); those a newer open card holds were not let go.
Json newestOfSide(DbTx& tx, const SyncConflict& conflict, bool keepLocal)
{
    const ConflictRowHolds side = keepLocal ? ConflictRowHolds::mine : ConflictRowHolds::theirs;
    Json chosen = keepLocal ? conflict.localPayload : conflict.remotePayload;
    std::vector<SyncConflict> newerCards = openConflictsOfRow(tx, conflict.entityType, conflict.entityId);
    std::erase_if(newerCards, [&](const SyncConflict& other) {
        return other.id == conflict.id || aboutDelete(other) || !syncConflictRecordedBefore(conflict, other);
    });
    std::sort(newerCards.begin(), newerCards.end(), syncConflictRecordedBefore);
    // Each newer card with the columns it is about and this side's texts noted for it, read once.
    struct NewerCard {
        const SyncConflict* card;
        std::vector<std::string> about;
        std::map<std::string, Json> noted;
    };
    std::vector<NewerCard> newerAbout;
    for (const SyncConflict& other : newerCards)
        newerAbout.push_back({&other, cardKeys(tx, other), movedOnTexts(tx, other.id, side)});
    const std::map<std::string, Json> notedHere = movedOnTexts(tx, conflict.id, side);
    std::map<std::string, Json> newer = notedHere;
    const std::optional<Json> rowNow =
        keepLocal ? currentPayloadOf(tx, conflict.entityType, conflict.entityId) : std::nullopt;
    for (const std::string& key : cardKeys(tx, conflict)) {
        for (auto it = newerAbout.rbegin(); it != newerAbout.rend(); ++it) {
            const auto& [other, about, noted] = *it;
            if (std::find(about.begin(), about.end(), key) == about.end())
                continue;
            const Json& otherSide = keepLocal ? other->localPayload : other->remotePayload;
            if (const auto text = noted.find(key); text != noted.end())
                newer[key] = text->second;
            else if (const auto held = otherSide.find(key); held != otherSide.end())
                newer[key] = *held;
            break;
        }
        if (const auto text = newer.find(key); text != newer.end())
            chosen[key] = text->second;
        if (!rowNow || !rowNow->contains(key))
            continue;
        // The other side's text the row took after the card, and after this side's newer text
        // (a pull takes it over this device's pushed text only where it was written over it),
        // or holding this side's words with words added: written with them in view, it is kept
        // too (a resolution never reverts later edits). Taken with a newer card, it is disputed
        // there instead; the text the card itself shows as theirs (chosen again by a press there)
        // is what the user turned down.
        const Json& held = rowNow->at(key);
        const auto last = lastMovedOn(tx, conflict.id, key);
        const auto shownTheirs = conflict.remotePayload.find(key);
        if (!last || last->first != ConflictRowHolds::theirs || !sameMeaning(key, last->second, held) ||
            !(notedHere.contains(key) || wordsAddedTo(chosen[key], held)) ||
            (shownTheirs != conflict.remotePayload.end() && sameMeaning(key, *shownTheirs, held)))
            continue;
        const std::vector<SyncConflict> open = openConflictsOfRow(tx, conflict.entityType, conflict.entityId);
        const bool disputedLater = std::any_of(open.begin(), open.end(), [&](const SyncConflict& other) {
            const auto theirs = other.remotePayload.find(key);
            return other.id != conflict.id && !aboutDelete(other) && syncConflictRecordedBefore(conflict, other) &&
                theirs != other.remotePayload.end() && sameMeaning(key, *theirs, held);
        });
        if (!disputedLater)
            chosen[key] = held;
    }
    return chosen;
}

// After a single press wrote `written` into `keys` of a row: for an older card of the row that is
// the newest text of the pressed side, and the other side's newer text there is one the user
// chose to replace. A newer card's texts are newer than the press.
void followSinglePress(
    DbTx& tx, const SyncConflict& pressed, const std::vector<std::string>& keys, const Json& written, bool keepLocal)
{
    const ConflictRowHolds side = keepLocal ? ConflictRowHolds::mine : ConflictRowHolds::theirs;
    const ConflictRowHolds replaced = keepLocal ? ConflictRowHolds::theirs : ConflictRowHolds::mine;
    for (const SyncConflict& other : openConflictsOfRow(tx, pressed.entityType, pressed.entityId)) {
        if (other.id == pressed.id || aboutDelete(other) || !syncConflictRecordedBefore(other, pressed))
            continue;
        for (const std::string& key : keys) {
            if (const auto value = written.find(key); value != written.end())
                noteMovedOn(tx, other.id, key, side, *value);
            forgetMovedOnField(tx, other.id, key, replaced);
        }
    }
}

// Whether `value` of column `key` is words someone wrote, as opposed to a choice from a list, a
// time, an address or a link: a choice made again supersedes the earlier one, words do not.
bool holdsWords(const std::string& key, const Json& value)
{
    if (!value.is_string() || value.get_ref<const std::string&>().find_first_not_of(" \t\r\n") == std::string::npos)
        return false;
    static const char* const kChoiceEnds[] = {
        "_id", "_type", "_status", "_url", "_uri", "_level", "_override", "_ref", "_at"};
    for (const char* end : kChoiceEnds) {
        if (key.ends_with(end))
            return false;
    }
    static const char* const kChoices[] = {
        "id", "category", "mode", "platform", "status", "type", "url", "resolution", "scheduled_for"};
    return std::none_of(std::begin(kChoices), std::end(kChoices), [&](const char* choice) { return key == choice; });
}

// Whether text `whole` holds text `part` whole, not inside a longer word ("mine 1" is not in
// "mine 10", nor in "mine 1.5": a mark between letters or digits joins them).
bool holdsAsWords(const Json& whole, const Json& part)
{
    if (!whole.is_string() || !part.is_string())
        return false;
    const QString text = QString::fromStdString(whole.get<std::string>());
    const QString words = QString::fromStdString(part.get<std::string>()).trimmed();
    if (words.isEmpty())
        return true;
    const auto letterAt = [&](qsizetype at) { return at >= 0 && at < text.size() && text[at].isLetterOrNumber(); };
    // Whether the character at `at`, next to the words, continues them (`away` steps outward).
    const auto joins = [&](qsizetype at, qsizetype away) {
        if (at < 0 || at >= text.size() || text[at].isSpace())
            return false;
        return text[at].isLetterOrNumber() || letterAt(at + away);
    };
    for (qsizetype at = text.indexOf(words); at >= 0; at = text.indexOf(words, at + 1)) {
        const qsizetype end = at + words.size();
        if (!joins(at - 1, -1) && !joins(end, 1))
            return true;
    }
    return false;
}

// Words the row took after a card, by where they came from.
struct WordsAfterCard {
    std::vector<std::string> typedHere;
    std::vector<std::string> pulled;
    bool empty() const { return typedHere.empty() && pulled.empty(); }
};

// The columns of `card` where the row holds words that came after the card (typed here over the
// other device's text, or the other device's newer text a pull took) and are on no side of any of
// the row's cards: a press writing `chosen` there would leave them nowhere. The other device's
// words are not safe on that device either: the press reaches it as a clean pull.
WordsAfterCard wordsAfterCard(DbTx& tx, const SyncConflict& card, const Json& rowNow, const Json& chosen)
{
    WordsAfterCard out;
    // Each record with the columns it was about: only there did the user see its sides (they
    // hold the whole row, and the other columns are what each device had then).
    std::vector<std::pair<SyncConflict, std::vector<std::string>>> records;
    for (SyncConflict& record : tx.select<SyncConflict>(Query(Where::eq(QStringLiteral("entity_type"), card.entityType) &&
             Where::eq(QStringLiteral("entity_id"), card.entityId)))) {
        std::vector<std::string> about = cardKeys(tx, record);
        records.emplace_back(std::move(record), std::move(about));
    }
    for (const std::string& key : cardKeys(tx, card)) {
        const auto held = rowNow.find(key);
        if (held == rowNow.end() || !holdsWords(key, *held))
            continue;
        const bool onASide = std::any_of(records.begin(), records.end(), [&](const auto& entry) {
            const auto& [record, about] = entry;
            if (std::find(about.begin(), about.end(), key) == about.end())
                return false;
            for (const Json* side : {&record.localPayload, &record.remotePayload}) {
                const auto value = side->find(key);
                if (value != side->end() && sameMeaning(key, *value, *held))
                    return true;
            }
            return false;
        });
        if (onASide || (chosen.contains(key) && sameMeaning(key, chosen[key], *held)))
            continue;
        const auto last = lastMovedOn(tx, card.id, key);
        if (last && last->first == ConflictRowHolds::theirs && sameMeaning(key, last->second, *held))
            out.pulled.push_back(key);
        else
            out.typedHere.push_back(key);
    }
    return out;
}

// Whether a side of one of `cards` holds `value` in `key`.
bool onASideOf(const std::vector<SyncConflict>& cards, const std::string& key, const Json& value)
{
    return std::any_of(cards.begin(), cards.end(), [&](const SyncConflict& card) {
        for (const Json* side : {&card.localPayload, &card.remotePayload}) {
            const auto held = side->find(key);
            if (held != side->end() && sameMeaning(key, *held, value))
                return true;
        }
        return false;
    });
}

// This side's newer texts noted for `card` (words typed here after it) that `written` replaces
// with a text a card of the row showed (a press on the other device chose it again over them,
// where words typed over them would have them in view), and that no open card holds: written
// over, they would end nowhere.
Json ownNewerWordsOvertaken(DbTx& tx, const SyncConflict& card, const Json& written)
{
    Json out = Json::object();
    const std::map<std::string, Json> newer = movedOnTexts(tx, card.id, ConflictRowHolds::mine);
    if (newer.empty())
        return out;
    const std::vector<SyncConflict> records = tx.select<SyncConflict>(Query(
        Where::eq(QStringLiteral("entity_type"), card.entityType) && Where::eq(QStringLiteral("entity_id"), card.entityId)));
    std::vector<SyncConflict> open = records;
    std::erase_if(open, [](const SyncConflict& record) { return record.resolvedAt.has_value(); });
    for (const std::string& key : cardKeys(tx, card)) {
        const auto text = newer.find(key);
        const auto kept = written.find(key);
        if (text == newer.end() || kept == written.end() || !holdsWords(key, text->second) ||
            sameMeaning(key, *kept, text->second) || holdsAsWords(*kept, text->second) ||
            !onASideOf(records, key, *kept) || onASideOf(open, key, text->second))
            continue;
        out[key] = text->second;
    }
    return out;
}

std::optional<NotedOrigin> notedOrigin(DbTx& tx, const QString& conflictId);

// Words a single press wrote over (see wordsAfterCard) stay offered on a card of their own, on
// the side of the device that wrote them: this one's (`whose` mine) or the other's.
void keepWordsWrittenOver(DbTx& tx, const SyncConflict& pressed, const Json& before,
    const std::vector<std::string>& keys, ConflictRowHolds whose, const std::optional<NotedOrigin>& noted, Instant now);

// Every press, of one card or of each card a bulk action counted, takes this path and settles its
// card. It writes the newest text of the chosen side (see newestOfSide): words that side wrote
// after the card stay in the row, and its older words the card showed are let go, as are the other
// side's words the card showed (the user's choice). The other side's words the row took after the
// card go on a card of their own against what the press wrote, so that no card holds two texts of
// one device. A press weighs no versions (the pull's decideCard does): the user has chosen.
void resolveConflict(DbTx& tx, const QString& conflictId, Instant now, bool keepLocal)
{
    const auto conflict = tx.selectSingleOrNull<SyncConflict>(Query(Where::eq(QStringLiteral("id"), conflictId)));
    if (!conflict)
        return;
    const QString resolution = keepLocal ? QStringLiteral("local") : QStringLiteral("remote");
    // A settled conflict (chosen before, or closed with its row's delete) writes no row again.
    if (!conflict->resolvedAt && !aboutDelete(*conflict)) {
        Json chosen = newestOfSide(tx, *conflict, keepLocal);
        const std::optional<Json> before = currentPayloadOf(tx, conflict->entityType, conflict->entityId);
        const WordsAfterCard after = before ? wordsAfterCard(tx, *conflict, *before, chosen) : WordsAfterCard();
        for (const std::string& key : keepLocal ? after.typedHere : after.pulled)
            chosen[key] = before->at(key);
        const std::vector<std::string>& otherSide = keepLocal ? after.pulled : after.typedHere;
        const std::optional<NotedOrigin> noted = notedOrigin(tx, conflictId);
        putChosenSide(tx, *conflict, chosen, now, keepLocal);
        followSinglePress(tx, *conflict, cardKeys(tx, *conflict), chosen, keepLocal);
        if (keepLocal) {
            const Json overtaken = ownNewerWordsOvertaken(tx, *conflict, chosen);
            if (!overtaken.empty()) {
                std::vector<std::string> keys;
                for (const auto& [key, value] : overtaken.items())
                    keys.push_back(key);
                keepWordsWrittenOver(tx, *conflict, overtaken, keys, ConflictRowHolds::mine, noted, now);
            }
        }
        // Closed first, so that the card of the words written over is the row's newest.
        closeConflict(tx, conflictId, now, resolution);
        if (!otherSide.empty())
            keepWordsWrittenOver(tx, *conflict, *before, otherSide,
                keepLocal ? ConflictRowHolds::theirs : ConflictRowHolds::mine, noted, now);
        return;
    }
    if (!conflict->resolvedAt) {
        putChosenSideOfDelete(tx, *conflict, keepLocal, now);
        // Kept or not, the row set aside for the delete has served.
        if (isDeletedRowPayload(conflict->remotePayload))
            dropSetAsideRow(tx, conflict->entityType, conflict->entityId);
    }
    closeConflict(tx, conflictId, now, resolution);
    // A delete kept ends the row's other cards, which waited for this one.
    if (aboutDelete(*conflict) && !currentPayloadOf(tx, conflict->entityType, conflict->entityId))
        closeSyncConflictsOfDeletedRows(tx, now, resolution);
}

// Every column of an open conflict record.
SyncConflictsCompanion openRecord(const QString& id, const QString& table, const QString& rowId,
    const Json& localPayload, const Json& remotePayload, Instant detectedAt)
{
    SyncConflictsCompanion c;
    c.id = id;
    c.entityType = table;
    c.entityId = rowId;
    c.localPayload = localPayload;
    c.remotePayload = remotePayload;
    c.detectedAt = detectedAt;
    c.resolvedAt = std::optional<Instant>();
    c.resolution = std::optional<QString>();
    return c;
}

// An unused id beside the row's conflict id: "<row's conflict id>@<n>".
QString asideId(DbTx& tx, const QString& table, const QString& rowId, Instant detectedAt)
{
    const QString base = syncConflictId(table, rowId);
    std::int64_t suffix = detectedAt.micros();
    QString id;
    do {
        id = base + QLatin1Char('@') + QString::number(suffix++);
    } while (tx.count<SyncConflict>(Where::eq(QStringLiteral("id"), id)) > 0);
    return id;
}

// An open conflict under an id of its own beside the row's.
void keepAside(DbTx& tx, const SyncConflict& open)
{
    const QString id = asideId(tx, open.entityType, open.entityId, open.detectedAt);
    tx.insert(openRecord(id, open.entityType, open.entityId, open.localPayload, open.remotePayload, open.detectedAt));
    copyOrigin(tx, open.id, id);
}

std::vector<SyncConflict> openConflictsOfRow(DbTx& tx, const QString& table, const QString& rowId)
{
    return tx.select<SyncConflict>(Query(Where::eq(QStringLiteral("entity_type"), table) &&
        Where::eq(QStringLiteral("entity_id"), rowId) && Where::isNull(QStringLiteral("resolved_at"))));
}

} // namespace

void checkSyncConflictTables(DbTx& tx)
{
    checkLocalSyncTableAtRunStart(tx, originsForm());
    checkLocalSyncTableAtRunStart(tx, movedOnForm());
}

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

std::vector<std::string> syncConflictDisputedKeys(const Json& mine, const Json& theirs)
{
    std::vector<std::string> keys;
    if (!mine.is_object() || !theirs.is_object() || isDeletedRowPayload(mine) || isDeletedRowPayload(theirs))
        return keys;
    for (const auto& [key, value] : mine.items()) {
        // A key one side leaves out says nothing of it (a cover too large to push, a column
        // the other device does not send).
        const auto other = theirs.find(key);
        if (!isBookkeepingKey(key) && other != theirs.end() && !sameMeaning(key, value, *other))
            keys.push_back(key);
    }
    return keys;
}

namespace {

// Two versions of a row that mean the same in every column both carry, stamps aside.
bool sameVersion(const Json& a, const Json& b)
{
    if (isDeletedRowPayload(a) || isDeletedRowPayload(b))
        return a == b;
    return syncConflictDisputedKeys(a, b).empty() && syncConflictDisputedKeys(b, a).empty();
}

// `besideOpen`: written beside an open card under the row's id instead of moving that card to
// another id (a press between other presses: the cards the user sees keep the ids pressed by).
void writeConflict(DbTx& tx, const QString& table, const QString& rowId, const Json& localPayload,
    const Json& remotePayload, Instant now, ConflictRowHolds rowHolds, ConflictOrigin origin,
    const std::vector<std::string>& disputed, bool besideOpen = false)
{
    QString id = syncConflictId(table, rowId);
    // A clock set back since the row's older cards must not date this one before them: the
    // order of a row's cards decides which side a press leaves to the others.
    Instant at = now;
    for (const SyncConflict& older : openConflictsOfRow(tx, table, rowId))
        at = std::max(at, older.detectedAt);
    if (const auto open = tx.selectSingleOrNull<SyncConflict>(Query(Where::eq(QStringLiteral("id"), id)))) {
        // The same two texts met again (a save of words a pull already kept beside the other
        // version, stamped anew) are one card, not two.
        const bool same =
            sameVersion(open->localPayload, localPayload) && sameVersion(open->remotePayload, remotePayload);
        if (!open->resolvedAt && !same) {
            if (besideOpen) {
                // Dated after it (times are kept in whole seconds), so that it still reads as
                // the newer card.
                if (at.seconds() <= open->detectedAt.seconds())
                    at = Instant::fromSeconds(open->detectedAt.seconds() + 1);
                id = asideId(tx, table, rowId, at);
            } else {
                keepAside(tx, *open);
            }
        }
    }
    tx.upsert(openRecord(id, table, rowId, localPayload, remotePayload, at));
    noteOrigin(tx, id, rowHolds, origin, disputed);
    forgetMovedOn(tx, id);
}

std::optional<NotedOrigin> notedOrigin(DbTx& tx, const QString& conflictId)
{
    const QHash<QString, NotedOrigin> noted = notedOrigins(tx, conflictId);
    const auto it = noted.constFind(conflictId);
    return it == noted.constEnd() ? std::nullopt : std::optional<NotedOrigin>(*it);
}

void keepWordsWrittenOver(DbTx& tx, const SyncConflict& pressed, const Json& before,
    const std::vector<std::string>& keys, ConflictRowHolds whose, const std::optional<NotedOrigin>& noted, Instant now)
{
    const std::optional<Json> rowNow = currentPayloadOf(tx, pressed.entityType, pressed.entityId);
    if (!rowNow)
        return;
    Json kept = *rowNow;
    for (const std::string& key : keys)
        kept[key] = before[key];
    // Against the row as the press left it, which stays as it is on the button for that side.
    const bool mine = whose == ConflictRowHolds::mine;
    writeConflict(tx, pressed.entityType, pressed.entityId, mine ? kept : *rowNow, mine ? *rowNow : kept, now,
        mine ? ConflictRowHolds::theirs : ConflictRowHolds::mine,
        noted && noted->origin ? *noted->origin : ConflictOrigin::pulled, keys, true);
}

// Two versions that mean the same in every column in dispute leave nothing to decide.
bool worthACard(const Json& localPayload, const Json& remotePayload, const std::vector<std::string>& disputed)
{
    if (isDeletedRowPayload(localPayload) || isDeletedRowPayload(remotePayload))
        return true;
    SyncConflict sides;
    sides.localPayload = localPayload;
    sides.remotePayload = remotePayload;
    return !cardKeys(sides, disputed).empty();
}

} // namespace

void recordSyncConflict(DbTx& tx, const QString& table, const QString& rowId, const Json& localPayload,
    const Json& remoteRow, SyncRunState& state, Instant now, ConflictRowHolds rowHolds,
    const std::vector<std::string>& disputed)
{
    if (!worthACard(localPayload, remoteRow, disputed))
        return;
    ++state.detectedConflicts;
    // Recorded before the delete takes the row: what the push leaves out of the version, and
    // the links the delete clears, are only here.
    if (isDeletedRowPayload(remoteRow) && !isDeletedRowPayload(localPayload))
        setAsideDeletedRow(tx, table, rowId, localPayload);
    writeConflict(tx, table, rowId, localPayload, remoteRow, now, rowHolds, ConflictOrigin::pulled, disputed);
}

void writeSyncConflict(DbTx& tx, const QString& table, const QString& rowId, const Json& localPayload,
    const Json& remotePayload, Instant now, ConflictRowHolds rowHolds, ConflictOrigin origin)
{
    if (worthACard(localPayload, remotePayload, {}))
        writeConflict(tx, table, rowId, localPayload, remotePayload, now, rowHolds, origin, {});
}

bool syncConflictRecordedBefore(const SyncConflict& a, const SyncConflict& b)
{
    if (a.detectedAt != b.detectedAt)
        return a.detectedAt < b.detectedAt;
    auto order = [](const QString& id) {
        const qsizetype at = id.lastIndexOf(QLatin1Char('@'));
        bool ok = false;
        const qint64 n = at < 0 ? 0 : id.mid(at + 1).toLongLong(&ok);
        // The row's current card after every card kept aside.
        return ok ? std::pair<int, qint64>(0, n) : std::pair<int, qint64>(1, 0);
    };
    return order(a.id) < order(b.id);
}

bool rowHasOpenSyncConflicts(DbTx& tx, const QString& table, const QString& rowId)
{
    return tx.count<SyncConflict>(Where::eq(QStringLiteral("entity_type"), table) &&
               Where::eq(QStringLiteral("entity_id"), rowId) && Where::isNull(QStringLiteral("resolved_at"))) > 0;
}

void followSavedEdit(DbTx& tx, const QString& table, const QString& rowId, const Json& before, const Json& after,
    const Json& editedOver, Instant now)
{
    if (!after.is_object())
        return;
    const std::vector<SyncConflict> open = openConflictsOfRow(tx, table, rowId);
    if (open.empty())
        return;
    static const Json null;
    std::vector<std::string> changed;
    for (const auto& [key, value] : after.items()) {
        const auto was = before.is_object() ? before.find(key) : before.end();
        if (!isBookkeepingKey(key) && !sameMeaning(key, was == before.end() ? null : *was, value))
            changed.push_back(key);
    }
    for (const SyncConflict& conflict : open) {
        if (aboutDelete(conflict))
            continue;
        Json mine = conflict.localPayload;
        bool moved = false;
        const std::vector<std::string> keys = cardKeys(tx, conflict);
        for (const std::string& key : keys) {
            if (std::find(changed.begin(), changed.end(), key) == changed.end())
                continue;
            // Only an edit of this device's own words carries them on. Typed over the other
            // version (the row took it at the pull), the card holds the only copy of them.
            const auto was = editedOver.is_object() ? editedOver.find(key) : editedOver.end();
            const auto held = conflict.localPayload.find(key);
            const bool overMine =
                was != editedOver.end() && held != conflict.localPayload.end() && sameMeaning(key, *was, *held);
            if (overMine) {
                mine[key] = after[key];
                moved = true;
                forgetMovedOnField(tx, conflict.id, key, ConflictRowHolds::mine);
            } else {
                noteMovedOn(tx, conflict.id, key, ConflictRowHolds::mine, after[key]);
            }
        }
        if (!moved)
            continue;
        SyncConflictsCompanion change;
        change.localPayload = mine;
        const bool settled = std::none_of(keys.begin(), keys.end(),
            [&](const std::string& key) { return !sameMeaning(key, mine[key], conflict.remotePayload[key]); });
        if (settled) {
            change.resolvedAt = std::optional<Instant>(now);
            change.resolution = std::optional<QString>(QStringLiteral("local"));
        }
        tx.update(change, Where::eq(QStringLiteral("id"), conflict.id));
        if (settled)
            forgetMovedOn(tx, conflict.id);
    }
}

void followPulledVersion(DbTx& tx, const QString& table, const QString& rowId, const Json& before, const Json& after)
{
    if (!before.is_object() || !after.is_object())
        return;
    static const Json null;
    for (const SyncConflict& conflict : openConflictsOfRow(tx, table, rowId)) {
        if (aboutDelete(conflict))
            continue;
        for (const std::string& key : cardKeys(tx, conflict)) {
            const auto was = before.find(key);
            const auto is = after.find(key);
            if (is != after.end() && !sameMeaning(key, was == before.end() ? null : *was, *is))
                noteMovedOn(tx, conflict.id, key, ConflictRowHolds::theirs, *is);
        }
    }
}

std::optional<std::pair<QString, Json>> openVersionOverDelete(DbTx& tx, const QString& table, const QString& rowId)
{
    std::optional<SyncConflict> newest;
    for (SyncConflict& open : openConflictsOfRow(tx, table, rowId)) {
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
    // A row set aside with a card about its delete may still come back ("Keep mine"): its other
    // cards wait for that card, and end with it when the delete is kept.
    QSet<std::pair<QString, QString>> awaitingDelete;
    for (const SyncConflict& conflict : gone) {
        if (aboutDelete(conflict))
            awaitingDelete.insert({conflict.entityType, conflict.entityId});
    }
    for (const SyncConflict& conflict : gone) {
        if (!aboutDelete(conflict) && !awaitingDelete.contains({conflict.entityType, conflict.entityId}))
            closeConflict(tx, conflict.id, now, resolution);
    }
}

std::vector<SyncConflictCard> openSyncConflictCardFaces(DbTx& tx)
{
    std::vector<SyncConflict> open = tx.select<SyncConflict>(
        Query(Where::isNull(QStringLiteral("resolved_at"))).orderBy(QStringLiteral("detected_at"), Order::Desc));
    std::vector<SyncConflictCard> cards;
    if (open.empty())
        return cards;
    const QHash<QString, NotedOrigin> origins = notedOrigins(tx);
    // A row with many cards is read once, not once per card.
    QHash<std::pair<QString, QString>, std::optional<Json>> rowsNow;
    cards.reserve(open.size());
    for (SyncConflict& conflict : open) {
        SyncConflictCard card;
        const auto noted = origins.constFind(conflict.id);
        card.disputedKeys =
            cardKeys(conflict, noted == origins.constEnd() ? std::vector<std::string>() : noted->disputed);
        auto row = rowsNow.find({conflict.entityType, conflict.entityId});
        if (row == rowsNow.end())
            row = rowsNow.insert(
                {conflict.entityType, conflict.entityId}, currentPayloadOf(tx, conflict.entityType, conflict.entityId));
        if (const std::optional<Json>& now = *row) {
            card.rowNow = card.disputedKeys.empty() ? *now : onlyKeys(*now, card.disputedKeys);
            if (!card.disputedKeys.empty()) {
                auto holds = [&](const Json& side) {
                    return std::all_of(card.disputedKeys.begin(), card.disputedKeys.end(), [&](const std::string& key) {
                        const auto held = card.rowNow->find(key);
                        return held != card.rowNow->end() && sameMeaning(key, *held, side[key]);
                    });
                };
                if (holds(conflict.localPayload))
                    card.rowHoldsNow = ConflictRowHolds::mine;
                else if (holds(conflict.remotePayload))
                    card.rowHoldsNow = ConflictRowHolds::theirs;
            }
        }
        if (!card.disputedKeys.empty()) {
            conflict.localPayload = onlyKeys(conflict.localPayload, card.disputedKeys);
            conflict.remotePayload = onlyKeys(conflict.remotePayload, card.disputedKeys);
        }
        if (noted != origins.constEnd()) {
            card.rowHeld = noted->rowHeld;
            card.origin = noted->origin;
        }
        card.conflict = std::move(conflict);
        cards.push_back(std::move(card));
    }
    return cards;
}

std::vector<SyncConflict> openSyncConflictCards(DbTx& tx)
{
    std::vector<SyncConflict> out;
    for (SyncConflictCard& card : openSyncConflictCardFaces(tx))
        out.push_back(std::move(card.conflict));
    return out;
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

namespace {

// Whether `card`, an open record, is the card `shown`: recorded at the same time, showing the
// same two sides; or, with `followedMine`, the same other side (this device's side follows
// words typed since, see followSavedEdit).
bool showsAsCard(DbTx& tx, const SyncConflict& card, const SyncConflict& shown, bool followedMine)
{
    if (card.detectedAt != shown.detectedAt)
        return false;
    const std::vector<std::string> keys = cardKeys(tx, card);
    auto face = [&keys](const Json& side) { return keys.empty() ? side : onlyKeys(side, keys); };
    return face(card.remotePayload) == shown.remotePayload &&
        (followedMine || face(card.localPayload) == shown.localPayload);
}

// The id the card `shown` has now; none when it is no longer open or no longer found.
std::optional<QString> idOfShownCard(DbTx& tx, const SyncConflict& shown)
{
    const std::vector<SyncConflict> open = openConflictsOfRow(tx, shown.entityType, shown.entityId);
    // Only the card under the row's own id is put aside, under "<id>@<n>".
    const QString asideOf = shown.id + QLatin1Char('@');
    for (const bool followedMine : {false, true}) {
        for (const SyncConflict& card : open) {
            if (card.id == shown.id && showsAsCard(tx, card, shown, followedMine))
                return card.id;
        }
        for (const SyncConflict& card : open) {
            if (card.id.startsWith(asideOf) && showsAsCard(tx, card, shown, followedMine))
                return card.id;
        }
    }
    return std::nullopt;
}

} // namespace

void writeShownConflictChosen(DbTx& tx, const SyncConflict& shown, bool keepLocal, Instant now)
{
    if (const std::optional<QString> id = idOfShownCard(tx, shown))
        resolveConflict(tx, *id, now, keepLocal);
    // A list that showed no more than the id presses that id; a card shown whole and found no
    // more was settled meanwhile, and the row's newer card under its id was not shown.
    else if (shown.localPayload.is_null() && shown.remotePayload.is_null())
        resolveConflict(tx, shown.id, now, keepLocal);
}

DatabaseSyncConflictResolver::DatabaseSyncConflictResolver(AppDatabase& db, std::shared_ptr<const Clock> clock)
    : db_(&db), clock_(std::move(clock))
{}

Task<void> resolveSyncConflictUseLocal(AppDatabase& db, QString conflictId, Instant now)
{
    return db.transaction([conflictId, now](DbTx& tx) { writeConflictUsedLocal(tx, conflictId, now); });
}

Task<void> resolveShownSyncConflict(AppDatabase& db, SyncConflict shown, bool keepLocal, Instant now)
{
    return db.transaction(
        [shown = std::move(shown), keepLocal, now](DbTx& tx) { writeShownConflictChosen(tx, shown, keepLocal, now); });
}

Task<void> resolveSyncConflictKeepRemote(AppDatabase& db, QString conflictId, Instant now)
{
    return db.transaction([conflictId, now](DbTx& tx) { writeConflictKeptRemote(tx, conflictId, now); });
}

Task<void> DatabaseSyncConflictResolver::resolveConflictUseLocal(QString conflictId)
{
    return resolveSyncConflictUseLocal(*db_, std::move(conflictId), clock_->now());
}

Task<void> DatabaseSyncConflictResolver::resolveShownConflict(SyncConflict shown, bool keepLocal)
{
    return resolveShownSyncConflict(*db_, std::move(shown), keepLocal, clock_->now());
}

Task<void> DatabaseSyncConflictResolver::resolveConflictKeepRemote(QString conflictId)
{
    return resolveSyncConflictKeepRemote(*db_, std::move(conflictId), clock_->now());
}

} // namespace corvanta
