#pragma once

#include <memory>

namespace corvanta {

class AppDatabase;
class ProviderContainer;
class TransientMessageHost;

// Tells the user, once, through the message host, when the database file cannot be opened
// or used; otherwise such a failure would only leave an ERROR line in the log while the
// application looks fine. A failure that happened before the call is shown at once.
void showDatabaseFailures(AppDatabase& database, std::weak_ptr<TransientMessageHost> host);
// The same with the run's database and message host; does nothing when there is no database.
void showDatabaseFailures(ProviderContainer& ref);

} // namespace corvanta
