/*
 * Decides which database and which preference names belong to an account, and builds the database
 * from that choice. The first account to come takes the plain database and the bare names; any
 * other gets a key, which becomes a subfolder and a name suffix. openDatabaseOf puts the choice in
 * accountDatabaseProvider, which appDatabaseProvider watches to build an AppDatabase on the
 * matching folder.
 */
#include "data/db/database_providers.h"

#include "config/app_providers.h"
#include "core/held_edits.h"
#include "core/platform_providers.h"
#include "data/db/account_database.h"
#include "platform/private_files.h"

#include <QCryptographicHash>
#include <QDir>

namespace corvanta {

const Provider<std::shared_ptr<StandardDirectories>> standardDirectoriesProvider(
    QStringLiteral("standardDirectoriesProvider"), [](Ref& ref) -> std::shared_ptr<StandardDirectories> {
        // A missing plugin fails here with its name, so users of this provider do not receive a
        // null pointer.
        auto directories = ref.watch(platformPluginsProvider)->findShared<StandardDirectories>();
        if (!directories)
            throw StateError(QStringLiteral("Platform plugin \"%1\" is not registered.")
                                 .arg(QString::fromLatin1(PluginName<StandardDirectories>::value)));
        return directories;
    });

namespace {

// Another account's documents folder: its own folder below the one the host gives.
class AccountFolder final : public StandardDirectories {
public:
    AccountFolder(std::shared_ptr<const StandardDirectories> base, QString key)
        : base_(std::move(base)), key_(std::move(key))
    {}
    QString documentsDirectory() const override
    {
        // An empty base path is passed on as it is; joined to the subfolder it would become a path
        // relative to the working directory.
        const QString documents = base_->documentsDirectory();
        if (documents.isEmpty())
            return documents;
        const QString folder =
            QDir(documents).filePath(QString::fromLatin1(kAccountsFolderName) + QLatin1Char('/') + key_);
        // The account's folder is the user's alone; the database says so when it cannot be made.
        makePrivateFolder(folder);
        return folder;
    }
    QString temporaryDirectory() const override { return base_->temporaryDirectory(); }
    QString applicationDataDirectory() const override { return base_->applicationDataDirectory(); }

private:
    std::shared_ptr<const StandardDirectories> base_;
    QString key_;
};

// Another account's sync state: every name ends in the account's key.
class AccountPreferences final : public PreferencesStore {
public:
    // With the key "ab12", the name "cursor" is kept as "cursor.ab12" in the shared store.
    AccountPreferences(std::shared_ptr<PreferencesStore> inner, QString key)
        : inner_(std::move(inner)), suffix_(QLatin1Char('.') + key)
    {}
    std::optional<QString> getString(const QString& key) const override { return inner_->getString(key + suffix_); }
    std::optional<bool> getBool(const QString& key) const override { return inner_->getBool(key + suffix_); }
    std::optional<std::int64_t> getInt(const QString& key) const override { return inner_->getInt(key + suffix_); }
    std::optional<double> getDouble(const QString& key) const override { return inner_->getDouble(key + suffix_); }
    std::optional<QStringList> getStringList(const QString& key) const override
    {
        return inner_->getStringList(key + suffix_);
    }
    void setString(const QString& key, const QString& value) override { inner_->setString(key + suffix_, value); }
    void setBool(const QString& key, bool value) override { inner_->setBool(key + suffix_, value); }
    void setInt(const QString& key, std::int64_t value) override { inner_->setInt(key + suffix_, value); }
    void setDouble(const QString& key, double value) override { inner_->setDouble(key + suffix_, value); }
    void setStringList(const QString& key, const QStringList& value) override
    {
        inner_->setStringList(key + suffix_, value);
    }
    void remove(const QString& key) override { inner_->remove(key + suffix_); }
    bool contains(const QString& key) const override { return inner_->contains(key + suffix_); }
    QStringList keys(const QString& prefix) const override
    {
        // The inner store matches the prefix, which the suffix at the end leaves untouched. Names
        // without this account's suffix are then skipped and the suffix is cut off, so each result
        // can be passed back to the getters here.
        QStringList out;
        for (const QString& key : inner_->keys(prefix))
            if (key.endsWith(suffix_))
                out << key.chopped(suffix_.size());
        return out;
    }

private:
    std::shared_ptr<PreferencesStore> inner_;
    QString suffix_;
};

} // namespace

const StateProvider<AccountDatabase> accountDatabaseProvider(
    QStringLiteral("accountDatabaseProvider"), [](Ref&) { return AccountDatabase{}; });

// Asking can also claim: while no owner is recorded, the given account is written down as the
// owner and gets the plain database, shown by an empty key in the result.
AccountDatabase accountDatabaseOf(PreferencesStore& preferences, const QString& account)
{
    const QString owner = preferences.getString(kDatabaseOwnerKey).value_or(QString());
    if (owner.isEmpty())
        preferences.setString(kDatabaseOwnerKey, account);
    // Any other account gets the first 16 hex digits (64 bits) of its id's SHA-256. The digest is
    // the same on each run, so the account finds its folder again.
    if (owner.isEmpty() || owner == account)
        return AccountDatabase{};
    // An id may hold any character: its digest names the folder.
    return AccountDatabase{QString::fromLatin1(
        QCryptographicHash::hash(account.toUtf8(), QCryptographicHash::Sha256).toHex().left(16))};
}

void openDatabaseOf(ProviderContainer& ref, const QString& account)
{
    PreferencesStore& preferences = *ref.read(preferencesStoreProvider);
    const AccountDatabase open = ref.read(accountDatabaseProvider);
    const auto held = ref.read(heldEditsProvider);
    // Whose the open database is: the account signed in last, else the owner of the earlier
    // versions' one.
    const QString leaving = held->owner().value_or(preferences.getString(kDatabaseOwnerKey).value_or(QString()));
    // Must come after `leaving` is read: this call may record `account` as the owner, and
    // `leaving` would then name the newcomer.
    const AccountDatabase next = accountDatabaseOf(preferences, account);
    // Runs while accountDatabaseProvider still holds the old choice. The last argument says
    // whether the database changes, which is separate from the owner changing: when the first
    // account claims the plain database already open, the owner goes from empty to that account
    // and the argument is false.
    held->changeOwner(leaving, account, !(next == open));
    // The database open already sets nothing off.
    ref.setRaw(accountDatabaseProvider, std::any(next));
}

std::shared_ptr<PreferencesStore> accountPreferences(
    std::shared_ptr<PreferencesStore> preferences, const AccountDatabase& database)
{
    // The owner of the plain database gets the store itself, so its names carry no suffix.
    if (database.key.isEmpty())
        return preferences;
    return std::make_shared<AccountPreferences>(std::move(preferences), database.key);
}

const Provider<std::shared_ptr<AppDatabase>> appDatabaseProvider(QStringLiteral("appDatabaseProvider"), [](Ref& ref) {
    const AccountDatabase account = ref.watch(accountDatabaseProvider);
    std::shared_ptr<const StandardDirectories> directories = ref.watch(standardDirectoriesProvider);
    // AppDatabase is not told of the account; it asks for a documents folder either way and the
    // wrapper redirects it.
    if (!account.key.isEmpty())
        directories = std::make_shared<AccountFolder>(std::move(directories), account.key);
    auto database = std::make_shared<AppDatabase>(std::move(directories));
    // The clock is read, not watched as the account and the directories are, so the database is
    // not rebuilt for it.
    followStepsBackOf(*database, ref.read(accountClockProvider));
    // Jobs already issued still finish; the file is closed after them. Nothing waits for it:
    // disposal may come after the event loop has stopped.
    ref.onDispose([database] { database->closeAfterPendingJobs(); });
    return database;
});

} // namespace corvanta
