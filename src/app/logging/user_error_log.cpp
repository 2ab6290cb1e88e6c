/*
 * Gives the user-facing text of a failure and first logs the failure if that text differs from its
 * full description.
 */
#include "logging/user_error_log.h"

#include "core/exception.h"
#include "logging/app_logger.h"

namespace corvanta {

namespace {
// Does nothing for a null error or before the logger exists, because AppLogger::instance() would
// throw then.
void logWhenHidden(const std::exception_ptr& error, const QString& source, const QString& peer)
{
    if (error && AppLogger::isInitialized() && userErrorText(error, peer) != describeException(error))
        AppLogger::instance().logException(error, source);
}
} // namespace

QString loggedUserErrorText(std::exception_ptr error, const QString& source, const QString& peer)
{
    logWhenHidden(error, source, peer);
    return userErrorText(error, peer);
}

QString loggedUserErrorMessage(std::exception_ptr error, const QString& source, const QString& peer)
{
    logWhenHidden(error, source, peer);
    return userErrorMessage(error, peer);
}

} // namespace corvanta
