#pragma once

#include "data/db/tables/posts_table.h"
#include "data/db/tables/publish_logs_table.h"
#include "data/db/tables/variants_table.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

// Rules of the history page, free of widgets: filters, the day/topic/post outline, summaries,
// the side menu of previous posts.

using PostsById = QHash<QString, Post>;
using VariantsById = QHash<QString, Variant>;
PostsById postsById(const std::vector<Post>& posts);
VariantsById variantsById(const std::vector<Variant>& variants);

enum class HistoryWindow { days7, days30, days90, all };
inline constexpr HistoryWindow kHistoryWindows[] = {
    HistoryWindow::days7, HistoryWindow::days30, HistoryWindow::days90, HistoryWindow::all};
QString historyWindowLabel(HistoryWindow window);
// "7d", "30d", "90d" or "all", any case, trimmed; anything else is all.
HistoryWindow parseHistoryWindow(const std::optional<QString>& text);
// Logs must be created strictly after the cut-off; none for all.
std::optional<Instant> historyWindowCutoff(HistoryWindow window, Instant now);

// Small formats.
QString shortId(const QString& id);
// Cut to `limit` UTF-16 units, the last one an ellipsis.
QString cutWithEllipsis(const QString& text, int limit);
QString formatDateBucket(Instant instant);
QString formatTime(Instant instant);

struct HistorySummary {
    QString headline;
    QString detail;
    bool operator==(const HistorySummary&) const = default;
};
QString sanitizeSummaryLine(const QString& line);
HistorySummary buildSummary(const Post* post, const Variant* variant);

class HistoryTextCache;

// The logs shown: every log, or only the active post's when the switch is off and a post is active.
std::vector<PublishLog> scopeHistoryLogs(
    const std::vector<PublishLog>& logs, const std::optional<QString>& activePostId, bool includeAllPosts);

struct HistoryFilters {
    QString query; // trimmed
    QString platform = QStringLiteral("all");
    QString status = QStringLiteral("all");
    QString mode = QStringLiteral("all");
    HistoryWindow window = HistoryWindow::all;
    std::optional<QString> variantId;
    bool includeAllPosts = true;
};

struct HistoryView {
    std::vector<PublishLog> scoped;
    QStringList platformOptions, statusOptions, modeOptions;
    QString platform, status, mode; // effective
    std::vector<PublishLog> filtered; // incoming order
};
QString historyHaystack(
    const PublishLog& log, const PostsById& posts, const VariantsById& variants, HistoryTextCache* cache = nullptr);
HistoryView buildHistoryView(const std::vector<PublishLog>& logs, const PostsById& posts, const VariantsById& variants,
    const std::optional<QString>& activePostId, const HistoryFilters& filters, Instant now,
    HistoryTextCache* cache = nullptr);

// The outline.
struct HistoryLogEntry {
    PublishLog log;
    std::optional<Post> post;
    QString topicLabel;
    QString postLabel;
    HistorySummary summary;
    Instant time;
    QDate day;
    QString timeLabel; // "HH:mm", local
    QString postKey; // the post section it belongs to within its topic
    QString detailHeader; // platformDetailHeader of the log
};
// Entries are shared between the cache, the outline and the rows that show them.
using HistoryLogEntryPtr = std::shared_ptr<const HistoryLogEntry>;
struct HistoryPostSection {
    QString title;
    std::optional<Post> post;
    std::vector<HistoryLogEntryPtr> entries;
};
struct HistoryTopicSection {
    QString label;
    std::vector<HistoryPostSection> posts;
    int count = 0;
};
struct HistoryDateSection {
    QDate day;
    std::vector<HistoryTopicSection> topics;
    int count = 0;
};
// What the history derives from each log (its outline entry and its search text), kept between
// redraws so a keystroke, a filter change or one more log only derives what is new. An entry
// is reused while its log is unchanged; summaries and labels also depend on the posts and
// variants, so the owner clears everything when either changes.
class HistoryTextCache {
public:
    void clearAll();
    // Drops what belongs to logs that are gone once the cache holds far more than is live.
    void trim(std::size_t liveLogs);
    HistorySummary summary(const Post* post, const Variant* variant);
    const QString& haystack(const PublishLog& log, const PostsById& posts, const VariantsById& variants);
    HistoryLogEntryPtr entry(const PublishLog& log, const PostsById& posts, const VariantsById& variants);
    QString topicLabel(const Post* post);
    // The local day and "HH:mm" of an instant. The zone's offset is looked up once per quarter
    // hour (zone offsets and their changes fall on quarter hours), not once per log.
    std::pair<QDate, QString> localDayAndTime(Instant instant);

private:
    QHash<std::int64_t, int> offsets_;
    QHash<QString, QString> topics_;
    QHash<QString, HistorySummary> summaries_;
    QHash<QString, std::pair<PublishLog, QString>> haystacks_;
    QHash<QString, HistoryLogEntryPtr> entries_;
};
HistoryLogEntry buildHistoryLogEntry(
    const PublishLog& log, const PostsById& posts, const VariantsById& variants, HistoryTextCache* cache = nullptr);
QString historyTopicLabel(const Post* post);
QString historyPostLabel(const Post* post, const PublishLog& log);
std::vector<HistoryDateSection> buildDateSections(const std::vector<PublishLog>& logs, const PostsById& posts,
    const VariantsById& variants, HistoryTextCache* cache = nullptr);
// "3 logs", "1 platform detail", ...
QString countLabel(int count, const QString& noun);
bool isAutoMode(const QString& mode);
QString platformDetailHeader(const PublishLog& log);
QString platformDetailModeLine(const PublishLog& log);

enum class HistoryAction { cloneAsDraft, openExternalUrl, deleteLog };
std::vector<HistoryAction> historyLogActions(const PublishLog& log);

// The side menu of previous posts.
struct HistoryPostMenuItem {
    QString postId;
    QString title;
    int logCount = 0;
    Post post;
    std::optional<Instant> latest;
};
std::vector<HistoryPostMenuItem> buildHistoryPostMenuItems(
    const std::vector<PublishLog>& logs, const std::vector<Post>& posts);
QString historyMenuItemSubtitle(const HistoryPostMenuItem& item);

// What the post's thumbnail shows.
enum class ThumbnailKind { none, dataImage, urlImage, plainIcon };
struct ThumbnailSource {
    ThumbnailKind kind = ThumbnailKind::none;
    QByteArray bytes; // dataImage
    QString url; // urlImage
};
ThumbnailSource postThumbnailSource(const Post& post);

} // namespace corvanta
