#pragma once

#include <QString>
#include <QStringList>

namespace corvanta {

// A list of texts stored as a JSON array.
class StringListConverter {
public:
    // The empty text and any JSON that is not an array give an empty list; elements that
    // are not texts are dropped. Text that is not JSON throws FormatException.
    static QStringList fromSql(const QString& stored);
    static QString toSql(const QStringList& list);
};

} // namespace corvanta
