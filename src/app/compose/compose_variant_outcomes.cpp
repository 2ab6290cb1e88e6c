/*
 * Words the results of generating and regenerating variants, and sorts stored variants into groups
 * such as missing, redundant or outdated. The functions work on their arguments alone and keep no
 * state, so they can be called in any order. Platform names are mostly trimmed and lower-cased
 * before they are compared, but regenerationPlatforms and regenerationTarget take them exactly as
 * stored. The fallback check leans on _composeVariantFallback, the same function that writes the
 * fallback text.
 */
#include "compose/compose_variant_outcomes.h"

#include "compose/compose_variant_rules.h"
#include "core/exception.h"
#include "core/text.h"
#include "data/network/http_exceptions.h"
#include "writing/platform_variant_policy.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace corvanta {

namespace {

// Both tails begin with a space because they are appended to a finished sentence.
const QString kUnchangedTail = QStringLiteral(" %1 came back unchanged.");
const QString kBackupTail = QStringLiteral(" Some versions used backup generation.");

} // namespace

// The order of the cases matters: changes are reported first, and who wrote the text only when
// nothing stayed the same or there was nothing before. With previous texts, 5 items and 3 changed
// this gives "Updated 3 of 5 versions. 2 came back unchanged." Without previous texts changedCount
// is ignored.
QString generateOutcomeMessage(const GenerateOutcome& o)
{
    const int n = o.itemCount;
    const int a = o.aiCount;
    const int c = o.changedCount;
    QString text;
    if (o.hadPrevious && c == 0)
        text = QStringLiteral("No versions changed. Backend returned the same text.");
    else if (o.hadPrevious && n - c > 0)
        text = QStringLiteral("Updated %1 of %2 versions.").arg(c).arg(n);
    else if (a == n)
        text = QStringLiteral("Generated %1 versions with AI.").arg(n);
    else if (a > 0)
        text = QStringLiteral("Generated %1 versions (AI %2, built-in guide %3).").arg(n).arg(a).arg(n - a);
    else
        text = QStringLiteral("Generated %1 versions using the built-in guide.").arg(n);
    if (o.hadPrevious && n - c > 0)
        text += kUnchangedTail.arg(n - c);
    if (o.usedBackupGeneration)
        text += kBackupTail;
    return text;
}

// Earlier texts are taken for granted here, so the unchanged count applies every time. 3 items
// with 1 changed give "Regenerated 1 of 3 visible versions. 2 came back unchanged."; 3 changed, 2
// of them by AI, give "Regenerated 3 versions (AI 2, built-in guide 1)."
QString regenerateOutcomeMessage(const RegenerateOutcome& o)
{
    const int n = o.itemCount;
    const int a = o.aiCount;
    const int k = o.changedCount;
    QString text;
    if (k == 0)
        text = QStringLiteral("No visible versions changed. Backend returned the same text.");
    else if (k < n)
        text = QStringLiteral("Regenerated %1 of %2 visible versions.").arg(k).arg(n);
    else if (a == n)
        text = QStringLiteral("Regenerated %1 versions with AI.").arg(n);
    else if (a > 0)
        text = QStringLiteral("Regenerated %1 versions (AI %2, built-in guide %3).").arg(n).arg(a).arg(n - a);
    else
        text = QStringLiteral("Regenerated %1 versions using the built-in guide.").arg(n);
    if (n - k >= 1)
        text += kUnchangedTail.arg(n - k);
    if (o.usedBackupGeneration)
        text += kBackupTail;
    return text;
}

bool isTimeoutError(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        // Rethrowing is the way to learn the type behind an exception_ptr. The catch-all lets
        // other types fall through to the text check below.
        std::rethrow_exception(error);
    } catch (const HttpTimeoutException&) {
        return true;
    } catch (...) {}
    // Lower-cased first, so "TimeoutException" and "Timed out" both match.
    const QString text = describeException(error).toLower();
    return text.contains(QLatin1String("timeoutexception")) || text.contains(QLatin1String("timed out"));
}

VariantStamps variantStamps(const std::vector<Variant>& variants)
{
    VariantStamps out;
    for (const Variant& v : variants)
        out.insert(v.id, {v.body, v.updatedAt});
    return out;
}

// Counts a variant when its id is new or when its body or its update time differs. One that has
// disappeared since the stamps were taken is not counted.
int countRecoveredVariants(const VariantStamps& before, const std::vector<Variant>& after)
{
    int count = 0;
    for (const Variant& v : after) {
        const auto it = before.constFind(v.id);
        if (it == before.constEnd() || it->first != v.body || it->second != v.updatedAt)
            ++count;
    }
    return count;
}

QHash<QString, PublishLog> latestPostedLogsByVariantId(const std::vector<PublishLog>& logs)
{
    QHash<QString, PublishLog> out;
    for (const PublishLog& log : logs) {
        // A log without a variant id becomes an empty string here and is skipped with the blank
        // ones.
        const QString id = trimText(log.variantId.value_or(QString()));
        if (id.isEmpty() || trimText(log.status).toLower() != QLatin1String("posted"))
            continue;
        const auto it = out.constFind(id);
        if (it == out.constEnd() || log.createdAt > it->createdAt)
            out.insert(id, log);
    }
    return out;
}

std::optional<int> platformCharLimit(const QString& platform)
{
    // Decided before the general policy is asked, so " X " also gets 280.
    if (trimText(platform).toLower() == QLatin1String("x"))
        return 280;
    return platformVariantCharLimit(platform);
}

