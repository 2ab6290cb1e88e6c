#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvanta {

// The localised texts of the sign-in screen, its reset dialog and language menu, and the
// application title. Every other text of the application is English and written in place.
// Two catalogues exist, English and Simplified Chinese; reach them through the lookups below.
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;

    // "en" or "zh".
    virtual QString languageCode() const = 0;

    virtual QString appTitle() const = 0;
    virtual QString authWelcomeBack() const = 0;
    virtual QString authCreateAccount() const = 0;
    virtual QString authSignInSubtitle() const = 0;
    virtual QString authSignUpSubtitle() const = 0;
    virtual QString authEmail() const = 0;
    virtual QString authPassword() const = 0;
    virtual QString authShowPassword() const = 0;
    virtual QString authHidePassword() const = 0;
    virtual QString authDisplayNameOptional() const = 0;
    virtual QString authSignIn() const = 0;
    virtual QString authSignUp() const = 0;
    virtual QString authSwitchToSignUp() const = 0;
    virtual QString authSwitchToSignIn() const = 0;
    virtual QString authAdminServerNote() const = 0;
    virtual QString authForgotPassword() const = 0;
    virtual QString authResetPassword() const = 0;
    virtual QString authResetInstructionsFor(const QString& email) const = 0;
    virtual QString authResetInstructionsNoEmail() const = 0;
    virtual QString authSendResetEmail() const = 0;
    virtual QString authResetToken() const = 0;
    virtual QString authNewPassword() const = 0;
    virtual QString cancel() const = 0;
    virtual QString authResetComplete() const = 0;
    virtual QString authResetFieldsRequired() const = 0;
    virtual QString authResetEmailSent() const = 0;
    virtual QString authEnterEmailFirst() const = 0;
    virtual QString authEmailPasswordRequired() const = 0;
    // After a sign-in the keychain could not keep; `noKeyringService`: none answered.
    virtual QString authSignInNotRemembered(bool noKeyringService) const = 0;
    // The answer to a sign-in with a wrong e-mail or password.
    virtual QString authInvalidCredentials() const = 0;
    virtual QString languageMenuTooltip() const = 0;
    virtual QString languageSystem() const = 0;
};

// The languages the catalogue speaks, in this order: English, Chinese (language only).
QList<QLocale> supportedAppLocales();
// True for English and for Chinese in any script or region.
bool isSupportedAppLocale(const QLocale& locale);
// The catalogue of a supported locale (Chinese in any script or region gives Simplified
// Chinese); throws StateError naming the locale for any other language.
const AppLocalizations& lookupAppLocalizations(const QLocale& locale);

// The language the application shows: the override when set, else the first of the system's
// preferred languages (QLocale::uiLanguages() form) that the catalogue speaks; English when
// none is supported.
QLocale resolveAppLocale(const std::optional<QLocale>& override, const QStringList& preferredLanguages);
// The catalogue for that language.
const AppLocalizations& appLocalizationsFor(
    const std::optional<QLocale>& override, const QStringList& preferredLanguages);

// The language menu names each language in that language, whatever the current one.
inline constexpr char16_t kEnglishLanguageName[] = u"English";
inline constexpr char16_t kSimplifiedChineseLanguageName[] = u"简体中文";
// What the language menu shows for the current override: the language's own name, or the
// catalogue's "follow the system" text when there is none.
QString languageMenuLabel(const std::optional<QLocale>& override, const AppLocalizations& l10n);

} // namespace corvanta
