/*
 * Ends the open conflict cards that say a row was deleted elsewhere when the account turns out to
 * hold that row. rowsBehindDeleteCards names the candidates, and settleDeleteCardsOfHeldRows takes
 * the account's versions, has missing rows applied, closes the cards and records what this device
 * had against the account's version. settleDeleteCardsOfRowsPulledBack finds such rows in a page
 * already applied and hands them to the same routine. Everything runs in the caller's DbTx.
 */
#include "data/sync/delete_cards_of_held_rows.h"

#include "data/db/app_database.h"
#include "data/db/db_tx.h"
#include "data/db/tables/sync_conflicts_table.h"
#include "data/sync/set_aside_rows.h"
#include "data/sync/sync_conflict_resolver.h"
#include "data/sync/sync_pull_apply.h"

#include <algorithm>
#include <optional>

namespace corvanta {

namespace {

std::vector<SyncConflict> openDeleteCards(DbTx& tx, const QString& table, const QString& rowId)
{
    std::vector<SyncConflict> cards = tx.select<SyncConflict>(Query(Where::eq(QStringLiteral("entity_type"), table) &&
        Where::eq(QStringLiteral("entity_id"), rowId) && Where::isNull(QStringLiteral("resolved_at"))));
    // A card counts only when the remote side is a delete and the local side is not; where both
    // are deletes there are no local words to keep.
    std::erase_if(cards, [](const SyncConflict& card) {
        return !isDeletedRowPayload(card.remotePayload) || isDeletedRowPayload(card.localPayload);
    });
    return cards;
}

} // namespace

std::map<QString, QSet<QString>> rowsBehindDeleteCards(DbTx& tx)
{
    std::map<QString, QSet<QString>> out;
    // Cards of a table unknown to AppDatabase are left out, because settleDeleteCardsOfHeldRows
    // uses the result of tableNamed without testing it.
    for (const SyncConflict& card : tx.select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at"))))) {
        if (isDeletedRowPayload(card.remotePayload) && !isDeletedRowPayload(card.localPayload) &&
            AppDatabase::tableNamed(card.entityType))
            out[card.entityType].insert(card.entityId);
    }
    return out;
}

void settleDeleteCardsOfHeldRows(DbTx& tx, const std::map<QString, std::vector<Json>>& held, SyncRunState& state,
    Instant now, const std::function<void(const PulledPage&)>& applyPulled)
{
    // A row here again already (a later version pulled since) keeps what it holds.
    PulledPage missing;
    for (const auto& [table, versions] : held) {
        // Each version must carry a string id: at and get throw otherwise.
        std::vector<SqlValue> ids;
        for (const Json& version : versions)
            ids.emplace_back(QString::fromStdString(version.at("id").get<std::string>()));
        QSet<QString> here;
        for (const Row& row : tx.selectRows(*AppDatabase::tableNamed(table), Query(Where::in(QStringLiteral("id"), ids))))
            here.insert(row.value(QStringLiteral("id")).toText());
        std::vector<Json> rows;
        for (const Json& version : versions) {
            if (!here.contains(QString::fromStdString(version.at("id").get<std::string>())))
                rows.push_back(version);
        }
        if (!rows.empty())
            missing.upserts[table] = PulledRows(std::move(rows));
    }
    // The missing rows of all tables go over in one page, before any card is closed. When every
    // row is here already, applyPulled is not called.
    if (!missing.upserts.empty())
        applyPulled(missing);
    for (const auto& [table, versions] : held) {
        for (const Json& version : versions) {
            const QString rowId = QString::fromStdString(version.at("id").get<std::string>());
            std::vector<SyncConflict> cards = openDeleteCards(tx, table, rowId);
            if (cards.empty())
                continue;
            // Sorted so that the newest card is last. With two open cards for a row, both are
            // closed as "remote" and only the later one's local payload is compared with the
            // account's version.
            std::sort(cards.begin(), cards.end(), syncConflictRecordedBefore);
            for (const SyncConflict& card : cards) {
                SyncConflictsCompanion closed;
                closed.resolvedAt = std::optional<Instant>(now);
                closed.resolution = std::optional<QString>(QStringLiteral("remote"));
                tx.update(closed, Where::eq(QStringLiteral("id"), card.id));
            }
            dropSetAsideRow(tx, table, rowId);
            // The newest words this device had in the row; none when they mean what the account holds.
            recordSyncConflict(tx, table, rowId, cards.back().localPayload, version, state, now, ConflictRowHolds::theirs);
        }
    }
}

void settleDeleteCardsOfRowsPulledBack(DbTx& tx, const PulledPage& page, SyncRunState& state, Instant now)
{
    if (page.upserts.empty())
        return;
    // Most pulls meet no such card and read no row of the page for it; the cards found are
    // weighed exactly below.
    std::map<QString, QSet<QString>> behind;
    // json_extract fails on malformed text, hence the json_valid test beside it. It returns a JSON
    // true as 1.
    for (const Row& row : tx.customSelect(
             QStringLiteral("SELECT entity_type, entity_id FROM sync_conflicts WHERE resolved_at IS NULL AND "
                            "json_valid(remote_payload) AND json_extract(remote_payload, '$.deleted') = 1"),
             {}))
        behind[row.at(0).toText()].insert(row.at(1).toText());
    if (behind.empty())
        return;
    std::map<QString, std::vector<Json>> back;
    for (const auto& [table, ids] : behind) {
        const auto rows = page.upserts.find(table);
        const auto info = AppDatabase::tableNamed(table);
        if (rows == page.upserts.end() || !info)
            continue;
        // If the page lists an id twice, the later version replaces the earlier one. Rows without
        // a string id are skipped, which meets what settleDeleteCardsOfHeldRows needs.
        std::map<QString, Json> listed;
        rows->second.forEach([&](const Json& row) {
            const auto id = row.find("id");
            if (id != row.end() && id->is_string() && ids.contains(QString::fromStdString(id->get<std::string>())))
                listed.insert_or_assign(QString::fromStdString(id->get<std::string>()), row);
        });
        if (listed.empty())
            continue;
        std::vector<SqlValue> listedIds;
        for (const auto& [id, row] : listed)
            listedIds.emplace_back(id);
        // Only a row the page left here: one whose delete the page listed last keeps its card.
        for (const Row& row : tx.selectRows(*info, Query(Where::in(QStringLiteral("id"), listedIds))))
            back[table].push_back(listed.at(row.value(QStringLiteral("id")).toText()));
    }
    // The rows in back were just read from the database, so none is missing and the empty callback
    // has nothing to apply.
    if (!back.empty())
        settleDeleteCardsOfHeldRows(tx, back, state, now, [](const PulledPage&) {});
}

} // namespace corvanta
