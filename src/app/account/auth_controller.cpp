/*
 * Keeps the account's sign-in state and runs the operations that change it: restoring a session at
 * start, signing in and out, signing up, and editing or deleting the account. An operation
 * publishes a state for the running call, awaits the backend, then publishes either the outcome or
 * an error text chosen by _mapError(). State changes go through setState(), which signals
 * listeners. The controller can be destroyed while a coroutine is suspended, so the coroutines
 * copy their dependencies into locals before the first co_await and check a QPointer to the
 * controller before touching it again. Loss of the session's tokens arrives separately, through
 * _handleSessionChange().
 */
#include "account/auth_controller.h"

#include "core/text.h"
#include "data/network/api_auth_exception.h"
#include "l10n/app_localizations.h"

#include <QPointer>

namespace corvanta {

namespace {

// Bodies and log fields are built outside the coroutines: g++ 12 rejects braced JSON with
// string literals inside one.
Json displayNameChange(const QString& displayName)
{
    Json out = Json::object();
    out["displayName"] = toStd(trimText(displayName));
    return out;
}

// The address is trimmed but the password is sent as typed, because spaces can be part of a
// password.
Json emailChange(const QString& email, const QString& currentPassword)
{
    Json out = Json::object();
    out["email"] = toStd(trimText(email));
    out["currentPassword"] = toStd(currentPassword);
    return out;
}

// The new password travels under "password" and the old one under "currentPassword"; swapping them
// would still build a well-formed request.
Json passwordChange(const QString& currentPassword, const QString& newPassword)
{
    Json out = Json::object();
    out["currentPassword"] = toStd(currentPassword);
    out["password"] = toStd(newPassword);
    return out;
}

Json okFields()
{
    return Json{{"status", "ok"}};
}

// The "user_message" key is left out altogether when no text is passed, as changeEmail() does.
Json failureFields(const ApiAuthException& e, const std::optional<QString>& userMessage)
{
    Json out = Json::object();
    out["status_code"] = e.statusCode();
    out["error_message"] = toStd(e.message());
    if (userMessage)
        out["user_message"] = toStd(*userMessage);
    return out;
}

Json validationFields(const char* reason, const QString& userMessage)
{
    Json out = Json::object();
    out["reason"] = reason;
    out["user_message"] = toStd(userMessage);
    return out;
}

// The ApiAuthException inside an error, if that is what it is.
std::optional<ApiAuthException> apiErrorOf(std::exception_ptr error)
{
    try {
        // Rethrowing is the way to look inside an exception_ptr. The pointer must not be null,
        // which holds for callers that pass what std::current_exception() gave them in a catch
        // block.
        std::rethrow_exception(error);
    } catch (const ApiAuthException& e) {
        // Returned as a copy, so the caller can use it after the exception object itself is gone.
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

AuthController::AuthController(Deps deps, QObject* parent) : QObject(parent), deps_(std::move(deps))
{
    // With this as the context object, Qt drops the connection when the controller is destroyed.
    if (deps_.session)
        connect(deps_.session.get(), &ApiAuthSession::sessionChanged, this, &AuthController::_handleSessionChange);
    // Started after the connection is made, so session changes caused by the restore already reach
    // the handler, which ignores them while the status is initializing. restored() waits on this
    // same task instead of starting another restore.
    restore_ = SharedTask<void>(_restoreSession());
}

AuthController::~AuthController() = default;

Task<void> AuthController::restored()
{
    return restore_.wait();
}

void AuthController::setState(AuthState next)
{
    // Publishing an equal state is silent, so callers may set the same result twice without a
    // second signal.
    if (next == state_)
        return;
    // The new state is stored before the signal goes out, so a slot that reads the controller sees
    // the new value and gets the old one as an argument.
    AuthState previous = std::exchange(state_, std::move(next));
    emit stateChanged(previous, state_);
}

void AuthController::_handleSessionChange(bool hasTokens)
{
    // Events during the restore are its own doing; a true event changes nothing.
    if (hasTokens || state_.status == AuthStatus::initializing)
        return;
    // This can happen in the middle of a running action. failedActionStatus() reads the status set
    // here, so that the action's failure does not put the user back to authenticated.
    setState(AuthState::make(AuthStatus::unauthenticated));
}

// Looks for a way in, cheapest first: a usable access token, then refreshOrLogin(), then the
// configured automatic sign-in. Whichever succeeds, the user counts as authenticated only once
// me() has returned a profile.
Task<void> AuthController::_restoreSession()
{
    // Becomes null when the controller is destroyed. After a co_await it has to be tested before
    // any member is used; the locals copied below stay valid in the coroutine's own frame.
    QPointer<AuthController> self(this);
    auto session = deps_.session;
    auto api = deps_.api;
    const auto autoSignIn = deps_.autoSignIn;
    std::exception_ptr error;
    try {
        co_await session->init();
        auto token = co_await session->ensureAccessToken();
        if (!token || token->isEmpty())
            token = co_await session->refreshOrLogin();
        if (!self)
            co_return;
        if (!token || token->isEmpty()) {
            const AutoSignIn configured = autoSignIn ? autoSignIn() : AutoSignIn{};
            // If either half is missing, there is nothing to sign in with, and the user ends up
            // signed out without an error text. The password is not trimmed, so one made of spaces
            // counts as present.
            if (trimText(configured.email).isEmpty() || configured.password.isEmpty()) {
                setState(AuthState::make(AuthStatus::unauthenticated));
                co_return;
            }
            // No check of self is needed between this call and the next, because both use only the
            // local api.
            co_await api->login(configured.email, configured.password);
        }
        Json profile = co_await api->me();
        if (!self)
            co_return;
        setState(AuthState::make(AuthStatus::authenticated, std::move(profile)));
        co_return;
    } catch (...) {
        // C++ forbids co_await inside a catch block, so the error is carried out of it and the
        // clean-up that has to await runs below.
        error = std::current_exception();
    }

    const auto apiError = apiErrorOf(error);
    // A 401 means the session or the configured credentials were refused, so the session is
    // dropped and the user is signed out without a message. Other failures, such as a 500 or a
    // broken connection, do not clear the session here and do show a text.
    if (apiError && apiError->statusCode() == 401) {
        // Runs even if the controller is gone, since it needs only the local session; self guards
        // just the state change.
        co_await session->clearSession();
        if (self)
            setState(AuthState::make(AuthStatus::unauthenticated));
        co_return;
    }
    if (!self)
        co_return;
    const QString fallback = QStringLiteral("Session restore failed");
    setState(AuthState::make(AuthStatus::unauthenticated, std::nullopt,
        apiError ? _mapError(apiError->statusCode(), apiError->message(), Action::restore, fallback) : fallback));
}

AuthStatus AuthController::failedActionStatus() const
{
    // A refresh and re-login refused during the call cleared the session: without a session
    // the user is signed out, whatever the action's own failure says.
    return state_.status == AuthStatus::unauthenticated ? AuthStatus::unauthenticated : AuthStatus::authenticated;
}

// Refuses input before any request is sent. It always returns false, so a coroutine can publish
// the message and finish in one co_return.
bool AuthController::reject(const QString& message)
{
    setState(state_.copyWith(false, AuthStatus::authenticated, message));
    return false;
}

// The strings are taken by value because the coroutine can outlive the caller's arguments; a
// reference could dangle after the first suspension.
Task<bool> AuthController::signIn(QString email, QString password)
{
    QPointer<AuthController> self(this);
    auto api = deps_.api;
    // The first argument is true while the call runs and false in the states that end it through
    // copyWith(), so every path that still has a controller must publish a closing state.
    setState(state_.copyWith(true, std::nullopt, std::nullopt, true));
    std::exception_ptr error;
    try {
        co_await api->login(email, password);
        // login() alone does not make the user authenticated: if fetching the profile fails, the
        // whole sign-in is reported as failed.
        Json profile = co_await api->me();
        // False here means only that the controller is gone. The backend may well have completed
        // the request.
        if (!self)
            co_return false;
        setState(AuthState::make(AuthStatus::authenticated, std::move(profile)));
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        setState(AuthState::make(AuthStatus::unauthenticated, std::nullopt,
            failureMessage(error, Action::signIn, QStringLiteral("Sign in failed"))));
    co_return false;
}

Task<bool> AuthController::signUp(QString email, QString password, QString displayName)
{
    QPointer<AuthController> self(this);
    auto api = deps_.api;
    setState(state_.copyWith(true, std::nullopt, std::nullopt, true));
    std::exception_ptr error;
    try {
        co_await api->signup(email, password, displayName);
        // No login() comes between the two calls, so this relies on signup() having left a session
        // that me() can use.
        Json profile = co_await api->me();
        if (!self)
            co_return false;
        setState(AuthState::make(AuthStatus::authenticated, std::move(profile)));
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        setState(AuthState::make(AuthStatus::unauthenticated, std::nullopt,
            failureMessage(error, Action::signUp, QStringLiteral("Sign up failed"))));
    co_return false;
}

Task<bool> AuthController::forgotPassword(QString email)
{
    QPointer<AuthController> self(this);
    auto api = deps_.api;
    setState(state_.copyWith(true, std::nullopt, std::nullopt, true));
    std::exception_ptr error;
    try {
        co_await api->forgotPassword(email);
        if (!self)
            co_return false;
        // Success means the request was accepted. Nobody is signed in by it, so the status is
        // unauthenticated on both outcomes and the return value tells them apart.
        setState(state_.copyWith(false, AuthStatus::unauthenticated));
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        setState(state_.copyWith(false, AuthStatus::unauthenticated,
            failureMessage(error, Action::forgotPassword, QStringLiteral("Failed to request password reset"))));
    co_return false;
}

Task<bool> AuthController::resetPassword(QString token, QString newPassword)
{
    QPointer<AuthController> self(this);
    auto api = deps_.api;
    setState(state_.copyWith(true, std::nullopt, std::nullopt, true));
    std::exception_ptr error;
    try {
        co_await api->resetPassword(token, newPassword);
        if (!self)
            co_return false;
        // The new password is not used to sign in here; the user does that as a separate step
        // through signIn().
        setState(state_.copyWith(false, AuthStatus::unauthenticated));
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        setState(state_.copyWith(false, AuthStatus::unauthenticated,
            failureMessage(error, Action::resetPassword, QStringLiteral("Password reset failed"))));
    co_return false;
}

Task<bool> AuthController::updateProfile(QString displayName)
{
    QPointer<AuthController> self(this);
    auto api = deps_.api;
    setState(state_.copyWith(true, std::nullopt, std::nullopt, true));
    std::exception_ptr error;
    try {
        // The reply to the update is itself the new profile, so no me() call follows.
        Json profile = co_await api->updateMe(displayNameChange(displayName));
        if (!self)
            co_return false;
        setState(AuthState::make(AuthStatus::authenticated, std::move(profile)));
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        setState(state_.copyWith(false, failedActionStatus(),
            failureMessage(error, Action::updateProfile, QStringLiteral("Profile update failed"))));
    co_return false;
}

Task<bool> AuthController::changeEmail(QString newEmail, QString currentPassword)
{
    if (trimText(newEmail).isEmpty() || currentPassword.isEmpty())
        co_return reject(QStringLiteral("Email and current password are required."));
    // An address that differs from the current one only in letter case counts as the same. When
    // the state holds no address, the comparison is skipped and the backend decides.
    const QString current = state_.emailAddress();
    if (!current.isEmpty() && current.toLower() == newEmail.toLower())
        co_return reject(QStringLiteral("Enter a different email address."));

    QPointer<AuthController> self(this);
    auto api = deps_.api;
    // Copied like the other dependencies, so that the outcome can be logged even after the
    // controller is gone.
    const FrameLog log = deps_.log;
    setState(state_.copyWith(true, std::nullopt, std::nullopt, true));
    std::exception_ptr error;
    try {
        Json profile = co_await api->updateMe(emailChange(newEmail, currentPassword));
        // Logged before self is checked: the change has happened on the backend whether or not
        // anyone is left to show it.
        log.logInfo(QStringLiteral("auth.change_email.updated"), okFields());
        if (!self)
            co_return false;
        setState(AuthState::make(AuthStatus::authenticated, std::move(profile)));
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    const QString fallback = QStringLiteral("Email update failed");
    // An answer from the backend is logged as information with its status code; anything else,
    // such as a transport failure, is logged as an exception.
    if (const auto apiError = apiErrorOf(error))
        log.logInfo(QStringLiteral("auth.change_email.failed"), failureFields(*apiError, std::nullopt));
    else
        log.logException(error, QStringLiteral("auth.change_email"));
    if (self)
        setState(state_.copyWith(false, failedActionStatus(), failureMessage(error, Action::changeEmail, fallback)));
    co_return false;
}

Task<bool> AuthController::changePassword(QString currentPassword, QString newPassword)
{
    const FrameLog log = deps_.log;
    // Captures by reference and calls a member, so it may be used only before the first co_await,
    // while the controller is sure to exist. The log entry holds the reason and the message, not
    // the passwords.
    auto rejectWith = [&](const char* reason, const QString& message) {
        log.logInfo(QStringLiteral("auth.change_password.validation_failed"), validationFields(reason, message));
        return reject(message);
    };
    // Read before any request because the verifying login() further down needs the address, and
    // the state may change while the update is awaited.
    const QString email = state_.emailAddress();
    if (email.isEmpty())
        co_return rejectWith("missing_email", QStringLiteral("Missing account email. Sign in again and retry."));
    if (currentPassword.isEmpty() || newPassword.isEmpty())
        co_return rejectWith("missing_fields", QStringLiteral("Current and new password are required."));
    if (currentPassword == newPassword)
        co_return rejectWith("same_password", QStringLiteral("New password must be different."));

    QPointer<AuthController> self(this);
    auto api = deps_.api;
    setState(state_.copyWith(true, std::nullopt, std::nullopt, true));

    // 1. The update itself.
    std::exception_ptr error;
    try {
        co_await api->updateMe(passwordChange(currentPassword, newPassword));
    } catch (...) {
        error = std::current_exception();
    }
    // A failed update ends here, so the verification below starts only after an accepted one. That
    // also means error is null again when the second step reuses it.
    if (error) {
        QString message;
        if (const auto apiError = apiErrorOf(error)) {
            message = _mapError(apiError->statusCode(), apiError->message(), Action::changePassword,
                QStringLiteral("Password update failed"));
            log.logInfo(QStringLiteral("auth.change_password.update_failed"), failureFields(*apiError, message));
        } else {
            message = QStringLiteral("Password update failed");
            log.logException(error, QStringLiteral("auth.change_password.update"));
        }
        if (self)
            setState(state_.copyWith(false, failedActionStatus(), message));
        co_return false;
    }
    if (!self)
        co_return false;

    // 2. Proof that the backend took it: signing in with the new password (which also stores
    // the new credentials and tokens).
    try {
        co_await api->login(email, newPassword);
        Json profile = co_await api->me();
        log.logInfo(QStringLiteral("auth.change_password.updated"), okFields());
        if (!self)
            co_return false;
        setState(AuthState::make(AuthStatus::authenticated, std::move(profile)));
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    QString message;
    if (const auto apiError = apiErrorOf(error)) {
        // A 401 at this point means the update was accepted but the new password does not work, so
        // it gets its own text. _mapError() would answer "Session expired. Please sign in again."
        // for this action.
        message = apiError->statusCode() == 401
            ? QStringLiteral("Password was not updated. Backend did not accept the new password yet.")
            : _mapError(apiError->statusCode(), apiError->message(), Action::changePasswordVerify,
                  QStringLiteral("Password verification failed after update."));
        log.logInfo(QStringLiteral("auth.change_password.verify_failed"), failureFields(*apiError, message));
    } else {
        message = QStringLiteral("Password was not updated. Backend may not support password changes yet.");
        log.logException(error, QStringLiteral("auth.change_password.verify"));
    }
    if (self)
        setState(state_.copyWith(false, failedActionStatus(), message));
    co_return false;
}

Task<bool> AuthController::deleteAccount(QString currentPassword)
{
    if (currentPassword.isEmpty())
        co_return reject(QStringLiteral("Current password is required."));

    QPointer<AuthController> self(this);
    auto api = deps_.api;
    auto session = deps_.session;
    setState(state_.copyWith(true, std::nullopt, std::nullopt, true));
    std::exception_ptr error;
    try {
        co_await api->deleteMe(currentPassword);
    } catch (...) {
        error = std::current_exception();
    }
    // A refused deletion returns before the clean-up, so this method leaves the stored credentials
    // and the session alone when, for example, the password was wrong.
    if (error) {
        if (self)
            setState(state_.copyWith(false, failedActionStatus(),
                failureMessage(error, Action::deleteAccount, QStringLiteral("Account deletion failed"))));
        co_return false;
    }
    // The account is gone: its password must not sign anybody in at the next start.
    co_await session->clearCredentials();
    co_await session->clearSession();
    // The local clean-up has run by now with or without a controller. True is returned in both
    // cases, unlike the actions that report false once the controller is gone.
    if (self)
        setState(AuthState::make(AuthStatus::unauthenticated));
    co_return true;
}

Task<void> AuthController::signOut()
{
    QPointer<AuthController> self(this);
    auto api = deps_.api;
    auto session = deps_.session;
    try {
        // The backend is told before the local session is cleared. The catch block swallows any
        // error, so the clearing below is reached either way.
        co_await api->logout();
    } catch (...) {
        // Signing out never fails: the local session goes whatever the backend says.
    }
    // Forgetting the credentials first: the user chose to leave, so no refresh-or-login may
    // sign them back in, neither now nor at the next start.
    co_await session->clearCredentials();
    co_await session->clearSession();
    if (self)
        setState(AuthState::make(AuthStatus::unauthenticated));
}

// Only errors of type ApiAuthException are translated by status. The text of any other exception
// stays out of the user's sight and the action's fallback is shown instead. The error must not be
// null.
QString AuthController::failureMessage(std::exception_ptr error, Action action, const QString& fallback)
{
    if (const auto apiError = apiErrorOf(error))
        return _mapError(apiError->statusCode(), apiError->message(), action, fallback);
    return fallback;
}

// Picks the text by status first and action second, and the order of the tests matters: 403 and
// 401 are settled before the action-specific cases. What no case claims falls through to the
// server's own message. For instance, a 409 on signUp gives "Email already exists. Try signing
// in.", while a 409 on updateProfile shows the server's message, or "Profile update failed" if
// that is blank.
QString AuthController::_mapError(int status, const QString& message, Action action, const QString& fallback)
{
    using A = Action;
    auto is = [action](std::initializer_list<A> actions) {
        for (A a : actions)
            if (a == action)
                return true;
        return false;
    };
    if (status == 403)
        return QStringLiteral("Account suspended. Contact support.");
    if (status == 401) {
        // On signIn a 401 means wrong credentials, not an expired session. The locale is fixed to
        // English, matching the English literals used for the other texts.
        if (action == A::signIn)
            return lookupAppLocalizations(QLocale(QLocale::English)).authInvalidCredentials();
        // These three requests carry the current password, so a 401 can come from either a wrong
        // password or a lapsed session, and the text names both.
        if (is({A::changeEmail, A::changePassword, A::deleteAccount}))
            return QStringLiteral("Current password is incorrect or session expired.");
        return QStringLiteral("Session expired. Please sign in again.");
    }
    if (status == 409 && action == A::signUp)
        return QStringLiteral("Email already exists. Try signing in.");
    if (status == 409 && action == A::changeEmail)
        return QStringLiteral("Email already in use.");
    if (status == 400 && action == A::changeEmail)
        return QStringLiteral("Invalid email or current password required.");
    if (status == 400 && action == A::changePassword)
        return QStringLiteral("Invalid password update request.");
    if (status == 400 && action == A::resetPassword)
        return QStringLiteral("Invalid reset token or request payload.");
    // Both codes are read as the server lacking the endpoint, and the text names the feature that
    // is unavailable.
    if (status == 404 || status == 405) {
        switch (action) {
        case A::signUp:
            return QStringLiteral("This server does not support self-serve sign-up. Use an existing admin account.");
        case A::updateProfile:
            return QStringLiteral("Profile editing is not available on this server yet.");
        case A::changeEmail:
            return QStringLiteral("Email changes are not available on this server yet.");
        case A::changePassword:
            return QStringLiteral("Password changes are not available on this server yet.");
        case A::forgotPassword:
        case A::resetPassword:
            return QStringLiteral("Password reset is not available on this server.");
        case A::deleteAccount:
            return QStringLiteral("Account deletion is not available on this server yet.");
        // Actions without a text of their own, such as signIn and restore, leave the switch and go
        // on to the server's message below.
        default:
            break;
        }
    }
    // A message made only of whitespace counts as empty, so the user never gets a blank error as
    // long as the fallback has text.
    const QString trimmed = trimText(message);
    return trimmed.isEmpty() ? fallback : trimmed;
}

} // namespace corvanta
