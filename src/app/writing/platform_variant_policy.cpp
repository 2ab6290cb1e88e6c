/*
 * Holds the per-platform writing rules in one table and fits a variant's text to them. Lookups
 * normalise the platform name first, so the table's keys must be trimmed lower case.
 * enforcePlatformVariantLimit() is the main path: it trims, for x alone repairs a text that breaks
 * off mid-sentence, then cuts what is still too long and adds an ellipsis. Lengths are QString
 * sizes, that is UTF-16 units, so an emoji outside the basic plane counts as two. The table and
 * the patterns are function-local statics, built on first use and shared from then on.
 */
#include "writing/platform_variant_policy.h"

#include "core/text.h"

#include <QRegularExpression>
#include <algorithm>
#include <map>

namespace corvanta {

namespace {

using Notes = QStringList;

PlatformVariantPolicy entry(const char* key, std::optional<int> limit, double boost, Notes notes)
{
    return PlatformVariantPolicy{QString::fromLatin1(key), limit, boost, std::move(notes)};
}

const std::map<QString, PlatformVariantPolicy>& policyTable()
{
    static const std::map<QString, PlatformVariantPolicy> table = [] {
        std::map<QString, PlatformVariantPolicy> t;
        // Both arguments are references, and the pair's key is built before its value, so
        // p.platform is copied before p is moved from. emplace() ignores a key that is already
        // there, so a second entry for a platform would have no effect.
        const auto add = [&t](PlatformVariantPolicy p) { t.emplace(p.platform, std::move(p)); };
        add(entry("x", 280, 0.15,
            {QStringLiteral("one or two sharp sentences, no buildup"),
                QStringLiteral("no hashtags unless the post is explicitly about one"),
                QStringLiteral("open with the claim, not a windup")}));
        add(entry("linkedin", 3000, 0.1,
            {QStringLiteral("write as a short post, not an outline"), QStringLiteral("two to four short paragraphs"),
                QStringLiteral("avoid bullet lists or section labels like Context / Tactic / Result"),
                QStringLiteral("keep the opening sentence specific and opinionated"),
                QStringLiteral("end with one natural question or invite to reply")}));
        add(entry("reddit", 8000, 0.3,
            {QStringLiteral("write as a Redditor sharing personal experience, not as a marketer"),
                QStringLiteral("open with the situation or question, not the conclusion"),
                QStringLiteral("use contractions and casual phrasing throughout"),
                QStringLiteral("small grammatical imperfections are fine (commas, run-ons)"),
                QStringLiteral("no marketing speak, no \"key takeaway\", no \"let me know your thoughts\""),
                QStringLiteral("do not use markdown headings or bullet lists unless natural to the topic"),
                QStringLiteral("avoid the words \"delve\", \"leverage\", \"harness\", \"unlock\""),
                QStringLiteral("end with a genuine question that invites discussion")}));
        add(entry("facebook", 5000, 0.15,
            {QStringLiteral("conversational and warm, friends-and-family register"),
                QStringLiteral("one to three short paragraphs"),
                QStringLiteral("an invitation to share thoughts works well at the end")}));
        add(entry("instagram", 2200, 0.1,
            {QStringLiteral("caption format: hook, body, CTA"),
                QStringLiteral("one or two paragraphs with line breaks for breathability"),
                QStringLiteral("three to five relevant hashtags at the very end")}));
        add(entry("xiaohongshu", 1000, 0.1,
            {QStringLiteral("write in Simplified Chinese (简体中文)"),
                QStringLiteral("style like a practical 小红书笔记 from first-hand experience"),
                QStringLiteral("start with a hook, then short sections for 场景 / 做法 / 结果"),
                QStringLiteral("include concrete details instead of generic claims"),
                QStringLiteral("end with three to five relevant Chinese hashtags in #话题 format"),
                QStringLiteral("tone: authentic, specific, no hard sell")}));
        add(entry("youtube", 5000, 0.1,
            {QStringLiteral("video description format: hook line, two-to-three sentence body, three to five "
                            "timestamps or chapter cues if relevant, then a CTA"),
                QStringLiteral("first 100 characters are the preview \u2014 make them count")}));
        // Without a limit the text is trimmed but not cut; the same holds for medium below.
        add(entry("substack", std::nullopt, 0.1,
            {QStringLiteral("long-form essay register \u2014 paragraphs, not bullets"),
                QStringLiteral("open with a concrete moment or claim, not a thesis statement"),
                QStringLiteral("voice should feel like a personal newsletter, not a press release"),
                QStringLiteral("three to six paragraphs is typical")}));
        add(entry("medium", std::nullopt, 0.1,
            {QStringLiteral("article voice \u2014 paragraphs with occasional subheads if the piece runs long"),
                QStringLiteral("open with a specific anecdote or claim"), QStringLiteral("avoid clickbait phrasing")}));
        add(entry("threads", 500, 0.2,
            {QStringLiteral("casual and conversational, like a text message thread"),
                QStringLiteral("open with the moment or observation, not a thesis"),
                QStringLiteral("no marketing language"), QStringLiteral("one to three short paragraphs")}));
        add(entry("bluesky", 300, 0.2,
            {QStringLiteral("short and direct, similar register to X but warmer"), QStringLiteral("no hashtags"),
                QStringLiteral("one to two sentences")}));
        return t;
    }();
    return table;
}

// \z rather than $: the text must end there, not merely before a final line feed.
const QRegularExpression& clippedEndPattern()
{
    static const QRegularExpression re(
        QStringLiteral("(?:\\.\\.\\.|\u2026)[") + kWhitespaceClass + QStringLiteral("]*\\z"));
    return re;
}

const QRegularExpression& sentenceEndPattern()
{
    // Closing quotes and brackets after the mark belong to the sentence, so a text ending in ?")
    // still counts as finished.
    static const QRegularExpression re(QStringLiteral("[.!?][\"')\\]]*\\z"));
    return re;
}

const QRegularExpression& sentenceMarkPattern()
{
    static const QRegularExpression re(QStringLiteral("[.!?][\"')\\]]*"));
    return re;
}

} // namespace

Json PlatformVariantPolicy::toJson() const
{
    Json out = Json::object();
    out["platform"] = toStd(platform);
    if (charLimit)
        out["char_limit"] = *charLimit;
    out["humanize_boost"] = humanizeBoost;
    Json notes = Json::array();
    for (const QString& note : styleNotes)
        notes.push_back(toStd(note));
    out["style_notes"] = std::move(notes);
    return out;
}

QString normalizeVariantPlatform(const QString& platform)
{
    return trimText(platform).toLower();
}

// A platform outside the table gets a policy with its normalised name, no limit, no boost and no
// notes, so callers need no error case.
PlatformVariantPolicy platformVariantPolicy(const QString& platform)
{
    const QString key = normalizeVariantPlatform(platform);
    const auto& table = policyTable();
    const auto it = table.find(key);
    if (it != table.end())
        return it->second;
    return PlatformVariantPolicy{key, std::nullopt, 0.0, {}};
}

// nullopt stands both for an unknown platform and for a known one without a limit;
// enforcePlatformVariantLimit() treats the two alike.
std::optional<int> platformVariantCharLimit(const QString& platform)
{
    const auto& table = policyTable();
    const auto it = table.find(normalizeVariantPlatform(platform));
    return it == table.end() ? std::nullopt : it->second.charLimit;
}

// Returns the longest run of whole sentences that ends within the limit, or nullopt when that run
// is too short. With sentence ends at 60, 150 and 290 and a limit of 280, the loop keeps 60, then
// 150, and stops at 290; 150 passes the minimum of 80. With the end at 60 alone the result is
// nullopt.
std::optional<QString> _trimToCompleteSentence(const QString& text, int limit, bool forX)
{
    QString candidate;
    auto matches = sentenceMarkPattern().globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        if (match.capturedEnd() > limit)
            break;
        candidate = trimText(text.left(match.capturedEnd()));
    }
    // Unless forX is set, the minimum is half the limit but at most 80: a limit of 100 asks for
    // 50, one of 280 for 80.
    const int minimum = forX ? 80 : std::clamp(limit / 2, 0, 80);
    if (candidate.size() >= minimum)
        return candidate;
    return std::nullopt;
}

