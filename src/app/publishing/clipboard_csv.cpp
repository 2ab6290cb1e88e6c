#include "publishing/clipboard_csv.h"

namespace corvanta {

QString quoteCsvCell(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString clipboardCsv(const QString& header, const std::vector<QStringList>& rows)
{
    qsizetype size = header.size();
    for (const auto& row : rows)
        for (const auto& cell : row)
            size += cell.size() + 4;
    QString out;
    out.reserve(size);
    out += header;
    for (const auto& row : rows) {
        out += QLatin1Char('\n');
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                out += QLatin1Char(',');
            out += quoteCsvCell(row[i]);
        }
    }
    return out;
}

} // namespace corvanta
