/*
 * Checks the two text catalogues, English and Chinese, from the single string up to the provider
 * that serves them. One table goes through the plain strings of both languages; further cases
 * cover how an override and the system's ordered language list resolve to one supported locale,
 * and how the language menu names its entries. The last tests run the same resolution through a
 * ProviderContainer: the override and the system languages feed the catalogue provider, and a
 * change of override reaches listeners straight away. Each container holds its own override, so a
 * fresh one starts without any.
 */
#include "core/exception.h"
#include "core/registry.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_provider.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

const AppLocalizations& en()
{
    return lookupAppLocalizations(QLocale(QLocale::English));
}

const AppLocalizations& zh()
{
    return lookupAppLocalizations(QLocale(QLocale::Chinese));
}

} // namespace

TEST(AppLocalizations, EveryKeyInBothLanguages)
{
    struct Row {
        const char* key;
        // A pointer to a getter without arguments lets one loop call them all; a string that takes
        // an argument does not fit this type and is checked after the loop.
        QString (AppLocalizations::*text)() const;
        const char* en;
        const char* zh;
    };
    const Row rows[] = {
        {"appTitle", &AppLocalizations::appTitle, "Corvanta", "Corvanta"},
        {"authWelcomeBack", &AppLocalizations::authWelcomeBack, "Welcome back", "欢迎回来"},
        {"authCreateAccount", &AppLocalizations::authCreateAccount, "Create your account", "创建账号"},
        {"authSignInSubtitle", &AppLocalizations::authSignInSubtitle, "Sign in to continue.", "登录以继续。"},
        {"authSignUpSubtitle", &AppLocalizations::authSignUpSubtitle, "Sign up to start syncing and publishing.",
            "注册后即可开始同步和发布。"},
        {"authEmail", &AppLocalizations::authEmail, "Email", "邮箱"},
        {"authPassword", &AppLocalizations::authPassword, "Password", "密码"},
        {"authShowPassword", &AppLocalizations::authShowPassword, "Show password", "显示密码"},
        {"authHidePassword", &AppLocalizations::authHidePassword, "Hide password", "隐藏密码"},
        {"authDisplayNameOptional", &AppLocalizations::authDisplayNameOptional, "Display name (optional)",
            "显示名称（可选）"},
        {"authSignIn", &AppLocalizations::authSignIn, "Sign in", "登录"},
        {"authSignUp", &AppLocalizations::authSignUp, "Sign up", "注册"},
        {"authSwitchToSignUp", &AppLocalizations::authSwitchToSignUp, "New here? Create account", "初次使用？创建账号"},
        {"authSwitchToSignIn", &AppLocalizations::authSwitchToSignIn, "Already have an account? Sign in",
            "已有账号？去登录"},
        {"authAdminServerNote", &AppLocalizations::authAdminServerNote,
            "Admin-auth servers use existing admin credentials and may not support sign-up or password reset.",
            "使用管理员认证的服务器会沿用现有管理员凭据，可能不支持注册或重置密码。"},
        {"authForgotPassword", &AppLocalizations::authForgotPassword, "Forgot password?", "忘记密码？"},
        {"authResetPassword", &AppLocalizations::authResetPassword, "Reset password", "重置密码"},
        {"authResetInstructionsNoEmail", &AppLocalizations::authResetInstructionsNoEmail,
            "Enter your email on the sign-in screen, then tap \"Send reset email\" to receive a token.",
            "先在登录页输入邮箱，再点“发送重置邮件”获取令牌。"},
        {"authSendResetEmail", &AppLocalizations::authSendResetEmail, "Send reset email", "发送重置邮件"},
        {"authResetToken", &AppLocalizations::authResetToken, "Reset token", "重置令牌"},
        {"authNewPassword", &AppLocalizations::authNewPassword, "New password", "新密码"},
        {"cancel", &AppLocalizations::cancel, "Cancel", "取消"},
        {"authResetComplete", &AppLocalizations::authResetComplete,
            "Password reset complete. Sign in with your new password.", "密码已重置，请使用新密码登录。"},
        {"authResetFieldsRequired", &AppLocalizations::authResetFieldsRequired,
            "Reset token and new password are required", "重置令牌和新密码不能为空"},
        {"authResetEmailSent", &AppLocalizations::authResetEmailSent,
            "If the email exists, reset instructions were sent.", "如果该邮箱存在，已发送重置说明。"},
        {"authEnterEmailFirst", &AppLocalizations::authEnterEmailFirst, "Enter your email first", "请先输入邮箱"},
        {"authEmailPasswordRequired", &AppLocalizations::authEmailPasswordRequired, "Email and password are required",
            "邮箱和密码不能为空"},
        {"authInvalidCredentials", &AppLocalizations::authInvalidCredentials, "Invalid email or password.",
            "邮箱或密码错误。"},
        {"languageMenuTooltip", &AppLocalizations::languageMenuTooltip, "Language", "语言"},
        {"languageSystem", &AppLocalizations::languageSystem, "System", "跟随系统"},
    };
    for (const Row& row : rows) {
        // The inner brackets are needed because a call binds tighter than .* does. The expected
        // bytes are read as UTF-8, or the Chinese text would not match, and the key names the
        // failing row.
        EXPECT_EQ((en().*row.text)(), QString::fromUtf8(row.en)) << row.key;
        EXPECT_EQ((zh().*row.text)(), QString::fromUtf8(row.zh)) << row.key;
    }
    EXPECT_EQ(en().authResetInstructionsFor(QStringLiteral("a@b.co")),
        "Send a reset link to a@b.co, then enter the token you receive below.");
    EXPECT_EQ(zh().authResetInstructionsFor(QStringLiteral("a@b.co")),
        QString::fromUtf8("先向 a@b.co 发送重置链接，然后在下方输入你收到的令牌。"));
    EXPECT_EQ(en().languageCode(), "en");
    EXPECT_EQ(zh().languageCode(), "zh");
}

