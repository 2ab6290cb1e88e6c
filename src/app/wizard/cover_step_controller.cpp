/*
 * Runs the Cover step: a list model loads a thumbnail per cover version, and a controller starts
 * the cover actions for the current post. setPost feeds both and subscribes to the versions of
 * that post, whose rows then flow into the model. The actions are coroutines that ask through the
 * Deps callbacks, hand the work to the cover service and report by message or, for generation,
 * through the error field. Controller or model can be destroyed during any wait, so each coroutine
 * holds a QPointer and checks it before touching members again.
 */
#include "wizard/cover_step_controller.h"
#include "core/transient_message_host.h"

#include "compose/compose_cover_image_loader.h"
#include "core/exception.h"
#include "core/platform_providers.h"
#include "core/text.h"
#include "data/image_data_uri.h"
#include "data/repos/draft_repo.h"
#include "data/repos/repository_providers.h"
#include "wizard/compose_wizard_rules.h"
#include "writing/cover_rules.h"
#include "wizard/wizard_providers.h"
#include "writing/cover_image_generation_preferences.h"
#include "writing/cover_image_file.h"
#include "writing/cover_image_service.h"
#include "writing/writing_providers.h"

#include <QPointer>
#include <QSet>

namespace corvanta {

CoverVersionListModel::CoverVersionListModel(ProviderContainer& ref, QObject* parent)
    : KeyedListModel<SourceItem>([](const SourceItem& s) { return s.id; }, parent), ref_(ref)
{}

// Brings the two thumbnail maps in line with the new rows: entries of vanished rows go first, then
// a load starts for each row whose location is neither shown nor on its way.
void CoverVersionListModel::rowsApplied()
{
    QSet<QString> present;
    for (const SourceItem& row : rows())
        present.insert(row.id);
    for (auto it = thumbnails_.begin(); it != thumbnails_.end();)
        it = present.contains(it.key()) ? std::next(it) : thumbnails_.erase(it);
    // Dropping the entry does not stop a running load, but makes loadThumbnail discard its result.
    for (auto it = loading_.begin(); it != loading_.end();)
        it = present.contains(it.key()) ? std::next(it) : loading_.erase(it);
    QPointer<CoverVersionListModel> self(this);
    for (const SourceItem& row : rows()) {
        const QString location = row.url.value_or(QString());
        const auto shown = thumbnails_.constFind(row.id);
        // A missing loading_ entry reads as an empty string, so a row without a location and with
        // no load running is skipped too.
        if ((shown != thumbnails_.constEnd() && shown->location == location) || loading_.value(row.id) == location)
            continue;
        // Recorded before the load starts, because loadThumbnail throws away a result that has no
        // matching entry.
        loading_.insert(row.id, location);
        runDetached(loadThumbnail(self, row.id, location));
    }
}

// Static, with its arguments by value, so the coroutine can outlive the model and the row it was
// started for.
Task<void> CoverVersionListModel::loadThumbnail(QPointer<CoverVersionListModel> self, QString id, QString location)
{
    // The loader takes embedded image data and an address as separate arguments; exactly one of
    // them is set.
    const bool embedded = isImageDataUri(trimText(location));
    auto load = loadComposeCoverImage(self->ref_, embedded ? std::optional<QString>(location) : std::nullopt,
        embedded ? std::nullopt : std::optional<QString>(location), kThumbnailBound);
    LoadedCoverImage loaded = co_await load;
    // Accepts only the newest request for the row. If the location changes from A to B during the
    // load of A, the entry holds B, so A's image is dropped and B's is kept. The contains check is
    // needed because an absent entry would equal an empty location.
    if (!self || !self->loading_.contains(id) || self->loading_.value(id) != location)
        co_return;
    self->loading_.remove(id);
    // Stored even when the image is null, so a failed load counts as settled and is not repeated
    // on each row update.
    self->thumbnails_.insert(id, Thumbnail{location, std::move(loaded.image)});
    // Looked up after the wait, since the row may have moved or gone meanwhile.
    const int row = self->rowOf(id);
    if (row >= 0)
        emit self->dataChanged(self->index(row), self->index(row), {thumbnailRole});
}

void CoverVersionListModel::setPost(const std::optional<Post>& post)
{
    post_ = post;
    // Any row may gain or lose the selection when the post's cover changes, so all are refreshed.
    // An empty list has no last index to report.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {selectedRole});
}

QVariant CoverVersionListModel::rowData(const SourceItem& row, int role) const
{
    switch (role) {
    case urlRole:
        return trimText(row.url.value_or(QString()));
    case selectedRole:
        return post_ && isCoverVersionSelected(*post_, row);
    case idRole:
        return row.id;
    case thumbnailRole: {
        const auto it = thumbnails_.constFind(row.id);
        // A null image becomes an invalid variant, so the view sees a failed load just like one
        // still running.
        return it == thumbnails_.constEnd() || it->image.isNull() ? QVariant() : QVariant(it->image);
    }
    case Qt::ToolTipRole:
        return row.title.value_or(QString());
    default:
        return {};
    }
}

namespace {

// The draft a cover is requested for: the post's latest, else a new one seeded with its title.
Task<Draft> ensureDraft(std::shared_ptr<DraftRepo> drafts, Post post)
{
    auto readLatest = drafts->getLatestDraft(post.id);
    const auto latest = co_await readLatest;
    if (latest)
        co_return *latest;
    // Creating returns only the id, so the full row is read back for the cover service.
    auto create = drafts->createDraft(post.title, post.contentType, post.id);
    const QString id = co_await create;
    auto readBack = drafts->getDraftById(id);
    const auto created = co_await readBack;
    if (!created)
        throw StateError(QStringLiteral("Failed to create draft for cover generation"));
    co_return *created;
}

} // namespace

CoverStepController::CoverStepController(ProviderContainer& ref, Deps deps, QObject* parent)
    : QObject(parent), ref_(ref), deps_(std::move(deps)), versions_(new CoverVersionListModel(ref, this))
{}

// Called for each update of the post as well as for a change to another one. Only a different id
// renews the versions subscription; an update of the same post just refreshes the copy and the
// tile selection.
void CoverStepController::setPost(const Post& post)
{
    // Must be worked out before post_ is overwritten.
    const bool other = !post_ || post_->id != post.id;
    post_ = post;
    versions_->setPost(post_);
    if (other) {
        QPointer<CoverStepController> self(this);
        versionsSub_ = ref_.listen(
            v2CoverVersionsProvider(post.id), [self](const auto&, const AsyncValue<std::vector<SourceItem>>& value) {
                if (!self)
                    return;
                self->versionsFailed_ = value.hasError();
                // A failed read empties the list, and versionsFailed_ tells that apart from a post
                // that has no versions yet.
                self->versions_->setRows(value.hasError() ? std::vector<SourceItem>() : value.valueOr({}));
                emit self->changed();
            });
    }
    emit changed();
}

bool CoverStepController::hasCover() const
{
    return post_ && postHasCover(*post_);
}

QString CoverStepController::generateLabel() const
{
    return versions_->rowCount() == 0 ? QStringLiteral("Generate cover") : QStringLiteral("Generate new");
}

void CoverStepController::show(const QString& text) const
{
    if (deps_.showMessage)
        deps_.showMessage(text);
}

void CoverStepController::fail(const QString& text) const
{
    tellFailure(deps_, text);
}

// Shared path of the three generating actions: finds or creates the draft, loads the image
// preferences, then calls the service. It works on its own copy of the post, so a setPost during
// the run does not redirect the request. The outcome is not written to post_, which changes only
// through setPost.
Task<void> CoverStepController::runGeneration(
    Post post, CoverRevision revision, std::optional<QString> referenceUrl, QString done)
{
    QPointer<CoverStepController> self(this);
    // Set before the first wait, so that generate and revise refuse a second start while this run
    // is under way.
    busy_ = true;
    error_.reset();
    emit changed();
    auto drafts = ref_.read(draftRepoProvider);
    auto covers = ref_.read(coverImageServiceProvider);
    auto prefs = wizardCoverPreferences(ref_);
    try {
        auto ensure = ensureDraft(drafts, post);
        const Draft draft = co_await ensure;
        // If the controller went away during the wait, the run ends here and no image is
        // requested.
        if (!self)
            co_return;
        auto load = prefs->load(QStringLiteral("1024x1024"));
        const auto snapshot = co_await load;
        if (!self)
            co_return;
        CoverGenerationOptions options;
        options.size = snapshot.size;
        options.visualStyle = snapshot.visualStyle;
        // For a plain generate all three revision fields are unset, leaving size and style from
        // the preferences as the only choices made here.
        options.basePrompt = revision.basePrompt;
        options.revisionInstruction = revision.revisionInstruction;
        options.negativePrompt = revision.negativePrompt;
        if (referenceUrl) {
            // The service takes embedded data and a web address in different fields, so the
            // reference goes into exactly one of them.
            if (isReferenceDataUri(*referenceUrl))
                options.referenceImageDataUri = referenceUrl;
            else
                options.referenceImageUrl = referenceUrl;
        }
        auto generate = covers->generate(draft, post, options);
        co_await generate;
    } catch (...) {
        // A failed generation is kept in error_ for the page to show, not sent as a passing
        // message. Busy is cleared as well, or the step would stay locked.
        if (self) {
            self->busy_ = false;
            self->error_ = wizardFailureText(std::current_exception(), QStringLiteral("wizard.cover.generate"));
            emit self->changed();
        }
        co_return;
    }
    if (!self)
        co_return;
    busy_ = false;
    emit changed();
    show(done);
}

Task<void> CoverStepController::generate()
{
    if (busy_ || !post_)
        co_return;
    auto run = runGeneration(*post_, {}, std::nullopt, QStringLiteral("New cover applied."));
    co_await run;
}

Task<void> CoverStepController::revise()
{
    if (busy_ || !post_ || !deps_.askRevision)
        co_return;
    QPointer<CoverStepController> self(this);
    // The dialog starts from the prompt stored with the cover, or from empty text when there is
    // none.
    auto ask = deps_.askRevision(post_->coverImagePrompt.value_or(QString()));
    const auto answer = co_await ask;
    if (!self || !answer || !post_)
        co_return;
    auto run = runGeneration(*post_, *answer, std::nullopt, QStringLiteral("Revised cover applied."));
    co_await run;
}

Task<void> CoverStepController::generateFromReference(SourceItem version)
{
    const QString url = trimText(version.url.value_or(QString()));
    // A version without a location has no image to refer to, so the dialog is not opened.
    if (url.isEmpty() || !post_ || !deps_.askReference)
        co_return;
    QPointer<CoverStepController> self(this);
    auto ask = deps_.askReference();
    const auto answer = co_await ask;
    if (!self || !answer || !post_)
        co_return;
    CoverRevision revision = *answer;
    // The reference image takes the place of a base prompt; the revision instruction and the
    // negative prompt from the dialog still apply.
    revision.basePrompt.reset();
    auto run = runGeneration(*post_, revision, url, QStringLiteral("Generated from reference."));
    co_await run;
}

Task<void> CoverStepController::swapToVersion(SourceItem version)
{
    if (!post_)
        co_return;
    QPointer<CoverStepController> self(this);
    auto covers = ref_.read(coverImageServiceProvider);
    try {
        auto apply = covers->applyVersionToPost(*post_, version);
        co_await apply;
    } catch (...) {
        // The failure may arrive after the controller is gone; then there is nowhere to show it.
        if (self)
            self->fail(QStringLiteral("Switch failed: ") +
                wizardFailureText(std::current_exception(), QStringLiteral("wizard.cover.switch")));
        co_return;
    }
    if (self)
        show(QStringLiteral("Cover switched."));
}

Task<void> CoverStepController::createTitleCover()
{
    if (!post_)
        co_return;
    QPointer<CoverStepController> self(this);
    // Copied before the file picker and dialog open, so the result goes to the post the user
    // started from even if another is set meanwhile.
    const Post post = *post_;
    auto covers = ref_.read(coverImageServiceProvider);
    try {
        auto pick = pickCoverImageFile(ref_, false);
        const auto picked = co_await pick;
        // Closing the picker ends the action without a message.
        if (!self || !picked)
            co_return;
        if (picked->bytes.isEmpty()) {
            fail(QStringLiteral("Selected image file is empty"));
            co_return;
        }
        if (!deps_.askTitleCover)
            co_return;
        auto ask = deps_.askTitleCover(picked->bytes, post.title, picked->fileName);
        const auto answer = co_await ask;
        if (!self || !answer)
            co_return;
        auto save = covers->saveTitleCoverImage(answer->dataUri, answer->description, post, answer->applyAsCover);
        co_await save;
        // The save has already finished here, so a controller destroyed meanwhile costs only the
        // message. The wording follows the dialog's choice to apply the image or just keep it.
        if (self)
            show(answer->applyAsCover ? QStringLiteral("Title cover applied.") : QStringLiteral("Title cover saved."));
    } catch (...) {
        if (self)
            self->fail(QStringLiteral("Title cover failed: ") +
                wizardFailureText(std::current_exception(), QStringLiteral("wizard.cover.title")));
    }
}

Task<void> CoverStepController::importFromDevice()
{
    if (!post_)
        co_return;
    QPointer<CoverStepController> self(this);
    // As with the title cover, the import stays with the post shown when it began.
    const Post post = *post_;
    auto covers = ref_.read(coverImageServiceProvider);
    try {
        auto pick = pickCoverImageFile(ref_, true);
        const auto picked = co_await pick;
        if (!self || !picked)
            co_return;
        if (picked->bytes.isEmpty()) {
            fail(QStringLiteral("Selected image file is empty"));
            co_return;
        }
        // The picked bytes travel as a data URI built with the file name, and the plain name goes
        // along separately.
        auto import =
            covers->importLocalImage(imageDataUriFor(picked->fileName, picked->bytes), picked->fileName, post);
        co_await import;
        if (self)
            show(QStringLiteral("Cover image imported from ") + picked->fileName);
    } catch (...) {
        if (self)
            self->fail(QStringLiteral("Image import failed: ") +
                wizardFailureText(std::current_exception(), QStringLiteral("wizard.cover.import")));
    }
}

} // namespace corvanta
