/*
 * Tests how the runtime configuration is built from JSON text, build overrides and a home
 * directory, and how it is loaded as a shared instance. Most tests run one path: a JSON snippet
 * goes through parse(), and the whole result is compared with the defaults plus the few fields a
 * case is expected to change. Build overrides are laid over the file's values on that same path.
 * The shared instance is process-wide state, so the test that needs it absent resets it first,
 * while the asset test loads it.
 */
#include "config/app_runtime_config.h"
#include "core/exception.h"

#include <QFile>
#include <limits>
#include <functional>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Passes a fixed home directory so that expected paths don't depend on the account running the
// tests. Cases without overrides get an empty set, which leaves the file's values alone.
AppRuntimeConfig parse(const char* json, const AppRuntimeConfigOverrides& overrides = {},
    const QString& home = QStringLiteral("/home/tester"))
{
    return AppRuntimeConfig::fromJsonText(QString::fromUtf8(json), overrides, home);
}

// The expected value: the defaults with one change applied.
AppRuntimeConfig defaultsWith(const std::function<void(AppRuntimeConfig&)>& change)
{
    AppRuntimeConfig c;
    // The default folder is written with a tilde and expanded while parsing, so a default-built
    // object would not match. With the home /home/tester, ~/Desktop/corvanta-logs becomes this
    // path.
    c.logDirectory = QStringLiteral("/home/tester/Desktop/corvanta-logs");
    change(c);
    return c;
}

} // namespace

TEST(AppRuntimeConfig, InstanceBeforeLoadIsAStateError)
{
    // Another test in the same process may already have called load(), so the state is cleared to
    // make the result independent of test order.
    AppRuntimeConfig::resetForTests();
    EXPECT_FALSE(AppRuntimeConfig::isLoaded());
    try {
        // This call has to throw. If it returns, the next line fails the test, and an exception
        // other than StateError passes the catch and is reported by gtest as a failure.
        AppRuntimeConfig::instance();
        FAIL() << "no error";
    } catch (const StateError& e) {
        EXPECT_EQ(e.toString(), "Bad state: AppRuntimeConfig not initialized. Call AppRuntimeConfig.load() first.");
    }
}

