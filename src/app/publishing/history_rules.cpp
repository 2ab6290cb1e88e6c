/*
 * Turns lists of publish logs, posts and variants into the data the history page shows, with no
 * widget involved. buildHistoryView narrows the logs to a scope and then filters them, while
 * buildDateSections groups the logs it is given by local day, topic and post through
 * buildHistoryLogEntry. Both accept an optional HistoryTextCache: with one, text is looked up by
 * log, post or variant and built by the same free functions on a miss, so results have the same
 * form either way. Smaller functions format labels, list a log's actions, build the menu of posts
 * and choose a thumbnail.
 */
#include "publishing/history_rules.h"

#include "core/text.h"
#include "data/image_data_uri.h"
#include "data/normalizers/content_type_utils.h"
#include "publishing/publish_log_rules.h"
#include "publishing/publish_vocabulary.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <tuple>
#include <map>

namespace corvanta {

namespace {

QString opt(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// The pointer leads into the hash, so it holds only until that hash is changed or destroyed. A
// missing id and an unknown id both give null.
const Post* findPost(const PostsById& posts, const std::optional<QString>& id)
{
    if (!id)
        return nullptr;
    const auto it = posts.constFind(*id);
    return it == posts.constEnd() ? nullptr : &*it;
}

const Variant* findVariant(const VariantsById& variants, const std::optional<QString>& id)
{
    if (!id)
        return nullptr;
    const auto it = variants.constFind(*id);
    return it == variants.constEnd() ? nullptr : &*it;
}

// The outline and the post menu date a log by when it was posted, falling back to its creation
// time when it was not.
Instant entryTime(const PublishLog& log)
{
    return log.postedAt.value_or(log.createdAt);
}

// Reads entry.post and entry.postLabel, so both must be set first. Logs without any post id fall
// back to the label and therefore share one section within their topic.
QString historyPostKey(const HistoryLogEntry& entry)
{
    if (entry.post && !trimText(entry.post->id).isEmpty())
        return trimText(entry.post->id);
    const QString postId = trimText(opt(entry.log.postId));
    return postId.isEmpty() ? entry.postLabel : postId;
}

// Stable sort by the lower-cased key, each key lowered once rather than on every comparison.
template <typename T, typename KeyOf>
void sortByLoweredKey(std::vector<T>& items, KeyOf keyOf)
{
    if (items.size() < 2)
        return;
    // Each key travels with its item's original index, so the sort moves small pairs instead of
    // whole sections.
    std::vector<std::pair<QString, std::size_t>> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        keys.emplace_back(keyOf(items[i]).toLower(), i);
    // Only the key is compared, so a stable sort leaves items with equal keys in their earlier
    // order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    // Each index occurs once in keys, so no item is moved from twice.
    for (const auto& key : keys)
        sorted.push_back(std::move(items[key.second]));
    items = std::move(sorted);
}

} // namespace

// Holds copies of the posts, so the result does not depend on the vector's lifetime. If an id
// occurs twice, the later post replaces the earlier one.
PostsById postsById(const std::vector<Post>& posts)
{
    PostsById out;
    out.reserve(qsizetype(posts.size()));
    for (const auto& p : posts)
        out.insert(p.id, p);
    return out;
}

VariantsById variantsById(const std::vector<Variant>& variants)
{
    VariantsById out;
    out.reserve(qsizetype(variants.size()));
    for (const auto& v : variants)
        out.insert(v.id, v);
    return out;
}

QString historyWindowLabel(HistoryWindow window)
{
    switch (window) {
    case HistoryWindow::days7:
        return QStringLiteral("7D");
    case HistoryWindow::days30:
        return QStringLiteral("30D");
    case HistoryWindow::days90:
        return QStringLiteral("90D");
    case HistoryWindow::all:
        break;
    }
    return QStringLiteral("All");
}

HistoryWindow parseHistoryWindow(const std::optional<QString>& text)
{
    const QString value = trimText(opt(text)).toLower();
    if (value == QLatin1String("7d"))
        return HistoryWindow::days7;
    if (value == QLatin1String("30d"))
        return HistoryWindow::days30;
    if (value == QLatin1String("90d"))
        return HistoryWindow::days90;
    return HistoryWindow::all;
}

// The windows are fixed spans of seconds counted back from now, not calendar days: 604800 is 7 ×
// 86400. At three in the afternoon, the 7-day cut-off falls in the middle of a day, not at its
// midnight.
std::optional<Instant> historyWindowCutoff(HistoryWindow window, Instant now)
{
    switch (window) {
    case HistoryWindow::days7:
        return now.plusSeconds(-604800);
    case HistoryWindow::days30:
        return now.plusSeconds(-2592000);
    case HistoryWindow::days90:
        return now.plusSeconds(-7776000);
    case HistoryWindow::all:
        break;
    }
    return std::nullopt;
}

QString shortId(const QString& id)
{
    return cutToUnits(id, 8);
}

QString cutWithEllipsis(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    // One unit is reserved for the ellipsis: with a limit of 120, a text of 121 units keeps at
    // most 119 of them. The max keeps a limit of 0 from asking for a negative length.
    return cutToUnits(text, std::max(0, limit - 1)) + QChar(0x2026);
}

QString formatDateBucket(Instant instant)
{
    const QDate d = instant.toLocalDateTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

QString formatTime(Instant instant)
{
    return instant.toLocalDateTime().toString(QStringLiteral("HH:mm"));
}

// Reduces one line of marked-up text to plain words: "## See [docs](x) `now`" becomes "See docs
// now". A code fence line gives an empty string, which buildSummary skips; the lines between two
// fences are treated like any others.
QString sanitizeSummaryLine(const QString& line)
{
    static const QRegularExpression heading(QStringLiteral("^#{1,6}\\s*"));
    static const QRegularExpression listMarker(QStringLiteral("^[-*+]\\s+"));
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]+)\\]\\(([^)]+)\\)"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString text = line.trimmed();
    if (text.isEmpty() || text.startsWith(QStringLiteral("```")))
        return {};
    // Each pattern runs only when the text can hold it: most lines hold none, and thousands
    // of summaries are built at once.
    if (text.startsWith(QLatin1Char('#')))
        text.remove(heading);
    // The heading step can leave nothing, as with a line of only "#", so emptiness is tested again
    // before text[0] is read. Running after that step also lets "# - Item" become "Item". The
    // pattern wants whitespace after the marker, so "-5 degrees" keeps its dash.
    if (!text.isEmpty() && (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('*') || text[0] == QLatin1Char('+')))
        text.remove(listMarker);
    // A match of the link pattern must contain "](", so this cheap test cannot skip a real link.
    if (text.contains(QStringLiteral("](")))
        text.replace(link, QStringLiteral("\\1"));
    text.remove(QLatin1Char('`'));
    // Looks for whitespace the pattern would change: a character other than a plain space, such as
    // a tab, or a plain space followed by more whitespace. Text with only single plain spaces
    // would come out the same, so the replacement is skipped.
    bool spaceRun = false;
    for (qsizetype i = 0; i < text.size() && !spaceRun; ++i)
        spaceRun = text[i].isSpace() && (text[i] != QLatin1Char(' ') || (i + 1 < text.size() && text[i + 1].isSpace()));
    if (spaceRun)
        text.replace(spaces, QStringLiteral(" "));
    // Trimmed once more because removing backticks or markers can expose spaces at the ends.
    return text.trimmed();
}

