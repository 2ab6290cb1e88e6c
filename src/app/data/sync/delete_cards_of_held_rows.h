#pragma once

// Cards of another device's delete whose row the account still holds. Earlier versions of this
// program took a pulled delete of a row that the same page listed again (deleted and put back
// elsewhere) when they could not learn which came last, setting the row aside on a card
// "Deleted on another device". The account holds such a row: it comes back here as the account
// holds it, with its links, and the card ends; the words this device had in it stay on a card
// of their own against the account's version where the two differ.

#include "core/instant.h"
#include "core/json.h"
#include "data/sync/pulled_page.h"

#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace corvanta {

class DbTx;
struct SyncRunState;

// By table, the rows behind an open card of a delete made elsewhere.
std::map<QString, QSet<QString>> rowsBehindDeleteCards(DbTx& tx);

// `held`: by table, the version the account holds of rows rowsBehindDeleteCards named. Those
// not on this device are handed to `applyPulled` as a pulled page; each card of their delete
// ends, and the version the card kept of this device goes on a card against the account's
// where the two differ.
void settleDeleteCardsOfHeldRows(DbTx& tx, const std::map<QString, std::vector<Json>>& held, SyncRunState& state,
    Instant now, const std::function<void(const PulledPage&)>& applyPulled);

// After `page` was applied: the cards of deletes of rows the page brought back (the account holds
// them again, put back by another client) end as above, in the pull's own transaction, before
// anything is typed into the row.
void settleDeleteCardsOfRowsPulledBack(DbTx& tx, const PulledPage& page, SyncRunState& state, Instant now);

} // namespace corvanta
