#pragma once

#include "core/task.h"
#include "data/network/api_auth_session.h"
#include "data/network/brellow_api.h"
#include "account/auth_state.h"
#include "frame/frame_log.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace corvanta {

// Holds the one sign-in state: restores the stored sign-in when created, runs the account
// actions through the backend client and the session store, and turns every failure into one
// short user message in the state. Actions answer true on success; callers show the message.
class AuthController : public QObject {
    Q_OBJECT
public:
    // The automatic sign-in of the configuration; reading it may throw (configuration not loaded).
    struct AutoSignIn {
        QString email;
        QString password;
    };

    struct Deps {
        std::shared_ptr<ApiAuthSession> session;
        std::shared_ptr<BrellowApi> api;
        std::function<AutoSignIn()> autoSignIn;
        FrameLog log;
    };

    // Sets the starting state, follows the session store and starts the restore.
    explicit AuthController(Deps deps, QObject* parent = nullptr);
    ~AuthController() override;

    const AuthState& state() const { return state_; }
    // Completes when the restore started at creation has finished.
    Task<void> restored();

    Task<bool> signIn(QString email, QString password);
    Task<bool> signUp(QString email, QString password, QString displayName);
    Task<bool> forgotPassword(QString email);
    Task<bool> resetPassword(QString token, QString newPassword);
    Task<bool> updateProfile(QString displayName);
    Task<bool> changeEmail(QString newEmail, QString currentPassword);
    Task<bool> changePassword(QString currentPassword, QString newPassword);
    Task<bool> deleteAccount(QString currentPassword);
    // Never fails: whatever the backend says, the session and stored credentials are gone after it.
    Task<void> signOut();

    // After a sign-in or sign-up the keychain could not keep (the next start would be signed
    // out): once per run, whether no keyring service answered. See ApiAuthSession.
    std::optional<bool> takeUnrememberedSignIn() { return deps_.session->takeStorageFailure(); }

signals:
    void stateChanged(const corvanta::AuthState& previous, const corvanta::AuthState& next);

private:
    enum class Action {
        restore,
        signIn,
        signUp,
        forgotPassword,
        resetPassword,
        updateProfile,
        changeEmail,
        changePassword,
        changePasswordVerify,
        deleteAccount,
    };

    void setState(AuthState next);
    Task<void> _restoreSession();
    void _handleSessionChange(bool hasTokens);
    bool reject(const QString& message);
    AuthStatus failedActionStatus() const;
    static QString _mapError(int status, const QString& message, Action action, const QString& fallback);
    static QString failureMessage(std::exception_ptr error, Action action, const QString& fallback);

    Deps deps_;
    AuthState state_;
    SharedTask<void> restore_;
};

} // namespace corvanta