// The first line that survives cleaning is the headline and the next three at most form the
// detail. With six such lines, the first is the headline, the second to fourth are joined, and the
// last two are dropped. Without a usable body, the post's title or "Untitled" becomes the headline
// and the detail stays empty.
HistorySummary buildSummary(const Post* post, const Variant* variant)
{
    const QString title = post ? trimText(post->title) : QString();
    const QString fallback = title.isEmpty() ? QStringLiteral("Untitled") : title;
    const QString text = variant ? trimText(variant->body) : QString();
    if (text.isEmpty())
        return {fallback, {}};
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines;
    for (const QString& raw : normalized.split(QLatin1Char('\n'))) {
        const QString clean = sanitizeSummaryLine(raw);
        if (!clean.isEmpty())
            lines << clean;
    }
    if (lines.isEmpty())
        return {fallback, {}};
    HistorySummary summary{cutWithEllipsis(lines.first(), 120), {}};
    if (lines.size() > 1)
        summary.detail = cutWithEllipsis(lines.mid(1, 3).join(QLatin1Char(' ')), 260);
    return summary;
}

// An empty active id counts as no active post, so the full list comes back even with the switch
// off. Ids are compared exactly as stored.
std::vector<PublishLog> scopeHistoryLogs(
    const std::vector<PublishLog>& logs, const std::optional<QString>& activePostId, bool includeAllPosts)
{
    if (includeAllPosts || !activePostId || activePostId->isEmpty())
        return logs;
    std::vector<PublishLog> out;
    for (const auto& log : logs)
        if (log.postId && *log.postId == *activePostId)
            out.push_back(log);
    return out;
}

