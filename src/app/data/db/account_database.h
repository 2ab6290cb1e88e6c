#pragma once

#include "core/registry.h"
#include "platform/preferences_store.h"

#include <QString>

#include <memory>

namespace corvanta {

// Which account's rows the run's database holds. A machine may be shared: each account that
// signs in has a database of its own (rows, bases, cards, sync cursor), so another account's
// sign-in never shows, pushes or pulls the first one's rows, and what the first left unsynced
// reaches its own account at its next sign-in. The database of earlier versions, in the
// documents folder, belongs to the first account that signs in since (the stored session's,
// where there is one); every other account's is in a folder of its own below it.
struct AccountDatabase {
    // Empty for the database of earlier versions; else the account's key: its folder's name,
    // and the ending of the names its sync state is kept under in the preferences.
    QString key;
    bool operator==(const AccountDatabase&) const = default;
};
// Before the first sign-in of a run: the database of earlier versions.
extern const StateProvider<AccountDatabase> accountDatabaseProvider;

// The preference naming the account that owns the database of earlier versions.
inline const QString kDatabaseOwnerKey = QStringLiteral("database.owner");
// The folder below the documents folder that holds the other accounts' folders.
inline const char* const kAccountsFolderName = "brellow-accounts";

// The database of `account`; claims the database of earlier versions when no account owns it.
AccountDatabase accountDatabaseOf(PreferencesStore& preferences, const QString& account);
// Makes `account`'s database the run's, before anything acts on its sign-in. When it is another
// one, every entry built on the database is built again over it; the jobs issued to the one
// before still run before that one closes.
void openDatabaseOf(ProviderContainer& ref, const QString& account);

// The preferences of `database`'s sync state: `preferences` under names of that account's own.
std::shared_ptr<PreferencesStore> accountPreferences(
    std::shared_ptr<PreferencesStore> preferences, const AccountDatabase& database);

} // namespace corvanta
