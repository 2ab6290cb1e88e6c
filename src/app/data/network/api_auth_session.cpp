#include "data/network/api_auth_session.h"

#include "logging/app_logger.h"

#include "core/text.h"
#include "data/network/http_exceptions.h"
#include "data/network/url_paths.h"

namespace corvanta {

namespace {
const QString kAllKeys[] = {SecureAuthStorage::kAccessTokenKey, SecureAuthStorage::kRefreshTokenKey,
    SecureAuthStorage::kEmailKey, SecureAuthStorage::kPasswordKey};

bool isEmptyValue(const std::optional<QString>& v)
{
    return !v || v->isEmpty();
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// Only the server saying no ends a session; a lost connection or a failing server does not.
bool isRefusal(int status)
{
    return status >= 400 && status <= 499;
}

// Built outside the coroutines: g++ 12 rejects braced JSON with string literals inside one.
Json refreshBody(const QString& refreshToken)
{
    return Json{{"refresh", toStd(refreshToken)}};
}

Json loginBody(const QString& email, const QString& password)
{
    return Json{{"email", toStd(email)}, {"password", toStd(password)}};
}

bool isNetworkFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpException&) {
        return true;
    } catch (...) {
        return false;
    }
}
} // namespace

ApiAuthSession::ApiAuthSession(QString baseUrl, std::shared_ptr<HttpClient> plainClient,
    std::shared_ptr<SecureStorage> storage, std::shared_ptr<PreferencesStore> preferences)
    : baseUrl_(stripTrailingSlashes(baseUrl)), plainClient_(std::move(plainClient)), storage_(std::move(storage)),
      preferences_(std::move(preferences))
{}

Task<void> ApiAuthSession::init()
{
    if (!load_.isValid())
        load_ = SharedTask<void>(_loadSessionFromStorage());
    return load_.wait();
}

Task<std::optional<QString>> ApiAuthSession::ensureAccessToken()
{
    co_await init();
    if (isEmptyValue(accessToken_))
        co_return std::nullopt;
    // A copy: QCoro moves from any non-const lvalue handed to co_return.
    co_return std::optional<QString>(accessToken_);
}

Task<std::optional<QString>> ApiAuthSession::refreshOrLogin()
{
    co_await init();
    co_return co_await _runAuthFlow();
}

Task<std::optional<QString>> ApiAuthSession::_runAuthFlow()
{
    if (!pendingFlow_.isPending())
        pendingFlow_ = SharedTask<std::optional<QString>>(_refreshAccessToken());
    return pendingFlow_.wait();
}

Task<void> ApiAuthSession::setSession(AuthSession pair)
{
    if (pair.accessToken.isEmpty()) {
        co_await clearSession();
        co_return;
    }
    accessToken_ = pair.accessToken;
    refreshToken_ = pair.refreshToken.isEmpty() ? std::nullopt : std::optional<QString>(pair.refreshToken);
    co_await _safeWrite(SecureAuthStorage::kAccessTokenKey, pair.accessToken);
    if (refreshToken_)
        co_await _safeWrite(SecureAuthStorage::kRefreshTokenKey, *refreshToken_);
    else
        co_await _safeDelete(SecureAuthStorage::kRefreshTokenKey);
    emit sessionChanged(true);
}

Task<void> ApiAuthSession::setCredentials(QString email, QString password)
{
    email_ = trimText(email);
    password_ = password;
    co_await _safeWrite(SecureAuthStorage::kEmailKey, *email_);
    co_await _safeWrite(SecureAuthStorage::kPasswordKey, password);
}

Task<void> ApiAuthSession::clearSession()
{
    accessToken_.reset();
    refreshToken_.reset();
    co_await _safeDelete(SecureAuthStorage::kAccessTokenKey);
    co_await _safeDelete(SecureAuthStorage::kRefreshTokenKey);
    _removeLegacyPrefs();
    emit sessionChanged(false);
}

Task<void> ApiAuthSession::clearCredentials()
{
    co_await init();
    email_.reset();
    password_.reset();
    co_await _safeDelete(SecureAuthStorage::kEmailKey);
    co_await _safeDelete(SecureAuthStorage::kPasswordKey);
}

