/*
 * Rewrites text in a more casual voice through a fixed chain of passes. Phrase swaps, contractions
 * and sentence splitting run at every strength; markers, a qualifier, misspellings and emoji join
 * in as strength passes their thresholds and the options allow. Each pass takes the previous
 * pass's text and reports a count, which humanize() turns into trace lines. Choices that look
 * random come from a hash of the text, so the same input and options give the same output.
 */
#include "writing/humanization_engine.h"

#include "core/text.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace corvanta {

namespace {

// One replacement rule. The `from` text must not be empty, since replaceTable reads its first
// character, and must start and end with an ASCII word character for the whole-word test to work.
struct Phrase {
    const char16_t* from;
    const char16_t* to;
};

// Order matters: later entries see the text the earlier ones produced.
constexpr std::array<Phrase, 19> kFormalPhrases{{
    {u"in today's fast-paced world", u""},
    {u"it is important to note that", u""},
    {u"it should be noted that", u""},
    {u"in conclusion", u"bottom line"},
    {u"furthermore", u"also"},
    {u"moreover", u"also"},
    {u"therefore", u"so"},
    {u"however", u"but"},
    {u"utilize", u"use"},
    {u"leverage", u"use"},
    {u"facilitate", u"help"},
    {u"approximately", u"about"},
    {u"numerous", u"lots of"},
    {u"individuals", u"people"},
    {u"demonstrates", u"shows"},
    {u"delve into", u"look at"},
    {u"game-changer", u"big shift"},
    {u"seamlessly", u"smoothly"},
    {u"robust", u"solid"},
}};

// Lower-case rows also match capitalized text, and matchCase restores the capital. The "I" rows
// keep their capital even when the text has "i am".
constexpr std::array<Phrase, 18> kContractions{{
    {u"do not", u"don't"},
    {u"does not", u"doesn't"},
    {u"did not", u"didn't"},
    {u"cannot", u"can't"},
    {u"can not", u"can't"},
    {u"will not", u"won't"},
    {u"would not", u"wouldn't"},
    {u"should not", u"shouldn't"},
    {u"could not", u"couldn't"},
    {u"it is", u"it's"},
    {u"that is", u"that's"},
    {u"there is", u"there's"},
    {u"we are", u"we're"},
    {u"we will", u"we'll"},
    {u"you are", u"you're"},
    {u"they are", u"they're"},
    {u"I am", u"I'm"},
    {u"I will", u"I'll"},
}};

// The row index matters: addSparseTypos finds words by the first column and uses the index of the
// match to fetch the second.
constexpr std::array<Phrase, 9> kTypos{{
    {u"because", u"becuase"},
    {u"definitely", u"definately"},
    {u"separate", u"seperate"},
    {u"receive", u"recieve"},
    {u"their", u"thier"},
    {u"through", u"thru"},
    {u"probably", u"probly"},
    {u"something", u"somthing"},
    {u"important", u"importnat"},
}};

constexpr std::array<const char16_t*, 6> kQualifierVerbs{{u"is", u"are", u"was", u"were", u"feels", u"looks"}};

// Covers each marker in kEmotionLists, in lower case because matching ignores ASCII case. A marker
// added there needs an entry here too, or beginsWithMarker will not recognize it.
constexpr std::array<const char16_t*, 8> kExistingMarkers{
    {u"also", u"honestly", u"i mean", u"look", u"still", u"okay", u"anyway", u"not gonna lie"}};

// What one emotion contributes to the passes, with its name and label. The array sizes are tied to
// the "% 3" and "% 2" picks in addDiscourseMarkers and addHumanImperfection.
struct EmotionLists {
    std::array<const char16_t*, 3> markers;
    std::array<const char16_t*, 2> qualifiers;
    const char16_t* cue;
    const char16_t* name;
    const char16_t* label;
};

// Rows are found by the numeric value of HumanizeEmotion, so their order must follow the
// enumerators.
constexpr std::array<EmotionLists, 5> kEmotionLists{{
    {{u"Also", u"Honestly", u"I mean"}, {u"kind of", u"a bit"}, u"\U0001F642", u"neutral", u"Neutral"},
    {{u"Honestly", u"Also", u"I mean"}, {u"a little", u"kind of"}, u"\U0001F642", u"warm", u"Warm"},
    {{u"Okay", u"Also", u"Honestly"}, {u"really", u"honestly"}, u"\u2728", u"excited", u"Excited"},
    {{u"Look", u"Still", u"Honestly"}, {u"maybe", u"kind of"}, u"\U0001F914", u"skeptical", u"Skeptical"},
    {{u"Honestly", u"Not gonna lie", u"Anyway"}, {u"honestly", u"a bit"}, u"\U0001F605", u"tired", u"Tired"},
}};

const EmotionLists& listsFor(HumanizeEmotion emotion)
{
    // at() checks the range, so a value past the last row throws instead of reading beyond the
    // table.
    return kEmotionLists.at(static_cast<std::size_t>(emotion));
}

// The ASCII word class of "\b".
bool isWordUnit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

char16_t asciiLower(char16_t u)
{
    return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u;
}

bool isAsciiCapital(QChar c)
{
    return c.unicode() >= u'A' && c.unicode() <= u'Z';
}

// Case-insensitive for ASCII letters only, as a non-Unicode "i" pattern of literal ASCII text is.
bool matchesAt(const QString& text, qsizetype at, QStringView phrase)
{
    // The bounds test comes first, so the loop can index the text freely.
    if (at + phrase.size() > text.size())
        return false;
    for (qsizetype k = 0; k < phrase.size(); ++k) {
        if (asciiLower(text.at(at + k).unicode()) != asciiLower(phrase.at(k).unicode()))
            return false;
    }
    return true;
}

// Every phrase here begins and ends with a word character, so "\b" on both sides means a non-word
// neighbour (or the text's edge).
bool wholeWordAt(const QString& text, qsizetype at, QStringView phrase)
{
    if (at > 0 && isWordUnit(text.at(at - 1)))
        return false;
    if (!matchesAt(text, at, phrase))
        return false;
    const qsizetype end = at + phrase.size();
    return end == text.size() || !isWordUnit(text.at(end));
}

struct Match {
    qsizetype start;
    qsizetype length;
    std::size_t entry;
};

// Leftmost-first, non-overlapping matches of "\b(w1|w2|...)\b" matched case-insensitively.
template <std::size_t N>
std::vector<Match> findWholeWords(const QString& text, const std::array<const char16_t*, N>& words, bool firstOnly)
{
    std::vector<Match> found;
    qsizetype i = 0;
    while (i < text.size()) {
        bool matched = false;
        // Tries the words only where a word starts; elsewhere the scan moves on by one character.
        if (isWordUnit(text.at(i)) && (i == 0 || !isWordUnit(text.at(i - 1)))) {
            for (std::size_t w = 0; w < N; ++w) {
                const QStringView word(words[w]);
                if (wholeWordAt(text, i, word)) {
                    found.push_back({i, word.size(), w});
                    if (firstOnly)
                        return found;
                    // Jumps past the match, which keeps matches from overlapping and leaves them
                    // in text order, as addSparseTypos needs.
                    i += word.size();
                    matched = true;
                    break;
                }
            }
        }
        if (!matched)
            ++i;
    }
    return found;
}

// Carries over a capital first letter only: "However" and "HOWEVER" both give "But", while
// "however" gives "but". An empty replacement stays empty.
QString matchCase(const QString& matched, const QString& replacement)
{
    if (replacement.isEmpty() || matched.isEmpty())
        return replacement;
    if (!isAsciiCapital(matched.at(0)))
        return replacement;
    return replacement.left(1).toUpper() + replacement.mid(1);
}

template <std::size_t N>
QString replaceTable(const QString& input, const std::array<Phrase, N>& table, int& count)
{
    QString text = input;
    // Each row makes a full pass over the result of the rows before it. `count` is added to, not
    // reset, so it totals the replacements of all rows.
    for (const Phrase& entry : table) {
        const QStringView phrase(entry.from);
        const QString replacement = QString::fromUtf16(entry.to);
        const char16_t first = asciiLower(phrase.at(0).unicode());
        QString out;
        qsizetype last = 0;
        qsizetype i = 0;
        bool changed = false;
        // `last` marks the end of the input already copied. In "We utilize it" the match at 3
        // copies "We ", adds "use" and moves both `i` and `last` to 10; the tail " it" is copied
        // after the loop.
        while (i + phrase.size() <= text.size()) {
            // Comparing the first letter is a cheap filter before the full whole-word test.
            if (asciiLower(text.at(i).unicode()) == first && wholeWordAt(text, i, phrase)) {
                if (!changed) {
                    out.reserve(text.size());
                    changed = true;
                }
                out += QStringView(text).mid(last, i - last);
                out += matchCase(text.mid(i, phrase.size()), replacement);
                i += phrase.size();
                last = i;
                ++count;
            } else {
                ++i;
            }
        }
        // A row without a match leaves the text as it is and builds no copy.
        if (changed) {
            out += QStringView(text).mid(last);
            text = out;
        }
    }
    return text;
}

bool isTerminal(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?';
}

// Matches of "[^.!?]+[.!?]*", trimmed, empty ones dropped; the whole text trimmed when none is left.
QStringList sentenceChunks(const QString& text)
{
    QStringList chunks;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // Terminators before any sentence text are skipped, so "...so it goes." yields "so it
        // goes.".
        while (i < n && isTerminal(text.at(i)))
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && !isTerminal(text.at(i)))
            ++i;
        // A whole run of terminators stays with its sentence: "Wait... what?" gives "Wait..." and
        // "what?".
        while (i < n && isTerminal(text.at(i)))
            ++i;
        const QString chunk = trimText(text.mid(start, i - start));
        if (!chunk.isEmpty())
            chunks.append(chunk);
    }
    if (chunks.isEmpty())
        chunks.append(trimText(text));
    return chunks;
}