std::optional<VariantLengthLabel> variantLengthLabel(const QString& platform, const QString& body)
{
    const std::optional<int> limit = platformCharLimit(platform);
    if (!limit)
        return std::nullopt;
    const int length = static_cast<int>(trimText(body).size());
    // Exactly at the limit is still fine: for X, 280 units give "280/280" and false, 281 give
    // "281/280" and true.
    return VariantLengthLabel{QStringLiteral("%1/%2").arg(length).arg(*limit), length > *limit};
}

QString markedPostedTooltip(const PublishLog& log)
{
    const QString url = trimText(log.externalUrl.value_or(QString()));
    return url.isEmpty() ? QStringLiteral("Marked posted") : QStringLiteral("Marked posted: ") + url;
}

bool isLegacyLinkedInOutlineVariant(const QString& text)
{
    const QString trimmed = trimText(text);
    if (trimmed.isEmpty())
        return false;
    // All three headings must carry the same mark; "• Context" beside "- Tactic" does not match.
    // _normalizeLegacyLinkedInOutlineVariant makes the same test, so a change here belongs there
    // too.
    const auto hasAll = [&](const QString& mark) {
        return trimmed.contains(mark + QStringLiteral(" Context")) &&
            trimmed.contains(mark + QStringLiteral(" Tactic")) &&
            trimmed.contains(mark + QStringLiteral(" Result to watch"));
    };
    return hasAll(QStringLiteral("•")) || hasAll(QStringLiteral("-"));
}

QStringList missingComposePlatforms(const std::vector<Variant>& variants)
{
    QSet<QString> present;
    for (const Variant& v : variants) {
        const QString key = trimText(v.platform).toLower();
        if (!key.isEmpty())
            present.insert(key);
    }
    QStringList missing;
    // Walking the fixed list sets the order of the result and ignores variants of platforms
    // outside it.
    for (const QString& platform : composeVariantPlatforms())
        if (!present.contains(platform))
            missing.append(platform);
    return missing;
}

bool isUneditedFallbackVariant(const Variant& variant)
{
    const QString body = trimText(variant.body);
    // The fallback is rebuilt from the body's own first line, so the draft it came from is not
    // needed. "Hello", a blank line and "Shared summary for reddit." on platform "reddit" match;
    // any edit below the first line breaks the match.
    return !body.isEmpty() && body == _composeVariantFallback(variant.platform, body);
}

std::vector<Variant> redundantFallbackVariants(const std::vector<Variant>& variants)
{
    // The pointers refer to the caller's vector, which stays unchanged throughout. A QHash has no
    // fixed order, so the separate key list keeps the result in order of first appearance.
    QHash<QString, std::vector<const Variant*>> byPlatform;
    QStringList order;
    for (const Variant& v : variants) {
        const QString key = trimText(v.platform).toLower();
        if (key.isEmpty())
            continue;
        if (!byPlatform.contains(key))
            order.append(key);
        byPlatform[key].push_back(&v);
    }
    std::vector<Variant> redundant;
    for (const QString& key : order) {
        std::vector<const Variant*> group = byPlatform.value(key);
        // A platform's only variant is kept even when it is a fallback.
        if (group.size() < 2)
            continue;
        std::vector<const Variant*> fallbacks;
        for (const Variant* v : group)
            if (isUneditedFallbackVariant(*v))
                fallbacks.push_back(v);
        // With nothing but fallbacks one has to survive, so the earliest leaves the list: of two
        // created at 10:00 and 10:05, the second is redundant. If the group also holds other text,
        // all its fallbacks go.
        if (fallbacks.size() == group.size()) {
            const auto earliest =
                std::min_element(fallbacks.begin(), fallbacks.end(), [](const Variant* a, const Variant* b) {
                    return std::pair(a->createdAt, a->id) < std::pair(b->createdAt, b->id);
                });
            fallbacks.erase(earliest);
        }
        for (const Variant* v : fallbacks)
            redundant.push_back(*v);
    }
    return redundant;
}

std::vector<Variant> legacyLinkedInVariants(const std::vector<Variant>& variants)
{
    std::vector<Variant> out;
    for (const Variant& v : variants)
        if (trimText(v.platform).toLower() == QLatin1String("linkedin") && isLegacyLinkedInOutlineVariant(v.body))
            out.push_back(v);
    return out;
}

QStringList regenerationPlatforms(const std::vector<Variant>& visible)
{
    QStringList out;
    // No case folding here: "X" and "x" stay two entries.
    for (const Variant& v : visible)
        if (!out.contains(v.platform))
            out.append(v.platform);
    std::sort(out.begin(), out.end());
    return out;
}

VariantSnapshot VariantSnapshot::fromVariant(const Variant& variant)
{
    return VariantSnapshot{variant.id, variant.draftId, variant.platform, variant.body};
}

std::optional<VariantSnapshot> regenerationTarget(
    const std::vector<VariantSnapshot>& saved, const std::optional<QString>& itemId, const QString& platform)
{
    // An id that matches no saved copy does not end the search; it goes on by platform, just as
    // with a missing or empty id.
    if (itemId && !itemId->isEmpty()) {
        for (const VariantSnapshot& s : saved)
            if (s.id == *itemId)
                return s;
    }
    for (const VariantSnapshot& s : saved)
        if (s.platform == platform)
            return s;
    return std::nullopt;
}

QString copiedVariantsCsvMessage(int count)
{
    return QStringLiteral("Copied %1 variants as CSV").arg(count);
}

} // namespace corvanta