void HistoryTextCache::clearAll()
{
    offsets_.clear();
    topics_.clear();
    summaries_.clear();
    haystacks_.clear();
    entries_.clear();
}

// The limit leaves room for changing lists: 100 live logs allow 456 items. Past it the whole table
// is emptied, live logs included, and refilled as they are asked for again. Entries already handed
// out survive through their shared pointers. The other tables are not keyed by log and are left
// alone.
void HistoryTextCache::trim(std::size_t liveLogs)
{
    const auto limit = qsizetype(2 * liveLogs + 256);
    if (haystacks_.size() > limit)
        haystacks_.clear();
    if (entries_.size() > limit)
        entries_.clear();
}

HistorySummary HistoryTextCache::summary(const Post* post, const Variant* variant)
{
    // The separator keeps pairs apart that would otherwise join to the same text, such as "a" with
    // "bc" and "ab" with "c".
    const QString key = (post ? post->id : QString()) + QChar(0x1f) + (variant ? variant->id : QString());
    auto it = summaries_.constFind(key);
    if (it == summaries_.constEnd())
        it = summaries_.insert(key, buildSummary(post, variant));
    return *it;
}

// The returned reference points into the hash, so use it before another call can add to or clear
// the cache. Each item stores the log it was built from, and a log that differs under the same id
// has its text rebuilt.
const QString& HistoryTextCache::haystack(const PublishLog& log, const PostsById& posts, const VariantsById& variants)
{
    auto it = haystacks_.find(log.id);
    // The iterator stays valid while the text is rebuilt, because historyHaystack reaches only
    // summaries_ through this cache. It must not start adding to haystacks_.
    if (it == haystacks_.end())
        it = haystacks_.insert(log.id, {log, historyHaystack(log, posts, variants, this)});
    else if (!(it->first == log))
        *it = {log, historyHaystack(log, posts, variants, this)};
    return it->second;
}

QString HistoryTextCache::topicLabel(const Post* post)
{
    // Without a post there is no id to store the label under, so this case bypasses the table.
    if (!post)
        return historyTopicLabel(nullptr);
    auto it = topics_.constFind(post->id);
    if (it == topics_.constEnd())
        it = topics_.insert(post->id, historyTopicLabel(post));
    return *it;
}

std::pair<QDate, QString> HistoryTextCache::localDayAndTime(Instant instant)
{
    const std::int64_t secs = instant.seconds();
    // Rounds down for times before 1970 too, where plain division would round towards zero: -1
    // second gives quarter -1, not 0. Otherwise the quarters on both sides of the epoch would
    // share one offset.
    const std::int64_t quarter = secs >= 0 ? secs / 900 : -((-secs + 899) / 900);
    auto it = offsets_.constFind(quarter);
    if (it == offsets_.constEnd())
        it = offsets_.insert(quarter, Instant::fromSeconds(quarter * 900).toLocalDateTime().offsetFromUtc());
    const std::int64_t local = secs + *it;
    // The same rounding down for days: a local value of -3600 gives day -1.
    const std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    // Rounding down keeps this between 0 and 86399, so the five characters and the terminator fit
    // the buffer. For local -3600 it is 82800, which prints as 23:00 on 31 December 1969.
    const int sod = int(local - days * 86400);
    char buf[8];
    const int n = std::snprintf(buf, sizeof buf, "%02d:%02d", sod / 3600, sod / 60 % 60);
    return {QDate(1970, 1, 1).addDays(days), QString::fromLatin1(buf, n)};
}

// A changed log gets a new entry instead of an edit to the old one, so rows still holding the old
// pointer can be compared with the new content. Building an entry touches the topic, summary and
// offset tables but not entries_, which keeps the iterator valid.
HistoryLogEntryPtr HistoryTextCache::entry(const PublishLog& log, const PostsById& posts, const VariantsById& variants)
{
    auto it = entries_.find(log.id);
    if (it == entries_.end())
        it = entries_.insert(
            log.id, std::make_shared<const HistoryLogEntry>(buildHistoryLogEntry(log, posts, variants, this)));
    else if (!((*it)->log == log))
        *it = std::make_shared<const HistoryLogEntry>(buildHistoryLogEntry(log, posts, variants, this));
    return *it;
}

