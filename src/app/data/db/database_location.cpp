/*
 * Answers with Qt's writable documents folder, which is empty when Qt cannot determine one.
 */
#include "data/db/database_location.h"

#include <QStandardPaths>

namespace corvanta {

QString StandardDatabaseLocation::documentsDirectory() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace corvanta