Task<void> ApiAuthSession::_loadSessionFromStorage()
{
    std::optional<bool> keychainInUse;
    try {
        keychainInUse = preferences_->getBool(kKeychainInUseKey);
    } catch (...) {}
    try {
        if (keychainInUse == false) {
            // Nothing of ours is stored: no keychain call (each may block or ask the user).
            for (const QString& key : kAllKeys)
                knownAbsent_.insert(key);
        } else {
            // The four reads are under way together: each is a round trip to the keychain
            // service, and start-up waits for all of them.
            Task<std::optional<QString>> access = _safeRead(SecureAuthStorage::kAccessTokenKey);
            Task<std::optional<QString>> refresh = _safeRead(SecureAuthStorage::kRefreshTokenKey);
            Task<std::optional<QString>> email = _safeRead(SecureAuthStorage::kEmailKey);
            Task<std::optional<QString>> password = _safeRead(SecureAuthStorage::kPasswordKey);
            accessToken_ = co_await std::move(access);
            refreshToken_ = co_await std::move(refresh);
            email_ = co_await std::move(email);
            if (email_)
                email_ = trimText(*email_);
            password_ = co_await std::move(password);
        }
        co_await _migrateLegacyPrefsIfNeeded();
    } catch (...) {
        accessToken_.reset();
        refreshToken_.reset();
        email_.reset();
        password_.reset();
    }
    // The legacy keys may hold tokens and a password in the clear: they go at every load,
    // whether or not the keychain already had values.
    _removeLegacyPrefs();
    // A read that failed tells nothing: the flag then stays as it was.
    if (_allKnownAbsent())
        _recordKeychainInUse(false);
    else if (accessToken_ || refreshToken_ || email_ || password_)
        _recordKeychainInUse(true);
}

Task<void> ApiAuthSession::_migrateLegacyPrefsIfNeeded()
{
    if (!isEmptyValue(accessToken_) || !isEmptyValue(refreshToken_) || !isEmptyValue(email_) ||
        !isEmptyValue(password_))
        co_return;
    const auto legacyAccess = preferences_->getString(SecureAuthStorage::kAccessTokenKey);
    const auto legacyRefresh = preferences_->getString(SecureAuthStorage::kRefreshTokenKey);
    const auto legacyEmail = preferences_->getString(SecureAuthStorage::kEmailKey);
    const auto legacyPassword = preferences_->getString(SecureAuthStorage::kPasswordKey);
    if (isEmptyValue(legacyAccess) && isEmptyValue(legacyRefresh) && isEmptyValue(legacyEmail) &&
        isEmptyValue(legacyPassword))
        co_return;

    if (!isEmptyValue(legacyAccess))
        co_await _safeWrite(SecureAuthStorage::kAccessTokenKey, *legacyAccess);
    if (!isEmptyValue(legacyRefresh))
        co_await _safeWrite(SecureAuthStorage::kRefreshTokenKey, *legacyRefresh);
    if (!isEmptyValue(legacyEmail))
        co_await _safeWrite(SecureAuthStorage::kEmailKey, *legacyEmail);
    if (!isEmptyValue(legacyPassword))
        co_await _safeWrite(SecureAuthStorage::kPasswordKey, *legacyPassword);
    _removeLegacyPrefs();

    accessToken_ = legacyAccess;
    refreshToken_ = legacyRefresh;
    email_ = legacyEmail ? std::optional<QString>(trimText(*legacyEmail)) : std::nullopt;
    password_ = legacyPassword;
}

HttpRequest ApiAuthSession::jsonPost(const QString& path, const Json& body) const
{
    return HttpRequest(QStringLiteral("POST"), QUrl(baseUrl_ + path),
        HttpHeaders{{QStringLiteral("content-type"), QStringLiteral("application/json; charset=utf-8")}},
        jsonCompactUtf8(body));
}