// "[ \t]+" becomes one space.
QString collapseSpacesAndTabs(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (const QChar c : text) {
        if (c == u' ' || c == u'\t') {
            if (!inRun)
                out += u' ';
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return out;
}

// "\n{3,}" becomes exactly two line feeds.
QString limitBlankLines(const QString& text)
{
    QString out;
    out.reserve(text.size());
    qsizetype run = 0;
    for (const QChar c : text) {
        if (c == u'\n') {
            if (++run <= 2)
                out += c;
        } else {
            run = 0;
            out += c;
        }
    }
    return out;
}

QString normalizeWhitespace(const QString& input)
{
    QString text = input;
    // Pairs must go before lone carriage returns; the other way round, each "\r\n" would turn into
    // two line feeds.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return trimText(limitBlankLines(collapseSpacesAndTabs(text)));
}

bool isLineTerminator(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

// "^(\s*(?:[-*]|\d+[.)])\s+)(.*)$" on one line: the prefix length, or -1 for a line that is no list item.
qsizetype listItemPrefixLength(const QString& line)
{
    // Worked results: "- item" gives 2 and "12) item" gives 4, counting the space after the mark.
    // "-item" gives -1 because that space is required.
    qsizetype p = 0;
    const qsizetype n = line.size();
    while (p < n && isTrimWhitespace(line.at(p).unicode()))
        ++p;
    if (p < n && (line.at(p) == u'-' || line.at(p) == u'*')) {
        ++p;
    } else {
        const qsizetype digits = p;
        while (p < n && line.at(p) >= u'0' && line.at(p) <= u'9')
            ++p;
        if (p == digits || p >= n || (line.at(p) != u'.' && line.at(p) != u')'))
            return -1;
        ++p;
    }
    const qsizetype spaces = p;
    while (p < n && isTrimWhitespace(line.at(p).unicode()))
        ++p;
    if (p == spaces)
        return -1;
    // The "." in the pattern does not cross line terminators. Callers split on "\n" only, so
    // others can still be inside the line.
    for (qsizetype k = p; k < n; ++k) {
        if (isLineTerminator(line.at(k)))
            return -1;
    }
    return p;
}

QString splitLongChunk(const QString& chunk)
{
    static const QRegularExpression semicolons(QStringLiteral(";[") + kWhitespaceClass + QStringLiteral("]*"));
    // White space is required on both sides of the conjunction, so ", and then" is cut but ",
    // android" is not. The match is case-sensitive, and the conjunction itself is kept.
    static const QRegularExpression conjunctions(QStringLiteral(",[") + kWhitespaceClass +
        QStringLiteral("]+(and|but|so|because)[") + kWhitespaceClass + QStringLiteral("]+"));
    QString out = chunk;
    out.replace(semicolons, QStringLiteral(". "));
    out.replace(conjunctions, QStringLiteral(". \\1 "));
    return out;
}

QString shortenSentences(const QString& text, qsizetype limit, int& count)
{
    // Working line by line keeps paragraphs and lists in shape; blank lines pass through
    // untouched.
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        if (isBlank(line))
            continue;
        QString prefix;
        QString body;
        const qsizetype prefixLength = listItemPrefixLength(line);
        if (prefixLength >= 0) {
            // The list mark is set aside so that the dot in "1." is not taken for the end of a
            // sentence. It goes back in front unchanged, indentation included.
            prefix = line.left(prefixLength);
            body = line.mid(prefixLength);
        } else {
            body = trimText(line);
        }
        QStringList chunks;
        for (const QString& chunk : sentenceChunks(body)) {
            if (chunk.size() <= limit) {
                chunks.append(chunk);
                continue;
            }
            const QString changed = splitLongChunk(chunk);
            // Counts sentences that were split, not the cuts made in them. A long sentence without
            // a semicolon or a fitting conjunction stays long.
            if (changed != chunk)
                ++count;
            // The pieces are not measured again, so one may still exceed the limit.
            chunks.append(sentenceChunks(changed));
        }
        line = trimRight(prefix + chunks.join(u' '));
    }
    return lines.join(u'\n');
}

bool beginsWithMarker(const QString& chunk)
{
    qsizetype p = 0;
    while (p < chunk.size() && isTrimWhitespace(chunk.at(p).unicode()))
        ++p;
    for (const char16_t* marker : kExistingMarkers) {
        const QStringView m(marker);
        // The comma is part of the test: "Look, this works" already has a marker, "Look at this"
        // does not.
        if (matchesAt(chunk, p, m) && p + m.size() < chunk.size() && chunk.at(p + m.size()) == u',')
            return true;
    }
    return false;
}

QString addDiscourseMarkers(const QString& text, double strength, HumanizeEmotion emotion, int& inserted)
{
    const auto& markers = listsFor(emotion).markers;
    // Rounds down but allows at least one: strength 0.25 gives 1, 0.7 gives 2 and 1.0 gives 3.
    const int budget = std::max(1, static_cast<int>(std::floor(3 * strength)));
    // Taken once, before any insertion, so the edits made below do not shift later choices.
    const qint64 seed = HumanizationEngine::stableSeed(text);
    qint64 chunkIndex = 0;
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        if (isBlank(line))
            continue;
        QStringList chunks = sentenceChunks(line);
        for (QString& chunk : chunks) {
            // The first sentence qualifies by position; after it, about one in three does. With
            // seed 7 those are indexes 2, 5 and 8. Sentences under 39 units are passed over, as
            // are those that already open with a marker.
            if (inserted < budget && !beginsWithMarker(chunk) && chunk.size() >= 39 &&
                (chunkIndex == 0 || (seed + chunkIndex) % 3 == 0)) {
                QString rest = chunk;
                if (isAsciiCapital(rest.at(0)))
                    rest[0] = QChar(asciiLower(rest.at(0).unicode()));
                // Adding `inserted` moves to the next of the three markers after each insertion,
                // so neighbouring ones differ.
                chunk = QString::fromUtf16(markers.at(static_cast<std::size_t>((inserted + seed) % 3))) +
                    QStringLiteral(", ") + rest;
                ++inserted;
            }
            // Advances for skipped sentences too and runs on across lines, so the spacing follows
            // the position in the whole text.
            ++chunkIndex;
        }
        line = chunks.join(u' ');
    }
    return lines.join(u'\n');
}

QString addHumanImperfection(const QString& text, HumanizeEmotion emotion, int& added)
{
    // Only the first such verb in the whole text is used, so there is at most one tweak: "The plan
    // is good" can become "The plan is kind of good". Text without one of the verbs comes back
    // unchanged.
    const auto found = findWholeWords(text, kQualifierVerbs, true);
    if (found.empty())
        return text;
    const auto& pair = listsFor(emotion).qualifiers;
    const QString qualifier =
        QString::fromUtf16(pair.at(static_cast<std::size_t>(HumanizationEngine::stableSeed(text) % 2)));
    const qsizetype end = found.front().start + found.front().length;
    added = 1;
    return text.left(end) + u' ' + qualifier + text.mid(end);
}

QString addSparseTypos(const QString& text, double strength, int& replaced)
{
    // The first column of kTypos in the same order, so that Match::entry is also a row number
    // there.
    std::array<const char16_t*, kTypos.size()> words{};
    for (std::size_t i = 0; i < kTypos.size(); ++i)
        words[i] = kTypos[i].from;
    const auto found = findWholeWords(text, words, false);
    const auto n = static_cast<qint64>(found.size());
    if (n == 0)
        return text;
    // One or two misspellings, however long the text: at strength 0.5, three candidates give 1 and
    // ten give 2.
    const qint64 target = std::min<qint64>(std::clamp<qint64>(static_cast<qint64>(std::floor(strength * n)), 1, 2), n);
    const qint64 seed = HumanizationEngine::stableSeed(text);
    std::vector<bool> chosen(static_cast<std::size_t>(n), false);
    qint64 picked = 0;
    // Stepping by five revisits the same positions when n is a multiple of five; n steps see every
    // position the stepping can reach, so stop there with what was found.
    for (qint64 k = 0; k < n && picked < target; ++k) {
        // With seed 4 and three candidates, the first step lands on position 1, the second match.
        const auto position = static_cast<std::size_t>((seed + 5 * k) % n);
        if (!chosen[position]) {
            chosen[position] = true;
            ++picked;
        }
    }
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    // Marked matches are replaced in text order, not in the order picked. The offsets refer to the
    // unedited text, so the result is built in a separate string.
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (!chosen[i])
            continue;
        const Match& m = found[i];
        out += QStringView(text).mid(last, m.start - last);
        out += matchCase(text.mid(m.start, m.length), QString::fromUtf16(kTypos.at(m.entry).to));
        last = m.start + m.length;
        ++replaced;
    }
    out += QStringView(text).mid(last);
    return out;
}

