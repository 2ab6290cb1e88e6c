/*
 * Takes the folders from Qt's standard locations and temporary path; writableLocation gives an
 * empty text when Qt cannot determine a location.
 */
#include "platform/standard_directories.h"

#include <QDir>
#include <QStandardPaths>

namespace corvanta {

QString SystemStandardDirectories::documentsDirectory() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString SystemStandardDirectories::temporaryDirectory() const
{
    return QDir::tempPath();
}

QString SystemStandardDirectories::applicationDataDirectory() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

} // namespace corvanta
