#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace corvanta {

// The one CSV form of lists copied to the clipboard: the header line bare, every row cell in
// double quotes with inner quotes doubled, lines joined by "\n" with no trailing line feed.
QString quoteCsvCell(const QString& text);
QString clipboardCsv(const QString& header, const std::vector<QStringList>& rows);

} // namespace corvanta
