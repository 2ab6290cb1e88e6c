/*
 * Turns the form's fields, its mode and the account controller's busy flag into plain view values,
 * and runs the sign-in, sign-up and password reset flows as coroutines. A flow checks its input,
 * awaits the account action and itself reports only missing input and success. A failed action is
 * told through the auth state instead: onAuthStateChanged() shows its message, and also navigates
 * home on sign-in. That navigation can destroy this object while a flow is suspended, so code
 * after an await works on local copies or checks a QPointer before touching members.
 */
#include "account/auth_screen_controller.h"
#include "core/transient_message_host.h"

#include "core/text.h"
#include "operations/analytics_sink.h"
#include "account/auth_controller.h"

#include <QPointer>

namespace corvanta {

namespace {
const QString kAuthRoute = QStringLiteral("/auth");

Json modeProperties(bool signUp)
{
    Json out = Json::object();
    out["mode"] = signUp ? "signup" : "signin";
    return out;
}

// A profile without the name gives "", not the e-mail part or "Account" that
// AuthState::displayName() falls back to. The result is saved as the remembered name, where such a
// substitute would later fill the field as if typed.
QString profileDisplayName(const AuthState& state)
{
    if (!state.profile)
        return QString();
    return jsonOptString(*state.profile, "displayName").value_or(QString());
}
} // namespace

// The whole text is compared with the English catalogue entry, so a message worded differently in
// any way passes through untouched.
QString localizedAuthMessage(const AppLocalizations& l10n, const QString& message)
{
    // The session speaks English; the sign-in screen shows the texts its catalogue has in the
    // screen's language.
    if (message == lookupAppLocalizations(QLocale(QLocale::English)).authInvalidCredentials())
        return l10n.authInvalidCredentials();
    return message;
}

AuthScreenView describeAuthScreen(const AppLocalizations& l10n, bool signUpMode, bool obscurePassword, bool busy)
{
    AuthScreenView v;
    v.title = signUpMode ? l10n.authCreateAccount() : l10n.authWelcomeBack();
    v.subtitle = signUpMode ? l10n.authSignUpSubtitle() : l10n.authSignInSubtitle();
    v.emailLabel = l10n.authEmail();
    v.passwordLabel = l10n.authPassword();
    // The tooltip names what a click will do, not the current state: a hidden password offers
    // "show".
    v.passwordToggleTooltip = obscurePassword ? l10n.authShowPassword() : l10n.authHidePassword();
    v.displayNameLabel = l10n.authDisplayNameOptional();
    v.primaryLabel = signUpMode ? l10n.authSignUp() : l10n.authSignIn();
    v.modeLinkLabel = signUpMode ? l10n.authSwitchToSignIn() : l10n.authSwitchToSignUp();
    v.adminNote = l10n.authAdminServerNote();
    v.forgotPasswordLabel = l10n.authForgotPassword();
    v.showDisplayName = signUpMode;
    v.showAdminNote = !signUpMode;
    v.showForgotPassword = !signUpMode;
    v.primaryEnabled = !busy;
    v.primaryShowsProgress = busy;
    v.modeLinkEnabled = !busy;
    v.forgotPasswordEnabled = !busy;
    return v;
}

PasswordResetDialogView describePasswordResetDialog(
    const AppLocalizations& l10n, const QString& emailField, bool obscureNewPassword, bool busy)
{
    PasswordResetDialogView v;
    v.title = l10n.authResetPassword();
    // Trimmed as in requestResetEmail(), so the address named here is the one the mail is
    // requested for, and a field of blanks counts as empty.
    const QString email = trimText(emailField);
    v.introduction = email.isEmpty() ? l10n.authResetInstructionsNoEmail() : l10n.authResetInstructionsFor(email);
    v.sendResetEmailLabel = l10n.authSendResetEmail();
    v.tokenLabel = l10n.authResetToken();
    v.newPasswordLabel = l10n.authNewPassword();
    v.newPasswordToggleTooltip = obscureNewPassword ? l10n.authShowPassword() : l10n.authHidePassword();
    v.cancelLabel = l10n.cancel();
    v.confirmLabel = l10n.authResetPassword();
    v.actionsEnabled = !busy;
    return v;
}

// The requested start mode is kept apart from the current one, because restoreRememberedForm()
// must still know it after the mode has been toggled.
AuthScreenController::AuthScreenController(Deps deps, bool startInSignUp, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), startInSignUp_(startInSignUp), signUpMode_(startInSignUp)
{
    if (!deps_.authStateChanges)
        return;
    // The listener holds a QPointer, so a state change delivered after this object is gone does
    // nothing.
    QPointer<AuthScreenController> self(this);
    authStateSub_ = deps_.authStateChanges([self](const std::optional<AuthState>& previous, const AuthState& next) {
        if (self)
            self->onAuthStateChanged(previous, next);
    });
}

bool AuthScreenController::busy() const
{
    return deps_.auth && deps_.auth->state().isBusy;
}

void AuthScreenController::show(const QString& text) const
{
    if (deps_.showMessage)
        deps_.showMessage(text);
}

void AuthScreenController::setEmail(const QString& text)
{
    // Unchanged text returns early and so costs no write to the preferences store.
    if (text == email_)
        return;
    email_ = text;
    persistRememberedForm();
}

void AuthScreenController::setPassword(const QString& text)
{
    // Not persisted: persistRememberedForm() hands over only the display name and the e-mail, so
    // passwords and the reset token stay in memory.
    password_ = text;
}

void AuthScreenController::setDisplayName(const QString& text)
{
    if (text == displayName_)
        return;
    displayName_ = text;
    persistRememberedForm();
}

void AuthScreenController::setResetToken(const QString& text)
{
    resetToken_ = text;
}

void AuthScreenController::setNewPassword(const QString& text)
{
    newPassword_ = text;
}

void AuthScreenController::toggleMode()
{
    signUpMode_ = !signUpMode_;
    emit changed();
}

void AuthScreenController::toggleObscurePassword()
{
    obscurePassword_ = !obscurePassword_;
    emit changed();
}

void AuthScreenController::toggleObscureNewPassword()
{
    obscureNewPassword_ = !obscureNewPassword_;
    emit changed();
}

// A given name replaces only what is saved; the field's own text in displayName_ stays as it is.
void AuthScreenController::persistRememberedForm(const std::optional<QString>& displayName)
{
    if (deps_.preferences)
        deps_.preferences->save(displayName.value_or(displayName_), email_);
}

void AuthScreenController::restoreRememberedForm()
{
    // Both values are read before the first setter runs. With "Ada" stored and the name field
    // still empty, setEmail() saves an empty name over it, and setDisplayName() then writes "Ada"
    // back from this snapshot.
    const AuthFormPreferenceSnapshot remembered =
        deps_.preferences ? deps_.preferences->load() : AuthFormPreferenceSnapshot{};
    // Through the setters, as typing would: each saves the form again.
    setEmail(remembered.rememberedEmail);
    setDisplayName(remembered.rememberedDisplayName);
    if (!startInSignUp_ && remembered.rememberedEmail.isEmpty() && !signUpMode_) {
        signUpMode_ = true;
        emit changed();
    }
    // The setters emit nothing themselves, so this signal is what tells the screen to take over
    // the restored texts.
    emit fieldsReplaced();
}

void AuthScreenController::prepareResetDialog()
{
    resetToken_.clear();
    newPassword_.clear();
    obscureNewPassword_ = true;
    emit fieldsReplaced();
    emit changed();
}

AuthScreenView AuthScreenController::view() const
{
    return describeAuthScreen(deps_.l10n(), signUpMode_, obscurePassword_, busy());
}

PasswordResetDialogView AuthScreenController::resetDialogView() const
{
    return describePasswordResetDialog(deps_.l10n(), email_, obscureNewPassword_, busy());
}

Task<void> AuthScreenController::submitPrimary()
{
    // The e-mail is trimmed but the password is taken as typed, since blanks may belong to it; a
    // password of blanks alone passes the check below.
    const QString email = trimText(email_);
    const QString password = password_;
    if (email.isEmpty() || password.isEmpty()) {
        show(deps_.l10n().authEmailPasswordRequired());
        co_return;
    }
    // Fixed for the whole flow, so a mode toggled during the await cannot make the "requested" and
    // outcome events disagree.
    const bool signUp = signUpMode_;
    const QString event = signUp ? QStringLiteral("auth_sign_up") : QStringLiteral("auth_sign_in");
    const Json properties = modeProperties(signUp);
    // Held here: analytics outlives the screen, and the outcome is recorded even if it closed.
    const auto analytics = deps_.analytics;
    const auto auth = deps_.auth;
    if (analytics)
        analytics->track(event, kAuthRoute, QStringLiteral("requested"), properties);

    // Held here: the screen goes once the sign-in has succeeded.
    const auto notice = deps_.showNotice ? deps_.showNotice : deps_.showMessage;
    const auto l10n = deps_.l10n;
    QPointer<AuthScreenController> self(this);
    bool ok = false;
    if (signUp) {
        ok = co_await auth->signUp(email, password, displayName_);
        if (ok && self)
            persistRememberedForm();
    } else {
        ok = co_await auth->signIn(email, password);
        // The account's own name is remembered here, because the name field is not shown when
        // signing in. A profile without one saves "", which clears the name remembered before.
        if (ok && self)
            persistRememberedForm(profileDisplayName(auth->state()));
    }
    if (analytics)
        analytics->track(event, kAuthRoute, ok ? QStringLiteral("succeeded") : QStringLiteral("failed"), properties);
    // The result can be taken only once per run, so it is asked for only when a notice can be
    // shown. The condition below tests whether a value is present: false also brings the notice,
    // and the value just selects its text.
    if (ok && notice && l10n) {
        if (const std::optional<bool> noKeyringService = auth->takeUnrememberedSignIn())
            notice(l10n().authSignInNotRemembered(*noKeyringService));
    }
}

Task<void> AuthScreenController::requestResetEmail()
{
    const QString email = trimText(email_);
    if (email.isEmpty()) {
        show(deps_.l10n().authEnterEmailFirst());
        co_return;
    }
    QPointer<AuthScreenController> self(this);
    // This copy keeps the account controller alive while its action is suspended, even if deps_
    // goes away with this object.
    const auto auth = deps_.auth;
    const bool ok = co_await auth->forgotPassword(email);
    if (ok && self)
        show(deps_.l10n().authResetEmailSent());
}

Task<void> AuthScreenController::submitPasswordReset()
{
    const QString token = trimText(resetToken_);
    const QString newPassword = newPassword_;
    if (token.isEmpty() || newPassword.isEmpty()) {
        show(deps_.l10n().authResetFieldsRequired());
        co_return;
    }
    QPointer<AuthScreenController> self(this);
    const auto auth = deps_.auth;
    const bool ok = co_await auth->resetPassword(token, newPassword);
    // After a failure the token and new password stay in place, so the user can correct them and
    // try again.
    if (!ok || !self)
        co_return;
    show(deps_.l10n().authResetComplete());
    resetToken_.clear();
    newPassword_.clear();
    emit fieldsReplaced();
}

void AuthScreenController::onAuthStateChanged(const std::optional<AuthState>& previous, const AuthState& next)
{
    QPointer<AuthScreenController> self(this);
    // Only the step into the signed-in state navigates: initializing to authenticated goes home,
    // while a profile or busy change within authenticated does not. No previous state counts as
    // not signed in.
    if (next.status == AuthStatus::authenticated && (!previous || previous->status != AuthStatus::authenticated)) {
        if (deps_.navigate)
            deps_.navigate(QStringLiteral("/"));
        // Going home may take the screen and this with it.
        if (!self)
            return;
    }
    // A message equal to the one in the state before is not told again. The same failure after a
    // retry is told if a state without the message came between.
    const std::optional<QString> before = previous ? previous->errorMessage : std::nullopt;
    if (next.errorMessage && !next.errorMessage->isEmpty() && next.errorMessage != before)
        tellFailure(deps_, localizedAuthMessage(deps_.l10n(), *next.errorMessage));
    // Telling the failure runs code from outside this class, hence the second check. Emitted
    // whatever changed in the state, because view() reads the busy flag from there.
    if (self)
        emit changed();
}

} // namespace corvanta