TEST(AppLocalizations, ChineseOfAnyFormIsSimplifiedElseEnglish)
{
    struct Case {
        const char* name;
        // Empty means that no language was chosen, so the preferred list decides; a set value
        // decides alone.
        std::optional<QLocale> override;
        QStringList preferred;
        const char* language;
    };
    // With ja-JP, zh-HK, en-US the first tag has no catalogue and is passed over, zh-HK matches as
    // Chinese, and en-US does not count. A Japanese override with zh-CN preferred gives English:
    // an unsupported override does not fall back to the list.
    const Case cases[] = {
        {"Japanese system", std::nullopt, {"ja-JP"}, "en"},
        {"Traditional Chinese system", std::nullopt, {"zh-Hant-TW", "zh-TW"}, "zh"},
        {"Simplified Chinese system", std::nullopt, {"zh-CN"}, "zh"},
        {"first supported preference wins", std::nullopt, {"ja-JP", "zh-HK", "en-US"}, "zh"},
        {"English before Chinese", std::nullopt, {"en-GB", "zh-CN"}, "en"},
        {"nothing supported", std::nullopt, {"fr-FR", "de"}, "en"},
        {"no preference", std::nullopt, {}, "en"},
        {"override to Chinese", QLocale(QLocale::Chinese), {"en-US"}, "zh"},
        {"override to English", QLocale(QLocale::English), {"zh-CN"}, "en"},
        {"unsupported override", QLocale(QLocale::Japanese), {"zh-CN"}, "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QLocale locale = resolveAppLocale(c.override, c.preferred);
        EXPECT_EQ(QLocale::languageToCode(locale.language()), c.language);
        EXPECT_EQ(appLocalizationsFor(c.override, c.preferred).languageCode(), c.language);
    }

    // Support is judged by language, so a territory such as TW or GB does not matter.
    EXPECT_TRUE(isSupportedAppLocale(QLocale(QStringLiteral("zh_TW"))));
    EXPECT_TRUE(isSupportedAppLocale(QLocale(QStringLiteral("en_GB"))));
    EXPECT_FALSE(isSupportedAppLocale(QLocale(QStringLiteral("fr_FR"))));
    EXPECT_EQ(lookupAppLocalizations(QLocale(QStringLiteral("zh_TW"))).authSignIn(), QString::fromUtf8("登录"));
    EXPECT_EQ(supportedAppLocales(), (QList<QLocale>{QLocale(QLocale::English), QLocale(QLocale::Chinese)}));

    // The direct lookup throws for a language without a catalogue, whereas the resolving functions
    // above settle on English. Its message has to name the locale asked for.
    try {
        lookupAppLocalizations(QLocale(QStringLiteral("ja_JP")));
        FAIL() << "an unsupported locale must not load";
    } catch (const StateError& e) {
        EXPECT_TRUE(e.message().contains("ja_JP")) << e.message().toStdString();
    }
}

TEST(AppLocalizations, LanguageMenuLabel)
{
    // Without an override the label is the catalogue's own word for System, so it changes with the
    // catalogue.
    EXPECT_EQ(languageMenuLabel(std::nullopt, en()), "System");
    EXPECT_EQ(languageMenuLabel(std::nullopt, zh()), QString::fromUtf8("跟随系统"));
    // each language is named in its own language, whatever the catalogue
    EXPECT_EQ(languageMenuLabel(QLocale(QLocale::Chinese), en()), QString::fromUtf8("简体中文"));
    EXPECT_EQ(languageMenuLabel(QLocale(QLocale::English), zh()), "English");
}

TEST(LocaleOverride, StartsEmptyAndLivesOnlyInMemory)
{
    {
        ProviderContainer container;
        EXPECT_EQ(container.read(localeOverrideProvider), std::nullopt);
        std::optional<QLocale> seen;
        // The previous value is doubly optional: the inner level is the override, which may itself
        // be empty, and the outer level tells whether there was a previous value at all.
        auto sub = container.listen(
            localeOverrideProvider,
            [&](const std::optional<std::optional<QLocale>>&, const std::optional<QLocale>& next) { seen = next; },
            false);
        container.set(localeOverrideProvider, std::optional<QLocale>(QLocale(QLocale::Chinese)));
        // Checked with no event loop turn in between: the listener has to run within set itself.
        EXPECT_EQ(seen, QLocale(QLocale::Chinese));
        EXPECT_EQ(container.read(localeOverrideProvider), QLocale(QLocale::Chinese));
    }
    // A second container stands for the next start of the application; the Chinese override set
    // above must not reach it.
    ProviderContainer nextRun;
    EXPECT_EQ(nextRun.read(localeOverrideProvider), std::nullopt);
}

TEST(LocaleOverride, CatalogueFollowsTheOverrideAtOnceElseTheSystem)
{
    // The system languages are replaced so that the result does not depend on the machine running
    // the test.
    ProviderContainer container({systemLanguagesProvider.overrideWithValue(QStringList{"ja-JP"})});
    EXPECT_EQ(container.read(appLocalizationsProvider)->languageCode(), "en") << "Japanese system: English";
    std::vector<QString> seen;
    auto sub = container.listen(
        appLocalizationsProvider,
        [&](const std::optional<const AppLocalizations*>&, const AppLocalizations* next) {
            seen.push_back(next->languageCode());
        },
        false);
    container.set(localeOverrideProvider, std::optional<QLocale>(QLocale(QLocale::Chinese)));
    EXPECT_EQ(container.read(appLocalizationsProvider)->authSignIn(), QString::fromUtf8("登录"));
    // Clearing the override hands the choice back to the system list, here ja-JP, so the catalogue
    // returns to English.
    container.set(localeOverrideProvider, std::optional<QLocale>());
    // Two entries for two changes: the English catalogue in force when listening began is not
    // reported, which is what the final false asks for.
    EXPECT_EQ(seen, (std::vector<QString>{"zh", "en"}));

    ProviderContainer taiwan({systemLanguagesProvider.overrideWithValue(QStringList{"zh-Hant-TW"})});
    // The tag zh-Hant-TW resolves to the plain Chinese locale of the supported list, not to a
    // Taiwanese one.
    EXPECT_EQ(taiwan.read(appLocaleProvider), QLocale(QLocale::Chinese));
    EXPECT_EQ(taiwan.read(appLocalizationsProvider)->languageCode(), "zh");
}
