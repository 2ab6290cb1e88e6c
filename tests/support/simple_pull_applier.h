#pragma once

#include "data/sync/sync_pull_apply.h"

namespace corvanta::testing {

// A stand-in for the real apply step: every pulled row replaces the local one as it is
// (keys that name columns, dates read from their wire text, sync status "clean") and every
// pulled delete removes the row. No conflicts, no references cleared.
void applyPulledPageSimply(DbTx& tx, const PulledPage& page, SyncRunState& state);

} // namespace corvanta::testing
