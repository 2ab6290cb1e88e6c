#pragma once

#include "data/db/app_database.h"
#include "data/repos/row_edit.h"

#include <QHash>

#include <memory>
#include <optional>

namespace corvanta {

// The arguments of PostRepo::createPost.
struct NewPost {
    std::optional<QString> projectId{};
    QString title{};
    QString contentType{};
    std::optional<QString> goal{};
    std::optional<QString> audience{};
    std::optional<QString> styleProfileId{};
};

// The two texts of a post that searches look through.
struct PostTitleAndGoal {
    QString title{};
    std::optional<QString> goal{};

    bool operator==(const PostTitleAndGoal&) const = default;
};

// The arguments of PostRepo::updatePost. A missing style profile id clears the post's own
// profile: callers that keep it pass the current value.
struct PostEdit {
    QString title{};
    QString contentType{};
    std::optional<QString> projectId{};
    std::optional<QString> goal{};
    std::optional<QString> audience{};
    std::optional<QString> status{}; // kept when missing
    std::optional<QString> styleProfileId{};
};

// Creates, reads, watches and changes posts. Posts are archived, never deleted here.
//
// Optional texts are stored trimmed, NULL when missing or blank. Ids that find rows are
// compared exactly as given. Every write stamps `updated_at` with the clock's time and marks
// the row "dirty"; an update of an unknown id changes nothing and is not an error.
class PostRepo {
public:
    explicit PostRepo(AppDatabase& db, std::shared_ptr<const Clock> clock = systemClock());

    // Inserts an "active" post with a new id (title trimmed, content type normalised) and
    // returns the id.
    Task<QString> createPost(NewPost post);
    Task<std::optional<Post>> getPostById(const QString& postId);
    // Most recently changed first; only the posts of the trimmed project id when one is given.
    // A list: the cover data is left out (Post::coverImageDataLeftOut) and long texts are cut
    // (Post::textsCut).
    LiveQuery<std::vector<Post>> watchPosts(const std::optional<QString>& projectId = std::nullopt) const;
    // The whole title and goal of each of these posts that exists, by id; nothing else of the
    // rows is read, so posts with large covers cost what posts without them cost.
    Task<QHash<QString, PostTitleAndGoal>> getTitlesAndGoals(QStringList postIds);
    // The cover data of the post with that id; none without a post or a cover.
    LiveQuery<std::optional<QString>> watchCoverImageData(const QString& postId) const;
    // The post with exactly this id: one row, or none.
    LiveQuery<std::vector<Post>> watchPost(const QString& postId) const;

    // Rewrites the descriptive fields and, when the project changes, moves the post's source
    // items into the new one, in one transaction. Pages save through `saveEdit` instead.
    Task<void> updatePost(QString postId, PostEdit edit);
    // Moves the post's own source items into `projectId`, as a move of the post takes them;
    // items already there are not written.
    Task<void> moveSourceItemsToProject(QString postId, std::optional<QString> projectId);
    // The trimmed status, "active" when blank.
    Task<void> updatePostStatus(QString postId, QString status);
    // Clamped to [0, 1].
    Task<void> updateHumanizeStrictness(QString postId, double strictness);
    // All four written: numbers clamped to [0, 1], an emoji level outside the four stored as
    // "light"; a missing value clears that override.
    Task<void> updateStyleControlOverrides(QString postId, std::optional<double> tone, std::optional<double> punchiness,
        std::optional<double> confidence, std::optional<QString> emojiLevel);
    // The modes are normalised and kept even when switched off; the strength is stored only
    // while the override is on with at least one mode (0.4 when missing).
    Task<void> updateVoiceModeOverride(
        QString postId, bool enabled, QStringList voiceModes, std::optional<double> modeStrength);
    // Missing or blank values clear; all three missing removes the cover.
    Task<void> updatePostCover(QString postId, std::optional<QString> coverImageUrl,
        std::optional<QString> coverImageDataUri, std::optional<QString> coverImagePrompt);
    Task<void> updateDraftTemplateType(QString postId, QString draftTemplateType);
    Task<void> updatePolishInstruction(QString postId, QString polishInstruction);
    Task<void> updatePostStyleProfile(QString postId, std::optional<QString> styleProfileId);

    // Saves what a page's user changed: the fields of `edit` that differ from `base` (the
    // values the page loaded or last saved), over whatever the row holds now; see row_edit.h.
    // A project it writes takes the post's source items along.
    Task<repo::EditOutcome> saveEdit(QString id, PostsCompanion base, PostsCompanion edit);

private:
    Task<void> updateById(QString postId, PostsCompanion row);
    static void moveSourceItems(DbTx& tx, const QString& postId, const std::optional<QString>& projectId, Instant now);

    AppDatabase* db_;
    std::shared_ptr<const Clock> clock_;
};

} // namespace corvanta