QString _repairXClippedText(const QString& text, int limit)
{
    if (text.isEmpty())
        return text;
    const auto clipped = clippedEndPattern().match(text);
    if (clipped.hasMatch()) {
        // Without a long enough run of whole sentences the text merely loses its ellipsis. It can
        // still exceed the limit here; enforcePlatformVariantLimit() cuts it afterwards.
        const QString kept = trimRight(text.left(clipped.capturedStart()));
        return _trimToCompleteSentence(kept, limit).value_or(kept);
    }
    if (text.size() <= limit && sentenceEndPattern().match(text).hasMatch())
        return text;
    // Also reached by a text that fits but has no closing mark: its unfinished tail goes when
    // enough whole sentences remain before it.
    return _trimToCompleteSentence(text, limit).value_or(text);
}

QString enforcePlatformVariantLimit(const QString& platform, const QString& text)
{
    QString value = trimText(text);
    const std::optional<int> limit = platformVariantCharLimit(platform);
    if (limit && normalizeVariantPlatform(platform) == QLatin1String("x"))
        value = _repairXClippedText(value, *limit);
    if (!limit || value.size() <= *limit)
        return value;

    // One unit is reserved for the ellipsis: a limit of 280 keeps up to 279.
    const int cut = *limit > 1 ? *limit - 1 : 1;
    QString piece = trimRight(cutToUnits(value, cut));
    const qsizetype space = piece.lastIndexOf(u' ');
    // Backs up to a word boundary only when that costs at most 48 units. With cut at 279, a last
    // space at 270 gives 270 units plus the ellipsis; one at 100 is ignored and the long word is
    // split. Text without a space gives -1 and stays cut where it is.
    if (space >= cut - 48 && space > 0)
        piece = trimRight(piece.left(space));
    if (piece.isEmpty())
        piece = cutToUnits(value, cut);
    return piece + QChar(0x2026);
}

QString platformVariantLimitMessage(int length, int limit, const QString& platform)
{
    const QString key = normalizeVariantPlatform(platform);
    QString label;
    if (key == QLatin1String("x"))
        label = QStringLiteral("X");
    else if (key == QLatin1String("threads"))
        label = QStringLiteral("Threads");
    else if (key == QLatin1String("xiaohongshu"))
        label = QStringLiteral("Xiaohongshu");
    else
        label = trimText(platform);
    if (label.isEmpty())
        label = QStringLiteral("This");
    // Filling all three places in one arg() call keeps a "%2" inside a platform name from being
    // replaced. For 312, 280 and x it reads "X variant is 312/280 chars. Shorten before publish."
    return QStringLiteral("%1 variant is %2/%3 chars. Shorten before publish.")
        .arg(label, QString::number(length), QString::number(limit));
}

} // namespace corvanta
