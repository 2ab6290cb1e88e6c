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
    std::erase_if(cards, [](const SyncConflict& card) {
        return !isDeletedRowPayload(card.remotePayload) || isDeletedRowPayload(card.localPayload);
    });
    return cards;
}

} // namespace

std::map<QString, QSet<QString>> rowsBehindDeleteCards(DbTx& tx)
{
    std::map<QString, QSet<QString>> out;
    for (const SyncConflict& card : tx.select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at"))))) {
        if (isDeletedRowPayload(card.remotePayload) && !isDeletedRowPayload(card.localPayload) &&
            AppDatabase::tableNamed(card.entityType))
            out[card.entityType].insert(card.entityId);
    }
    for (auto it = out.begin(); it != out.end();) {
        std::vector<SqlValue> ids;
        for (const QString& id : it->second)
            ids.emplace_back(id);
        for (const Row& row : tx.selectRows(*AppDatabase::tableNamed(it->first), Query(Where::in(QStringLiteral("id"), ids))))
            it->second.remove(row.value(QStringLiteral("id")).toText());
        it = it->second.isEmpty() ? out.erase(it) : std::next(it);
    }
    return out;
}

void settleDeleteCardsOfHeldRows(
    DbTx& tx, const std::map<QString, std::vector<Json>>& held, SyncRunState& state, Instant now)
{
    for (const auto& [table, versions] : held) {
        for (const Json& version : versions) {
            const QString rowId = QString::fromStdString(version.at("id").get<std::string>());
            std::vector<SyncConflict> cards = openDeleteCards(tx, table, rowId);
            if (cards.empty())
                continue;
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

} // namespace corvanta