bool containsEmoji(const QString& line)
{
    // Emoji beyond the 16-bit range take two QChars, so the test works on whole code points. Both
    // ranges together include every cue in kEmotionLists, so a line that already ends in one is
    // left alone.
    for (const char32_t cp : line.toUcs4()) {
        if ((cp >= 0x1F300 && cp <= 0x1FAFF) || (cp >= 0x2600 && cp <= 0x27BF))
            return true;
    }
    return false;
}

QString addEmoji(const QString& text, double strength, HumanizeEmotion emotion, int& added)
{
    const int quota = strength >= 0.75 ? 2 : 1;
    const QString cue = QString::fromUtf16(listsFor(emotion).cue);
    QStringList lines = text.split(u'\n');
    // Works upwards from the last line. Empty lines and lines with an emoji do not use up the
    // quota, and a line gets at most one cue, so one-line text gets one even at full strength.
    for (qsizetype i = lines.size() - 1; i >= 0 && added < quota; --i) {
        const QString trimmed = trimRight(lines.at(i));
        if (trimmed.isEmpty() || containsEmoji(trimmed))
            continue;
        lines[i] = trimmed + u' ' + cue;
        ++added;
    }
    return lines.join(u'\n');
}

QString cleanOutput(const QString& text)
{
    const QString collapsed = collapseSpacesAndTabs(text);
    // " +([,.!?])" keeps the punctuation and drops the spaces before it.
    QString out;
    out.reserve(collapsed.size());
    for (const QChar c : collapsed) {
        // Closes the gap that a deleted phrase can leave: "We ship in today's fast-paced world."
        // turns into "We ship ." and ends here as "We ship.".
        if (c == u',' || c == u'.' || c == u'!' || c == u'?') {
            while (!out.isEmpty() && out.back() == u' ')
                out.chop(1);
        }
        out += c;
    }
    return trimText(limitBlankLines(out));
}

} // namespace

