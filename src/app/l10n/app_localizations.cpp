/*
 * Holds the English and Simplified Chinese texts behind one abstract interface and picks between
 * them. resolveAppLocale turns an override or a list of language names into a plain English or
 * Chinese locale, and lookupAppLocalizations maps that locale to one of two shared static objects.
 * supportedFormOf decides which languages count, for both the resolver and the support check. A
 * further language needs a class and accessor here, plus matching entries in supportedAppLocales,
 * supportedFormOf, lookupAppLocalizations and languageMenuLabel.
 */
#include "l10n/app_localizations.h"

#include "core/exception.h"

namespace corvanta {

namespace {

// The interface declares each text as pure virtual, so a text added there stops the build until
// both catalogues define it.
class AppLocalizationsEn final : public AppLocalizations {
public:
    QString languageCode() const override { return QStringLiteral("en"); }
    QString appTitle() const override { return QStringLiteral("Corvanta"); }
    QString authWelcomeBack() const override { return QStringLiteral("Welcome back"); }
    QString authCreateAccount() const override { return QStringLiteral("Create your account"); }
    QString authSignInSubtitle() const override { return QStringLiteral("Sign in to continue."); }
    QString authSignUpSubtitle() const override { return QStringLiteral("Sign up to start syncing and publishing."); }
    QString authEmail() const override { return QStringLiteral("Email"); }
    QString authPassword() const override { return QStringLiteral("Password"); }
    QString authShowPassword() const override { return QStringLiteral("Show password"); }
    QString authHidePassword() const override { return QStringLiteral("Hide password"); }
    QString authDisplayNameOptional() const override { return QStringLiteral("Display name (optional)"); }
    QString authSignIn() const override { return QStringLiteral("Sign in"); }
    QString authSignUp() const override { return QStringLiteral("Sign up"); }
    QString authSwitchToSignUp() const override { return QStringLiteral("New here? Create account"); }
    QString authSwitchToSignIn() const override { return QStringLiteral("Already have an account? Sign in"); }
    QString authAdminServerNote() const override
    {
        return QStringLiteral("Admin-auth servers use existing admin credentials and may not support sign-up or "
                              "password reset.");
    }
    QString authForgotPassword() const override { return QStringLiteral("Forgot password?"); }
    QString authResetPassword() const override { return QStringLiteral("Reset password"); }
    QString authResetInstructionsFor(const QString& email) const override
    {
        // Joined with + rather than through arg(), so the address appears exactly as given,
        // percent signs included. An empty address would read "Send a reset link to , then";
        // authResetInstructionsNoEmail has the wording for that case.
        return QStringLiteral("Send a reset link to ") + email +
            QStringLiteral(", then enter the token you receive below.");
    }
    QString authResetInstructionsNoEmail() const override
    {
        // Quotes the label that authSendResetEmail returns; change the two together, or the hint
        // names a button that isn't there.
        return QStringLiteral(
            "Enter your email on the sign-in screen, then tap \"Send reset email\" to receive a token.");
    }
    QString authSendResetEmail() const override { return QStringLiteral("Send reset email"); }
    QString authResetToken() const override { return QStringLiteral("Reset token"); }
    QString authNewPassword() const override { return QStringLiteral("New password"); }
    QString cancel() const override { return QStringLiteral("Cancel"); }
    QString authResetComplete() const override
    {
        return QStringLiteral("Password reset complete. Sign in with your new password.");
    }
    QString authResetFieldsRequired() const override
    {
        return QStringLiteral("Reset token and new password are required");
    }
    QString authResetEmailSent() const override
    {
        // The conditional wording keeps the message from telling whether the address has an
        // account.
        return QStringLiteral("If the email exists, reset instructions were sent.");
    }
    QString authEnterEmailFirst() const override { return QStringLiteral("Enter your email first"); }
    QString authEmailPasswordRequired() const override { return QStringLiteral("Email and password are required"); }
    QString authSignInNotRemembered(bool noKeyringService) const override
    {
        // Both texts say that the sign-in itself worked; the flag only selects the reason it won't
        // last. Adjacent literals join at compile time, so the space before each closing quote is
        // part of the sentence.
        return noKeyringService
            ? QStringLiteral("You are signed in, but this computer will not remember it: no keyring service answered. "
                             "Staying signed in needs a Secret Service keyring (GNOME Keyring, KWallet).")
            : QStringLiteral("You are signed in, but this computer will not remember it: the keyring did not store "
                             "the sign-in.");
    }
    QString authInvalidCredentials() const override { return QStringLiteral("Invalid email or password."); }
    QString languageMenuTooltip() const override { return QStringLiteral("Language"); }
    QString languageSystem() const override { return QStringLiteral("System"); }
};

// These literals hold non-ASCII text, so the file must be saved in the encoding the compiler
// reads, or the interface shows garbled characters.
class AppLocalizationsZh final : public AppLocalizations {
public:
    QString languageCode() const override { return QStringLiteral("zh"); }
    QString appTitle() const override { return QStringLiteral("Corvanta"); }
    QString authWelcomeBack() const override { return QStringLiteral("欢迎回来"); }
    QString authCreateAccount() const override { return QStringLiteral("创建账号"); }
    QString authSignInSubtitle() const override { return QStringLiteral("登录以继续。"); }
    QString authSignUpSubtitle() const override { return QStringLiteral("注册后即可开始同步和发布。"); }
    QString authEmail() const override { return QStringLiteral("邮箱"); }
    QString authPassword() const override { return QStringLiteral("密码"); }
    QString authShowPassword() const override { return QStringLiteral("显示密码"); }
    QString authHidePassword() const override { return QStringLiteral("隐藏密码"); }
    QString authDisplayNameOptional() const override { return QStringLiteral("显示名称（可选）"); }
    QString authSignIn() const override { return QStringLiteral("登录"); }
    QString authSignUp() const override { return QStringLiteral("注册"); }
    QString authSwitchToSignUp() const override { return QStringLiteral("初次使用？创建账号"); }
    QString authSwitchToSignIn() const override { return QStringLiteral("已有账号？去登录"); }
    QString authAdminServerNote() const override
    {
        return QStringLiteral("使用管理员认证的服务器会沿用现有管理员凭据，可能不支持注册或重置密码。");
    }
    QString authForgotPassword() const override { return QStringLiteral("忘记密码？"); }
    QString authResetPassword() const override { return QStringLiteral("重置密码"); }
    QString authResetInstructionsFor(const QString& email) const override
    {
        return QStringLiteral("先向 ") + email + QStringLiteral(" 发送重置链接，然后在下方输入你收到的令牌。");
    }
    QString authResetInstructionsNoEmail() const override
    {
        // The quoted label must stay equal to this class's authSendResetEmail text.
        return QStringLiteral("先在登录页输入邮箱，再点“发送重置邮件”获取令牌。");
    }
    QString authSendResetEmail() const override { return QStringLiteral("发送重置邮件"); }
    QString authResetToken() const override { return QStringLiteral("重置令牌"); }
    QString authNewPassword() const override { return QStringLiteral("新密码"); }
    QString cancel() const override { return QStringLiteral("取消"); }
    QString authResetComplete() const override { return QStringLiteral("密码已重置，请使用新密码登录。"); }
    QString authResetFieldsRequired() const override { return QStringLiteral("重置令牌和新密码不能为空"); }
    QString authResetEmailSent() const override { return QStringLiteral("如果该邮箱存在，已发送重置说明。"); }
    QString authEnterEmailFirst() const override { return QStringLiteral("请先输入邮箱"); }
    QString authEmailPasswordRequired() const override { return QStringLiteral("邮箱和密码不能为空"); }
    QString authSignInNotRemembered(bool noKeyringService) const override
    {
        return noKeyringService
            ? QStringLiteral("已登录，但这台电脑不会记住本次登录：没有密钥环服务响应。"
                             "保持登录需要 Secret Service 密钥环（GNOME Keyring、KWallet）。")
            : QStringLiteral("已登录，但这台电脑不会记住本次登录：密钥环未能保存登录信息。");
    }
    QString authInvalidCredentials() const override { return QStringLiteral("邮箱或密码错误。"); }
    QString languageMenuTooltip() const override { return QStringLiteral("语言"); }
    QString languageSystem() const override { return QStringLiteral("跟随系统"); }
};

// The object is built on the first call and lives until the program's statics are destroyed, so
// callers may keep the reference. The catalogue has no data members, which lets one instance serve
// every caller.
const AppLocalizations& english()
{
    static const AppLocalizationsEn catalogue;
    return catalogue;
}

const AppLocalizations& chinese()
{
    static const AppLocalizationsZh catalogue;
    return catalogue;
}

// Chinese in any script or region reads the Simplified Chinese catalogue.
std::optional<QLocale> supportedFormOf(const QLocale& locale)
{
    // Only the language is compared, and the result is built afresh from it, so script and region
    // are dropped: en_GB and en_US both give the same QLocale(QLocale::English). Callers can
    // therefore compare results without regional differences getting in the way.
    switch (locale.language()) {
    case QLocale::English:
        return QLocale(QLocale::English);
    case QLocale::Chinese:
        return QLocale(QLocale::Chinese);
    default:
        // Empty rather than English, so that resolveAppLocale can move on to the next preferred
        // language and fall back only at the end.
        return std::nullopt;
    }
}

} // namespace

QList<QLocale> supportedAppLocales()
{
    return {QLocale(QLocale::English), QLocale(QLocale::Chinese)};
}

bool isSupportedAppLocale(const QLocale& locale)
{
    // Asks the same function as the resolver, so the two can't disagree about a language.
    return supportedFormOf(locale).has_value();
}

const AppLocalizations& lookupAppLocalizations(const QLocale& locale)
{
    switch (locale.language()) {
    case QLocale::English:
        return english();
    case QLocale::Chinese:
        return chinese();
    default:
        // Reached only when a caller passes a locale that hasn't been through resolveAppLocale;
        // fr_FR, for example, throws with "fr_FR" in the message.
        throw StateError(QStringLiteral("No localisation catalogue for the locale \"%1\".").arg(locale.name()));
    }
}

QLocale resolveAppLocale(const std::optional<QLocale>& override, const QStringList& preferredLanguages)
{
    // A set override ends the search even when its language has no catalogue: French over a
    // preferred list of zh-CN gives English, not Chinese.
    if (override)
        return supportedFormOf(*override).value_or(QLocale(QLocale::English));
    // The first supported name wins, so the list order matters. With fr-FR, zh-Hant-TW, en-US, the
    // first gives nothing, the second gives Chinese and the third is never read. A name Qt can't
    // parse becomes the C locale, which is skipped like any unsupported language.
    for (const QString& name : preferredLanguages) {
        if (const auto supported = supportedFormOf(QLocale(name)))
            return *supported;
    }
    // Also the result for an empty list.
    return QLocale(QLocale::English);
}

const AppLocalizations& appLocalizationsFor(
    const std::optional<QLocale>& override, const QStringList& preferredLanguages)
{
    // The resolver returns only English or Chinese, so the lookup's StateError can't arise on this
    // path.
    return lookupAppLocalizations(resolveAppLocale(override, preferredLanguages));
}

QString languageMenuLabel(const std::optional<QLocale>& override, const AppLocalizations& l10n)
{
    // Compares the language alone, so an override of zh_TW also shows 简体中文. fromUtf16 gets no
    // length here and reads up to the terminating zero of the array.
    if (override && override->language() == QLocale::Chinese)
        return QString::fromUtf16(kSimplifiedChineseLanguageName);
    if (override && override->language() == QLocale::English)
        return QString::fromUtf16(kEnglishLanguageName);
    // Only this label comes from l10n and so follows the current catalogue: "System" in English,
    // "跟随系统" in Chinese.
    return l10n.languageSystem();
}

} // namespace corvanta
