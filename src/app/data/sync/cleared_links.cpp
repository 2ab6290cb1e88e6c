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

#include <iterator>
#include <optional>
#include <string_view>

namespace corvanta {

namespace {

const QString kClearedLinksTable = QStringLiteral("sync_cleared_links");

const LocalSyncTableForm& clearedLinksForm()
{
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
        QStringLiteral("rows_unlinked_by_a_pulled_delete_stay_unlinked_when_the_deleted_row_comes_back")};
    return form;
}

const QString kLocalStatus = QStringLiteral("local");

// Sets the link of `rows` to `to`: alone, as the pull writes, or as a local edit stamped
// `editAt` (a private source item keeps its status and stays on this device).
template <typename C, Value<std::optional<QString>> C::*member>
void setLink(DbTx& tx, const Where& rows, const std::optional<QString>& to, std::optional<Instant> editAt)
{
    C change;
    change.*member = to;
    if (!editAt) {
        tx.update(change, rows);
        return;
    }
    tx.update(repo::stamped(change, *editAt), rows && Where::ne(QStringLiteral("sync_status"), kLocalStatus));
    change.updatedAt = *editAt;
    tx.update(change, rows && Where::eq(QStringLiteral("sync_status"), kLocalStatus));
}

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
static_assert(std::size(kLinkColumns) == std::size(kSetLinks));

// A bundle loses a deleted draft by the pruning of bundles, which keeps no note.
bool clearedByDelete(const LinkColumn& link)
{
    return std::string_view(link.column) != "canonical_draft_id";
}

SetLink setterOf(const LinkColumn& link)
{
    for (std::size_t i = 0; i < std::size(kLinkColumns); ++i) {
        const LinkColumn& known = kLinkColumns[i];
        if (std::string_view(known.table) == link.table && std::string_view(known.column) == link.column)
            return kSetLinks[i];
    }
    return nullptr;
}

QString nameOf(const char* name)
{
    return QString::fromLatin1(name);
}

// Whether the table exists and holds a note; a pull that meets no delete never makes it.
bool anyNotes(DbTx& tx)
{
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

enum class Relink { quietly, asEdit, no };

// What a row whose link was cleared at `stamp` gets, now that the linked row is back, from its
// sync status and stamp now.
Relink relinkOf(const QString& status, const SqlValue& stampNow, const SqlValue& stamp, bool sent)
{
    if (status == kLocalStatus)
        return Relink::quietly;
    if (status == repo::kDirty || sent)
        return Relink::asEdit;
    // Clean: as it was (the backend's copy has the link), or another device's version, taken
    // since, that decided without it.
    return stampNow == stamp ? Relink::quietly : Relink::no;
}

// Decides the noted rows of `link` whose linked rows exist. A note ends with its decision, and
// with its row, unless the row is set aside for a card that may bring it back.
void relinkNoted(DbTx& tx, const LinkColumn& link, Instant now, QSet<QString>& decided)
{
    const QString table = nameOf(link.table);
    const QString column = nameOf(link.column);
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
        if (rows.empty() && isRowSetAside(tx, table, id))
            continue;
        dropNote(tx, link, id);
        if (rows.empty() || rows.front().at(2).toInt() == 0)
            continue;
        decided.insert(linkKey(table, column, id));
        const Relink relink = relinkOf(rows.front().at(0).toText(), rows.front().at(1), note.at(2), note.at(3).toInt() != 0);
        if (relink != Relink::no)
            setterOf(link)(tx, repo::idIs(id) && Where::isNull(column), note.at(1).toText(),
                relink == Relink::asEdit ? std::optional<Instant>(now) : std::nullopt);
    }
}

} // namespace

QString linkKey(const QString& table, const QString& column, const QString& id)
{
    return table + QLatin1Char('.') + column + QLatin1Char(':') + id;
}

std::span<const LinkColumn> linkColumns()
{
    return kLinkColumns;
}

void checkClearedLinks(DbTx& tx)
{
    openLocalSyncTable(tx, clearedLinksForm());
    // Notes of rows gone (unless set aside for a card that may bring them back) or linked again
    // some other way.
    for (const LinkColumn& link : kLinkColumns) {
        if (!clearedByDelete(link))
            continue;
        const QString table = nameOf(link.table);
        const QString column = nameOf(link.column);
        const auto ended = tx.customSelect(
            QStringLiteral("SELECT entity_id, EXISTS (SELECT 1 FROM %1 WHERE id = entity_id) FROM sync_cleared_links "
                           "WHERE entity_type = ? AND column_name = ? AND NOT EXISTS (SELECT 1 FROM %1 WHERE id = "
                           "entity_id AND %2 IS NULL)")
                .arg(quoteIdentifier(table), quoteIdentifier(column)),
            {SqlValue(table), SqlValue(column)});
        for (const Row& note : ended) {
            const QString id = note.at(0).toText();
            if (note.at(1).toInt() != 0 || !isRowSetAside(tx, table, id))
                dropNote(tx, link, id);
        }
    }
}

void clearLinksToDeletedRows(DbTx& tx, const QString& owner, const std::vector<SqlValue>& ids)
{
    if (ids.empty())
        return;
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
        std::vector<SqlValue> args{SqlValue(table), SqlValue(column)};
        QString sql = QStringLiteral("INSERT OR REPLACE INTO sync_cleared_links (entity_type, entity_id, column_name, "
                                     "linked_id, stamp, sent) SELECT ?, id, ?, %1, updated_at, 0 FROM %2")
                          .arg(quoteIdentifier(column), quoteIdentifier(table));
        Query(linked).appendTo(sql, args);
        tx.customStatement(sql, args);
        setterOf(link)(tx, linked, std::nullopt, std::nullopt);
    }
}

void noteClearedLinksSent(DbTx& tx, const QString& table, const QString& id)
{
    if (!anyNotes(tx))
        return;
    QSet<QString> tables;
    for (const LinkColumn& link : kLinkColumns) {
        if (clearedByDelete(link) && (table.isEmpty() || table == QLatin1String(link.table)))
            tables.insert(nameOf(link.table));
    }
    for (const QString& name : tables) {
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
}

QSet<QString> restoreClearedLinks(DbTx& tx, Instant now)
{
    QSet<QString> decided;
    if (!anyNotes(tx))
        return decided;
    for (const LinkColumn& link : kLinkColumns) {
        if (clearedByDelete(link))
            relinkNoted(tx, link, now, decided);
    }
    return decided;
}

void linkRowsAsEdits(DbTx& tx, const LinkColumn& link, const std::vector<SqlValue>& ids, const QString& ownerId, Instant now)
{
    if (const SetLink set = setterOf(link))
        set(tx, Where::in(nameOf(link.column), ids) && Where::isNull(nameOf(link.column)), ownerId, now);
}

} // namespace corvanta
