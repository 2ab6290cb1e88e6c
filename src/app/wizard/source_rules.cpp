/*
 * Chooses which sources inform a post's AI passes and words how they are listed. The scoped
 * sources are sorted and capped, the user's exclusions are kept as ids beside them, and the
 * included list and count line are worked out from both on each call.
 */
#include "wizard/source_rules.h"

#include "core/text.h"

#include <algorithm>

namespace corvanta {

// Works on its own copy of the list. The sort is stable, so sources with equal times keep their
// incoming order, which also settles which of them survive the cut.
std::vector<SourceItem> polishSourcesOf(std::vector<SourceItem> scoped)
{
    std::stable_sort(scoped.begin(), scoped.end(),
        [](const SourceItem& a, const SourceItem& b) { return b.updatedAt < a.updatedAt; });
    if (scoped.size() > std::size_t(kPolishSourceLimit))
        scoped.resize(std::size_t(kPolishSourceLimit));
    return scoped;
}

// The result points into the caller's vector and is valid only while that vector lives unchanged.
const Draft* latestDraftOf(const std::vector<Draft>& drafts, const QString& postId)
{
    for (const Draft& d : drafts)
        if (d.postId == postId)
            return &d;
    return nullptr;
}

std::vector<SourceItem> includedSources(const std::vector<SourceItem>& sources, const QSet<QString>& excluded)
{
    std::vector<SourceItem> out;
    for (const SourceItem& s : sources)
        if (!excluded.contains(s.id))
            out.push_back(s);
    return out;
}

// An id is never added twice, so clearing the same box again changes nothing, and ticking it
// removes every occurrence.
QStringList exclusionsWith(QStringList excluded, const QString& sourceId, bool included)
{
    if (included)
        excluded.removeAll(sourceId);
    else if (!excluded.contains(sourceId))
        excluded.append(sourceId);
    return excluded;
}

QString wizardSourceTitle(const SourceItem& source)
{
    // The first candidate with text after trimming wins, so a title made of blanks gives way to
    // the extracted title and then to the URL.
    for (const auto& candidate : {source.title, source.extractedTitle, source.url}) {
        const QString text = trimText(candidate.value_or(QString()));
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("Untitled · ") + source.type;
}

QString wizardSourceSubtitle(const SourceItem& source)
{
    QStringList parts{source.type, source.projectId ? QStringLiteral("project") : QStringLiteral("global")};
    const QString note = trimText(source.userNote.value_or(QString()));
    // A note of 60 units is shown whole; one of 61 is cut to 57 and gets an ellipsis.
    if (!note.isEmpty())
        parts.append(note.size() > 60 ? cutToUnits(note, 57) + QStringLiteral("…") : note);
    return parts.join(QStringLiteral(" · "));
}

QString sourcesCountLine(const std::vector<SourceItem>& sources, const QSet<QString>& excluded)
{
    // Counts what remains rather than subtracting the number of exclusions, so an excluded id that
    // is not in the list doesn't lower the count.
    const std::size_t included = includedSources(sources, excluded).size();
    return QStringLiteral("%1 of %2 sources will inform AI passes.").arg(included).arg(sources.size());
}

} // namespace corvanta
