/*
 * Derives post titles locally from the selected sources and the post, and decides whether a stored
 * list of titles may still be shown instead. Each source text is boiled down to a short anchor,
 * the leading anchors are set into the phrases of the chosen template, and the results are
 * normalized and deduplicated. A stored list counts only while its signature equals the current
 * one, so the signature has to be built from the same inputs on both sides. The only state kept
 * between calls is the compiled patterns.
 */
#include "compose/title_suggestions.h"

#include "core/text.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace corvanta {

namespace {

const QString& ws()
{
    static const QString cls = QStringLiteral("[") + kWhitespaceClass + QStringLiteral("]");
    return cls;
}

// The pattern alone is the cache key, so one pattern has to be used with the same options
// everywhere. Use the returned reference at once, since a later insertion can move the entries.
const QRegularExpression& rx(const QString& pattern, QRegularExpression::PatternOptions options = {})
{
    // Callers pass a fixed handful of patterns; each is compiled once.
    thread_local QHash<QString, QRegularExpression> cache;
    auto it = cache.find(pattern);
    if (it == cache.end())
        it = cache.insert(pattern, QRegularExpression(pattern, options));
    return *it;
}

QString collapseWhitespace(const QString& text)
{
    return trimText(QString(text).replace(rx(ws() + QStringLiteral("+")), QStringLiteral(" ")));
}

// Removes a mixed run of marks and blanks in one go, so "Release notes - :" becomes "Release
// notes". Question and exclamation marks stay, as they belong to the title.
QString dropTrailingMarks(const QString& text)
{
    static const QString pattern = QStringLiteral("[:;,.\\-") + kWhitespaceClass + QStringLiteral("]+$");
    return trimText(QString(text).remove(rx(pattern)));
}

QString optionalText(const std::optional<QString>& value)
{
    return value.value_or(QString());
}


} // namespace

QString normalizeTitleSuggestion(const QString& text, int limit)
{
    QString out = collapseWhitespace(text);
    // Closes the gap before punctuation, "Qt , now" becoming "Qt, now". Doing this before the
    // length check keeps stray blanks from costing units.
    out.replace(rx(ws() + QStringLiteral("+([:,.!?])")), QStringLiteral("\\1"));
    out = dropTrailingMarks(out);
    if (out.size() <= limit)
        return out;
    out = trimRight(cutToUnits(out, limit));
    // Steps back to a word boundary only if enough text remains: with a limit of 70 the last space
    // must be at index 46 or later. Otherwise one long word would swallow much of the title, so
    // the hard cut stays.
    const qsizetype lastSpace = out.lastIndexOf(u' ');
    if (lastSpace > 0.65 * limit)
        out = trimRight(out.left(lastSpace));
    // The cut can expose a comma or dash that stood inside the text, hence the second pass.
    return dropTrailingMarks(out);
}

QString sourceTitleAnchor(const QString& text)
{
    QString out = trimText(text);
    if (out.isEmpty())
        return out;
    const QUrl url(out, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) {
        out = url.host();
        if (out.startsWith(QLatin1String("www.")))
            out = out.mid(4);
    }
    // List, heading and quote marks go first because the label pattern is anchored at the start:
    // "## Title: Faster builds" loses "## " here and "Title: " next.
    out.remove(rx(QStringLiteral("^") + ws() + QStringLiteral("*[-*#>0-9.)]+") + ws() + QStringLiteral("*")));
    out.remove(rx(QStringLiteral("^(title|headline|summary):") + ws() + QStringLiteral("*"),
        QRegularExpression::CaseInsensitiveOption));
    // Line breaks become spaces here, which the split on a single space further down depends on.
    out = collapseWhitespace(out);
    const QRegularExpressionMatch sentenceEnd = rx(QStringLiteral("[.!?]") + ws()).match(out);
    // Keeps the first sentence without its closing mark, but only if that mark lies beyond index
    // 24. An early one, as in "Dr. Smith explains", would leave too little, and later sentence
    // ends are not tried.
    if (sentenceEnd.hasMatch() && sentenceEnd.capturedStart() > 24)
        out = out.left(sentenceEnd.capturedStart());
    QStringList words;
    for (const QString& word : out.split(u' ')) {
        if (trimText(word).isEmpty())
            continue;
        words << word;
        if (words.size() == 10)
            break;
    }
    return normalizeTitleSuggestion(words.join(u' '), 70);
}

