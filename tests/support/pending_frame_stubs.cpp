// TEMPORARY: stand-ins for the logger and configuration until their implementation lands on
// main; weak so that the real definitions win. Remove after merging it.
#include "config/app_runtime_config.h"
#include "core/exception.h"
#include "logging/app_logger.h"

namespace corvanta {

__attribute__((weak)) bool AppLogger::isInitialized()
{
    return false;
}

__attribute__((weak)) AppLogger& AppLogger::instance()
{
    throw StateError(QStringLiteral("AppLogger is not initialized."));
}

__attribute__((weak)) void AppLogger::logInfo(const QString&, const Json&) {}
__attribute__((weak)) void AppLogger::logException(std::exception_ptr, const QString&, const QString&, const Json&) {}
__attribute__((weak)) void AppLogger::logNetworkRequest(const QString&, const QString&, std::int64_t) {}
__attribute__((weak)) void AppLogger::logNetworkResponse(
    const QString&, const QString&, int, std::int64_t, std::optional<std::int64_t>)
{
}

__attribute__((weak)) const AppRuntimeConfig& AppRuntimeConfig::instance()
{
    throw StateError(QStringLiteral("AppRuntimeConfig not initialized. Call AppRuntimeConfig.load() first."));
}

// Referenced by the fake backend so that this file is linked from the support archive.
void linkPendingFrameStubs() {}

} // namespace corvanta
