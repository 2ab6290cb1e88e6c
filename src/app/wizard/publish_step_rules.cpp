/*
 * Turns drafts, versions, publish logs and times into the lists, labels and sentences of the
 * Publish step, keeping no state between calls. The split into published and unpublished versions
 * feeds the note under the buttons and tells scheduling what to queue. A schedule run then uses
 * the limit check, the picker start values and the time stamp, in that order. The row view and the
 * limit check both measure trimmed text by QString's size, in UTF-16 units, so surrounding blanks
 * don't count.
 */
#include "wizard/publish_step_rules.h"

#include "core/text.h"
#include "publishing/publish_checklist_rules.h"
#include "publishing/publish_vocabulary.h"
#include "publishing/social_platform.h"
#include "publishing/assisted_publish_policy.h"
#include "writing/platform_variant_policy.h"

#include <array>

namespace corvanta {

namespace {

// Only 1 is singular, so 0 gives "versions". It just appends an "s", so the word must form its
// plural that way.
QString plural(int n, const char* word)
{
    return QString::fromLatin1(word) + (n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

std::optional<Draft> publishStepDraftForPost(const std::vector<Draft>& drafts, const QString& postId)
{
    for (const Draft& d : drafts)
        if (d.postId == postId)
            return d;
    return std::nullopt;
}

// A version with a blank text can enter publishedIds but neither list, so unpublished is always a
// part of withText. Take A posted with text, B blank and not posted, and C with text and not
// posted: withText holds A and C, unpublished holds C, and publishedIds holds A.
PublishStepVersions classifyPublishStepVersions(
    const std::vector<Variant>& versions, const std::vector<PublishLog>& logs)
{
    PublishStepVersions out;
    for (const Variant& v : versions) {
        const bool published = latestPostedLogForPlatformPost(logs, v.id).has_value();
        if (published)
            out.publishedIds.insert(v.id);
        if (isBlank(v.body))
            continue;
        out.withText.push_back(v);
        if (!published)
            out.unpublished.push_back(v);
    }
    return out;
}

QString publishStepNote(const PublishStepVersions& versions)
{
    if (versions.withText.empty())
        return QStringLiteral("Generate at least one version first.");
    // Reached only when some version has text, so an empty list here means that all of those are
    // published.
    if (versions.unpublished.empty())
        return QStringLiteral("All generated versions are already published.");
    const int n = int(versions.unpublished.size());
    QStringList keys;
    for (const Variant& v : versions.unpublished)
        keys << v.platform;
    // The number is filled in first, then the word and the keys in a single arg() call, so a
    // percent sign in a key is not taken for a placeholder. With three texts, of which those for
    // "a" and "b" are unpublished, the note begins "Schedule queues 2 versions (a, b). 1 already
    // published."
    QString note = QStringLiteral("Schedule queues %1 %2 (%3). ").arg(n).arg(plural(n, "version"), keys.join(u", "));
    if (const int m = int(versions.withText.size()) - n; m > 0)
        note += QStringLiteral("%1 already published. ").arg(m);
    return note + QStringLiteral("Post now opens the first one for an assisted post.");
}

PlatformRowView platformRowView(const Variant& version, bool published)
{
    PlatformRowView row;
    const auto platform = socialPlatformFromString(version.platform);
    // A key that matches no known platform is shown as it stands and gets a chip with its first
    // letter. An empty key gets no letter.
    row.name = platform ? socialPlatformDisplayName(*platform) : version.platform;
    if (!platform && !version.platform.isEmpty())
        row.genericChipLetter = leadingCharacter(version.platform).toUpper();
    const QString body = trimText(version.body);
    row.hasText = !body.isEmpty();
    const int length = int(body.size());
    const auto limit = platformVariantCharLimit(version.platform);
    // A text exactly at the limit still fits. With a limit of 100, 100 units give "100/100 chars"
    // and no warning, while 101 set tooLong. A platform without a limit never sets it.
    row.tooLong = limit && length > *limit;
    if (!row.hasText)
        row.lengthLine = QStringLiteral("Not generated yet");
    else if (limit)
        row.lengthLine = QStringLiteral("%1/%2 chars").arg(length).arg(*limit);
    else
        row.lengthLine = QStringLiteral("%1 chars").arg(length);
    row.composerTooltip = row.hasText ? assistedPublishPolicyForPlatform(version.platform).openActionLabel
                                      : QStringLiteral("Generate before opening");
    // The first match decides the pill. A published version stays "Published" even if its text is
    // now too long or blank, and "Too long" comes before "Ready" because such a version has text
    // as well.
    if (published) {
        row.pillLabel = QStringLiteral("Published");
        row.pillTone = PillTone::success;
        row.pillTooltip = QStringLiteral("Published to ") + row.name;
    } else if (row.tooLong) {
        row.pillLabel = QStringLiteral("Too long");
        row.pillTone = PillTone::danger;
        row.pillTooltip = QStringLiteral("Variant is over the platform limit");
    } else if (row.hasText) {
        row.pillLabel = QStringLiteral("Ready");
        row.pillTone = PillTone::success;
        row.pillTooltip = QStringLiteral("Ready to publish");
    } else {
        row.pillLabel = QStringLiteral("Draft");
        row.pillTone = PillTone::muted;
        row.pillTooltip = QStringLiteral("Draft variant");
    }
    return row;
}

// The month names come from a fixed table, so the stamp doesn't change with the user's locale. The
// date must be valid: QDate gives month 0 for an invalid one, which has no entry in the table.
QString formatScheduleStamp(const QDateTime& local)
{
    static const std::array<const char*, 12> months = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = local.date();
    const QTime t = local.time();
    return QStringLiteral("%1 %2, %3:%4")
        .arg(QString::fromLatin1(months[std::size_t(d.month() - 1)]))
        .arg(d.day())
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

// Date and time both come from the moment one hour ahead, so they roll over midnight together. At
// 14:40 the suggestion is 15:00 on the same day; at 23:20 it is 00:00 on the next day. Dropping
// the minutes means the suggestion may be less than an hour away, but it is still later than now.
SchedulePickerStart schedulePickerStart(const QDateTime& nowLocal)
{
    const QDateTime inAnHour = nowLocal.addSecs(3600);
    return SchedulePickerStart{
        .firstDate = nowLocal.addDays(-1).date(),
        .initialDate = inAnHour.date(),
        .lastDate = nowLocal.addDays(365).date(),
        .initialTime = QTime(inAnHour.time().hour(), 0),
    };
}

// Goes through the versions in their given order and stops at the first one over its limit, so
// later ones are not reported. Platforms without a limit are passed over.
std::optional<QString> firstScheduleLimitError(const std::vector<Variant>& versions)
{
    for (const Variant& v : versions) {
        const auto limit = platformVariantPolicy(v.platform).charLimit;
        const int length = int(trimText(v.body).size());
        if (limit && length > *limit)
            return platformVariantLimitMessage(length, *limit, v.platform);
    }
    return std::nullopt;
}

QString scheduledMessage(int count, const QString& stamp)
{
    return QStringLiteral("Scheduled %1 %2 for %3.").arg(count).arg(plural(count, "version"), stamp);
}

QString generationMessage(bool regenerated, int storedCount)
{
    return (regenerated ? QStringLiteral("Regenerated %1 versions.") : QStringLiteral("Created %1 versions."))
        .arg(storedCount);
}

// Expects passed to be no greater than total. 7 of 9 gives "2 items need revision.", and 0 of 0
// counts as ready because the two are equal.
QString readinessSheetSubtitle(int passed, int total)
{
    if (passed == total)
        return QStringLiteral("Ready to publish.");
    const int n = total - passed;
    return QStringLiteral("%1 %2 need revision.").arg(n).arg(plural(n, "item"));
}

QString noDraftMessage(const Post& post)
{
    return isBlank(post.title) ? QStringLiteral("Add a title first, then come back to generate versions.")
                               : QStringLiteral("Ready to generate.\nTap below to create versions for every platform.");
}

QString noVariantsMessage(bool canGenerate)
{
    return canGenerate ? QStringLiteral("No versions yet. Tap Create to start.")
                       : QStringLiteral("Add a title first, then come back to generate versions.");
}

// Fills the draft's optional fields with plain text before the prompt is built. A missing voice
// name and an empty one are treated alike.
QString publishStepRevisionPrompt(const Draft& draft, const Post& post, const QStringList& bannedPhrases,
    const std::optional<QString>& voiceName, const std::vector<PublishReadinessCheck>& checks,
    const std::vector<SourceItem>& sources, std::optional<int> sourceCount)
{
    const DraftRevisionTexts texts{
        .audience = draft.audience.value_or(QStringLiteral("n/a")),
        .intent = draft.intent.value_or(QStringLiteral("n/a")),
        .contentType = draft.contentType.value_or(post.contentType),
        .styleVoice = voiceName && !voiceName->isEmpty() ? *voiceName : QStringLiteral("default"),
    };
    return draftRevisionPrompt(draft, texts, bannedPhrases, checks, sources, sourceCount);
}

} // namespace corvanta
