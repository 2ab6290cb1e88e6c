#pragma once

#include <QString>

#include <memory>

namespace corvanta {

class AppDatabase;
class ProviderContainer;
class TransientMessageHost;

// A notice that stays 15 s with a close button: what the user must not miss.
void showLongNotice(const std::weak_ptr<TransientMessageHost>& host, const QString& text);

// Tells the user, once, through the message host, when the database file cannot be opened
// or used; otherwise such a failure would only leave an ERROR line in the log while the
// application looks fine. A failure that happened before the call is shown at once.
void showDatabaseFailures(AppDatabase& database, std::weak_ptr<TransientMessageHost> host);
// The same with the run's database (each account's, as sign-ins open them) and message host;
// does nothing when there is no database.
void showDatabaseFailures(ProviderContainer& ref);

} // namespace corvanta
