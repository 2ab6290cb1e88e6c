/*
 * Plain functions that give the workspace its texts, status tone, metrics, layout widths and
 * picker entries. They keep no state between calls; besides the arguments, only the local time
 * zone plays a part, in the date. Larger rules build on smaller ones: the tile width asks for the
 * tiles per row, the list filter asks the rule for one post. Descriptions, cover texts, content
 * types, project ids and voice names that hold only blanks count as missing.
 */
#include "sources/project_workspace_rules.h"

#include "core/text.h"
#include "data/normalizers/content_type_utils.h"

#include <QDateTime>
#include <set>

namespace corvanta {

QString projectPaneLabel(ProjectPane pane)
{
    switch (pane) {
    case ProjectPane::overview:
        return QStringLiteral("Overview");
    case ProjectPane::posts:
        return QStringLiteral("Posts");
    case ProjectPane::settings:
        return QStringLiteral("Settings");
    }
    // Reached only by a value outside the three panes; it gives an empty label.
    return {};
}

QString projectsLoadErrorText(const QString& error)
{
    return QString::fromUtf8("Couldn’t load projects: ") + error;
}

QString capitalizeFirst(const QString& text)
{
    // Needed before at(0) below, which must not be called on an empty text.
    if (text.isEmpty())
        return text;
    // A leading surrogate pair is upper-cased as one character.
    const qsizetype n = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    // The upper-cased part may be longer than what it replaces: "ß" becomes "SS". The rest is
    // appended unchanged.
    return text.left(n).toUpper() + text.mid(n);
}

QString formatProjectDate(Instant instant)
{
    // Fixed English names, so the date reads the same under every system language. Months count
    // from 1 and the table from 0: March is 3 and takes entry 2.
    static const char* const kMonths[] = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = instant.toLocalDateTime().date();
    return QStringLiteral("%1 %2, %3")
        .arg(QString::fromLatin1(kMonths[date.month() - 1]))
        .arg(date.day())
        .arg(date.year());
}

PillTone projectStatusTone(const QString& status)
{
    return status.toLower() == QStringLiteral("active") ? PillTone::success : PillTone::muted;
}

QString projectDescriptionText(const std::optional<QString>& description)
{
    const QString text = description ? trimText(*description) : QString();
    return text.isEmpty() ? QStringLiteral("No description yet.") : text;
}

ProjectMetrics computeProjectMetrics(const std::vector<Post>& posts)
{
    ProjectMetrics m;
    // A set, so that a type shared by several posts counts once.
    std::set<QString> types;
    for (const Post& post : posts) {
        ++m.posts;
        if (post.status.toLower() == QStringLiteral("active"))
            ++m.active;
        // The flag alone is enough for a cover, without the data being in the row; otherwise the
        // data text must hold more than blanks.
        const bool hasDataUri =
            post.coverImageDataLeftOut || (post.coverImageDataUri && !trimText(*post.coverImageDataUri).isEmpty());
        const bool hasUrl = post.coverImageUrl && !trimText(*post.coverImageUrl).isEmpty();
        // One test for both kinds, so a post with data and a URL still counts as one cover.
        if (hasDataUri || hasUrl)
            ++m.withCover;
        // " guide" and "guide" are one type after trimming, and a blank type adds none.
        const QString type = trimText(post.contentType);
        if (!type.isEmpty())
            types.insert(type);
    }
    m.contentTypes = int(types.size());
    return m;
}

int metricTilesPerRow(int availableWidth)
{
    return availableWidth >= 560 ? 4 : 2;
}

double metricTileWidth(int availableWidth)
{
    const int perRow = metricTilesPerRow(availableWidth);
    // The gaps lie only between tiles, one fewer than the tiles. At 560 this is (560 - 3 * 8) / 4
    // = 134, at 559 it is (559 - 8) / 2 = 275.5; the 8.0 keeps the half.
    return (availableWidth - (perRow - 1) * 8.0) / perRow;
}

bool workspaceHeaderSharesRow(int availableWidth)
{
    return availableWidth >= 620;
}

bool isUnassignedPost(const Post& post)
{
    return !post.projectId || trimText(*post.projectId).isEmpty();
}

// Copies the matching posts and keeps their given order.
std::vector<Post> unassignedPosts(const std::vector<Post>& all)
{
    std::vector<Post> out;
    for (const Post& post : all)
        if (isUnassignedPost(post))
            out.push_back(post);
    return out;
}

QString postRowSubtitle(const Post& post)
{
    return contentTypeDisplayLabel(post.contentType) + QString::fromUtf8(" · ") + capitalizeFirst(post.status);
}

std::vector<StyleProfileChoice> styleProfileChoices(
    const std::vector<StyleProfile>& profiles, const QString& defaultLabel)
{
    // The entry without an id is there even when no profile is listed, so a "none" from
    // shownStyleProfileChoice() has an entry to land on.
    std::vector<StyleProfileChoice> out{{std::nullopt, defaultLabel}};
    for (const StyleProfile& profile : profiles) {
        const QString name = trimText(profile.voiceName);
        out.push_back({profile.id, name.isEmpty() ? profile.id : name});
    }
    return out;
}

// An empty profile list also yields none for any stored id, so the result says what to show, not
// what is stored.
std::optional<QString> shownStyleProfileChoice(
    const std::optional<QString>& storedId, const std::vector<StyleProfile>& profiles)
{
    if (!storedId)
        return std::nullopt;
    for (const StyleProfile& profile : profiles)
        if (profile.id == *storedId)
            return storedId;
    return std::nullopt;
}

QString postOverridePickerLabel(const std::optional<Post>& activePost)
{
    return activePost ? activePost->title + QStringLiteral(" override")
                      : QStringLiteral("Select a post to set an override");
}

} // namespace corvanta
