/*
 * Keeps the rows a pulled delete is about to remove as JSON in a local table, and gives them back
 * when the user keeps this device's version. Setting aside must happen while the row and the links
 * to it still exist. Coming back takes three calls in order: the entry is taken, which also
 * forgets it, its columns are written once the row has been inserted again, and its links are
 * restored last. Everything runs inside the caller's transaction. The same table also holds one
 * entry under a fixed key that belongs to no row: the copy of the cleared links' notes.
 */
#include "data/sync/set_aside_rows.h"

#include "data/db/column_info.h"
#include "data/db/db_tx.h"
#include "data/db/sql_value_json.h"
#include "data/db/tables/bundles_table.h"
#include "data/repos/content_repo_support.h"
#include "data/sync/cleared_links.h"
#include "data/sync/local_sync_tables.h"
#include "data/sync/row_bases.h"
#include "data/sync/sync_row_payloads.h"
#include "data/sync/sync_tables.h"

#include <QStringList>

#include <algorithm>

namespace corvanta {

namespace {

const QString kSetAsideTable = QStringLiteral("sync_set_aside_rows");

const LocalSyncTableForm& setAsideForm()
{
    // The final condition describes a well-formed entry: version and row are JSON objects, links
    // an array. Whatever is written to this table must meet it, the cleared links' copy included.
    static const LocalSyncTableForm form{kSetAsideTable,
        QStringLiteral("CREATE TABLE IF NOT EXISTS sync_set_aside_rows (id TEXT PRIMARY KEY, version TEXT NOT NULL, "
                       "row TEXT NOT NULL, links TEXT NOT NULL)"),
        {QStringLiteral("id"), QStringLiteral("version"), QStringLiteral("row"), QStringLiteral("links")},
        {QStringLiteral("TEXT"), QStringLiteral("TEXT"), QStringLiteral("TEXT"), QStringLiteral("TEXT")},
        {QStringLiteral("id")}, {}, QStringLiteral("sync.set_aside.rebuilt"), QStringLiteral("rows_forgotten"),
        QStringLiteral(
            "keeping_mine_over_those_deletes_brings_back_the_pushed_version_only_without_cover_data_or_links"),
        // CASE first: the JSON functions fail on text that is not JSON.
        QStringLiteral(
            "typeof(id) = 'text' AND CASE WHEN json_valid(version) AND json_valid(row) AND json_valid(links) "
            "THEN json_type(version) = 'object' AND json_type(row) = 'object' AND json_type(links) = 'array' "
            "ELSE 0 END")};
    return form;
}

// The row's base rides with its columns under a name no column has.
const char* const kBaseMember = "@base";

// The key of the copy of the cleared links' notes: no synced table has that name.
const QString kClearedLinksCopy = QStringLiteral("cleared_links:copy");

// A pulled delete of a variant also takes it out of the bundles that list it.
const char* const kBundleVariantList = "related_variant_ids";

// Table names are joined into SQL text and into entry keys, so the functions here that read or
// write by table name first check the name against the sync order and do nothing for others.
bool isSyncedTableKey(const QString& table)
{
    const auto& order = syncTableOrder();
    return std::find(order.begin(), order.end(), table) != order.end();
}

// Matches all three names against the program's own list and returns that list's entry. Callers
// then build SQL from its names, not from the names read out of stored JSON; null means the stored
// link is not one the program knows.
const LinkColumn* knownSetAsideLink(const QString& owner, const std::string& table, const std::string& column)
{
    for (const LinkColumn& link : linkColumns()) {
        if (owner == QLatin1String(link.owner) && table == link.table && column == link.column)
            return &link;
    }
    return nullptr;
}

// For example, table "variants" and row "v1" give "variants:v1", so rows of different tables with
// the same id have separate entries.
QString setAsideKey(const QString& table, const QString& rowId)
{
    return table + QLatin1Char(':') + rowId;
}

// Called before the statements that use the table. linkSetAsideRows does not call it and relies on
// relinkSetAsideRow having done so.
void prepareSetAsideTable(DbTx& tx)
{
    openLocalSyncTable(tx, setAsideForm());
}

// Selects every column, not a typed record, so what is set aside follows the table as the file has
// it. The caller must have checked the table name.
std::optional<Row> setAsideRowById(DbTx& tx, const QString& table, const QString& rowId)
{
    auto rows = tx.customSelect(
        QStringLiteral("SELECT * FROM ") + quoteIdentifier(table) + QStringLiteral(" WHERE id = ?"), {SqlValue(rowId)});
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

// Skips members that are not strings, so a damaged list loses only those ids.
QStringList idTexts(const Json& ids)
{
    QStringList texts;
    for (const Json& id : ids) {
        if (id.is_string())
            texts.append(fromStd(id.get<std::string>()));
    }
    return texts;
}

// Lists the variant in the bundles that listed it before the delete, where it is missing.
void relistVariantInBundles(DbTx& tx, const QString& variantId, const Json& ids, Instant now)
{
    // A bundle deleted since is simply not selected, so it is passed over and not brought back.
    repo::forEachIdChunk(idTexts(ids), [&](const std::vector<SqlValue>& chunk) {
        for (const Bundle& bundle : tx.select<Bundle>(Query(Where::in(QStringLiteral("id"), chunk)))) {
            // A bundle that already lists the variant is left unstamped; writing it would turn it
            // into an edit with nothing changed.
            if (bundle.relatedVariantIds.contains(variantId))
                continue;
            BundlesCompanion change;
            change.relatedVariantIds = bundle.relatedVariantIds + QStringList{variantId};
            tx.update(repo::stamped(change, now), repo::idIs(bundle.id));
        }
    });
}

// Rows among `ids` of `table` that are gone too and set aside themselves (the same page deleted
// them, after this row's delete had cleared their link): the link goes into what was set aside,
// so the row comes back linked when its own card keeps it.
void linkSetAsideRows(DbTx& tx, const char* table, const char* column, const QStringList& ids, const QString& rowId)
{
    for (const QString& id : ids) {
        const QString key = setAsideKey(QString::fromLatin1(table), id);
        const auto kept = tx.customSelect(
            QStringLiteral("SELECT row FROM ") + kSetAsideTable + QStringLiteral(" WHERE id = ?"), {SqlValue(key)});
        // Neither in its table nor set aside: there is nothing left to carry the link.
        if (kept.empty())
            continue;
        auto columns = tryParseJson(kept.front().at(0).toText());
        // Only a link column stored as null takes the link. A value there means the row pointed to
        // something else when it was set aside, and that link stays.
        if (!columns || !columns->is_object() || !columns->contains(column) || !(*columns)[column].is_null())
            continue;
        (*columns)[column] = toStd(rowId);
        // Only the link column changes; the base stored inside the same object stays as it was, so
        // the restored link still counts as a difference from it.
        tx.customStatement(QStringLiteral("UPDATE ") + kSetAsideTable + QStringLiteral(" SET row = ? WHERE id = ?"),
            {SqlValue(jsonCompact(*columns)), SqlValue(key)});
    }
}

} // namespace

// Does nothing when the row is already gone, so it has to run before the delete is applied. It
// only records; the row itself is left for the caller to delete.
void setAsideDeletedRow(DbTx& tx, const QString& table, const QString& rowId, const Json& version)
{
    if (!isSyncedTableKey(table))
        return;
    const auto row = setAsideRowById(tx, table, rowId);
    if (!row)
        return;
    Json columns = Json::object();
    for (int i = 0; i < row->size(); ++i)
        columns[toStd(row->columnNames().at(i))] = sqlValueJson(row->at(i));
    // The base goes with the row (its entry ends with the delete): a version kept over the
    // delete is weighed against it, not taken for what the account has.
    const QHash<QString, StoredRowBase> bases = readSyncRowBases(tx, table, {SqlValue(rowId)});
    // Three cases: an entry gives its base, or null when it knows none; a clean row without an
    // entry is its own base; a row that is neither gets no base member. Null and a missing member
    // both come back from takeSetAsideRow as no base.
    if (const auto entry = bases.constFind(rowId); entry != bases.constEnd())
        // An entry that knows no base says so (null), rather than passing for a clean row's.
        columns[kBaseMember] = entry->base ? *entry->base : Json(nullptr);
    else if (row->value(QStringLiteral("sync_status")).toText() == QLatin1String("clean")) {
        // Copied before the base member is added, so the base holds the row's columns alone and
        // not itself.
        Json asTheAccountHasIt = columns;
        columns[kBaseMember] = std::move(asTheAccountHasIt);
    }
    Json links = Json::array();
    // Collects the ids of the rows that point here now. Once the delete has cleared those columns,
    // nothing in the tables tells which rows they were.
    for (const LinkColumn& link : linkColumns()) {
        if (table != QLatin1String(link.owner))
            continue;
        Json ids = Json::array();
        for (const Row& linked : tx.customSelect(QStringLiteral("SELECT id FROM ") +
                     quoteIdentifier(QString::fromLatin1(link.table)) + QStringLiteral(" WHERE ") +
                     quoteIdentifier(QString::fromLatin1(link.column)) + QStringLiteral(" = ?"),
                 {SqlValue(rowId)}))
            ids.push_back(toStd(linked.at(0).toText()));
        if (!ids.empty())
            links.push_back(Json{{"table", link.table}, {"column", link.column}, {"ids", std::move(ids)}});
    }
    // Bundles hold variant ids in a list inside one column, which the equality query above cannot
    // find, so each bundle is read and its list searched.
    if (table == QLatin1String("variants")) {
        Json ids = Json::array();
        for (const Bundle& bundle : tx.select<Bundle>()) {
            if (bundle.relatedVariantIds.contains(rowId))
                ids.push_back(toStd(bundle.id));
        }
        if (!ids.empty())
            links.push_back(Json{{"table", "bundles"}, {"column", kBundleVariantList}, {"ids", std::move(ids)}});
    }
    prepareSetAsideTable(tx);
    // One entry per row: setting the same row aside again replaces the earlier columns, version
    // and links.
    tx.customStatement(QStringLiteral("INSERT OR REPLACE INTO ") + kSetAsideTable +
            QStringLiteral(" (id, version, row, links) VALUES (?, ?, ?, ?)"),
        {SqlValue(setAsideKey(table, rowId)), SqlValue(jsonCompact(version)), SqlValue(jsonCompact(columns)),
            SqlValue(jsonCompact(links))});
}

// Reading and forgetting go together, so a second call for the same row returns none. The caller
// must use the result in this transaction or the values are lost.
std::optional<SetAsideRow> takeSetAsideRow(DbTx& tx, const QString& table, const QString& rowId)
{
    if (!isSyncedTableKey(table))
        return std::nullopt;
    prepareSetAsideTable(tx);
    const auto kept = tx.customSelect(
        QStringLiteral("SELECT version, row, links FROM ") + kSetAsideTable + QStringLiteral(" WHERE id = ?"),
        {SqlValue(setAsideKey(table, rowId))});
    if (kept.empty())
        return std::nullopt;
    // Deleted before the texts are parsed, so an entry that cannot be read is removed as well and
    // does not linger.
    tx.customStatement(
        QStringLiteral("DELETE FROM ") + kSetAsideTable + QStringLiteral(" WHERE id = ?"), {SqlValue(setAsideKey(table, rowId))});
    auto version = tryParseJson(kept.front().at(0).toText());
    auto columns = tryParseJson(kept.front().at(1).toText());
    auto links = tryParseJson(kept.front().at(2).toText());
    // Version and columns are both required. Unreadable links only cost the links: they become an
    // empty array below.
    if (!version || !version->is_object() || !columns || !columns->is_object())
        return std::nullopt;
    std::optional<Json> base;
    if (const auto it = columns->find(kBaseMember); it != columns->end()) {
        if (it->is_object())
            base = std::move(*it);
        // Taken out whatever it held, so that the columns handed back are only the row's own.
        columns->erase(it);
    }
    return SetAsideRow{std::move(*columns), std::move(*version),
        links && links->is_array() ? std::move(*links) : Json::array(), std::move(base)};
}

void writeSetAsideColumns(DbTx& tx, const QString& table, const QString& rowId, const Json& columns)
{
    if (!isSyncedTableKey(table))
        return;
    // The row must have been inserted again by now; without it nothing is written.
    const auto current = setAsideRowById(tx, table, rowId);
    if (!current)
        return;
    QStringList assignments;
    std::vector<SqlValue> args;
    // Goes by the columns the table has now. A stored name the table no longer has is ignored, and
    // a column the entry lacks keeps its current value.
    for (const QString& name : current->columnNames()) {
        // The caller has just inserted the row as a local edit. Writing the old stamp and status
        // back would undo that, and the next push could miss the row.
        if (name == QLatin1String("id") || name == QLatin1String("updated_at") || name == QLatin1String("sync_status"))
            continue;
        const auto it = columns.find(toStd(name));
        if (it == columns.end())
            continue;
        assignments.append(quoteIdentifier(name) + QStringLiteral(" = ?"));
        args.push_back(sqlValueFromJson(*it).value_or(SqlValue()));
    }
    if (assignments.isEmpty())
        return;
    // The id goes last to match the final placeholder: two columns a and b give "a = ?, b = ?
    // WHERE id = ?" with the values of a, b and the id.
    args.emplace_back(rowId);
    tx.customStatement(QStringLiteral("UPDATE ") + quoteIdentifier(table) + QStringLiteral(" SET ") +
            assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE id = ?"),
        args, {table});
}

void relinkSetAsideRow(
    DbTx& tx, const QString& table, const QString& rowId, const Json& links, Instant now, const QSet<QString>& decided)
{
    for (const Json& entry : links) {
        // Entries come from stored JSON, so one without the expected names and id list is skipped
        // and the others still apply.
        if (!entry.is_object() || !entry.value("table", Json()).is_string() ||
            !entry.value("column", Json()).is_string() || !entry.value("ids", Json()).is_array())
            continue;
        const std::string linkTable = entry["table"].get<std::string>();
        const std::string column = entry["column"].get<std::string>();
        // The bundle list is not among the link columns, so it is recognised by name before the
        // lookup. The decided set is not consulted for it.
        if (table == QLatin1String("variants") && linkTable == "bundles" && column == kBundleVariantList) {
            relistVariantInBundles(tx, rowId, entry["ids"], now);
        } else if (const LinkColumn* link = knownSetAsideLink(table, linkTable, column)) {
            QStringList ids;
            for (const QString& id : idTexts(entry["ids"])) {
                if (!decided.contains(linkKey(QString::fromLatin1(link->table), QString::fromLatin1(link->column), id)))
                    ids.append(id);
            }
            // Starts as all the ids; each one found in its table below is struck off. With ids a,
            // b and c and only b present, a and c remain and are looked for among the rows set
            // aside.
            QStringList gone = ids;
            repo::forEachIdChunk(ids, [&](const std::vector<SqlValue>& chunk) {
                linkRowsAsEdits(tx, *link, chunk, rowId, now);
                // Builds one placeholder per id: a chunk of three gives "?, ?, ?".
                for (const Row& here : tx.customSelect(QStringLiteral("SELECT id FROM ") +
                             quoteIdentifier(QString::fromLatin1(link->table)) + QStringLiteral(" WHERE id IN (") +
                             QStringLiteral("?, ").repeated(qsizetype(chunk.size()) - 1) + QStringLiteral("?)"),
                         chunk))
                    gone.removeAll(here.at(0).toText());
            });
            prepareSetAsideTable(tx);
            linkSetAsideRows(tx, link->table, link->column, gone, rowId);
        }
    }
}

// Only looks; unlike takeSetAsideRow it leaves the entry in place.
bool isRowSetAside(DbTx& tx, const QString& table, const QString& rowId)
{
    if (!isSyncedTableKey(table))
        return false;
    prepareSetAsideTable(tx);
    return !tx.customSelect(QStringLiteral("SELECT 1 FROM ") + kSetAsideTable + QStringLiteral(" WHERE id = ?"),
                  {SqlValue(setAsideKey(table, rowId))})
                .empty();
}

// Deleting an entry that is not there changes nothing, so this may follow takeSetAsideRow for the
// same row.
void dropSetAsideRow(DbTx& tx, const QString& table, const QString& rowId)
{
    if (!isSyncedTableKey(table))
        return;
    prepareSetAsideTable(tx);
    tx.customStatement(
        QStringLiteral("DELETE FROM ") + kSetAsideTable + QStringLiteral(" WHERE id = ?"), {SqlValue(setAsideKey(table, rowId))});
}

void checkSetAsideRows(DbTx& tx)
{
    checkLocalSyncTableAtRunStart(tx, setAsideForm());
}

void writeClearedLinksCopy(DbTx& tx, const Json& notes)
{
    prepareSetAsideTable(tx);
    // No notes means no entry, so a later read returns none and not an empty list.
    if (!notes.is_array() || notes.empty()) {
        tx.customStatement(QStringLiteral("DELETE FROM ") + kSetAsideTable + QStringLiteral(" WHERE id = ?"),
            {SqlValue(kClearedLinksCopy)});
        return;
    }
    // The columns are NOT NULL and the table's condition wants objects, hence '{}' for version and
    // row; only links carries data.
    tx.customStatement(QStringLiteral("INSERT OR REPLACE INTO ") + kSetAsideTable +
            QStringLiteral(" (id, version, row, links) VALUES (?, '{}', '{}', ?)"),
        {SqlValue(kClearedLinksCopy), SqlValue(jsonCompact(notes))});
}

// None covers both a missing copy and one that does not parse as an array; the caller cannot tell
// them apart.
std::optional<Json> readClearedLinksCopy(DbTx& tx)
{
    prepareSetAsideTable(tx);
    const auto kept =
        tx.customSelect(QStringLiteral("SELECT links FROM ") + kSetAsideTable + QStringLiteral(" WHERE id = ?"),
            {SqlValue(kClearedLinksCopy)});
    if (kept.empty())
        return std::nullopt;
    auto notes = tryParseJson(kept.front().at(0).toText());
    if (!notes || !notes->is_array())
        return std::nullopt;
    return std::move(*notes);
}

} // namespace corvanta
