/*
 * Derives up to eight tags for a post from its source tags, title, goal, draft and source texts,
 * without a network call. Source tags are normalised and texts are split into words; both add
 * weighted scores to one table, which is then ranked and picked from in order while near repeats
 * are skipped. Small helpers read the start of a document for scoring, choose between override and
 * derived tags, and word the captions and messages. Apart from the constant stop word set, no
 * state is kept between calls.
 */
#include "writing/post_tag_suggestions.h"

#include "core/text.h"

#include <QHash>
#include <QSet>
#include <QTextDocument>
#include <algorithm>
#include <vector>

namespace corvanta {

namespace {

// Built on the first call and shared afterwards. Entries must be lower-case, because words are
// compared with them only after lower-casing.
const QSet<QString>& stopWords()
{
    static const QSet<QString> words{
        QStringLiteral("a"),
        QStringLiteral("about"),
        QStringLiteral("after"),
        QStringLiteral("all"),
        QStringLiteral("an"),
        QStringLiteral("and"),
        QStringLiteral("are"),
        QStringLiteral("as"),
        QStringLiteral("at"),
        QStringLiteral("be"),
        QStringLiteral("before"),
        QStringLiteral("between"),
        QStringLiteral("build"),
        QStringLiteral("building"),
        QStringLiteral("by"),
        QStringLiteral("can"),
        QStringLiteral("content"),
        QStringLiteral("create"),
        QStringLiteral("creates"),
        QStringLiteral("creating"),
        QStringLiteral("draft"),
        QStringLiteral("drafts"),
        QStringLiteral("for"),
        QStringLiteral("from"),
        QStringLiteral("get"),
        QStringLiteral("guide"),
        QStringLiteral("guides"),
        QStringLiteral("how"),
        QStringLiteral("in"),
        QStringLiteral("into"),
        QStringLiteral("is"),
        QStringLiteral("it"),
        QStringLiteral("its"),
        QStringLiteral("make"),
        QStringLiteral("more"),
        QStringLiteral("new"),
        QStringLiteral("of"),
        QStringLiteral("on"),
        QStringLiteral("or"),
        QStringLiteral("our"),
        QStringLiteral("out"),
        QStringLiteral("over"),
        QStringLiteral("per"),
        QStringLiteral("post"),
        QStringLiteral("posts"),
        QStringLiteral("project"),
        QStringLiteral("projects"),
        QStringLiteral("publish"),
        QStringLiteral("publishing"),
        QStringLiteral("quick"),
        QStringLiteral("social"),
        QStringLiteral("start"),
        QStringLiteral("that"),
        QStringLiteral("the"),
        QStringLiteral("their"),
        QStringLiteral("them"),
        QStringLiteral("this"),
        QStringLiteral("to"),
        QStringLiteral("update"),
        QStringLiteral("updates"),
        QStringLiteral("use"),
        QStringLiteral("using"),
        QStringLiteral("what"),
        QStringLiteral("when"),
        QStringLiteral("with"),
        QStringLiteral("workflow"),
        QStringLiteral("workflows"),
        QStringLiteral("your"),
    };
    return words;
}

bool isLowerAlnum(char16_t u)
{
    return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
}

bool allDigits(QStringView word)
{
    // True for an empty word as well, which is why isTagWord tests for emptiness itself.
    return std::all_of(word.begin(), word.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool isTagWord(const QString& word)
{
    return !word.isEmpty() && !stopWords().contains(word) && !allDigits(word);
}

qsizetype tagWordCount(const QString& tag)
{
    qsizetype count = 0;
    for (const QString& word : tag.split(u' ')) {
        if (!word.isEmpty())
            ++count;
    }
    return count;
}

// Stop words and all-digit words never take part; links and Markdown marks are not words.
QStringList tokenizeForTags(const std::optional<QString>& text)
{
    if (!text || isBlank(*text))
        return {};
    QString cleaned = *text;
    // Marks become spaces instead of vanishing, so they still separate words. This has to happen
    // before links are removed: the bracket closing a Markdown link then ends it, where otherwise
    // the link would swallow the bracket and any text joined to it.
    for (QChar& c : cleaned) {
        switch (c.unicode()) {
        case u'`':
        case u'*':
        case u'_':
        case u'>':
        case u'#':
        case u'[':
        case u']':
        case u'(':
        case u')':
        case u'{':
        case u'}':
            c = u' ';
            break;
        default:
            break;
        }
    }
    // "https?://\S+": the scheme and every non-whitespace unit after it.
    QString unlinked;
    unlinked.reserve(cleaned.size());
    for (qsizetype i = 0; i < cleaned.size();) {
        qsizetype schemeEnd = -1;
        if (cleaned.at(i) == u'h') {
            if (QStringView(cleaned).mid(i).startsWith(u"http://"))
                schemeEnd = i + 7;
            else if (QStringView(cleaned).mid(i).startsWith(u"https://"))
                schemeEnd = i + 8;
        }
        // A scheme with nothing after it is not treated as a link and stays in the text.
        if (schemeEnd >= 0 && schemeEnd < cleaned.size() && !isTrimWhitespace(cleaned.at(schemeEnd).unicode())) {
            qsizetype end = schemeEnd;
            while (end < cleaned.size() && !isTrimWhitespace(cleaned.at(end).unicode()))
                ++end;
            // The space keeps the words on both sides of the link from joining into one.
            unlinked += u' ';
            i = end;
        } else {
            unlinked += cleaned.at(i);
            ++i;
        }
    }
    const QString lower = unlinked.toLower();
    QStringList tokens;
    qsizetype i = 0;
    while (i < lower.size()) {
        while (i < lower.size() && !isLowerAlnum(lower.at(i).unicode()))
            ++i;
        const qsizetype start = i;
        while (i < lower.size() && isLowerAlnum(lower.at(i).unicode()))
            ++i;
        // Shorter words and stop words leave no gap behind, so scoreText pairs the words that
        // remain: "state of widgets" gives "state" and "widgets", and then the pair "state
        // widgets".
        if (i - start >= 3) {
            const QString token = lower.mid(start, i - start);
            if (isTagWord(token))
                tokens.append(token);
        }
    }
    return tokens;
}

void scoreText(
    QHash<QString, double>& scores, const std::optional<QString>& text, double bigramWeight, double unigramWeight)
{
    // Repeats add up. For the title "Flutter state tips", with weights 1.6 and 2.8, each of the
    // three words gains 2.8, and "flutter state" and "state tips" gain 1.6 each.
    const QStringList tokens = tokenizeForTags(text);
    for (const QString& token : tokens)
        scores[token] += unigramWeight;
    // Tokens are already lower-case tag words of three or more letters, so normalising a pair only
    // checks the joined length (and no pair can be a generic tag, whose "ai" is too short to be a token).
    QString pair;
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i) {
        // Counts the joining space; 32 is the same upper bound normalizeSuggestedTag applies, so
        // pairs from texts and tags from sources obey one limit.
        const qsizetype length = tokens.at(i).size() + 1 + tokens.at(i + 1).size();
        if (length > 32)
            continue;
        // Reusing the string does not disturb keys already in the table: they share its data only
        // until this change detaches it.
        pair.resize(0);
        pair += tokens.at(i);
        pair += u' ';
        pair += tokens.at(i + 1);
        scores[pair] += bigramWeight;
    }
}

std::optional<QString> trimForScoring(const std::optional<QString>& text, qsizetype limit)
{
    if (!text)
        return std::nullopt;
    return cutToUnits(trimText(*text), limit);
}

// Compares a candidate with each tag already chosen; `chosenWords` must hold the split words of
// `chosen` at the same positions. "state flutter" is skipped once "flutter state" is chosen, but
// the single word "flutter" is not, because a subset counts only when the contained tag has two or
// more words.
bool shouldSkipSuggestedTag(const QString& candidate, const QList<QStringList>& chosenWords, const QStringList& chosen)
{
    const QStringList candidateWords = candidate.split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < chosen.size(); ++i) {
        if (candidate == chosen.at(i))
            return true;
        const QStringList& words = chosenWords.at(i);
        const auto containsAll = [](const QStringList& needles, const QStringList& haystack) {
            return std::all_of(
                needles.begin(), needles.end(), [&](const QString& word) { return haystack.contains(word); });
        };
        if (candidateWords.size() >= 2 && containsAll(candidateWords, words))
            return true;
        // The reverse case: with "test test" already chosen, the single word "test" adds nothing
        // new.
        if (words.size() >= 2 && containsAll(words, candidateWords))
            return true;
    }
    return false;
}

// A character of the document as its plain text has it.
QChar plainCharacter(QChar c)
{
    switch (c.unicode()) {
    case QChar::ParagraphSeparator:
    case QChar::LineSeparator:
    case 0xfdd0:
    case 0xfdd1:
        return u'\n';
    case QChar::Nbsp:
        return u' ';
    default:
        return c;
    }
}

} // namespace

QString draftTextForTags(const QTextDocument& draft, qsizetype units)
{
    // The document ends with a paragraph separator its plain text leaves out.
    const int end = draft.characterCount() - 1;
    int at = 0;
    // Leading whitespace is skipped before units are counted, so it does not use up the budget and
    // the head starts where the trimmed text would.
    while (at < end && isTrimWhitespace(plainCharacter(draft.characterAt(at)).unicode()))
        ++at;
    QString head;
    head.reserve(std::min<qsizetype>(units, end - at));
    while (at < end && head.size() < units)
        head += plainCharacter(draft.characterAt(at++));
    return head;
}

// Drops stop words and numbers first and only then counts what is left: "How to build Flutter
// apps" becomes "flutter apps", and "State_Management" becomes "state management". Three remaining
// words give nothing; the tag is not shortened to two.
std::optional<QString> normalizeSuggestedTag(const QString& raw)
{
    const QString lower = raw.toLower();
    // "[_/-]+" and "[^a-z0-9 ]+" both become a space, and whitespace runs collapse, so any run of
    // units outside a-z and 0-9 ends up as one separator.
    QStringList words;
    qsizetype i = 0;
    while (i < lower.size()) {
        while (i < lower.size() && !isLowerAlnum(lower.at(i).unicode()))
            ++i;
        const qsizetype start = i;
        while (i < lower.size() && isLowerAlnum(lower.at(i).unicode()))
            ++i;
        if (i > start) {
            const QString word = lower.mid(start, i - start);
            if (isTagWord(word))
                words.append(word);
        }
    }
    if (words.isEmpty() || words.size() > 2)
        return std::nullopt;
    const QString tag = words.join(u' ');
    // The length applies to the whole tag, not to each word, so "ai" alone is rejected while "ai
    // agents" passes.
    if (tag.size() < 3 || tag.size() > 32)
        return std::nullopt;
    if (tag == u"ai tool" || tag == u"ai tools")
        return std::nullopt;
    return tag;
}

QStringList suggestPostTags(
    const Post& post, const QList<SourceItem>& sources, const std::optional<QString>& draftMarkdown)
{
    QHash<QString, double> scores;
    for (const SourceItem& source : sources) {
        // Each occurrence counts, so a tag carried by two sources reaches 9.0. A single one at 4.5
        // beats a word found once in the title (2.8) but not one found in both title and goal (2.8
        // + 2.1 = 4.9).
        for (const QString& raw : source.tags) {
            if (const auto tag = normalizeSuggestedTag(raw))
                scores[*tag] += 4.5;
        }
    }
    scoreText(scores, post.title, 1.6, 2.8);
    scoreText(scores, post.goal, 1.0, 2.1);
    // The low weight is offset by repetition: a word used ten times in the scored part of the
    // draft reaches about 9.0.
    scoreText(scores, trimForScoring(draftMarkdown, kDraftTagScoringUnits), 0.45, 0.9);
    for (const SourceItem& source : sources) {
        scoreText(scores, trimForScoring(source.title, 180), 0.85, 1.7);
        scoreText(scores, trimForScoring(source.userNote, 600), 0.35, 0.8);
    }

    struct Candidate {
        QString tag;
        double score;
        qsizetype words;
    };
    std::vector<Candidate> ranked;
    ranked.reserve(static_cast<std::size_t>(scores.size()));
    for (auto it = scores.cbegin(); it != scores.cend(); ++it)
        ranked.push_back({it.key(), it.value(), tagWordCount(it.key())});
    // The hash has no dependable iteration order. Tags are unique keys, so the final comparison by
    // text settles every tie and the same scores always give the same ranking. On equal scores, a
    // single word comes before a pair.
    std::sort(ranked.begin(), ranked.end(), [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.words != b.words)
            return a.words < b.words;
        return a.tag < b.tag;
    });

