#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "l10n/app_localizations.h"
#include "account/auth_form_preferences.h"
#include "account/auth_providers.h"
#include "account/auth_state.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

class AnalyticsSink;
class AuthController;

// What the sign-in card shows for a mode, the password visibility and the busy flag.
struct AuthScreenView {
    QString title;
    QString subtitle;
    QString emailLabel;
    QString passwordLabel;
    QString passwordToggleTooltip;
    QString displayNameLabel;
    QString primaryLabel;
    QString modeLinkLabel;
    QString adminNote;
    QString forgotPasswordLabel;
    bool showDisplayName = false;
    bool showAdminNote = false;
    bool showForgotPassword = false;
    bool primaryEnabled = true;
    // While busy the primary button shows a progress indicator instead of its label.
    bool primaryShowsProgress = false;
    bool modeLinkEnabled = true;
    bool forgotPasswordEnabled = true;

    bool operator==(const AuthScreenView&) const = default;
};

// A message of the sign-in session in the screen's language where the catalogue has it,
// else as it came.
QString localizedAuthMessage(const AppLocalizations& l10n, const QString& message);

AuthScreenView describeAuthScreen(const AppLocalizations& l10n, bool signUpMode, bool obscurePassword, bool busy);

// What the password reset dialog shows.
struct PasswordResetDialogView {
    QString title;
    QString introduction;
    QString sendResetEmailLabel;
    QString tokenLabel;
    QString newPasswordLabel;
    QString newPasswordToggleTooltip;
    QString cancelLabel;
    QString confirmLabel;
    // The two backend buttons wait while an account action runs.
    bool actionsEnabled = true;

    bool operator==(const PasswordResetDialogView&) const = default;
};

// `emailField` is the sign-in screen's e-mail field as typed.
PasswordResetDialogView describePasswordResetDialog(
    const AppLocalizations& l10n, const QString& emailField, bool obscureNewPassword, bool busy);

// The rules of the sign-in screen without its widgets: the form's texts and flags, the
// remembered form, the submit and reset flows, and the reaction to sign-in state changes,
// which it follows itself. The screen renders what it holds and forwards input to it.
class AuthScreenController : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::shared_ptr<AuthController> auth;
        std::shared_ptr<AuthFormPreferences> preferences;
        std::shared_ptr<AnalyticsSink> analytics;
        // The catalogue of the language shown now.
        std::function<const AppLocalizations&()> l10n;
        std::function<void(const QString& text)> showMessage;
        // Why a sign-in, sign-up or reset failed, ahead of ordinary messages (see tellFailure).
        std::function<void(const QString& text)> showFailure;
        // A longer message the user should not miss; showMessage when not set.
        std::function<void(const QString& text)> showNotice;
        std::function<void(const QString& location)> navigate;
        // Followed from construction on; none: no reaction to the sign-in state.
        AuthStateChanges authStateChanges;
    };

    AuthScreenController(Deps deps, bool startInSignUp, QObject* parent = nullptr);

    bool isSignupMode() const { return signUpMode_; }
    bool obscurePassword() const { return obscurePassword_; }
    bool obscureNewPassword() const { return obscureNewPassword_; }
    const QString& email() const { return email_; }
    const QString& password() const { return password_; }
    const QString& displayName() const { return displayName_; }
    const QString& resetToken() const { return resetToken_; }
    const QString& newPassword() const { return newPassword_; }

    // Typing. Every change of the e-mail or the display name is remembered at once.
    void setEmail(const QString& text);
    void setPassword(const QString& text);
    void setDisplayName(const QString& text);
    void setResetToken(const QString& text);
    void setNewPassword(const QString& text);

    void toggleMode();
    void toggleObscurePassword();
    void toggleObscureNewPassword();

    // Fills the e-mail and display name from the remembered form; without a remembered
    // e-mail a screen that did not ask for sign-up switches to it.
    void restoreRememberedForm();
    // Before the reset dialog opens: empty token and new password, the new password hidden.
    void prepareResetDialog();

    AuthScreenView view() const;
    PasswordResetDialogView resetDialogView() const;

    Task<void> submitPrimary();
    Task<void> requestResetEmail();
    Task<void> submitPasswordReset();

signals:
    // Mode, password visibility or the busy flag changed.
    void changed();
    // Field texts were replaced from here (not typed): the remembered form, cleared fields.
    void fieldsReplaced();

private:
    // Goes home on becoming signed in, and shows each new failure message once.
    void onAuthStateChanged(const std::optional<AuthState>& previous, const AuthState& next);
    void persistRememberedForm(const std::optional<QString>& displayName = std::nullopt);
    bool busy() const;
    void show(const QString& text) const;

    Deps deps_;
    bool startInSignUp_;
    bool signUpMode_;
    bool obscurePassword_ = true;
    bool obscureNewPassword_ = true;
    QString email_;
    QString password_;
    QString displayName_;
    QString resetToken_;
    QString newPassword_;
    Subscription authStateSub_;
};

} // namespace corvanta