QString humanizeEmotionName(HumanizeEmotion emotion)
{
    return QString::fromUtf16(listsFor(emotion).name);
}

QString humanizeEmotionLabel(HumanizeEmotion emotion)
{
    return QString::fromUtf16(listsFor(emotion).label);
}

HumanizationOptions HumanizationOptions::copyWith(const Changes& changes) const
{
    // Starts from a full copy, so each field without a value in `changes` keeps its current
    // setting.
    HumanizationOptions copy = *this;
    if (changes.strength)
        copy.strength = *changes.strength;
    if (changes.allowSpellingErrors)
        copy.allowSpellingErrors = *changes.allowSpellingErrors;
    if (changes.useDiscourseMarkers)
        copy.useDiscourseMarkers = *changes.useDiscourseMarkers;
    if (changes.useEmoji)
        copy.useEmoji = *changes.useEmoji;
    if (changes.emotion)
        copy.emotion = *changes.emotion;
    return copy;
}

qint64 HumanizationEngine::stableSeed(const QString& text)
{
    quint32 h = 0;
    // For "ab" this is 97 * 31 + 98 = 3105. The mask keeps the value within 31 bits and so
    // non-negative, which lets callers use its remainder as an index. Changing the formula changes
    // the output for existing texts.
    for (const QChar c : text)
        h = (h * 31u + c.unicode()) & 0x7fffffffu;
    return h;
}