    QStringList chosen;
    QList<QStringList> chosenWords;
    for (const Candidate& candidate : ranked) {
        if (chosen.size() == 8)
            break;
        // A skipped candidate does not use up a place, so the walk continues down the ranking
        // until eight are chosen or none are left.
        if (shouldSkipSuggestedTag(candidate.tag, chosenWords, chosen))
            continue;
        chosen.append(candidate.tag);
        // Kept in step with `chosen`, since shouldSkipSuggestedTag reads both by the same index.
        chosenWords.append(candidate.tag.split(u' ', Qt::SkipEmptyParts));
    }
    return chosen;
}

QStringList shownPostTags(const std::optional<QStringList>& overrideTags, const Post& post,
    const QList<SourceItem>& sources, const QString& draftMarkdown)
{
    // An override that is present but empty counts as none, so the derived tags are shown.
    if (overrideTags && !overrideTags->isEmpty())
        return *overrideTags;
    return suggestPostTags(post, sources, draftMarkdown);
}

QString postTagSuggestionCaption(bool overrideShown, bool overrideFromAi)
{
    // The source of an override matters only while it is shown; without one, the caption for
    // derived tags is used whatever `overrideFromAi` says.
    if (overrideShown && overrideFromAi)
        return QStringLiteral("AI refreshed from title and draft.");
    if (overrideShown)
        return QStringLiteral("Refreshed with backup rules from title and draft.");
    return QStringLiteral("Derived from title, goal, draft, and scoped source context.");
}

QString suggestedPostTagsClipboardText(const QStringList& tags)
{
    return tags.join(QStringLiteral(", "));
}

QString buildTagSuggestionSignature(const Post& post, const QString& editorText)
{
    // A missing goal and an empty one give the same signature. The editor text enters in full, so
    // an edit past the part used for scoring changes it too.
    return QStringList{post.id, post.title, post.goal.value_or(QString()), editorText}.join(u'\n');
}

QString tagRefreshMessage(bool failed, bool llmUsed)
{
    // Failure is tested first, so `llmUsed` has no effect on the message then.
    if (failed)
        return QStringLiteral("Tags refreshed with backup rules");
    return llmUsed ? QStringLiteral("Tags refreshed with AI") : QStringLiteral("Tags refreshed");
}

} // namespace corvanta
