/*
 * Answers name, version and build number from compile-time literals; the two macros must expand to
 * quoted strings, because QStringLiteral takes only literals.
 */
#include "platform/app_info.h"

#ifndef CORVANTA_APP_VERSION
#define CORVANTA_APP_VERSION ""
#endif
#ifndef CORVANTA_BUILD_NUMBER
#define CORVANTA_BUILD_NUMBER ""
#endif

namespace corvanta {

QString BuiltAppInfo::appName() const
{
    return QStringLiteral("Corvanta");
}

QString BuiltAppInfo::version() const
{
    return QStringLiteral(CORVANTA_APP_VERSION);
}

QString BuiltAppInfo::buildNumber() const
{
    return QStringLiteral(CORVANTA_BUILD_NUMBER);
}

} // namespace corvanta
