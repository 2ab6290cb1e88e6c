#pragma once

#include "core/json.h"

#include <QString>
#include <cstdint>

namespace corvanta {

// Replacements fixed when the program is built. An empty (blank) text keeps the value from the
// configuration file; the three switches take "true"/"1"/"yes" or "false"/"0"/"no".
struct AppRuntimeConfigOverrides {
    QString apiBaseUrl;
    QString apiAuthEmail;
    QString coverImageSize;
    QString logDirectory;
    QString logFileName;
    QString unsplashAccessKey;
    QString pexelsApiKey;
    QString loggingEnabled;
    QString networkLoggingEnabled;
    QString exceptionLoggingEnabled;

    // The settings this build was configured with (the CMake cache settings CORVANTA_*), packaged
    // as a resource beside the configuration asset.
    static AppRuntimeConfigOverrides fromBuild();
    // Reads the packaged form: an object of texts; a missing or non-text member is empty.
    static AppRuntimeConfigOverrides fromJson(const Json& root);
};

// The process-wide settings read once at start-up from the packaged configuration asset.
// Holds credentials and access keys: never log or show the whole object.
struct AppRuntimeConfig {
    QString apiBaseUrl = kDefaultApiBaseUrl;
    QString apiAuthEmail;
    QString apiAuthPassword;
    QString coverImageSize = QStringLiteral("1024x1024");
    std::int64_t httpTimeoutSeconds = 60;
    bool loggingEnabled = true;
    bool networkLoggingEnabled = true;
    bool exceptionLoggingEnabled = true;
    QString logDirectory = QStringLiteral("~/Desktop/corvanta-logs");
    QString logFileName = QStringLiteral("app.log");
    QString unsplashAccessKey;
    QString pexelsApiKey;

    static inline const QString kDefaultApiBaseUrl = QStringLiteral("https://api.corvanta.app/brellow");
    static inline const QString kAssetPath = QStringLiteral(":/assets/config/app_config.json");
    static inline const QString kBuildOverridesPath = QStringLiteral(":/assets/config/build_overrides.json");

    bool operator==(const AppRuntimeConfig&) const = default;

    // Reads the packaged asset, builds the settings (build overrides and "~/" expansion included)
    // and makes them the process-wide instance. Never fails: anything unreadable gives defaults.
    static void load();

    // The settings from a configuration text, with the build's overrides and the process HOME.
    static AppRuntimeConfig fromJsonText(const QString& text);
    // The same with explicit overrides and home folder (empty home: no "~/" expansion).
    static AppRuntimeConfig fromJsonText(
        const QString& text, const AppRuntimeConfigOverrides& overrides, const QString& home);
    // The same from an already decoded value; anything but an object counts as an empty object.
    static AppRuntimeConfig fromJson(const Json& root, const AppRuntimeConfigOverrides& overrides, const QString& home);

    // The process-wide instance; throws StateError before load().
    static const AppRuntimeConfig& instance();
    static bool isLoaded();
    // Replaces the process-wide instance (start-up and tests only; references to the old one dangle).
    static void setInstance(const AppRuntimeConfig& config);
    static void resetForTests();
};

} // namespace corvanta
