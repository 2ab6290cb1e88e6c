#pragma once

// Cards of another device's delete whose row the account still holds. Earlier versions of this
// program took a pulled delete of a row that the same page listed again (deleted and put back
// elsewhere) when they could not learn which came last, setting the row aside on a card
// "Deleted on another device". The account holds such a row: it comes back here as the account
// holds it, with its links, and the card ends; the words this device had in it stay on a card
// of their own against the account's version where the two differ.

#include "core/instant.h"
#include "core/json.h"

#include <QSet>
#include <QString>

#include <map>
#include <vector>

namespace corvanta {

class DbTx;
struct SyncRunState;

// By table, the rows behind an open card of a delete made elsewhere that are not on this device.
std::map<QString, QSet<QString>> rowsBehindDeleteCards(DbTx& tx);

// Rows of `held` (by table, the version the account holds of rows rowsBehindDeleteCards names)
// were written here as pulled: each card of their delete ends, and the version the card kept
// of this device goes on a card against the account's where they differ.
void settleDeleteCardsOfHeldRows(
    DbTx& tx, const std::map<QString, std::vector<Json>>& held, SyncRunState& state, Instant now);

} // namespace corvanta
