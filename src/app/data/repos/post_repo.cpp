#include "data/repos/post_repo.h"

#include "core/text.h"
#include "data/db/entity_id.h"
#include "data/normalizers/content_type_utils.h"
#include "data/normalizers/post_style_controls.h"
#include "data/normalizers/voice_mode_settings.h"
#include "data/repos/content_repo_support.h"
#include "data/repos/list_reads.h"

#include <algorithm>

namespace corvanta {

using repo::idIs;
using repo::stamped;
using repo::trimmedOrNull;

namespace {

// A missing value stays missing, so it clears the override instead of becoming 0; 1.4 becomes 1.0.
std::optional<double> clampedOrNull(std::optional<double> value)
{
    if (!value)
        return std::nullopt;
    return std::clamp(*value, 0.0, 1.0);
}

// Lists show no cover image, only whether there is one: typeof() tells without reading the
// value, so a list of posts with large covers costs what one without them costs.
Query leavingCoverDataOut(Query query)
{
    // The empty text means "has a cover". It reads as a present value, which markedLeftOut turns
    // into coverImageDataLeftOut and then drops, so it is not mistaken for real data.
    return query.readAs(QStringLiteral("cover_image_data_uri"),
        QStringLiteral("CASE typeof(cover_image_data_uri) WHEN 'null' THEN NULL ELSE '' END"));
}

// These five columns must be the ones markedLeftOut passes to cutListedText. One cut here only
// would reach the list with up to 1001 characters, no ellipsis and no textsCut.
Query cuttingLongTexts(Query query)
{
    return repo::cuttingListedTexts(
        std::move(query), {"title", "goal", "audience", "cover_image_prompt", "polish_instruction"});
}

std::vector<Post> markedLeftOut(std::vector<Post> posts)
{
    for (Post& post : posts) {
        // The flag is taken before the reset, which would otherwise make each post look as if it
        // had no cover.
        post.coverImageDataLeftOut = post.coverImageDataUri.has_value();
        post.coverImageDataUri.reset();
        bool cut = repo::cutListedText(post.title);
        // The call stands left of ||, so it runs for each text even after one was cut. The other
        // way round, a cut title would leave the four texts after it at 1001 characters.
        for (std::optional<QString>* text : {&post.goal, &post.audience, &post.coverImagePrompt, &post.polishInstruction})
            cut = repo::cutListedText(*text) || cut;
        post.textsCut = cut;
    }
    return posts;
}

} // namespace

// The database is held by address and not owned, so it must outlive this object.
PostRepo::PostRepo(AppDatabase& db, std::shared_ptr<const Clock> clock) : db_(&db), clock_(std::move(clock))
{}

Task<QString> PostRepo::createPost(NewPost post)
{
    // One reading of the clock serves the id, createdAt and the stamp, so a new post's creation
    // and update times are equal.
    const Instant now = clock_->now();
    const QString id = generateEntityId(now);
    PostsCompanion row = PostsCompanion::insert(id, trimText(post.title));
    row.projectId = trimmedOrNull(post.projectId);
    row.contentType = normalizeContentType(post.contentType);
    row.goal = trimmedOrNull(post.goal);
    row.audience = trimmedOrNull(post.audience);
    row.styleProfileId = trimmedOrNull(post.styleProfileId);
    row.status = QStringLiteral("active");
    row.createdAt = now;
    row = stamped(row, now);
    return db_->run([row, id](DbTx& tx) {
        tx.insert(row);
        return id;
    });
}

Task<std::optional<Post>> PostRepo::getPostById(const QString& postId)
{
    return db_->selectSingleOrNull<Post>(Query(idIs(postId)));
}

Task<QHash<QString, PostTitleAndGoal>> PostRepo::getTitlesAndGoals(QStringList postIds)
{
    // The chunks are read within one database run and gathered in one hash. An id without a row
    // has no entry, and an id given twice still has one.
    return db_->run([ids = std::move(postIds)](DbTx& tx) {
        QHash<QString, PostTitleAndGoal> texts;
        repo::forEachIdChunk(ids, [&](const std::vector<SqlValue>& chunk) {
            const Where among = Where::in(QStringLiteral("id"), chunk);
            // Columns are read by position below, so the order in the SELECT must stay id, title,
            // goal.
            for (const Row& row :
                tx.customSelect(QStringLiteral("SELECT id, title, goal FROM posts WHERE ") + among.sql(), among.args()))
                texts.insert(row.at(0).toText(), PostTitleAndGoal{row.at(1).toText(), row.at(2).toOptText()});
        });
        return texts;
    });
}

LiveQuery<std::vector<Post>> PostRepo::watchPosts(const std::optional<QString>& projectId) const
{
    Query query;
    // A blank project id counts as none and lists the posts of all projects, not those without
    // one.
    if (const auto project = trimmedOrNull(projectId))
        query.where(Where::eq(QStringLiteral("project_id"), *project));
    // Posts changed at the same instant are ordered by rowid, the higher first, so their order
    // does not vary between reads.
    query.orderBy(QStringLiteral("updated_at"), Order::Desc).orderByRaw(QStringLiteral("rowid DESC"));
    return db_->watch<Post>(cuttingLongTexts(leavingCoverDataOut(std::move(query)))).map(markedLeftOut);
}

LiveQuery<std::optional<QString>> PostRepo::watchCoverImageData(const QString& postId) const
{
    // A missing post and a post without a cover both give an empty value, so a listener cannot
    // tell them apart.
    return db_->watchSingleOrNull<Post>(Query(idIs(postId))).map([](const std::optional<Post>& post) {
        return post ? post->coverImageDataUri : std::nullopt;
    });
}

LiveQuery<std::vector<Post>> PostRepo::watchPost(const QString& postId) const
{
    return db_->watch<Post>(Query(idIs(postId)));
}

Task<void> PostRepo::updatePost(QString postId, PostEdit edit)
{
    const Instant now = clock_->now();
    // The same trimmed id is stored, compared with the row's old project and given to the items,
    // so "p1 " does not count as a move from "p1".
    const std::optional<QString> projectId = trimmedOrNull(edit.projectId);
    PostsCompanion post;
    post.projectId = projectId;
    post.title = trimText(edit.title);
    post.contentType = normalizeContentType(edit.contentType);
    post.goal = trimmedOrNull(edit.goal);
    post.audience = trimmedOrNull(edit.audience);
    post.styleProfileId = trimmedOrNull(edit.styleProfileId);
    // A column left unset is not written, so a missing status keeps the row's own. The fields
    // above are set even when null, and null clears them.
    if (edit.status)
        post.status = *edit.status;
    post = stamped(post, now);

    return db_->transaction([postId, post, projectId, now](DbTx& tx) {
        // Read before the update: afterwards the row would already hold the new project and no
        // move could be seen.
        const auto current = tx.selectSingleOrNull<Post>(Query(idIs(postId)));
        tx.update(post, idIs(postId));
        // Only a move takes the source items along: stamping them otherwise would make their
        // copies here win over changes another device made to them. Items of a post not here
        // (yet) follow as before.
        if (!current || !repo::detail::sameStored(current->projectId, projectId))
            moveSourceItems(tx, postId, projectId, now);
    });
}

void PostRepo::moveSourceItems(DbTx& tx, const QString& postId, const std::optional<QString>& projectId, Instant now)
{
    // Post-level source items carry their post's project; they follow the post. Those already
    // there are left as they are.
    SourceItemsCompanion items;
    // Set even when null, so a post taken out of its project takes its items out too.
    items.projectId = projectId;
    items = stamped(items, now);
    tx.update(items,
        Where::eq(QStringLiteral("post_id"), postId) &&
            repo::differsFrom(QStringLiteral("project_id"), FieldCodec<std::optional<QString>>::write(projectId)));
}

Task<void> PostRepo::moveSourceItemsToProject(QString postId, std::optional<QString> projectId)
{
    // The id is trimmed as updatePost does it, so that items already in the project compare equal
    // and keep their stamp.
    const Instant now = clock_->now();
    auto write = db_->run([postId, projectId = trimmedOrNull(projectId), now](DbTx& tx) {
        moveSourceItems(tx, postId, projectId, now);
    });
    co_await write;
}

Task<void> PostRepo::updatePostStatus(QString postId, QString status)
{
    PostsCompanion row;
    // A status of "  " is stored as "active"; the row is not left without one.
    row.status = trimmedOrNull(status).value_or(QStringLiteral("active"));
    return updateById(std::move(postId), row);
}

Task<void> PostRepo::updateHumanizeStrictness(QString postId, double strictness)
{
    PostsCompanion row;
    row.humanizeStrictness = std::clamp(strictness, 0.0, 1.0);
    return updateById(std::move(postId), row);
}

Task<void> PostRepo::updateStyleControlOverrides(QString postId, std::optional<double> tone,
    std::optional<double> punchiness, std::optional<double> confidence, std::optional<QString> emojiLevel)
{
    PostsCompanion row;
    row.toneOverride = clampedOrNull(tone);
    row.punchinessOverride = clampedOrNull(punchiness);
    row.confidenceOverride = clampedOrNull(confidence);
    row.emojiLevelOverride = normalizePostEmojiLevel(emojiLevel, QStringLiteral("light"));
    return updateById(std::move(postId), row);
}

Task<void> PostRepo::updateVoiceModeOverride(
    QString postId, bool enabled, QStringList voiceModes, std::optional<double> modeStrength)
{
    const QStringList modes = normalizeVoiceModes(voiceModes);
    PostsCompanion row;
    row.voiceModesOverrideEnabled = enabled;
    row.voiceModesOverride = modes;
    // Judged by the normalised list: when no mode is left in it, the strength is cleared even
    // though the override is on.
    row.modeStrengthOverride =
        enabled && !modes.isEmpty() ? std::optional<double>(normalizeVoiceModeStrength(modeStrength)) : std::nullopt;
    return updateById(std::move(postId), row);
}

Task<void> PostRepo::updatePostCover(QString postId, std::optional<QString> coverImageUrl,
    std::optional<QString> coverImageDataUri, std::optional<QString> coverImagePrompt)
{
    // All three columns are written each time, so a caller changing only the prompt must pass the
    // current URL and data as well, or it clears them.
    PostsCompanion row;
    row.coverImageUrl = trimmedOrNull(coverImageUrl);
    row.coverImageDataUri = trimmedOrNull(coverImageDataUri);
    row.coverImagePrompt = trimmedOrNull(coverImagePrompt);
    return updateById(std::move(postId), row);
}

Task<void> PostRepo::updateDraftTemplateType(QString postId, QString draftTemplateType)
{
    PostsCompanion row;
    row.draftTemplateType = trimmedOrNull(draftTemplateType);
    return updateById(std::move(postId), row);
}

Task<void> PostRepo::updatePolishInstruction(QString postId, QString polishInstruction)
{
    const std::optional<QString> instruction = trimmedOrNull(polishInstruction);
    PostsCompanion row;
    row.polishInstruction = instruction;
    row = stamped(row, clock_->now());
    // Closing the compose page saves the instruction whether or not it was edited.
    const Where changed = idIs(postId) && repo::differsFrom(QStringLiteral("polish_instruction"), instruction);
    // For an unchanged text the condition matches no row, so the post is neither stamped nor moved
    // to the top of watchPosts.
    return db_->run([row, changed](DbTx& tx) { tx.update(row, changed); });
}

Task<void> PostRepo::updatePostStyleProfile(QString postId, std::optional<QString> styleProfileId)
{
    PostsCompanion row;
    row.styleProfileId = trimmedOrNull(styleProfileId);
    return updateById(std::move(postId), row);
}

// Callers pass the row unstamped, with just their own columns set. The stamp goes on even when the
// values equal the stored ones, so such a call still counts as a change.
Task<void> PostRepo::updateById(QString postId, PostsCompanion row)
{
    row = stamped(row, clock_->now());
    return db_->run([postId, row](DbTx& tx) { tx.update(row, idIs(postId)); });
}

Task<repo::EditOutcome> PostRepo::saveEdit(QString id, PostsCompanion base, PostsCompanion edit)
{
    const Instant now = clock_->now();
    // A copy for the callback below, because `id` itself is moved into saveRowEdit.
    const QString postId = id;
    return repo::saveRowEdit(*db_, QStringLiteral("posts"), std::move(id), std::move(base), std::move(edit), now,
        std::function<void(DbTx&, const PostsCompanion&)>([postId, now](DbTx& tx, const PostsCompanion& written) {
            // Present means the save wrote the project, so an edit of the title alone leaves the
            // items untouched. A present null still moves them, out of the project.
            if (written.projectId.present())
                moveSourceItems(tx, postId, trimmedOrNull(written.projectId.value()), now);
        }));
}

} // namespace corvanta
