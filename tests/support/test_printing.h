#pragma once

#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

// Readable texts in failure messages (found by argument-dependent lookup).
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace corvanta::testing {

// The ids of rows, in their order.
template <typename R>
QStringList idsOf(const std::vector<R>& rows)
{
    QStringList ids;
    for (const auto& r : rows)
        ids.append(r.id);
    return ids;
}

} // namespace corvanta::testing