TEST(AppRuntimeConfig, ReadsEveryKeyByItsRule)
{
    struct Case {
        const char* name;
        const char* json;
        // Applied to the defaults by defaultsWith(). An empty lambda means the input must leave
        // the plain defaults, without an error.
        std::function<void(AppRuntimeConfig&)> expect;
    };
    // Unusable input falls back per key, not per document. Numbers are cut toward zero, so 45.9
    // gives 45 and -45.9 gives -45, and 1e300 stops at the largest 64-bit value. Text is trimmed
    // before it is read, so " -5 " gives -5.
    const Case cases[] = {
        {"not json", "{oops", [](auto&) {}},
        {"top-level array", R"([{"api_base_url":"https://x.test"}])", [](auto&) {}},
        {"top-level text", R"("hello")", [](auto&) {}},
        {"null", "null", [](auto&) {}},
        {"unknown keys ignored", R"({"extra":1,"logging":{"other":false}})", [](auto&) {}},
        {"all text keys trimmed",
            R"({"api_base_url":"  https://x.test/brellow ","api_auth_email":" a@b.c ","api_auth_password":" pw ",
                "cover_image_size":" 512x512","unsplash_access_key":" u ","pexels_api_key":"p "})",
            [](auto& c) {
                c.apiBaseUrl = "https://x.test/brellow";
                c.apiAuthEmail = "a@b.c";
                c.apiAuthPassword = "pw";
                c.coverImageSize = "512x512";
                c.unsplashAccessKey = "u";
                c.pexelsApiKey = "p";
            }},
        {"blank url keeps default", R"({"api_base_url":"   "})", [](auto&) {}},
        {"number under a text key", R"({"api_base_url":42,"cover_image_size":true})", [](auto&) {}},
        {"timeout as text", R"({"http_timeout_seconds":"90"})", [](auto& c) { c.httpTimeoutSeconds = 90; }},
        {"timeout as padded signed text", R"({"http_timeout_seconds":" -5 "})",
            [](auto& c) { c.httpTimeoutSeconds = -5; }},
        {"timeout truncated toward zero", R"({"http_timeout_seconds":45.9})",
            [](auto& c) { c.httpTimeoutSeconds = 45; }},
        {"negative timeout truncated toward zero", R"({"http_timeout_seconds":-45.9})",
            [](auto& c) { c.httpTimeoutSeconds = -45; }},
        {"zero timeout kept", R"({"http_timeout_seconds":0})", [](auto& c) { c.httpTimeoutSeconds = 0; }},
        {"huge timeout clamped", R"({"http_timeout_seconds":1e300})",
            [](auto& c) { c.httpTimeoutSeconds = std::numeric_limits<std::int64_t>::max(); }},
        {"timeout text that is no number", R"({"http_timeout_seconds":"soon"})", [](auto&) {}},
        {"timeout as Boolean", R"({"http_timeout_seconds":true})", [](auto&) {}},
        {"switch as text Yes", R"({"logging":{"enabled":"  YeS "}})", [](auto&) {}},
        {"switch as text no", R"({"logging":{"network_enabled":" No"}})",
            [](auto& c) { c.networkLoggingEnabled = false; }},
        {"switch as number 0", R"({"logging":{"exceptions_enabled":0}})",
            [](auto& c) { c.exceptionLoggingEnabled = false; }},
        {"switch as number 0.0", R"({"logging":{"enabled":0.0}})", [](auto& c) { c.loggingEnabled = false; }},
        {"switch as other number", R"({"logging":{"enabled":false,"network_enabled":-2}})",
            [](auto& c) { c.loggingEnabled = false; }},
        {"switch as text off keeps default", R"({"logging":{"enabled":"off"}})", [](auto&) {}},
        {"switch as list keeps default", R"({"logging":{"enabled":[false]}})", [](auto&) {}},
        {"logging as text", R"({"logging":"disabled"})", [](auto&) {}},
        {"log folder and file", R"({"logging":{"log_directory":" /var/log/corvanta ","log_file_name":"x.log"}})",
            [](auto& c) {
                c.logDirectory = "/var/log/corvanta";
                c.logFileName = "x.log";
            }},
        {"log folder below home", R"({"logging":{"log_directory":"~/logs/app"}})",
            [](auto& c) { c.logDirectory = "/home/tester/logs/app"; }},
        {"tilde without slash stays", R"({"logging":{"log_directory":"~logs"}})",
            [](auto& c) { c.logDirectory = "~logs"; }},
    };
    // Whole objects are compared, so a key that changed an unrelated field would fail as well.
    // EXPECT_EQ lets the remaining cases run, and the name tells which one failed.
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.json), defaultsWith(c.expect)) << c.name;
}

TEST(AppRuntimeConfig, HomeExpansionNeedsANonEmptyHome)
{
    const char* json = R"({"logging":{"log_directory":"~/corvanta"}})";
    EXPECT_EQ(parse(json, {}, "/Users/x").logDirectory, "/Users/x/corvanta");
    // Replacing the tilde with an empty home would give /corvanta, a folder at the file system
    // root, so the path stays as written.
    EXPECT_EQ(parse(json, {}, "").logDirectory, "~/corvanta");
    // The built-in default folder follows the same rule as one read from the file.
    EXPECT_EQ(parse("{}", {}, "").logDirectory, "~/Desktop/corvanta-logs");
}

