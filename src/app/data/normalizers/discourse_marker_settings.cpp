/*
 * Brings discourse markers into one comparable form, settles conflicts between preferred and
 * avoided ones, and supplies the built-in lists. User lists and built-in lists pass through the
 * same normalisation, so entries differing only in case, spacing runs, edge punctuation or
 * apostrophe style compare as equal. The built-in lists are made on first use and then shared by
 * reference.
 */
#include "data/normalizers/discourse_marker_settings.h"

#include "core/text.h"

#include <QRegularExpression>

namespace corvanta {

namespace {

// Apostrophes are left out on purpose of matching: they belong to markers such as "let's see".
bool isEdgePunctuation(QChar c)
{
    switch (c.unicode()) {
    case u',':
    case u';':
    case u':':
    case u'.':
    case u'!':
    case u'?':
    case u'-':
        return true;
    default:
        return false;
    }
}

// For example, "Here’s   the THING..." becomes "here's the thing". The result may be empty, which
// the caller has to filter out.
QString normalizeMarker(const QString& raw)
{
    // Static, so the pattern is compiled once and not for every marker.
    static const QRegularExpression whitespaceRun(QLatin1Char('[') + kWhitespaceClass + QStringLiteral("]+"));
    QString text = trimText(raw).toLower();
    text.replace(whitespaceRun, QStringLiteral(" "));
    qsizetype start = 0;
    // Only the ends are stripped; the hyphen inside "uh-huh" stays.
    while (start < text.size() && isEdgePunctuation(text.at(start)))
        ++start;
    qsizetype end = text.size();
    // The bound at start matters for text of punctuation alone: with "..." both indexes meet at 3
    // and the middle part is empty.
    while (end > start && isEdgePunctuation(text.at(end - 1)))
        --end;
    text = text.mid(start, end - start);
    // The typographic apostrophe becomes the plain one, so both spellings count as duplicates.
    text.replace(QChar(0x2019), QLatin1Char('\''));
    return text;
}

} // namespace

QStringList normalizeDiscourseMarkers(const QStringList& markers)
{
    QStringList out;
    for (const QString& raw : markers) {
        const QString marker = normalizeMarker(raw);
        // The first occurrence keeps its place: "Well,", "so", "well" gives "well", "so".
        if (!marker.isEmpty() && !out.contains(marker))
            out.append(marker);
    }
    return out;
}

ResolvedDiscourseMarkers resolveDiscourseMarkers(const QStringList& preferred, const QStringList& avoided)
{
    ResolvedDiscourseMarkers result{normalizeDiscourseMarkers(preferred), normalizeDiscourseMarkers(avoided)};
    // An avoided marker wins over the same preferred one, and the avoided list stays as it is.
    // Whole markers are compared, so avoiding "so" does not remove "so yes".
    if (!result.avoided.isEmpty())
        result.preferred.removeIf([&](const QString& marker) { return result.avoided.contains(marker); });
    return result;
}

const QStringList& defaultPreferredDiscourseMarkers()
{
    // A function-local static is initialised once, even with concurrent first calls, and the
    // returned reference stays valid until the program's static data is destroyed.
    static const QStringList markers = normalizeDiscourseMarkers({
        QStringLiteral("here's the thing"),
        QStringLiteral("what this tells me"),
        QStringLiteral("the weird part"),
        QStringLiteral("so yes"),
        QStringLiteral("and that matters because"),
        QStringLiteral("honestly"),
        QStringLiteral("look"),
        QStringLiteral("to me"),
    });
    return markers;
}

// These entries also appear in the common catalogue, and none of them is in the default preferred
// list, so resolving the two defaults removes nothing.
const QStringList& defaultAvoidedDiscourseMarkers()
{
    static const QStringList markers = normalizeDiscourseMarkers({
        QStringLiteral("literally"),
        QStringLiteral("you know"),
        QStringLiteral("basically"),
        QStringLiteral("moreover"),
        QStringLiteral("therefore"),
    });
    return markers;
}

const QStringList& commonDiscourseMarkerCatalog()
{
    // Order here is the order callers get. An entry repeated in a later group is dropped by the
    // normalisation, so its first position counts. The plain literals rely on QString's implicit
    // conversion from char strings, which reads them as UTF-8.
    static const QStringList markers = normalizeDiscourseMarkers(QStringList{
        // interjections and greetings
        "oh",
        "ah",
        "wow",
        "whoa",
        "ooh",
        "gosh",
        "goodness",
        "geez",
        "jeepers",
        "ow",
        "ouch",
        "ugh",
        "argh",
        "darn",
        "damn",
        "drat",
        "aha",
        "phew",
        "whew",
        "yay",
        "hooray",
        "ew",
        "yuck",
        "blech",
        "hey",
        "hi",
        "hello",
        "yo",
        "psst",
        // agreement, refusal, hesitation
        "yeah",
        "yep",
        "yes",
        "okay",
        "ok",
        "alright",
        "right",
        "uh-huh",
        "no",
        "nope",
        "nah",
        "nuh-uh",
        "um",
        "uh",
        "er",
        "hmm",
        "mm",
        "well",
        "so",
        "now",
        "anyway",
        "by the way",
        // connectives
        "and",
        "also",
        "plus",
        "besides",
        "moreover",
        "furthermore",
        "in addition",
        "but",
        "however",
        "though",
        "still",
        "yet",
        "on the other hand",
        "actually",
        "instead",
        "i mean",
        "in other words",
        "that is",
        "basically",
        "essentially",
        "for example",
        "for instance",
        "like",
        "such as",
        "first",
        "firstly",
        "second",
        "then",
        "next",
        "after that",
        "finally",
        "lastly",
        "therefore",
        "thus",
        "as a result",
        "in the end",
        // hedges and summaries
        "kind of",
        "sort of",
        "maybe",
        "perhaps",
        "i guess",
        "i think",
        "probably",
        "you know",
        "you see",
        "see",
        "got it",
        "mean",
        "let me think",
        "let's see",
        "all in all",
        "in short",
        "to sum up",
        "literally",
    });
    return markers;
}

} // namespace corvanta
