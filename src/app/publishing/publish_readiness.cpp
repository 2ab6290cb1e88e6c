/*
 * Scores a draft against a rubric of text checks and gives a verdict and one sentence for each.
 * evaluatePublishReadiness first prepares three forms of the text: trimmed, fully lower-cased for
 * plain substring searches, and ASCII-lowered for the whole-word patterns. The helpers count or
 * match on these forms, and check turns each outcome into a result with the fitting sentence. The
 * order of the push_back calls is the order callers receive. Compiled patterns are shared between
 * calls through a cache per thread.
 */
#include "publishing/publish_readiness.h"

#include "core/text.h"
#include "data/normalizers/content_type_utils.h"

#include <QRegularExpression>
#include <algorithm>
#include <deque>

namespace corvanta {

namespace {

// The rubric's patterns come from an engine whose \b and \d are ASCII and whose case folding
// leaves non-ASCII letters alone; Qt's engine is Unicode-aware, so both are spelled out here.
const QString kWordChar = QStringLiteral("[A-Za-z0-9_]");

// The lookarounds demand that no ASCII word character touches the match: "now" is found in "now,"
// but not in "know" or "now_1". The inner group is needed so that they bind to every alternative,
// not just the first and last.
QString wholeWords(const QString& alternatives)
{
    return QStringLiteral("(?<!%1)(?:%2)(?!%1)").arg(kWordChar, alternatives);
}

// Only A-Z change, so offsets stay those of the original text.
QString asciiLower(const QString& text)
{
    QString out = text;
    for (auto& c : out) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return out;
}

const QRegularExpression& regex(const QString& pattern)
{
    // One compiled pattern per text for the whole run; the rubric runs on every keystroke of
    // some pages.
    static thread_local std::deque<std::pair<QString, QRegularExpression>> cache;
    for (const auto& [p, re] : cache) {
        if (p == pattern)
            return re;
    }
    // A deque keeps references to its elements valid when it grows at the end, so a returned
    // pattern survives later calls; a vector would not allow that. Entries are never dropped and
    // the lookup is linear, so pass only patterns from a fixed set, never ones built from draft
    // text.
    cache.emplace_back(pattern, QRegularExpression(pattern));
    return cache.back().second;
}

bool matches(const QString& subject, const QString& pattern)
{
    return regex(pattern).match(subject).hasMatch();
}

const QString& whitespace()
{
    static const QString cls = QStringLiteral("[%1]").arg(kWhitespaceClass);
    return cls;
}

// Blank lines at the top are skipped. Text without any visible line gives an empty string, which
// then fails the length test of the hook check.
QString openingLine(const QString& trimmed)
{
    for (const QString& line : trimmed.split(u'\n')) {
        const QString candidate = trimText(line);
        if (!candidate.isEmpty())
            return candidate;
    }
    return {};
}

int countWords(const QString& trimmed)
{
    int count = 0;
    // Splitting empty text still yields one empty piece; not counting it makes the result 0 rather
    // than 1.
    for (const QString& piece : trimmed.split(regex(whitespace() + QStringLiteral("+"))))
        count += piece.isEmpty() ? 0 : 1;
    return count;
}

int countSentences(const QString& trimmed)
{
    int count = 0;
    // Runs of marks split once, so "Wait... really?!" counts 2. Text with no mark counts as one
    // sentence, and a decimal point splits too: "It costs 3.5 dollars" counts 2.
    for (const QString& piece : trimmed.split(regex(QStringLiteral("[.!?]+"))))
        count += trimText(piece).isEmpty() ? 0 : 1;
    return count;
}

QStringList foundBannedPhrases(const QStringList& bannedPhrases, const QString& lowered)
{
    QStringList found;
    // Phrases match as plain substrings, so a banned "art" is also found in "start". Blank entries
    // are skipped because an empty key would be contained in every text, and entries differing
    // only in case or outer blanks are reported once.
    for (const QString& phrase : bannedPhrases) {
        const QString key = trimText(phrase).toLower();
        if (!key.isEmpty() && !found.contains(key) && lowered.contains(key))
            found.append(key);
    }
    std::sort(found.begin(), found.end());
    return found;
}

QStringList foundOverclaims(const QString& trimmed)
{
    const QString folded = asciiLower(trimmed);
    QStringList found;
    auto it =
        regex(wholeWords(QStringLiteral("always|everyone|guaranteed|never|nobody|only|proves"))).globalMatch(folded);
    while (it.hasNext()) {
        const auto m = it.next();
        // The match is found in the folded copy but cut from the original, which works only
        // because asciiLower keeps every offset; toLower can change the length. Words are reported
        // as written, so "Never" and "never" are listed separately.
        const QString written = trimmed.mid(m.capturedStart(), m.capturedLength());
        if (!found.contains(written))
            found.append(written);
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool hasActionableSteps(const QString& trimmed)
{
    // Every line start counts as an anchor, whatever ends the previous line.
    const QString lineStart = QStringLiteral("(?:^|(?<=[\\n\\r\\x{2028}\\x{2029}]))");
    const QString ws = whitespace();
    // The first pattern accepts "1.", "2)" or a number followed by whitespace at a line start. The
    // second needs whitespace after the bullet, so "- item" counts and "-5" does not. A code fence
    // anywhere is enough by itself.
    return matches(trimmed, lineStart + ws + QStringLiteral("*[0-9]+(?:[.)]|") + ws + QStringLiteral(")")) ||
        matches(trimmed, lineStart + ws + QStringLiteral("*[-*]") + ws + QStringLiteral("+")) ||
        trimmed.contains(QStringLiteral("```"));
}

bool containsAny(const QString& lowered, std::initializer_list<const char*> needles)
{
    return std::any_of(
        needles.begin(), needles.end(), [&](const char* n) { return lowered.contains(QLatin1String(n)); });
}

// Both sentences are built before the call, so a failedDetail that joins a list of findings is
// also made when that list is empty, and then dropped.
PublishReadinessCheck check(const char* label, bool passed, const QString& passedDetail, const QString& failedDetail)
{
    return {QString::fromLatin1(label), passed, passed ? passedDetail : failedDetail};
}

} // namespace

std::vector<PublishReadinessCheck> evaluatePublishReadiness(const QStringList& bannedPhrases,
    const std::optional<QString>& contentType, const QString& text, std::optional<int> sourceMaterialCount)
{
    const QString trimmed = trimText(text);
    const QString lowered = trimmed.toLower();
    const QString folded = asciiLower(trimmed);
    const QString type = normalizeContentType(contentType);

    const int words = countWords(trimmed);
    const int sentences = countSentences(trimmed);
    // Guards the division when the text is empty or only punctuation: "..." has one word and no
    // sentence, giving 1.0. Otherwise 40 words in 2 sentences average 20.0, over the limit of 18,
    // while 36 words just pass.
    const double averageSentenceLength = sentences == 0 ? double(words) : double(words) / sentences;
    const QStringList banned = foundBannedPhrases(bannedPhrases, lowered);
    const QStringList overclaims = foundOverclaims(trimmed);

    std::vector<PublishReadinessCheck> checks;
    // The size is counted in UTF-16 units, and only the first non-blank line is measured.
    checks.push_back(check("Hook in first 1-2 lines", openingLine(trimmed).size() >= 20,
        QStringLiteral("Opening line has enough context."),
        QStringLiteral("Add a stronger opening line near the top.")));
    checks.push_back(check("Short sentences; avoid filler", averageSentenceLength <= 18.0,
        QStringLiteral("Average sentence length looks concise."),
        QStringLiteral("Shorten sentence length and cut filler words.")));
    // The digits must stand apart from ASCII letters and underscores: "3 days" and "30%" pass,
    // "v2" does not. The two words match as substrings, so plurals count.
    checks.push_back(check("One specific detail or tradeoff",
        matches(trimmed, QStringLiteral("(?<!%1)[0-9]+(?!%1)").arg(kWordChar)) || lowered.contains(u"tradeoff") ||
            lowered.contains(u"constraint"),
        QStringLiteral("Detected a concrete detail/tradeoff."),
        QStringLiteral("Add one number, constraint, or explicit tradeoff.")));
    checks.push_back(check("Personal stance", matches(folded, wholeWords(QStringLiteral("i|my|we"))),
        QStringLiteral("Detected first-person stance."), QStringLiteral("Add what you would do again or avoid.")));
    checks.push_back(check("End with question/CTA", trimmed.contains(u'?'), QStringLiteral("Question detected."),
        QStringLiteral("Close with a genuine question or CTA.")));
    checks.push_back(check("No banned phrases", banned.isEmpty(), QStringLiteral("No banned phrases detected."),
        QStringLiteral("Detected: ") + banned.join(QStringLiteral(", "))));
    checks.push_back(check("Clear angle or why-now",
        matches(folded,
            wholeWords(QStringLiteral("after|because|changed|context|now|recent|recently|today|tradeoff|why|problem"))),
        QStringLiteral("Draft gives a reason this matters now."),
        QStringLiteral("Add why this matters, what changed, or the core problem.")));
    checks.push_back(check("Evidence or attribution",
        matches(
            folded, wholeWords(QStringLiteral("according to|data|found|reported|research|said|source|study|survey"))) ||
            matches(folded, QStringLiteral("https?://")),
        QStringLiteral("Detected source, data, research, or attribution language."),
        QStringLiteral("Attribute at least one claim to a source, data point, or report.")));
    checks.push_back(check("Counterpoint or constraint",
        matches(folded,
            wholeWords(
                QStringLiteral("but|constraint|counterpoint|downside|failure|however|limitation|risk|tradeoff"))),
        QStringLiteral("Detected a tradeoff, risk, or limitation."),
        QStringLiteral("Add the strongest caveat, risk, or counterpoint.")));
    checks.push_back(check("No broad overclaims", overclaims.isEmpty(),
        QStringLiteral("No obvious absolute claim language detected."),
        QStringLiteral("Soften or support: ") + overclaims.join(QStringLiteral(", "))));

    // No count leaves the check out altogether, while a count of 0 adds it as failed.
    if (sourceMaterialCount) {
        const int count = *sourceMaterialCount;
        checks.push_back(
            check("Source-backed draft", count > 0, QStringLiteral("Draft has %1 scoped source item(s).").arg(count),
                QStringLiteral("Add at least one scoped source before final polish.")));
    }

    const bool aiToolGuide = isAiToolGuideType(type);
    // The AI tool type takes precedence, so a type that is also guide-like gets only that pair.
    // Types that are neither get no extra checks.
    const bool codingGuide = !aiToolGuide && (type == u"coding_guide" || isGuideLikeType(type));
    if (codingGuide) {
        // Stems are enough because they match inside words: "prereq" finds "prerequisites" and
        // "install" finds "installing".
        checks.push_back(check("Coding guide: setup/prerequisites",
            containsAny(lowered, {"setup", "prereq", "requirement", "install"}),
            QStringLiteral("Detected setup/prerequisite language."),
            QStringLiteral("Add setup, install steps, or prerequisites.")));
        checks.push_back(check("Coding guide: actionable steps/code", hasActionableSteps(trimmed),
            QStringLiteral("Detected actionable steps or code block."),
            QStringLiteral("Add explicit steps and at least one concrete code snippet.")));
    } else if (aiToolGuide) {
        checks.push_back(
            check("AI tool guide: prompt/inputs", containsAny(lowered, {"prompt", "input", "parameter", "template"}),
                QStringLiteral("Detected prompt/input language."),
                QStringLiteral("Add prompt template, key inputs, or parameters.")));
        checks.push_back(check("AI tool guide: guardrails/cost/failure modes",
            containsAny(lowered, {"risk", "guardrail", "failure", "cost"}),
            QStringLiteral("Detected guardrail/risk language."),
            QStringLiteral("Add cost, guardrails, and likely failure modes.")));
    }
    return checks;
}

} // namespace corvanta