TEST(AppRuntimeConfig, BuildOverridesReplaceFileValues)
{
    const char* json = R"({"api_base_url":"https://file.test","pexels_api_key":"file-key",
        "logging":{"enabled":false,"network_enabled":false,"log_directory":"/file"}})";

    struct Case {
        const char* name;
        AppRuntimeConfigOverrides overrides;
        std::function<void(AppRuntimeConfig&)> expect;
    };
    AppRuntimeConfigOverrides texts;
    texts.apiBaseUrl = " https://build.test ";
    texts.apiAuthEmail = "build@x.test";
    texts.coverImageSize = "256x256";
    // Expanded like a path from the file, so the expected value below is /home/tester/build-logs.
    texts.logDirectory = "~/build-logs";
    texts.logFileName = "build.log";
    texts.unsplashAccessKey = "u-build";
    texts.pexelsApiKey = "p-build";
    AppRuntimeConfigOverrides switches;
    // Trimmed and compared without regard to case, so this turns on what the file turned off.
    switches.loggingEnabled = " TRUE ";
    switches.networkLoggingEnabled = "maybe"; // not a switch value: the file's value stays
    switches.exceptionLoggingEnabled = "0";
    // Blank text counts as not set, so an override cannot be used to empty a value that the file
    // gives.
    AppRuntimeConfigOverrides blanks;
    blanks.apiBaseUrl = "   ";
    blanks.loggingEnabled = "";

    // What the file alone yields. The cases call this first and then assign the overridden fields,
    // because the later assignment has to win.
    const auto fromFile = [](AppRuntimeConfig& c) {
        c.apiBaseUrl = "https://file.test";
        c.pexelsApiKey = "file-key";
        c.loggingEnabled = false;
        c.networkLoggingEnabled = false;
        c.logDirectory = "/file";
    };
    const Case cases[] = {
        {"texts", texts,
            [&](auto& c) {
                fromFile(c);
                c.apiBaseUrl = "https://build.test";
                c.apiAuthEmail = "build@x.test";
                c.coverImageSize = "256x256";
                c.logDirectory = "/home/tester/build-logs";
                c.logFileName = "build.log";
                c.unsplashAccessKey = "u-build";
                c.pexelsApiKey = "p-build";
            }},
        {"switches", switches,
            [&](auto& c) {
                fromFile(c);
                c.loggingEnabled = true;
                c.exceptionLoggingEnabled = false;
            }},
        {"blank settings keep the file", blanks, fromFile},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse(json, c.overrides), defaultsWith(c.expect)) << c.name;
}

TEST(AppRuntimeConfig, LoadReadsThePackagedAsset)
{
    AppRuntimeConfig::load();
    ASSERT_TRUE(AppRuntimeConfig::isLoaded());

    QFile asset(AppRuntimeConfig::kAssetPath);
    ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(asset.readAll());
    // Parsing is lenient, so an empty asset would give defaults on both sides of the comparison
    // below and pass unnoticed. Requiring a known key rules that out.
    ASSERT_TRUE(parseJsonObjectLenient(text).contains("logging")) << "asset missing or empty";
    EXPECT_EQ(AppRuntimeConfig::instance(), AppRuntimeConfig::fromJsonText(text));
}

TEST(AppRuntimeConfig, BuildOverridesArePackagedAndReadAsTexts)
{
    // The raw string holds JSON escapes, so a\"b\\c is read as a"b\c. Switches remain text here:
    // "no" is only interpreted when the overrides are applied to a configuration.
    const auto read = AppRuntimeConfigOverrides::fromJson(
        parseJsonObjectLenient(QStringLiteral(R"({"api_base_url":"https://a\"b\\c.test","logging_enabled":"no",
            "pexels_api_key":7,"unknown":"x"})")));
    EXPECT_EQ(read.apiBaseUrl, "https://a\"b\\c.test");
    EXPECT_EQ(read.loggingEnabled, "no");
    EXPECT_EQ(read.pexelsApiKey, "") << "a non-text member counts as unset";
    EXPECT_EQ(read.apiAuthEmail, "");

    // A replacement package (as the child-process tests register) replaces the build's overrides
    // along with the configuration, so what this tree was configured with cannot leak into it.
    QFile packaged(AppRuntimeConfig::kBuildOverridesPath);
    // The result is not compared, since its values depend on how the tree was configured.
    AppRuntimeConfigOverrides::fromBuild();
    ASSERT_TRUE(packaged.open(QIODevice::ReadOnly)) << "the build's overrides are not packaged";
    // Text that does not parse falls back to a null Json, which is not an object, so broken and
    // non-object content fail the same check.
    EXPECT_TRUE(tryParseJson(packaged.readAll()).value_or(Json()).is_object());
}
