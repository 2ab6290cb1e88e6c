/*
 * Builds the program's settings in layers and keeps one copy for the whole process. Defaults from
 * the struct give way to values in the JSON document, those to the overrides packaged with the
 * build, and a leading "~/" in the log directory is expanded last. The JSON readers fall back
 * rather than throw on missing or wrongly typed members, so a bad entry costs only its own
 * setting. load() runs this path from the packaged asset and fills the slot that instance() reads,
 * so it or setInstance() must come first.
 */
#include "config/app_runtime_config.h"

#include "core/json.h"
#include "core/app_assets.h"
#include "core/exception.h"
#include "core/text.h"

#include <QFile>
#include <cmath>
#include <limits>
#include <memory>

#ifndef CORVANTA_OVERRIDE_API_BASE_URL
#define CORVANTA_OVERRIDE_API_BASE_URL ""
#endif
#ifndef CORVANTA_OVERRIDE_API_AUTH_EMAIL
#define CORVANTA_OVERRIDE_API_AUTH_EMAIL ""
#endif
#ifndef CORVANTA_OVERRIDE_COVER_IMAGE_SIZE
#define CORVANTA_OVERRIDE_COVER_IMAGE_SIZE ""
#endif
#ifndef CORVANTA_OVERRIDE_LOG_DIRECTORY
#define CORVANTA_OVERRIDE_LOG_DIRECTORY ""
#endif
#ifndef CORVANTA_OVERRIDE_LOG_FILE_NAME
#define CORVANTA_OVERRIDE_LOG_FILE_NAME ""
#endif
#ifndef CORVANTA_OVERRIDE_UNSPLASH_ACCESS_KEY
#define CORVANTA_OVERRIDE_UNSPLASH_ACCESS_KEY ""
#endif
#ifndef CORVANTA_OVERRIDE_PEXELS_API_KEY
#define CORVANTA_OVERRIDE_PEXELS_API_KEY ""
#endif
#ifndef CORVANTA_OVERRIDE_LOGGING_ENABLED
#define CORVANTA_OVERRIDE_LOGGING_ENABLED ""
#endif
#ifndef CORVANTA_OVERRIDE_NETWORK_LOGGING_ENABLED
#define CORVANTA_OVERRIDE_NETWORK_LOGGING_ENABLED ""
#endif
#ifndef CORVANTA_OVERRIDE_EXCEPTION_LOGGING_ENABLED
#define CORVANTA_OVERRIDE_EXCEPTION_LOGGING_ENABLED ""
#endif

namespace corvanta {

namespace {

// A function-local static is built on first use, so the slot exists even for a caller running
// during static initialisation. It is returned by reference because setInstance() and
// resetForTests() change the pointer itself.
std::unique_ptr<AppRuntimeConfig>& instanceSlot()
{
    static std::unique_ptr<AppRuntimeConfig> slot;
    return slot;
}

// Missing, non-text and blank values all give the fallback, so a document cannot clear a default
// with empty text: a "log_file_name" of "  " still yields "app.log".
QString readText(const Json& object, const char* key, const QString& fallback)
{
    const Json* value = jsonMember(object, key);
    if (!value || !value->is_string())
        return fallback;
    const QString trimmed = trimText(QString::fromStdString(value->get<std::string>()));
    return trimmed.isEmpty() ? fallback : trimmed;
}

std::int64_t clampToInt64(double value)
{
    // Out-of-range doubles would make the conversion undefined.
    constexpr double lowest = -9223372036854775808.0;
    // The bound is 2^63, which a double holds exactly. The largest int64, 2^63 - 1, would round up
    // to it, so equality must already count as too large.
    if (value >= -lowest)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= lowest)
        return std::numeric_limits<std::int64_t>::min();
    // Fractions are dropped toward zero: 59.9 gives 59 and -1.5 gives -1.
    return static_cast<std::int64_t>(std::trunc(value));
}

std::int64_t readInteger(const Json& object, const char* key, std::int64_t fallback)
{
    const Json* value = jsonMember(object, key);
    if (!value)
        return fallback;
    // The unsigned test must come first because the JSON library also reports unsigned numbers as
    // integers. Read directly as int64, 18446744073709551615 would turn into -1; here it becomes
    // the largest int64.
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        return u > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                           : std::int64_t(u);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_float())
        return clampToInt64(value->get<double>());
    if (value->is_string()) {
        bool ok = false;
        // The whole trimmed text must be a base-10 integer: " 90 " gives 90, while "90s", "1.5" or
        // a number too large for 64 bits gives the fallback instead of being clamped.
        const qlonglong parsed = trimText(QString::fromStdString(value->get<std::string>())).toLongLong(&ok, 10);
        return ok ? parsed : fallback;
    }
    return fallback;
}

