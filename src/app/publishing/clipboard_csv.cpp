/*
 * Builds the clipboard's CSV text in one string, with both public functions quoting cells through
 * appendQuoted so that their output agrees.
 */
#include "publishing/clipboard_csv.h"

namespace corvanta {

namespace {

void appendQuoted(QString& out, const QString& text)
{
    out += QLatin1Char('"');
    // A cell reading 5" becomes "5""", and cells without quotes skip the copy that replace()
    // needs.
    if (text.contains(QLatin1Char('"')))
        out += QString(text).replace(QLatin1String("\""), QLatin1String("\"\""));
    else
        out += text;
    out += QLatin1Char('"');
}

} // namespace

QString quoteCsvCell(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    appendQuoted(out, text);
    return out;
}

QString clipboardCsv(const QString& header, const std::vector<QStringList>& rows)
{
    // Only an estimate: four extra units cover a cell's quotes and separator, while many inner
    // quotes make the string grow.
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
            appendQuoted(out, row[i]);
        }
    }
    return out;
}

} // namespace corvanta