int HumanizationEngine::wordCount(const QString& text)
{
    int count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The apostrophe belongs to the word, so "don't" counts as one where "do not" counts as
        // two; contractions alone can lower the output count.
        const bool word =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'\'';
        if (word && !inWord)
            ++count;
        inWord = word;
    }
    return count;
}

HumanizationResult HumanizationEngine::humanize(const QString& input, const HumanizationOptions& options) const
{
    HumanizationResult result;
    const QString trimmed = trimText(input);
    // Blank input leaves early with just a trace line; the other result fields keep their initial
    // values.
    if (trimmed.isEmpty()) {
        result.trace = {QStringLiteral("No input text")};
        return result;
    }
    result.inputWordCount = wordCount(trimmed);
    // NaN is handled apart because clamp's comparisons are all false for it and would let it
    // through to the integer conversion of the limit.
    const double s = std::isnan(options.strength) ? 0.0 : std::clamp(options.strength, 0.0, 1.0);
    QStringList trace;

    // Must run before the phrase tables: they match single spaces, so "do  not" or a tab between
    // the words would otherwise be missed.
    QString text = normalizeWhitespace(trimmed);

    int swaps = 0;
    // Runs before the contractions, which would turn "it is important to note that" into "it's
    // important to note that" and hide it from this table.
    text = replaceTable(text, kFormalPhrases, swaps);
    if (swaps > 0)
        trace.append(QStringLiteral("Swapped %1 formal/AI-ish phrase(s)").arg(swaps));

    int contractions = 0;
    text = replaceTable(text, kContractions, contractions);
    if (contractions > 0)
        trace.append(QStringLiteral("Added %1 conversational contraction(s)").arg(contractions));

    // The longest sentence left alone shrinks as strength grows: 150 units at 0, 123 at 0.5 and 95
    // at 1.
    const auto limit = static_cast<qsizetype>(std::round(150.0 - 55.0 * s));
    text = shortenSentences(text, limit, result.shortenedCount);
    if (result.shortenedCount > 0)
        trace.append(QStringLiteral("Shortened %1 long sentence(s)").arg(result.shortenedCount));

    // Comes after the splitting, so markers are placed on the shorter sentences and do not count
    // towards the length limit.
    if (options.useDiscourseMarkers && s >= 0.25) {
        text = addDiscourseMarkers(text, s, options.emotion, result.markerCount);
        if (result.markerCount > 0)
            trace.append(QStringLiteral("Added %1 discourse marker(s)").arg(result.markerCount));
    }

    // Depends on strength alone; no option turns it off.
    if (s >= 0.55) {
        int tweaks = 0;
        text = addHumanImperfection(text, options.emotion, tweaks);
        if (tweaks > 0)
            trace.append(QStringLiteral("Added %1 casual rhythm tweak(s)").arg(tweaks));
    }

    // Needs both the option and the strength; high strength by itself adds no misspellings.
    if (options.allowSpellingErrors && s >= 0.45) {
        text = addSparseTypos(text, s, result.typoCount);
        if (result.typoCount > 0)
            trace.append(QStringLiteral("Added %1 sparse spelling slip(s)").arg(result.typoCount));
    }

    // Last of the additions, so the cue stays at the end of its line.
    if (options.useEmoji && s >= 0.35) {
        text = addEmoji(text, s, options.emotion, result.cueCount);
        if (result.cueCount > 0)
            trace.append(QStringLiteral("Added %1 emotion cue(s)").arg(result.cueCount));
    }

    // Tidies the spaces left by earlier passes. The output words are counted after this, on the
    // text that is returned.
    text = cleanOutput(text);
    // Reached when no pass reported a change, so the trace holds at least one entry.
    if (trace.isEmpty())
        trace.append(QStringLiteral("Light cleanup only"));

    result.text = text;
    result.trace = trace;
    result.outputWordCount = wordCount(text);
    return result;
}

} // namespace corvanta