// Absent values contribute empty strings. The fields are joined by one space, so a query can also
// match across two neighbouring fields. The result is lower-cased, and callers must lower their
// search text as well.
QString historyHaystack(
    const PublishLog& log, const PostsById& posts, const VariantsById& variants, HistoryTextCache* cache)
{
    const Post* post = findPost(posts, log.postId);
    const Variant* variant = findVariant(variants, log.variantId);
    const HistorySummary summary = cache ? cache->summary(post, variant) : buildSummary(post, variant);
    const QStringList parts{log.platform, log.status, log.mode, opt(log.variantId), post ? post->title : QString(),
        post ? opt(post->goal) : QString(), contentTypeDisplayLabel(post ? post->contentType : QString()),
        summary.headline, summary.detail, opt(log.externalUrl), log.postedAt ? log.postedAt->toIsoLocal() : QString()};
    return parts.join(QLatin1Char(' ')).toLower();
}

HistoryView buildHistoryView(const std::vector<PublishLog>& logs, const PostsById& posts, const VariantsById& variants,
    const std::optional<QString>& activePostId, const HistoryFilters& filters, Instant now, HistoryTextCache* cache)
{
    HistoryView view;
    view.scoped = scopeHistoryLogs(logs, activePostId, filters.includeAllPosts);
    // The options come from the scoped logs before any filter applies, so choosing one platform
    // does not remove the others from the list. The requested values are then normalized against
    // them, and the loop below filters by the normalized ones.
    view.platformOptions = platformOptionsFor(view.scoped);
    view.statusOptions = statusOptionsFor(view.scoped);
    view.modeOptions = modeOptionsFor(view.scoped);
    view.platform = normalizeFilter(filters.platform, view.platformOptions);
    view.status = normalizeFilter(filters.status, view.statusOptions);
    view.mode = normalizeFilter(filters.mode, view.modeOptions);
    const auto cutoff = historyWindowCutoff(filters.window, now);
    const QString needle = filters.query.toLower();
    // The cheap comparisons run first, and the text search comes last because it may have to build
    // a log's search text.
    for (const auto& log : view.scoped) {
        if (!filterPasses(view.platform, log.platform) || !filterPasses(view.status, log.status) ||
            !filterPasses(view.mode, log.mode))
            continue;
        // A log without a variant never equals a requested id, so it is dropped too.
        if (filters.variantId && log.variantId != filters.variantId)
            continue;
        // Tests the creation time, not the time the outline shows. With a 7-day window, a log
        // created eight days ago and posted yesterday is left out.
        if (cutoff && !(log.createdAt > *cutoff))
            continue;
        if (!needle.isEmpty()) {
            const bool found = cache ? cache->haystack(log, posts, variants).contains(needle)
                                     : historyHaystack(log, posts, variants).contains(needle);
            if (!found)
                continue;
        }
        view.filtered.push_back(log);
    }
    return view;
}

// Takes the first non-blank line of the goal, so "Launch week\nMore details" gives "Launch week";
// without a goal, the content type's label stands in. buildDateSections groups by this text, so
// different posts with the same label on one day share a topic.
QString historyTopicLabel(const Post* post)
{
    if (!post)
        return QStringLiteral("Unassigned topic");
    const QString goal = trimText(opt(post->goal));
    if (!goal.isEmpty()) {
        QString first;
        for (const QString& line : goal.split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty()) {
                first = trimmed;
                break;
            }
        }
        return cutWithEllipsis(first.isEmpty() ? goal : first, 80);
    }
    return contentTypeDisplayLabel(post->contentType);
}

// A log whose post cannot be found is still told apart by the start of its post id.
QString historyPostLabel(const Post* post, const PublishLog& log)
{
    if (post && !trimText(post->title).isEmpty())
        return trimText(post->title);
    const QString postId = trimText(opt(log.postId));
    if (!postId.isEmpty())
        return QStringLiteral("Post ") + shortId(postId);
    return QStringLiteral("Unscoped post");
}

