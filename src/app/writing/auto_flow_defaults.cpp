/*
 * Derives the starting texts of an auto flow from a post, its scoped sources and the library. The
 * results depend on the arguments alone, and both direction texts name an item through
 * autoFlowSourceLabel. Small caps on lines, tags and extras keep the texts short however large the
 * lists are.
 */
#include "writing/auto_flow_defaults.h"

#include "core/text.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace corvanta {

namespace {

QString trimmedOrEmpty(const std::optional<QString>& text)
{
    return text ? trimText(*text) : QString();
}

} // namespace

QString autoFlowDefaultTopics(const std::optional<Post>& post)
{
    if (!post)
        return {};
    QStringList parts;
    for (const QString& part : {trimText(post->title), trimmedOrEmpty(post->goal)}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(u'\n');
}

// Each candidate is trimmed before the test, so a title of spaces falls through to the note. A
// note of exactly 90 units stays whole; one of 91 is cut and gains "...".
QString autoFlowSourceLabel(const SourceItem& item)
{
    if (const QString title = trimmedOrEmpty(item.title); !title.isEmpty())
        return title;
    if (const QString note = trimmedOrEmpty(item.userNote); !note.isEmpty())
        return note.size() <= 90 ? note : cutToUnits(note, 90) + QStringLiteral("...");
    if (const QString url = trimmedOrEmpty(item.url); !url.isEmpty())
        return url;
    if (const QString type = trimText(item.type).toLower(); !type.isEmpty())
        return type;
    return QStringLiteral("source");
}

QString autoFlowDefaultSourceDirection(const QList<SourceItem>& scopedItems)
{
    QStringList lines;
    for (const SourceItem& item : scopedItems) {
        const QString label = autoFlowSourceLabel(item);
        if (label.isEmpty())
            continue;
        lines.append(QStringLiteral("- ") + label);
        if (lines.size() == 3)
            break;
    }
    return lines.join(u'\n');
}

QString autoFlowDefaultLibraryDirection(const QList<SourceItem>& libraryItems, const QList<SourceItem>& scopedItems)
{
    // Used only to keep scoped items out of the extras; their tags still count in the ranking
    // below.
    QSet<QString> scopedIds;
    for (const SourceItem& item : scopedItems)
        scopedIds.insert(item.id);

    QHash<QString, int> tagCounts;
    for (const SourceItem& item : libraryItems) {
        for (const QString& tag : item.tags) {
            // Tags are counted trimmed and lower-cased, so "Qt" and " qt " add up to 2 under "qt".
            const QString key = trimText(tag).toLower();
            if (!key.isEmpty())
                ++tagCounts[key];
        }
    }

    QStringList parts;
    if (!tagCounts.isEmpty()) {
        QList<std::pair<QString, int>> ranked;
        for (auto it = tagCounts.cbegin(); it != tagCounts.cend(); ++it)
            ranked.append({it.key(), it.value()});
        // QHash has no dependable iteration order, so equal counts are ordered by name to give the
        // same text for the same library. Counts of ui 2, qt 3 and api 2 rank as qt, api, ui.
        std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
            if (a.second != b.second)
                return a.second > b.second;
            return a.first < b.first;
        });
        QStringList top;
        for (qsizetype i = 0; i < ranked.size() && i < 4; ++i)
            top.append(ranked.at(i).first);
        parts.append(QStringLiteral("Reuse tag context: ") + top.join(QStringLiteral(", ")) + u'.');
    }

    QStringList extras;
    for (const SourceItem& item : libraryItems) {
        if (scopedIds.contains(item.id))
            continue;
        const QString label = autoFlowSourceLabel(item);
        if (!label.isEmpty())
            extras.append(label);
        // Checked after each append, so the list stops at two extras in library order.
        if (extras.size() == 2)
            break;
    }
    if (!extras.isEmpty())
        parts.append(QStringLiteral("Reference extras: ") + extras.join(QStringLiteral("; ")) + u'.');

    return parts.join(u' ');
}

} // namespace corvanta
