/*
 * Puts stored publishing values into words for the pages and links queued posts to their logs and
 * titles. Optional ids pass through normalisedId, and blank ones are left out of matching, so two
 * records that both lack an id do not pair up. latestPostedLogForPlatformPost holds the search
 * over logs; the URL lookup and the already-posted test build on it. Titles come from the post
 * where one can be found and otherwise from the shortened content.
 */
#include "publishing/publish_vocabulary.h"

#include "core/text.h"

#include <QHash>
#include <QRegularExpression>

namespace corvanta {

namespace {

QString prettified(const QString& trimmed)
{
    QString out = trimmed;
    out.replace(u'_', u' ');
    // Guards the access to the first character. Only that one changes case, so "manual_RETRY"
    // becomes "Manual RETRY".
    if (!out.isEmpty())
        out[0] = out[0].toUpper();
    return out;
}

// Empty text counts as absent.
QString normalisedId(const std::optional<QString>& id)
{
    return id ? trimText(*id) : QString();
}

QString lowerTrimmed(const QString& text)
{
    return trimText(text).toLower();
}

} // namespace

QString assistedPublishModeLabel(const QString& mode)
{
    const QString trimmed = trimText(mode);
    // The lowered key serves the comparisons only; an unknown mode is labelled from the trimmed
    // original and keeps its inner capitals. A blank mode reads "Assisted".
    const QString key = trimmed.toLower();
    if (key == u"assisted")
        return QStringLiteral("Assisted");
    if (key == u"scheduled_assisted" || key == u"scheduled")
        return QStringLiteral("Scheduled assisted");
    if (key == u"auto_approved_assisted" || key == u"auto_approved_publish")
        return QStringLiteral("Auto-approved assisted");
    const QString label = prettified(trimmed);
    return label.isEmpty() ? QStringLiteral("Assisted") : label;
}

QString assistedPublishStatusLabel(const QString& status)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("posted"), QStringLiteral("Posted")},
        {QStringLiteral("skipped"), QStringLiteral("Skipped")},
        {QStringLiteral("failed"), QStringLiteral("Failed")},
        {QStringLiteral("queued"), QStringLiteral("Queued")},
        {QStringLiteral("canceled"), QStringLiteral("Canceled")},
        {QStringLiteral("draft"), QStringLiteral("Draft")},
    };
    const QString trimmed = trimText(status);
    // " POSTED " finds "Posted" here, since the lookup ignores case and outer blanks. A status
    // missing from the table is prettified, and a blank one reads "Status".
    if (const auto it = labels.constFind(trimmed.toLower()); it != labels.constEnd())
        return *it;
    const QString label = prettified(trimmed);
    return label.isEmpty() ? QStringLiteral("Status") : label;
}

bool isPendingScheduledPostStatus(const QString& status)
{
    const QString key = lowerTrimmed(status);
    return key == u"queued" || key == u"scheduled";
}

std::optional<PublishLog> latestPostedLogForPlatformPost(
    const std::vector<PublishLog>& logs, const std::optional<QString>& variantId, const PlatformPostMatch& match)
{
    const QString variant = normalisedId(variantId);
    const QString post = normalisedId(match.postId);
    const QString platform = normalisedId(match.platform).toLower();
    const PublishLog* latest = nullptr;
    for (const auto& log : logs) {
        if (lowerTrimmed(log.status) != u"posted")
            continue;
        const bool byVariant = !variant.isEmpty() && normalisedId(log.variantId) == variant;
        // A post id alone is not enough, because logs of the same post on another platform must
        // not count. If the variant id is blank and either the post id or the platform is too,
        // nothing can match.
        const bool byPost = !post.isEmpty() && !platform.isEmpty() && normalisedId(log.postId) == post &&
            lowerTrimmed(log.platform) == platform;
        if (!byVariant && !byPost)
            continue;
        // Age is judged by createdAt, not postedAt. The pointer refers into logs and is copied out
        // before returning.
        if (!latest || log.createdAt > latest->createdAt)
            latest = &log;
    }
    if (!latest)
        return std::nullopt;
    return *latest;
}

std::optional<QString> latestPublishedUrlForVariant(
    const std::vector<PublishLog>& logs, const std::optional<QString>& variantId)
{
    // Only the newest posted log is asked: if it has no URL the result is nullopt, even when an
    // older log has one. No post match is passed, so logs are found by variant alone.
    const auto log = latestPostedLogForPlatformPost(logs, variantId);
    if (!log)
        return std::nullopt;
    const QString url = normalisedId(log->externalUrl);
    if (url.isEmpty())
        return std::nullopt;
    return url;
}

bool hasPostedLogForScheduledPost(const std::vector<PublishLog>& logs, const ScheduledPost& scheduledPost)
{
    return latestPostedLogForPlatformPost(
        logs, scheduledPost.variantId, {.platform = scheduledPost.platform, .postId = scheduledPost.postId})
        .has_value();
}

QString scheduledPostDisplayTitle(const ScheduledPost& scheduledPost, const std::vector<Draft>& drafts,
    const std::vector<Post>& posts, const std::vector<Variant>& variants)
{
    // The maps hold pointers into the caller's vectors and must not outlive this call. A repeated
    // id keeps the last record, because insert overwrites.
    QHash<QString, const Post*> postsById;
    for (const auto& post : posts) {
        const QString id = trimText(post.id);
        if (!id.isEmpty())
            postsById.insert(id, &post);
    }
    QHash<QString, const Draft*> draftsById;
    for (const auto& draft : drafts) {
        const QString id = trimText(draft.id);
        if (!id.isEmpty())
            draftsById.insert(id, &draft);
    }

    const Post* post = nullptr;
    const QString postId = normalisedId(scheduledPost.postId);
    const QString variantId = normalisedId(scheduledPost.variantId);
    // A post id that is set but unknown does not end the search; the route over variant and draft
    // is still tried.
    if (!postId.isEmpty() && postsById.contains(postId)) {
        post = postsById.value(postId);
    } else if (!variantId.isEmpty()) {
        const auto variant =
            std::find_if(variants.begin(), variants.end(), [&](const Variant& v) { return v.id == variantId; });
        if (variant != variants.end()) {
            // value gives a null pointer for an unknown id, so a missing draft or post leaves post
            // null and the title falls back to the content.
            const Draft* draft = draftsById.value(trimText(variant->draftId));
            const QString draftPostId = draft ? normalisedId(draft->postId) : QString();
            if (!draftPostId.isEmpty())
                post = postsById.value(draftPostId);
        }
    }

    if (post) {
        const QString title = trimText(post->title);
        if (!title.isEmpty())
            return title;
    }
    return scheduledPostContentFallback(scheduledPost.content);
}

QString scheduledPostContentFallback(const QString& content)
{
    static const QRegularExpression whitespaceRun(QStringLiteral("[%1]+").arg(kWhitespaceClass));
    // Collapsing whitespace before measuring keeps line breaks and indentation from using up the
    // length limit.
    QString text = trimText(content);
    text.replace(whitespaceRun, QStringLiteral(" "));
    if (text.isEmpty())
        return QStringLiteral("(no content)");
    constexpr qsizetype kMax = 72;
    // The three dots count toward the limit: text of 73 UTF-16 units is cut to 69 and ends at no
    // more than 72, while text of exactly 72 stays whole.
    if (text.size() > kMax)
        return cutToUnits(text, kMax - 3) + QStringLiteral("...");
    return text;
}

} // namespace corvanta