QStringList uniqueTitleSuggestions(const QStringList& candidates, int limit, const std::optional<QString>& currentTitle)
{
    QSet<QString> seen;
    // Seeding the set with the current title keeps it from being suggested again, in whatever case
    // it is written.
    if (currentTitle)
        seen.insert(trimText(*currentTitle).toLower());
    QStringList out;
    for (const QString& candidate : candidates) {
        // Checked before adding, so a limit of zero or less gives an empty list.
        if (out.size() >= limit)
            break;
        const QString trimmed = trimText(candidate);
        if (trimmed.isEmpty())
            continue;
        // Case is ignored for comparison only: of "Qt Tips" and "qt tips" the first is kept, in
        // its own spelling.
        const QString key = trimmed.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out << trimmed;
    }
    return out;
}

QStringList composeTitleSuggestionAnchors(const Post& post, const std::vector<SourceItem>& sources)
{
    QStringList texts;
    for (const SourceItem& s : sources) {
        // The order is a ranking, since the first anchors shape the titles: a source's own title
        // comes before its summary, note and address, and all sources come before the post's goal
        // and title.
        texts << optionalText(s.title) << optionalText(s.extractedTitle) << optionalText(s.extractedSummary)
              << optionalText(s.userNote) << optionalText(s.url);
        texts << s.tags;
    }
    texts << optionalText(post.goal) << post.title;
    QStringList anchors;
    for (const QString& text : texts) {
        const QString anchor = sourceTitleAnchor(text);
        if (!anchor.isEmpty())
            anchors << anchor;
    }
    // Deduplicating before the cap lets five different anchors through even when several fields
    // repeat one text.
    return uniqueTitleSuggestions(anchors, 5);
}

QStringList composeTitleSuggestions(
    int limit, const Post& post, const std::vector<SourceItem>& sources, WizardDraftTemplateType templateType)
{
    const QStringList anchors = composeTitleSuggestionAnchors(post, sources);
    if (anchors.isEmpty() || limit <= 0)
        return {};
    const QString x = anchors.first();
    std::optional<QString> y;
    if (anchors.size() >= 2) {
        y = anchors.at(1);
    } else if (const QString goal = sourceTitleAnchor(optionalText(post.goal)); !goal.isEmpty()) {
        y = goal;
    } else if (const QString title = sourceTitleAnchor(post.title); !title.isEmpty()) {
        y = title;
    }

    // Each template's four shapes; the one that needs Y is left out without it.
    QStringList candidates;
    // Appends at the point of the call, so its place among the other candidates sets its rank when
    // the limit cuts the list. For news with "Qt" and "CMake" it adds "Qt and CMake: the impact".
    const auto withY = [&](const QString& before, const QString& between, const QString& after) {
        if (y)
            candidates << before + x + between + *y + after;
    };
    using T = WizardDraftTemplateType;
    switch (templateType) {
    case T::defaultDraft:
        candidates << x + ": the useful part"
                   << "What I would do with " + x;
        withY("", ", grounded in ", "");
        candidates << "The practical angle on " + x;
        break;
    case T::news:
        candidates << "What changed in " + x << x + ": what matters now";
        withY("", " and ", ": the impact");
        candidates << x + " update: the practical takeaways";
        break;
    case T::blog:
        candidates << "How to use " + x + " without overcomplicating it";
        withY("What ", " taught me about ", "");
        candidates << "A practical guide to " + x << x + ": the workflow that actually held up";
        break;
    case T::article:
        candidates << x + ": the case for a more practical approach";
        withY("What ", " reveals about ", "");
        candidates << "The tradeoff behind " + x << x + ", analyzed";
        break;
    case T::codingInstruction:
        candidates << "Implementation guide: " + x << "How to ship " + x + " with fewer surprises";
        withY("", " setup for ", "");
        candidates << x + " validation checklist";
        break;
    case T::summary:
        candidates << x + ": key takeaways"
                   << "The short version of " + x;
        withY("", " and ", ": summary");
        candidates << x + " recap";
        break;
    case T::custom:
        candidates << x + ": a publish-ready angle";
        withY("", " for ", "");
        candidates << "A sharper take on " + x << x + ": notes into narrative";
        break;
    }
    // Anchors are held to 70 units each, so a phrase with two of them can still exceed 96 and
    // needs shortening again.
    QStringList normalized;
    for (const QString& c : candidates) {
        const QString n = normalizeTitleSuggestion(c, 96);
        if (!n.isEmpty())
            normalized << n;
    }
    // Duplicates are looked for after normalizing, because shortening can make two candidates
    // equal. The result may hold fewer titles than the limit.
    return uniqueTitleSuggestions(normalized, limit, post.title);
}

