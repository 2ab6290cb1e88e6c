#pragma once

#include "core/json.h"

#include <QString>
#include <memory>

namespace corvanta {

// The process-wide settings read once at start-up from the packaged configuration asset.
struct AppRuntimeConfig {
    QString apiBaseUrl;
    QString apiAuthEmail;
    QString apiAuthPassword;
    QString coverImageSize;
    std::int64_t httpTimeoutSeconds = 60;
    bool loggingEnabled = true;
    bool networkLoggingEnabled = true;
    bool exceptionLoggingEnabled = true;
    QString logDirectory;
    QString logFileName;
    QString unsplashAccessKey;
    QString pexelsApiKey;

    static const QString kDefaultApiBaseUrl;
    static const QString kAssetPath; // ":/assets/config/app_config.json"

    // Reads the asset, builds the settings and makes them the process-wide instance. Never fails.
    static void load();
    // The same from a given JSON text (tests, and load() itself).
    static AppRuntimeConfig fromJsonText(const QString& text);
    // The process-wide instance; throws StateError before load().
    static const AppRuntimeConfig& instance();
    static bool isLoaded();
    // Replaces the process-wide instance (tests and start-up only).
    static void setInstance(const AppRuntimeConfig& config);
};

} // namespace corvanta