// An unrecognised word such as "on" gives nullopt rather than false, which lets callers keep the
// value they had.
std::optional<bool> parseSwitchText(const QString& text)
{
    const QString t = trimText(text).toLower();
    if (t == u"true" || t == u"1" || t == u"yes")
        return true;
    if (t == u"false" || t == u"0" || t == u"no")
        return false;
    return std::nullopt;
}

bool readBool(const Json& object, const char* key, bool fallback)
{
    const Json* value = jsonMember(object, key);
    if (!value)
        return fallback;
    if (value->is_boolean())
        return value->get<bool>();
    // Any nonzero number is true, so 2 switches a setting on, whereas the text "2" is not
    // recognised and gives the fallback.
    if (value->is_number())
        return value->get<double>() != 0.0;
    if (value->is_string())
        return parseSwitchText(QString::fromStdString(value->get<std::string>())).value_or(fallback);
    return fallback;
}

void applyTextOverride(QString& field, const QString& setting)
{
    const QString trimmed = trimText(setting);
    if (!trimmed.isEmpty())
        field = trimmed;
}

void applySwitchOverride(bool& field, const QString& setting)
{
    if (auto parsed = parseSwitchText(setting))
        field = *parsed;
}

// Only a leading "~/" is replaced; "~" alone and "~name/logs" stay as written. With home
// "/home/ada", "~/Desktop/corvanta-logs" becomes "/home/ada/Desktop/corvanta-logs".
QString expandHome(const QString& path, const QString& home)
{
    if (!path.startsWith(QStringLiteral("~/")) || home.isEmpty())
        return path;
    return home + QLatin1Char('/') + path.mid(2);
}

} // namespace

// The keys are flat here, "logging_enabled" at the top level, where the configuration nests
// "enabled" under "logging". Switches stay text so that empty can mean "not set"; a JSON true is
// not text, reads as empty and overrides nothing.
AppRuntimeConfigOverrides AppRuntimeConfigOverrides::fromJson(const Json& root)
{
    const Json top = asObjectOrEmpty(root);
    const auto text = [&top](const char* key) { return readText(top, key, QString()); };
    AppRuntimeConfigOverrides o;
    o.apiBaseUrl = text("api_base_url");
    o.apiAuthEmail = text("api_auth_email");
    o.coverImageSize = text("cover_image_size");
    o.logDirectory = text("log_directory");
    o.logFileName = text("log_file_name");
    o.unsplashAccessKey = text("unsplash_access_key");
    o.pexelsApiKey = text("pexels_api_key");
    o.loggingEnabled = text("logging_enabled");
    o.networkLoggingEnabled = text("network_logging_enabled");
    o.exceptionLoggingEnabled = text("exception_logging_enabled");
    return o;
}

AppRuntimeConfigOverrides AppRuntimeConfigOverrides::fromBuild()
{
    // The ":/" path resolves only against registered resources, so this must precede the open,
    // whose failure is taken to mean no overrides.
    ensureAppAssetsRegistered();
    QFile packaged(AppRuntimeConfig::kBuildOverridesPath);
    if (!packaged.open(QIODevice::ReadOnly))
        return {};
    return fromJson(tryParseJson(packaged.readAll()).value_or(Json::object()));
}