QString titleTemplateLabel(WizardDraftTemplateType type)
{
    using T = WizardDraftTemplateType;
    switch (type) {
    case T::defaultDraft:
        return QStringLiteral("Default draft template (v1)");
    case T::news:
        return QStringLiteral("News template");
    case T::blog:
        return QStringLiteral("Blog template");
    case T::article:
        return QStringLiteral("Article template");
    case T::codingInstruction:
        return QStringLiteral("Coding instruction template");
    case T::summary:
        return QStringLiteral("Summary template");
    case T::custom:
        return QStringLiteral("Custom template");
    }
    return {};
}

QString titleSuggestionInfoLine(const QString& origin, WizardDraftTemplateType type, int selectedSourceCount)
{
    return origin + QStringLiteral(" • ") + titleTemplateLabel(type) + QStringLiteral(" • ") +
        QString::number(selectedSourceCount) + QStringLiteral(" sources");
}

QString buildTitleSuggestionSignature(const Post& post, WizardDraftTemplateType templateType, const QString& editorText,
    const std::vector<SourceItem>& selectedSources)
{
    // Source order matters, so the same sources in another order give a different signature. The
    // update time changes it even when the listed texts did not.
    QStringList lines{post.id, post.title, optionalText(post.goal), wizardDraftTemplateKey(templateType), editorText};
    for (const SourceItem& s : selectedSources)
        lines << QStringList{s.id, s.updatedAt.toIsoLocal(), optionalText(s.title), optionalText(s.userNote),
            optionalText(s.url), s.tags.join(u',')}
                     .join(u'|');
    return lines.join(u'\n');
}

QStringList effectiveTitleSuggestions(const StoredTitleSuggestions& stored, const QString& currentSignature, int limit,
    const Post& post, const std::vector<SourceItem>& selectedSources, WizardDraftTemplateType templateType)
{
    // mid() reads a negative length as "to the end", so the limit is clamped to zero first.
    if (stored.signature == currentSignature && stored.titles && !stored.titles->isEmpty())
        return stored.titles->mid(0, std::max(0, limit));
    return composeTitleSuggestions(limit, post, selectedSources, templateType);
}

QString titleSuggestionOriginLabel(const StoredTitleSuggestions& stored, const QString& currentSignature)
{
    // An outdated signature gives "Backup" even if the stored titles came from the model, matching
    // the fallback in effectiveTitleSuggestions. An unset flag counts as false.
    return stored.llmUsed.value_or(false) && stored.signature == currentSignature ? QStringLiteral("AI")
                                                                                  : QStringLiteral("Backup");
}

} // namespace corvanta