// Ids are trimmed before the lookup, so a blank one counts as absent. The entry keeps its own
// copies of the log and post and does not point into the lookups, which lets it outlive them.
HistoryLogEntry buildHistoryLogEntry(
    const PublishLog& log, const PostsById& posts, const VariantsById& variants, HistoryTextCache* cache)
{
    const QString postId = trimText(opt(log.postId));
    const QString variantId = trimText(opt(log.variantId));
    const Post* post = postId.isEmpty() ? nullptr : findPost(posts, postId);
    const Variant* variant = variantId.isEmpty() ? nullptr : findVariant(variants, variantId);
    HistoryLogEntry entry;
    entry.log = log;
    if (post)
        entry.post = *post;
    entry.topicLabel = cache ? cache->topicLabel(post) : historyTopicLabel(post);
    entry.postLabel = historyPostLabel(post, log);
    entry.summary = cache ? cache->summary(post, variant) : buildSummary(post, variant);
    entry.time = entryTime(log);
    // Both branches give the local day and "HH:mm"; the cache only avoids a time zone lookup for
    // each log.
    if (cache) {
        std::tie(entry.day, entry.timeLabel) = cache->localDayAndTime(entry.time);
    } else {
        const QDateTime local = entry.time.toLocalDateTime();
        entry.day = local.date();
        entry.timeLabel = local.toString(QStringLiteral("HH:mm"));
    }
    // Must follow the post and postLabel assignments above, which the key is made from.
    entry.postKey = historyPostKey(entry);
    entry.detailHeader = platformDetailHeader(log);
    return entry;
}

// Sorts the entries by time, then files each under its day, topic and post in one pass. Three
// entries of one day with topics X, Y, X give a day count of 3, with X counting 2 and Y counting
// 1.
std::vector<HistoryDateSection> buildDateSections(
    const std::vector<PublishLog>& logs, const PostsById& posts, const VariantsById& variants, HistoryTextCache* cache)
{
    std::vector<HistoryLogEntryPtr> entries;
    entries.reserve(logs.size());
    for (const auto& log : logs)
        entries.push_back(cache ? cache->entry(log, posts, variants)
                                : std::make_shared<const HistoryLogEntry>(buildHistoryLogEntry(log, posts, variants)));
    // Newest first brings the entries of a day together, so comparing with the last section is
    // enough to know when a new day starts. Entries with equal times keep their incoming order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a->time > b->time; });

    std::vector<HistoryDateSection> days;
    QHash<QString, std::size_t> topicIndex; // of the current day
    std::vector<QHash<QString, std::size_t>> postIndex; // per topic of the current day
    for (auto& entry : entries) {
        if (days.empty() || days.back().day != entry->day) {
            days.push_back({entry->day, {}, 0});
            // Both indexes hold positions within the current day's topics; kept for the next day,
            // they would point at the wrong sections or past the end.
            topicIndex.clear();
            postIndex.clear();
        }
        // Taken after the push above, which may move the sections in memory. The topic reference
        // below is likewise taken only after its own push.
        HistoryDateSection& day = days.back();
        ++day.count;
        auto topicIt = topicIndex.constFind(entry->topicLabel);
        if (topicIt == topicIndex.constEnd()) {
            // The size before the push is the position the new topic will get. postIndex must grow
            // in the same step, since its element i belongs to topic i.
            topicIt = topicIndex.insert(entry->topicLabel, day.topics.size());
            day.topics.push_back({entry->topicLabel, {}, 0});
            postIndex.emplace_back();
        }
        HistoryTopicSection& topic = day.topics[*topicIt];
        ++topic.count;
        // Entries arrive newest first, so the first entry of a key names its section.
        auto& topicPosts = postIndex[*topicIt];
        auto postIt = topicPosts.constFind(entry->postKey);
        if (postIt == topicPosts.constEnd()) {
            postIt = topicPosts.insert(entry->postKey, topic.posts.size());
            topic.posts.push_back({entry->postLabel, entry->post, {}});
        }
        // Has to be the last use of entry, because the move leaves a null pointer behind in
        // entries.
        topic.posts[*postIt].entries.push_back(std::move(entry));
    }
    // Alphabetical order is applied only now, since sorting earlier would invalidate the positions
    // in the indexes. The entries inside each post section stay newest first.
    for (auto& day : days) {
        sortByLoweredKey(day.topics, [](const HistoryTopicSection& t) { return t.label; });
        for (auto& topic : day.topics)
            sortByLoweredKey(topic.posts, [](const HistoryPostSection& p) { return p.title; });
    }
    return days;
}

// Only a count of 1 stays singular, so zero gives "0 logs". The noun must take a plain "s" as its
// plural.
QString countLabel(int count, const QString& noun)
{
    return QStringLiteral("%1 %2%3").arg(count).arg(noun, count == 1 ? QString() : QStringLiteral("s"));
}