AppRuntimeConfig AppRuntimeConfig::fromJson(
    const Json& root, const AppRuntimeConfigOverrides& overrides, const QString& home)
{
    const Json top = asObjectOrEmpty(root);
    const Json* loggingValue = jsonMember(top, "logging");
    // A "logging" member that is absent or not an object acts as an empty one, leaving all five
    // logging settings at their defaults.
    const Json logging = loggingValue ? asObjectOrEmpty(*loggingValue) : Json::object();

    AppRuntimeConfig c;
    // The fallbacks come from the member initialisers, so a default is changed in the struct
    // alone.
    const AppRuntimeConfig d; // defaults
    c.apiBaseUrl = readText(top, "api_base_url", d.apiBaseUrl);
    c.apiAuthEmail = readText(top, "api_auth_email", d.apiAuthEmail);
    c.apiAuthPassword = readText(top, "api_auth_password", d.apiAuthPassword);
    c.coverImageSize = readText(top, "cover_image_size", d.coverImageSize);
    c.httpTimeoutSeconds = readInteger(top, "http_timeout_seconds", d.httpTimeoutSeconds);
    c.loggingEnabled = readBool(logging, "enabled", d.loggingEnabled);
    c.networkLoggingEnabled = readBool(logging, "network_enabled", d.networkLoggingEnabled);
    c.exceptionLoggingEnabled = readBool(logging, "exceptions_enabled", d.exceptionLoggingEnabled);
    c.logDirectory = readText(logging, "log_directory", d.logDirectory);
    c.logFileName = readText(logging, "log_file_name", d.logFileName);
    c.unsplashAccessKey = readText(top, "unsplash_access_key", d.unsplashAccessKey);
    c.pexelsApiKey = readText(top, "pexels_api_key", d.pexelsApiKey);

    // Overrides are applied after the document is read, so they win. The password and the HTTP
    // timeout have none and come only from the document or the defaults.
    applyTextOverride(c.apiBaseUrl, overrides.apiBaseUrl);
    applyTextOverride(c.apiAuthEmail, overrides.apiAuthEmail);
    applyTextOverride(c.coverImageSize, overrides.coverImageSize);
    applyTextOverride(c.logDirectory, overrides.logDirectory);
    applyTextOverride(c.logFileName, overrides.logFileName);
    applyTextOverride(c.unsplashAccessKey, overrides.unsplashAccessKey);
    applyTextOverride(c.pexelsApiKey, overrides.pexelsApiKey);
    applySwitchOverride(c.loggingEnabled, overrides.loggingEnabled);
    applySwitchOverride(c.networkLoggingEnabled, overrides.networkLoggingEnabled);
    applySwitchOverride(c.exceptionLoggingEnabled, overrides.exceptionLoggingEnabled);

    // Expansion waits until the directory is final, so it works alike on a default, a document
    // value or an override.
    c.logDirectory = expandHome(c.logDirectory, home);
    return c;
}

AppRuntimeConfig AppRuntimeConfig::fromJsonText(
    const QString& text, const AppRuntimeConfigOverrides& overrides, const QString& home)
{
    // Text that does not parse counts as an empty object, giving defaults plus overrides instead
    // of an error.
    return fromJson(tryParseJson(text).value_or(Json::object()), overrides, home);
}

AppRuntimeConfig AppRuntimeConfig::fromJsonText(const QString& text)
{
    return fromJsonText(text, AppRuntimeConfigOverrides::fromBuild(), qEnvironmentVariable("HOME"));
}

void AppRuntimeConfig::load()
{
    ensureAppAssetsRegistered();
    QFile asset(kAssetPath);
    QByteArray bytes;
    if (asset.open(QIODevice::ReadOnly))
        bytes = asset.readAll();
    // Nothing is logged here: the logger is built from this very configuration.
    const Json root = tryParseJson(bytes).value_or(Json::object());
    // An asset that could not be opened leaves the bytes empty, yet overrides still apply and an
    // instance is still set, so isLoaded() does not tell whether the asset was read.
    setInstance(fromJson(root, AppRuntimeConfigOverrides::fromBuild(), qEnvironmentVariable("HOME")));
}

const AppRuntimeConfig& AppRuntimeConfig::instance()
{
    const auto& slot = instanceSlot();
    if (!slot)
        throw StateError(QStringLiteral("AppRuntimeConfig not initialized. Call AppRuntimeConfig.load() first."));
    return *slot;
}

bool AppRuntimeConfig::isLoaded()
{
    return instanceSlot() != nullptr;
}

void AppRuntimeConfig::setInstance(const AppRuntimeConfig& config)
{
    // The copy is made before the old instance is destroyed, so passing instance() itself works.
    instanceSlot() = std::make_unique<AppRuntimeConfig>(config);
}

// Afterwards isLoaded() is false and instance() throws until load() or setInstance() runs again.
void AppRuntimeConfig::resetForTests()
{
    instanceSlot().reset();
}

} // namespace corvanta
