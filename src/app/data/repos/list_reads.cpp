/*
 * Cuts long texts in two steps that share one limit: the query reads 1001 characters of each named
 * column, and the row's text then ends at 1000 with an ellipsis, the extra character being the
 * only sign that more was there.
 */
#include "data/repos/list_reads.h"

#include "data/db/column_info.h"

namespace corvanta::repo {

Query cuttingListedTexts(Query query, std::initializer_list<const char*> columns)
{
    for (const char* column : columns) {
        const QString name = QString::fromLatin1(column);
        // substr() counts characters, as cutListedText does.
        query.readAs(name, QStringLiteral("substr(%1, 1, %2)").arg(quoteIdentifier(name)).arg(kListedTextLength + 1));
    }
    return query;
}

bool cutListedText(QString& text)
{
    // Fewer UTF-16 units than the limit are fewer characters too.
    if (text.size() <= kListedTextLength)
        return false;
    qsizetype units = 0;
    for (int characters = 0; characters < kListedTextLength && units < text.size(); ++characters) {
        // A surrogate pair is one character in two units, so 1001 emoji (2002 units) are cut at
        // unit 2000, not inside a pair.
        const bool pair =
            text.at(units).isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    // 600 emoji are 1200 units but reach the end here and stay whole.
    if (units >= text.size())
        return false;
    text.truncate(units);
    text.append(QChar(0x2026));
    return true;
}

bool cutListedText(std::optional<QString>& text)
{
    return text && cutListedText(*text);
}

} // namespace corvanta::repo
