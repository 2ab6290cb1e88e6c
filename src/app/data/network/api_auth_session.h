#pragma once

#include "core/shared_task.h"
#include "core/task.h"
#include "data/network/auth_session.h"
#include "data/network/http_client.h"
#include "data/network/secure_auth_storage.h"
#include "platform/preferences_store.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

namespace corvanta {

// The one holder of the account's tokens and stored credentials. Loads them once from the
// keychain (moving values of older versions out of the preferences), hands out the access
// token, and refreshes it or signs in again after a 401, one flow at a time.
class ApiAuthSession : public QObject {
    Q_OBJECT
public:
    ApiAuthSession(QString baseUrl, std::shared_ptr<HttpClient> plainClient, std::shared_ptr<SecureStorage> storage,
        std::shared_ptr<PreferencesStore> preferences);

    // Completes once the stored session has been read; the keychain is read once per run.
    Task<void> init();
    // The stored access token when not empty; never goes to the network.
    Task<std::optional<QString>> ensureAccessToken();
    // A fresh access token from "/auth/refresh", else from "/auth/login" with the stored
    // credentials; nothing when neither worked. Concurrent callers share one flow.
    Task<std::optional<QString>> refreshOrLogin();

    // An empty access token clears the session.
    Task<void> setSession(AuthSession pair);
    Task<void> setCredentials(QString email, QString password);
    // Forgets the tokens (the credentials stay) and announces the signed-out state.
    Task<void> clearSession();
    // Forgets the stored e-mail and password, in memory and in the keychain, so that nothing
    // signs in again by itself (signing out, deleting the account). The tokens stay.
    Task<void> clearCredentials();

    // Once a token or the credentials could not be stored, the keychain is behind memory and
    // the next start is signed out. Answers once per run, after the first such failure: whether
    // no keyring service answered (true) or the keyring failed otherwise (false). Nothing is
    // ever kept anywhere else instead.
    std::optional<bool> takeStorageFailure();

    // Memory only; false until the load has finished.
    bool hasSession() const { return accessToken_ && !accessToken_->isEmpty(); }
    std::optional<QString> accessToken() const { return accessToken_; }
    std::optional<QString> refreshToken() const { return refreshToken_; }
    bool hasCredentials() const { return email_ && !email_->isEmpty() && password_ && !password_->isEmpty(); }
    const QString& baseUrl() const { return baseUrl_; }

    // Preference (no secret): true while the keychain may hold entries of this session, false
    // once it is known to hold none, so a start without a stored sign-in asks no keychain.
    // Missing until this version has seen the keychain answer.
    static inline const QString kKeychainInUseKey = QStringLiteral("api_auth.keychain_in_use");

signals:
    // true: tokens were stored; false: they were cleared. Not replayed to later listeners.
    void sessionChanged(bool hasTokens);

private:
    Task<void> _loadSessionFromStorage();
    Task<void> _migrateLegacyPrefsIfNeeded();
    Task<std::optional<QString>> _refreshAccessToken();
    Task<std::optional<QString>> _runAuthFlow();
    Task<std::optional<QString>> _safeRead(QString key);
    Task<void> _safeWrite(QString key, QString value);
    Task<void> _safeDelete(QString key);
    // Logs a failed keychain call; a missing keyring only the first time.
    void _logStorageFailure(const char* operation, const QString& key, std::exception_ptr error);
    void _removeLegacyPrefs();
    void _recordKeychainInUse(bool inUse);
    bool _allKnownAbsent() const;
    HttpRequest jsonPost(const QString& path, const Json& body) const;

    QString baseUrl_;
    std::shared_ptr<HttpClient> plainClient_;
    SecureAuthStorage storage_;
    std::shared_ptr<PreferencesStore> preferences_;
    std::optional<QString> accessToken_;
    std::optional<QString> refreshToken_;
    std::optional<QString> email_;
    std::optional<QString> password_;
    // Keys this session has read as missing or deleted, and not written since.
    QSet<QString> knownAbsent_;
    std::optional<bool> storageFailure_;
    bool storageFailureTaken_ = false;
    bool keyringAbsenceLogged_ = false;
    SharedTask<void> load_;
    SharedTask<std::optional<QString>> pendingFlow_;
};

} // namespace corvanta
