/*
 * Keeps notes, in the local table sync_cleared_links, of links set to NULL because the row they
 * named was deleted elsewhere, and uses them to put those links back. A note is written while the
 * column still holds its value; pushes read the noted value through fillClearedLinks and mark it
 * sent; restoreClearedLinks ends a note once the linked row exists again, by linking or by
 * declining. All of it runs in the caller's DbTx, and the entry points that change notes also
 * rewrite the copy kept beside the set-aside rows. checkClearedLinks belongs at the start of a
 * run, as it may refill the table from that copy.
 */
#include "data/sync/cleared_links.h"

#include "data/db/app_database.h"
#include "data/db/column_info.h"
#include "data/db/db_tx.h"
#include "data/db/tables/bundles_table.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/publish_logs_table.h"
#include "data/db/tables/scheduled_posts_table.h"
#include "data/db/tables/source_items_table.h"
#include "data/repos/content_repo_support.h"
#include "data/sync/local_sync_tables.h"
#include "data/sync/set_aside_rows.h"
#include "data/sync/sync_row_payloads.h"

#include <QHash>

#include <iterator>
#include <optional>
#include <string_view>

namespace corvanta {

namespace {

const QString kClearedLinksTable = QStringLiteral("sync_cleared_links");

// Entry i is written by entry i of kSetLinks, so both lists must be extended together and in the
// same order. A pair of table and column appears once, which lets setterOf find an entry without
// its owner. The names are also stored in the notes, so renaming an entry makes older notes fail
// notesAsWritten.
constexpr LinkColumn kLinkColumns[] = {
    {"posts", "source_items", "post_id"},
    {"posts", "drafts", "post_id"},
    {"posts", "publish_logs", "post_id"},
    {"posts", "scheduled_posts", "post_id"},
    {"posts", "bundles", "post_id"},
    {"projects", "posts", "project_id"},
    {"projects", "source_items", "project_id"},
    {"bundles", "source_items", "bundle_id"},
    {"variants", "publish_logs", "variant_id"},
    {"variants", "scheduled_posts", "variant_id"},
    {"drafts", "bundles", "canonical_draft_id"},
};

// A note as this program writes it: of a known link, with a text id, an integer stamp.
QString notesAsWritten()
{
    // The accepted pairs come from kLinkColumns, so a link added there is valid in notes without a
    // change here.
    QStringList links;
    for (const LinkColumn& link : kLinkColumns)
        links.append(QStringLiteral("('%1', '%2')").arg(QLatin1String(link.table), QLatin1String(link.column)));
    // A SQL condition, so that the table's form and the cleaning at the end of restoreFromCopy
    // apply the same rule. SQLite can store values of another type than the column declares, hence
    // the typeof checks. The stamp may be NULL because it is copied from updated_at as it stands.
    return QStringLiteral(
        "typeof(entity_id) = 'text' AND typeof(linked_id) = 'text' AND (stamp IS NULL OR typeof(stamp) "
        "= 'integer') AND sent IN (0, 1) AND (entity_type, column_name) IN (VALUES %1)")
        .arg(links.join(QStringLiteral(", ")));
}

const LocalSyncTableForm& clearedLinksForm()
{
    // The primary key of table, row and column allows one note for each link of a row. INSERT OR
    // REPLACE in noteLinks and the DELETE in dropNote both rely on it.
    static const LocalSyncTableForm form{kClearedLinksTable,
        QStringLiteral("CREATE TABLE IF NOT EXISTS sync_cleared_links (entity_type TEXT NOT NULL, entity_id TEXT NOT "
                       "NULL, column_name TEXT NOT NULL, linked_id TEXT NOT NULL, stamp INTEGER, sent INTEGER NOT NULL "
                       "DEFAULT 0, PRIMARY KEY (entity_type, entity_id, column_name)) WITHOUT ROWID"),
        {QStringLiteral("entity_type"), QStringLiteral("entity_id"), QStringLiteral("column_name"),
            QStringLiteral("linked_id"), QStringLiteral("stamp"), QStringLiteral("sent")},
        {QStringLiteral("TEXT"), QStringLiteral("TEXT"), QStringLiteral("TEXT"), QStringLiteral("TEXT"),
            QStringLiteral("INTEGER"), QStringLiteral("INTEGER")},
        {QStringLiteral("entity_type"), QStringLiteral("entity_id"), QStringLiteral("column_name")}, {},
        QStringLiteral("sync.cleared_links.rebuilt"), QStringLiteral("links_forgotten"),
        QStringLiteral("links_not_in_the_copy_beside_the_rows_set_aside_stay_unlinked_when_the_deleted_row_comes_back"),
        notesAsWritten()};
    return form;
}

const QString kLocalStatus = QStringLiteral("local");

// Sets the link of `rows` to `to`: alone, as the pull writes, or as a local edit stamped
// `editAt` (a private source item keeps its status and stays on this device).
template <typename C, Value<std::optional<QString>> C::*member>
void setLink(DbTx& tx, const Where& rows, const std::optional<QString>& to, std::optional<Instant> editAt)
{
    // Only the one member is set, so the quiet path below leaves updated_at alone. That matters
    // later: relinks compares the row's stamp with the one noted when the link was cleared.
    C change;
    change.*member = to;
    if (!editAt) {
        tx.update(change, rows);
        return;
    }
    // The rows are split by status into two updates. Those of any other status go through
    // repo::stamped, while local ones get just the link and the new updated_at, so their status
    // stays local.
    tx.update(repo::stamped(change, *editAt), rows && Where::ne(QStringLiteral("sync_status"), kLocalStatus));
    change.updatedAt = *editAt;
    tx.update(change, rows && Where::eq(QStringLiteral("sync_status"), kLocalStatus));
}

using SetLink = void (*)(DbTx&, const Where&, const std::optional<QString>&, std::optional<Instant>);
// In the order of kLinkColumns.
const SetLink kSetLinks[] = {
    setLink<SourceItemsCompanion, &SourceItemsCompanion::postId>,
    setLink<DraftsCompanion, &DraftsCompanion::postId>,
    setLink<PublishLogsCompanion, &PublishLogsCompanion::postId>,
    setLink<ScheduledPostsCompanion, &ScheduledPostsCompanion::postId>,
    setLink<BundlesCompanion, &BundlesCompanion::postId>,
    setLink<PostsCompanion, &PostsCompanion::projectId>,
    setLink<SourceItemsCompanion, &SourceItemsCompanion::projectId>,
    setLink<SourceItemsCompanion, &SourceItemsCompanion::bundleId>,
    setLink<PublishLogsCompanion, &PublishLogsCompanion::variantId>,
    setLink<ScheduledPostsCompanion, &ScheduledPostsCompanion::variantId>,
    setLink<BundlesCompanion, &BundlesCompanion::canonicalDraftId>,
};
// Catches a list extended without the other, but not two entries swapped: that would still compile
// and write to the wrong column or table.
static_assert(std::size(kLinkColumns) == std::size(kSetLinks));

// A bundle loses a deleted draft by the pruning of bundles, which notes it on its own.
bool clearedByDelete(const LinkColumn& link)
{
    // Drafts own no other link in kLinkColumns, so clearLinksToDeletedRows changes nothing for
    // deleted drafts, and noteCanonicalDraftsCleared writes the notes in its place. The
    // string_view makes this a comparison of text instead of pointers.
    return std::string_view(link.column) != "canonical_draft_id";
}

SetLink setterOf(const LinkColumn& link)
{
    // The index found in one list picks the setter from the other: source_items with bundle_id
    // matches at index 7, which is the setter for SourceItemsCompanion::bundleId.
    for (std::size_t i = 0; i < std::size(kLinkColumns); ++i) {
        const LinkColumn& known = kLinkColumns[i];
        if (std::string_view(known.table) == link.table && std::string_view(known.column) == link.column)
            return kSetLinks[i];
    }
    // A pair outside the list has no setter. Code that passes entries of kLinkColumns itself can
    // call the result without a test.
    return nullptr;
}

QString nameOf(const char* name)
{
    return QString::fromLatin1(name);
}

// Whether the table exists and holds a note; a pull that meets no delete never makes it.
bool anyNotes(DbTx& tx)
{
    // Selecting from a table that does not exist is an SQL error, so sqlite_master is asked first.
    if (tx.customSelect(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
              {SqlValue(kClearedLinksTable)})
            .empty())
        return false;
    return !tx.customSelect(QStringLiteral("SELECT 1 FROM sync_cleared_links LIMIT 1")).empty();
}

void dropNote(DbTx& tx, const LinkColumn& link, const QString& id)
{
    tx.customStatement(
        QStringLiteral("DELETE FROM sync_cleared_links WHERE entity_type = ? AND entity_id = ? AND column_name = ?"),
        {SqlValue(nameOf(link.table)), SqlValue(id), SqlValue(nameOf(link.column))});
}

// The notes, copied beside the rows set aside (see set_aside_rows.h).
void keepCopy(DbTx& tx)
{
    // Each note becomes an array of six values in the order of the SELECT, and restoreFromCopy
    // reads them back by position, so the two must change together. A missing stamp is kept as
    // JSON null, distinct from a stamp of 0.
    Json notes = Json::array();
    for (const Row& note : tx.customSelect(QStringLiteral(
             "SELECT entity_type, entity_id, column_name, linked_id, stamp, sent FROM sync_cleared_links")))
        notes.push_back(Json::array({toStd(note.at(0).toText()), toStd(note.at(1).toText()), toStd(note.at(2).toText()),
            toStd(note.at(3).toText()), note.at(4).isNull() ? Json() : Json(note.at(4).toInt()), note.at(5).toInt()}));
    writeClearedLinksCopy(tx, notes);
}

// The notes as the copy holds them, into a table made anew.
void restoreFromCopy(DbTx& tx)
{
    const std::optional<Json> notes = readClearedLinksCopy(tx);
    // Without a copy the table simply stays as it is, and later deletes fill it again.
    if (!notes)
        return;
    std::int64_t restored = 0;
    for (const Json& note : *notes) {
        // The shape is tested before any get, which would throw on a value of another type. A
        // malformed note is skipped alone and the rest are still restored.
        if (!note.is_array() || note.size() != 6 || !note[0].is_string() || !note[1].is_string() ||
            !note[2].is_string() || !note[3].is_string() || !(note[4].is_null() || note[4].is_number_integer()) ||
            !note[5].is_number_integer())
            continue;
        // When the copy names the same link of a row twice, the first one stays. Any sent value
        // other than 0 is stored as 1, which notesAsWritten requires.
        tx.customStatement(
            QStringLiteral("INSERT OR IGNORE INTO sync_cleared_links (entity_type, entity_id, column_name, "
                           "linked_id, stamp, sent) VALUES (?, ?, ?, ?, ?, ?)"),
            {SqlValue(fromStd(note[0].get<std::string>())), SqlValue(fromStd(note[1].get<std::string>())),
                SqlValue(fromStd(note[2].get<std::string>())), SqlValue(fromStd(note[3].get<std::string>())),
                note[4].is_null() ? SqlValue() : SqlValue(qint64(note[4].get<std::int64_t>())),
                SqlValue(qint64(note[5].get<std::int64_t>() != 0 ? 1 : 0))});
        ++restored;
    }
    // Whatever the copy held that is not a note as this program writes it goes again.
    tx.customStatement(
        QStringLiteral("DELETE FROM sync_cleared_links WHERE NOT COALESCE((%1), 0)").arg(notesAsWritten()));
    writeSyncConsoleLine(QStringLiteral("sync.cleared_links.restored from=copy links=%1").arg(restored));
}

// Whether a row whose link was cleared at `stamp` takes it again, now that the linked row is
// back, from its sync status and stamp now. Its pushes since carried the link; one that took
// another device's version since (clean, stamped otherwise) holds that device's choice.
bool relinks(const QString& status, const SqlValue& stampNow, const SqlValue& stamp, bool sent)
{
    // For a clean row noted at stamp 500 and never sent, a stamp still at 500 means nothing has
    // changed it since, so it is linked again; a stamp of 700 means another version arrived, and
    // the row stays unlinked. A dirty or local row passes whatever its stamp.
    return status == kLocalStatus || status == repo::kDirty || sent || stampNow == stamp;
}

// Decides the noted rows of `link` whose linked rows exist. A note ends with its decision, and
// with its row, unless the row is set aside for a card that may bring it back.
void relinkNoted(DbTx& tx, const LinkColumn& link, QSet<QString>& decided)
{
    const QString table = nameOf(link.table);
    const QString column = nameOf(link.column);
    // Notes whose linked row is still missing are not selected and wait for a later call.
    const auto notes = tx.customSelect(
        QStringLiteral("SELECT entity_id, linked_id, stamp, sent FROM sync_cleared_links WHERE entity_type = ? AND "
                       "column_name = ? AND EXISTS (SELECT 1 FROM %1 WHERE id = linked_id)")
            .arg(quoteIdentifier(nameOf(link.owner))),
        {SqlValue(table), SqlValue(column)});
    for (const Row& note : notes) {
        const QString id = note.at(0).toText();
        const auto rows =
            tx.customSelect(QStringLiteral("SELECT sync_status, updated_at, %2 IS NULL FROM %1 WHERE id = ?")
                                .arg(quoteIdentifier(table), quoteIdentifier(column)),
                {SqlValue(id)});
        // The note is left in place here, so that it can still be decided if the card brings the
        // row back.
        if (rows.empty() && isRowSetAside(tx, table, id))
            continue;
        // Dropped before the outcome is known, because linking, declining, a missing row and a row
        // linked elsewhere all end the note.
        dropNote(tx, link, id);
        // The third column is 1 while the link is still NULL. A 0 means the row was linked some
        // other way, and that link stands; such a row is not reported as decided.
        if (rows.empty() || rows.front().at(2).toInt() == 0)
            continue;
        // Recorded before relinks is asked, so a row that declines the link is reported as well.
        decided.insert(linkKey(table, column, id));
        // No edit time is passed, so the link returns without a new stamp or status and does not
        // count as a local change.
        if (relinks(rows.front().at(0).toText(), rows.front().at(1), note.at(2), note.at(3).toInt() != 0))
            setterOf(link)(tx, repo::idIs(id) && Where::isNull(column), note.at(1).toText(), std::nullopt);
    }
}

} // namespace

QString linkKey(const QString& table, const QString& column, const QString& id)
{
    // For table drafts, column post_id and id a1 the key is "drafts.post_id:a1". Code that looks
    // up the result of restoreClearedLinks should build its keys here.
    return table + QLatin1Char('.') + column + QLatin1Char(':') + id;
}

std::span<const LinkColumn> linkColumns()
{
    return kLinkColumns;
}

void checkClearedLinks(DbTx& tx)
{
    // The rows set aside hold the copy of the notes: checked first, so that a table of notes
    // found damaged is made whole again from it.
    checkSetAsideRows(tx);
    if (checkLocalSyncTableAtRunStart(tx, clearedLinksForm()))
        restoreFromCopy(tx);
    // Notes of rows gone (unless set aside for a card that may bring them back) or linked again
    // some other way.
    for (const LinkColumn& link : kLinkColumns) {
        const QString table = nameOf(link.table);
        const QString column = nameOf(link.column);
        // NOT EXISTS is true in two cases: the row is gone, or it is here with its link set. The
        // second column tells them apart, 0 for gone and 1 for here.
        const auto ended = tx.customSelect(
            QStringLiteral("SELECT entity_id, EXISTS (SELECT 1 FROM %1 WHERE id = entity_id) FROM sync_cleared_links "
                           "WHERE entity_type = ? AND column_name = ? AND NOT EXISTS (SELECT 1 FROM %1 WHERE id = "
                           "entity_id AND %2 IS NULL)")
                .arg(quoteIdentifier(table), quoteIdentifier(column)),
            {SqlValue(table), SqlValue(column)});
        for (const Row& note : ended) {
            const QString id = note.at(0).toText();
            // A row that is here has been linked again, so its note goes at once; only for a
            // missing row does it matter whether it is set aside.
            if (note.at(1).toInt() != 0 || !isRowSetAside(tx, table, id))
                dropNote(tx, link, id);
        }
    }
    keepCopy(tx);
}

namespace {

// Notes the links in `column` of the rows of `table` that `linked` picks, with their stamps.
void noteLinks(DbTx& tx, const QString& table, const QString& column, const Where& linked)
{
    // The order of the arguments follows the placeholders: the two in the SELECT list come first,
    // then those that the condition appends.
    std::vector<SqlValue> args{SqlValue(table), SqlValue(column)};
    // The linked id is read from the column itself, so this must run before the column is cleared.
    // An older note of the same link is replaced, which also takes the new stamp and sets sent
    // back to 0.
    QString sql = QStringLiteral("INSERT OR REPLACE INTO sync_cleared_links (entity_type, entity_id, column_name, "
                                 "linked_id, stamp, sent) SELECT ?, id, ?, %1, updated_at, 0 FROM %2")
                      .arg(quoteIdentifier(column), quoteIdentifier(table));
    Query(linked).appendTo(sql, args);
    tx.customStatement(sql, args);
}

} // namespace

void clearLinksToDeletedRows(DbTx& tx, const QString& owner, const std::vector<SqlValue>& ids)
{
    if (ids.empty())
        return;
    // The table is opened at the first link found, so a delete that no row refers to creates no
    // table and rewrites no copy.
    bool opened = false;
    for (const LinkColumn& link : kLinkColumns) {
        if (!clearedByDelete(link) || owner != QLatin1String(link.owner))
            continue;
        const QString table = nameOf(link.table);
        const QString column = nameOf(link.column);
        const Where linked = Where::in(column, ids);
        if (tx.countRows(*AppDatabase::tableNamed(table), linked) == 0)
            continue;
        if (!opened) {
            openLocalSyncTable(tx, clearedLinksForm());
            opened = true;
        }
        // Note first, clear second: in the other order the condition would match no rows and the
        // linked ids would be lost.
        noteLinks(tx, table, column, linked);
        setterOf(link)(tx, linked, std::nullopt, std::nullopt);
    }
    if (opened)
        keepCopy(tx);
}

void noteCanonicalDraftsCleared(DbTx& tx, const std::vector<SqlValue>& ids)
{
    if (ids.empty())
        return;
    const QString table = QStringLiteral("bundles");
    const QString column = QStringLiteral("canonical_draft_id");
    const Where linked = Where::in(column, ids);
    if (tx.countRows(*AppDatabase::tableNamed(table), linked) == 0)
        return;
    // Only notes are written here. The caller must run this before the pruning, while the bundles
    // still name their drafts.
    openLocalSyncTable(tx, clearedLinksForm());
    noteLinks(tx, table, column, linked);
    keepCopy(tx);
}

void fillClearedLinks(DbTx& tx, const QString& table, std::vector<Row>& rows)
{
    if (rows.empty() || !anyNotes(tx))
        return;
    // Grouped by row because one row can have several notes: a source item may have lost its post,
    // its project and its bundle.
    QHash<QString, std::vector<std::pair<QString, QString>>> notes;
    for (const Row& note : tx.customSelect(
             QStringLiteral("SELECT entity_id, column_name, linked_id FROM sync_cleared_links WHERE entity_type = ?"),
             {SqlValue(table)}))
        notes[note.at(0).toText()].emplace_back(note.at(1).toText(), note.at(2).toText());
    if (notes.isEmpty())
        return;
    for (Row& row : rows) {
        if (!row.contains(QStringLiteral("id")))
            continue;
        const auto noted = notes.constFind(row.value(QStringLiteral("id")).toText());
        if (noted == notes.constEnd())
            continue;
        std::vector<SqlValue> values;
        values.reserve(std::size_t(row.size()));
        for (int i = 0; i < row.size(); ++i)
            values.push_back(row.at(i));
        bool filled = false;
        for (const auto& [column, linkedId] : *noted) {
            const int at = row.shape()->indexOf(column);
            // Only an empty cell is filled, so a link the user has set since wins over the note. A
            // column that was not read has index -1 and is passed over.
            if (at >= 0 && values[std::size_t(at)].isNull()) {
                values[std::size_t(at)] = SqlValue(linkedId);
                filled = true;
            }
        }
        // The change is made to the rows in memory; the database keeps its NULL.
        if (filled)
            row = Row(row.shape(), std::move(values));
    }
}

void noteClearedLinksSent(DbTx& tx, const QString& table, const QString& id)
{
    if (!anyNotes(tx))
        return;
    // A set, because a table such as source_items is listed once for each of its links but needs a
    // single update.
    QSet<QString> tables;
    for (const LinkColumn& link : kLinkColumns) {
        if (table.isEmpty() || table == QLatin1String(link.table))
            tables.insert(nameOf(link.table));
    }
    for (const QString& name : tables) {
        // Marks only rows that are dirty now. The mark lets relinks accept such a row later, when
        // the push has left it clean and possibly with another stamp.
        QString sql = QStringLiteral("UPDATE sync_cleared_links SET sent = 1 WHERE sent = 0 AND entity_type = ? AND "
                                     "entity_id IN (SELECT id FROM %1 WHERE sync_status = 'dirty')")
                          .arg(quoteIdentifier(name));
        std::vector<SqlValue> args{SqlValue(name)};
        if (!id.isEmpty()) {
            sql += QStringLiteral(" AND entity_id = ?");
            args.emplace_back(id);
        }
        tx.customStatement(sql, args);
    }
    keepCopy(tx);
}

QSet<QString> restoreClearedLinks(DbTx& tx, Instant)
{
    QSet<QString> decided;
    if (!anyNotes(tx))
        return decided;
    // Every decision in relinkNoted drops a note and none is added there, so an unchanged count
    // means that the copy is still current.
    const auto count = [&tx] {
        return tx.customSelect(QStringLiteral("SELECT COUNT(*) FROM sync_cleared_links")).front().at(0).toInt();
    };
    const std::int64_t before = count();
    for (const LinkColumn& link : kLinkColumns)
        relinkNoted(tx, link, decided);
    if (count() != before)
        keepCopy(tx);
    return decided;
}

void linkRowsAsEdits(DbTx& tx, const LinkColumn& link, const std::vector<SqlValue>& ids, const QString& ownerId, Instant now)
{
    if (const SetLink set = setterOf(link))
        set(tx, Where::in(nameOf(link.column), ids) && Where::isNull(nameOf(link.column)), ownerId, now);
}

} // namespace corvanta