Task<std::optional<QString>> ApiAuthSession::_refreshAccessToken()
{
    // Set when the backend could not be reached or failed on its side: the tokens then stay.
    bool unreachable = false;

    if (!isEmptyValue(refreshToken_)) {
        try {
            auto response =
                co_await plainClient_->send(jsonPost(QStringLiteral("/auth/refresh"), refreshBody(*refreshToken_)));
            const int status = response.statusCode();
            if (isSuccess(status)) {
                const auto pair = AuthSession::fromJson(parseJsonObjectLenient(co_await response.text()));
                if (!pair.accessToken.isEmpty()) {
                    co_await setSession(pair);
                    co_return pair.accessToken;
                }
            } else if (!isRefusal(status)) {
                unreachable = true;
            }
        } catch (...) {
            if (isNetworkFailure(std::current_exception()))
                unreachable = true;
        }
    }

    if (!isEmptyValue(email_) && !isEmptyValue(password_)) {
        bool refused = false;
        try {
            auto response =
                co_await plainClient_->send(jsonPost(QStringLiteral("/auth/login"), loginBody(*email_, *password_)));
            const int status = response.statusCode();
            if (!isSuccess(status)) {
                refused = isRefusal(status);
            } else {
                const auto pair = AuthSession::fromJson(parseJsonObjectLenient(co_await response.text()));
                if (!pair.accessToken.isEmpty()) {
                    co_await setSession(pair);
                    co_return pair.accessToken;
                }
                refused = true;
            }
        } catch (...) {
            refused = !isNetworkFailure(std::current_exception());
        }
        if (refused)
            co_await clearSession();
        co_return std::nullopt;
    }

    if (!unreachable)
        co_await clearSession();
    co_return std::nullopt;
}

namespace {
// Whether the keychain failed for want of a keyring service (the usual case on a desktop
// without one) rather than refusing or failing in some other way.
bool keyringUnavailable(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SecureStorageException& e) {
        return e.keyringUnavailable();
    } catch (...) {
        return false;
    }
}
} // namespace

// A keychain that cannot keep the session leaves the next start signed out; the log must say
// why. The value itself never reaches the line, only the key it was stored under. Without a
// keyring every call fails the same way: one line says so for the run.
void ApiAuthSession::_logStorageFailure(const char* operation, const QString& key, std::exception_ptr error)
{
    if (keyringUnavailable(error)) {
        if (keyringAbsenceLogged_)
            return;
        keyringAbsenceLogged_ = true;
    }
    if (!AppLogger::isInitialized())
        return;
    Json fields = Json::object();
    fields["operation"] = operation;
    fields["key"] = toStd(key);
    AppLogger::instance().logException(error, QStringLiteral("auth.secure_storage"), {}, fields);
}

std::optional<bool> ApiAuthSession::takeStorageFailure()
{
    if (!storageFailure_ || storageFailureTaken_)
        return std::nullopt;
    storageFailureTaken_ = true;
    return storageFailure_;
}

Task<std::optional<QString>> ApiAuthSession::_safeRead(QString key)
{
    std::exception_ptr failure;
    try {
        std::optional<QString> value = co_await storage_.read(key);
        if (!value)
            knownAbsent_.insert(key);
        co_return value;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reads as absent, so the start is signed out: the log says why.
    _logStorageFailure("read", key, failure);
    co_return std::nullopt;
}

Task<void> ApiAuthSession::_safeWrite(QString key, QString value)
{
    // Unknown from here on, also when the write fails half-way; recorded before the keychain
    // holds anything, so the next start never skips an entry that is there.
    knownAbsent_.remove(key);
    _recordKeychainInUse(true);
    std::exception_ptr failure;
    try {
        co_await storage_.write(key, value);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        _logStorageFailure("write", key, failure);
        if (!storageFailure_)
            storageFailure_ = keyringUnavailable(failure);
    }
}

Task<void> ApiAuthSession::_safeDelete(QString key)
{
    // Every keychain call may block on the keychain service or ask the user for access:
    // nothing is deleted that is known not to be there.
    if (knownAbsent_.contains(key))
        co_return;
    std::exception_ptr failure;
    try {
        co_await storage_.remove(key);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        _logStorageFailure("delete", key, failure);
        co_return;
    }
    knownAbsent_.insert(key);
    if (_allKnownAbsent())
        _recordKeychainInUse(false);
}

void ApiAuthSession::_removeLegacyPrefs()
{
    try {
        for (const QString& key : kAllKeys)
            preferences_->remove(key);
    } catch (...) {}
}

void ApiAuthSession::_recordKeychainInUse(bool inUse)
{
    try {
        if (preferences_->getBool(kKeychainInUseKey) != inUse)
            preferences_->setBool(kKeychainInUseKey, inUse);
    } catch (...) {}
}

bool ApiAuthSession::_allKnownAbsent() const
{
    for (const QString& key : kAllKeys)
        if (!knownAbsent_.contains(key))
            return false;
    return true;
}

} // namespace corvanta
