/*
 * Decides which posts and queue items the home page lists and words the texts beside them. The
 * functions keep no state: what depends on time takes `now` or an hour as an argument, so one
 * refresh can use a single instant throughout. The list filters return pointers into the caller's
 * vectors, which must stay unchanged while the result is in use. Both queue filters go through
 * pendingWhere(), which holds the status test and the sort order.
 */
#include "frame/home_page_rules.h"

#include "core/text.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <functional>

namespace corvanta {

namespace {
// Allocation-free: these run over every post, draft and queue row on each redraw.
bool blankText(const QString& text)
{
    return QStringView(text).trimmed().isEmpty();
}

bool blank(const std::optional<QString>& text)
{
    return !text || blankText(*text);
}

// `word` must end in a null character, because the view finds its length by scanning for it.
bool equalsIgnoringCase(QStringView text, const char16_t* word)
{
    return text.compare(QStringView(word), Qt::CaseInsensitive) == 0;
}

// Monday comes first to match QDate::dayOfWeek(), which runs from 1 for Monday to 7 for Sunday;
// formatStamp() subtracts 1 for the index.
const char* const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Pointers, not copies: the lists are read fresh after every delivery and copying every row
// would touch all of their texts.
std::vector<const ScheduledPost*> pendingWhere(
    const std::vector<ScheduledPost>& items, const std::function<bool(const ScheduledPost&)>& keep)
{
    std::vector<const ScheduledPost*> out;
    for (const auto& item : items)
        if (isPendingScheduledStatus(item.status) && keep(item))
            out.push_back(&item);
    // Stable, so items due at the same instant keep the order of the input and do not swap places
    // between redraws.
    std::stable_sort(out.begin(), out.end(),
        [](const ScheduledPost* a, const ScheduledPost* b) { return a->scheduledFor < b->scheduledFor; });
    return out;
}
} // namespace

bool isActivePost(const Post& post)
{
    return equalsIgnoringCase(QStringView(post.status).trimmed(), u"active");
}

bool isCompletelyEmptyPost(const Post& post, const std::vector<Draft>& drafts, const std::vector<SourceItem>& sources)
{
    // The flag alone makes the post count as written, whatever its cover fields hold.
    if (!blankText(post.title) || post.coverImageDataLeftOut)
        return false;
    for (const auto* field : {&post.goal, &post.audience, &post.coverImageUrl, &post.coverImageDataUri,
             &post.coverImagePrompt, &post.polishInstruction})
        if (!blank(*field))
            return false;
    // A draft without a post id compares unequal to every id, so it never counts for a post.
    for (const auto& draft : drafts) {
        if (draft.postId != post.id)
            continue;
        if (!blankText(draft.canonicalMarkdown) || !blank(draft.polishInstruction))
            return false;
    }
    return std::none_of(
        sources.begin(), sources.end(), [&](const SourceItem& s) { return s.postId && *s.postId == post.id; });
}

std::vector<const Post*> inProgressPosts(
    const std::vector<Post>& posts, const std::vector<Draft>& drafts, const std::vector<SourceItem>& sources)
{
    // One pass over drafts and sources instead of one per post: the home page redraws this on
    // every write to any of the three tables.
    QSet<QString> written;
    // The same test of a draft as in isCompletelyEmptyPost(); the two must change together, or the
    // list and that function would disagree.
    for (const auto& draft : drafts)
        if (draft.postId && (!blankText(draft.canonicalMarkdown) || !blank(draft.polishInstruction)))
            written.insert(*draft.postId);
    for (const auto& source : sources)
        if (source.postId)
            written.insert(*source.postId);

    std::vector<const Post*> out;
    for (const auto& post : posts) {
        if (!isActivePost(post))
            continue;
        // The empty lists limit the check to the post's own fields, since drafts and sources are
        // already covered by `written`.
        if (written.contains(post.id) || !isCompletelyEmptyPost(post, {}, {}))
            out.push_back(&post);
    }
    return out;
}

std::pair<std::uint32_t, std::uint32_t> gradientForPost(const QString& postId)
{
    static const std::pair<std::uint32_t, std::uint32_t> pairs[] = {
        {0xFF4338CA, 0xFF9333EA},
        {0xFF0EA5E9, 0xFF22D3EE},
        {0xFFF59E0B, 0xFFEF4444},
        {0xFF22D3EE, 0xFF34D399},
    };
    // Adds up the UTF-16 units of the id: "ab" gives 97 + 98 = 195, and 195 % 4 = 3 picks the last
    // pair. Changing the table's order or length would recolour existing posts.
    std::uint64_t sum = 0;
    for (const QChar c : postId)
        sum += c.unicode();
    return pairs[sum % 4];
}

bool isPendingScheduledStatus(const QString& status)
{
    return equalsIgnoringCase(status, u"queued") || equalsIgnoringCase(status, u"scheduled");
}

std::vector<const ScheduledPost*> overdueScheduled(const std::vector<ScheduledPost>& items, Instant now)
{
    // Written as the exact opposite of the test in upcomingScheduled(), so an item due at `now` is
    // overdue and no pending item is in both lists or in neither.
    return pendingWhere(items, [now](const ScheduledPost& p) { return !(p.scheduledFor > now); });
}

std::vector<const ScheduledPost*> upcomingScheduled(const std::vector<ScheduledPost>& items, Instant now)
{
    return pendingWhere(items, [now](const ScheduledPost& p) { return p.scheduledFor > now; });
}

QString overdueLabel(Instant scheduledFor, Instant now)
{
    // Whole minutes, rounded down: 59 seconds late gives 0 and "Overdue now", 150 minutes give
    // "Overdue 2h".
    const std::int64_t minutes = (now.micros() - scheduledFor.micros()) / (60LL * 1000000);
    if (minutes < 1)
        return QStringLiteral("Overdue now");
    if (minutes < 60)
        return QStringLiteral("Overdue %1m").arg(minutes);
    const std::int64_t hours = minutes / 60;
    // Hours run up to 47, so the day form starts at 2: 48 and 71 hours both read "Overdue 2d".
    if (hours < 48)
        return QStringLiteral("Overdue %1h").arg(hours);
    return QStringLiteral("Overdue %1d").arg(hours / 24);
}

QString formatStamp(Instant t, Instant now)
{
    const QDateTime local = t.toLocalDateTime();
    const QDate day = local.date();
    // Dates are compared, not elapsed time: at 23:50 a post due at 00:10 is 20 minutes away, yet
    // the difference is 1 and it reads "Tomorrow · 00:10".
    const qint64 diff = now.toLocalDateTime().date().daysTo(day);
    const QString clock = QStringLiteral("%1:%2")
                              .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
                              .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
    if (diff == 0)
        return QStringLiteral("Today · ") + clock;
    if (diff == 1)
        return QStringLiteral("Tomorrow · ") + clock;
    // Stops before 7, because a day one week ahead has the same weekday name as today; from there
    // on the date is shown, such as "Mar 4 · 09:05".
    if (diff < 7)
        return QString::fromLatin1(kWeekdays[day.dayOfWeek() - 1]) + QStringLiteral(" · ") + clock;
    return QStringLiteral("%1 %2 · ").arg(QString::fromLatin1(kMonths[day.month() - 1])).arg(day.day()) + clock;
}

QString greetingTitle(int localHour)
{
    if (localHour < 5)
        return QStringLiteral("Up late");
    if (localHour < 12)
        return QStringLiteral("Good morning");
    if (localHour < 18)
        return QStringLiteral("Good afternoon");
    return QStringLiteral("Good evening");
}

QString greetingLine(int draftCount, int scheduledCount)
{
    // A count of 0 adds no part, so the separator appears only between two: 3 and 2 give "3 drafts
    // · 2 scheduled", 1 and 0 give "1 draft".
    QStringList parts;
    if (draftCount > 0)
        parts << QStringLiteral("%1 draft%2").arg(draftCount).arg(draftCount == 1 ? "" : "s");
    if (scheduledCount > 0)
        parts << QStringLiteral("%1 scheduled").arg(scheduledCount);
    return parts.join(QStringLiteral(" · "));
}

QString conflictBannerText(int n)
{
    // Noun and verb take their "s" in opposite cases: "1 sync conflict needs", "2 sync conflicts
    // need".
    return QStringLiteral("%1 sync conflict%2 need%3 your attention")
        .arg(n)
        .arg(n == 1 ? "" : "s")
        .arg(n == 1 ? "s" : "");
}

QString draftRowTitle(const Post& post)
{
    return post.title.isEmpty() ? QStringLiteral("Untitled draft") : post.title;
}

QString draftRowSubtitle(const Post& post)
{
    return post.contentType.isEmpty() ? QStringLiteral("Draft") : post.contentType;
}

QString archiveConfirmText(const Post& post)
{
    // A title of blanks only counts as untitled; any other is quoted as stored, untrimmed.
    const QString title = post.title.trimmed().isEmpty() ? QStringLiteral("Untitled draft") : post.title;
    return QStringLiteral("\"") + title + QStringLiteral("\" will be archived and stay available in History.");
}

QString platformLetter(const QString& platformKey)
{
    return platformKey.isEmpty() ? QStringLiteral("?") : leadingCharacter(platformKey).toUpper();
}

} // namespace corvanta