bool isAutoMode(const QString& mode)
{
    return mode.toLower().startsWith(QStringLiteral("auto_"));
}

QString platformDetailHeader(const PublishLog& log)
{
    return log.platform.toUpper() + QStringLiteral(" · ") + log.status;
}

QString platformDetailModeLine(const PublishLog& log)
{
    const QString variantId = opt(log.variantId);
    return assistedPublishModeLabel(log.mode) + QStringLiteral(" · variant=") +
        (variantId.isEmpty() ? QStringLiteral("-") : shortId(variantId));
}

// The condition for cloning matches the one HistoryScreenController::cloneAsDraft checks. Deletion
// is offered for any log, so the list is never empty.
std::vector<HistoryAction> historyLogActions(const PublishLog& log)
{
    std::vector<HistoryAction> actions;
    if (log.variantId && !log.variantId->isEmpty())
        actions.push_back(HistoryAction::cloneAsDraft);
    if (!trimText(opt(log.externalUrl)).isEmpty())
        actions.push_back(HistoryAction::openExternalUrl);
    actions.push_back(HistoryAction::deleteLog);
    return actions;
}

// Returns one item for each post, with or without logs. Logs are tallied by trimmed post id first,
// so the posts need just one lookup each; a log without a post id, or with one not in posts,
// appears nowhere.
std::vector<HistoryPostMenuItem> buildHistoryPostMenuItems(
    const std::vector<PublishLog>& logs, const std::vector<Post>& posts)
{
    struct Tally {
        int count = 0;
        Instant latest;
    };
    QHash<QString, Tally> tallies;
    for (const auto& log : logs) {
        const QString postId = trimText(opt(log.postId));
        if (postId.isEmpty())
            continue;
        Tally& t = tallies[postId];
        const Instant at = entryTime(log);
        // A tally just created by the lookup has count 0, which marks its latest time as not yet
        // meaningful. That is why the count is raised only afterwards.
        if (t.count == 0 || at > t.latest)
            t.latest = at;
        ++t.count;
    }
    std::vector<HistoryPostMenuItem> items;
    items.reserve(posts.size());
    for (const auto& post : posts) {
        HistoryPostMenuItem item;
        item.postId = post.id;
        const QString title = trimText(post.title);
        item.title = title.isEmpty() ? QStringLiteral("Untitled post") : title;
        item.post = post;
        const auto it = tallies.constFind(post.id);
        if (it != tallies.constEnd()) {
            item.logCount = it->count;
            item.latest = it->latest;
        }
        items.push_back(std::move(item));
    }
    // Posts with history come first, the most recent leading; equal times and posts without
    // history are ordered by title, ignoring case. Once the first test has passed, either both
    // times are set or neither is, so reading b.latest after checking a.latest is valid.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        if (a.latest.has_value() != b.latest.has_value())
            return a.latest.has_value();
        if (a.latest && *a.latest != *b.latest)
            return *a.latest > *b.latest;
        return a.title.toLower() < b.title.toLower();
    });
    return items;
}

// Gives, for example, "3 logs · Last 2024-03-07 09:05", or "0 logs · No history yet".
QString historyMenuItemSubtitle(const HistoryPostMenuItem& item)
{
    const QString when = item.latest
        ? QStringLiteral("Last ") + formatDateBucket(*item.latest) + QLatin1Char(' ') + formatTime(*item.latest)
        : QStringLiteral("No history yet");
    return countLabel(item.logCount, QStringLiteral("log")) + QStringLiteral(" · ") + when;
}

// An embedded raster picture wins over the address, and an embedded SVG gives the plain icon even
// when there is an address. Data that does not decode is treated as absent, so the address is
// tried next. With neither, the kind stays none.
ThumbnailSource postThumbnailSource(const Post& post)
{
    const QString dataUri = trimText(opt(post.coverImageDataUri));
    const QString url = trimText(opt(post.coverImageUrl));
    const auto decoded = dataUri.isEmpty() ? std::nullopt : decodeImageDataUri(dataUri);
    if (decoded && decoded->isRaster())
        return {ThumbnailKind::dataImage, decoded->bytes, {}};
    if (decoded && decoded->isSvg())
        return {ThumbnailKind::plainIcon, {}, {}};
    if (!url.isEmpty())
        return {ThumbnailKind::urlImage, {}, url};
    // A decoded picture the views cannot draw and no address to fall back on.
    if (decoded)
        return {ThumbnailKind::plainIcon, {}, {}};
    return {};
}

} // namespace corvanta
