/*
 * Keeps the state of a post's Publish step current from streams of drafts, versions, publish logs,
 * sources and style profiles, and runs its actions as coroutines. The drafts stream picks the
 * post's draft, and that draft's id decides which versions stream is followed. Handlers store what
 * arrived in members and then emit changed(), so that a view reads the getters again. Actions take
 * repositories and services from the shared ProviderContainer and report through the callbacks in
 * Deps. The controller may be destroyed while a coroutine is suspended, so a QPointer to it is
 * checked before members are touched again.
 */
#include "wizard/publish_step_controller.h"
#include "core/transient_message_host.h"

#include "compose/composer_links.h"
#include "core/exception.h"
#include "core/platform_providers.h"
#include "core/text.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/scheduled_post_repo.h"
#include "data/repos/stream_providers.h"
#include "data/repos/style_profile_repo.h"
#include "logging/user_error_log.h"
#include "platform/date_time_pickers.h"
#include "publishing/assisted_publish_policy.h"
#include "publishing/publish_readiness.h"
#include "publishing/publish_vocabulary.h"
#include "writing/platform_variant_policy.h"
#include "writing/polish_request.h"
#include "writing/variant_generation_service.h"
#include "writing/writing_providers.h"

#include <QPointer>

namespace corvanta {

PublishStepController::PublishStepController(ProviderContainer& ref, Post post, Deps deps, QObject* parent)
    : QObject(parent), ref_(ref), post_(std::move(post)), deps_(std::move(deps))
{
    QPointer<PublishStepController> self(this);
    draftsSub_ = ref_.listen(draftsStreamProvider, [self](const auto&, const AsyncValue<std::vector<Draft>>& value) {
        // An event without a value is skipped, so the last known draft stays in place while the
        // stream reloads or fails.
        if (!self || !value.hasValue())
            return;
        self->draftsLoaded_ = true;
        const std::optional<Draft> draft = publishStepDraftForPost(*value.valueOrNull(), self->post_.id);
        // A missing draft compares as an empty id. An edit to the same draft therefore leaves the
        // versions subscription alone, while going from draft "a" to "b", or from "a" to none,
        // restarts it.
        const bool otherDraft = (draft ? draft->id : QString()) != (self->draft_ ? self->draft_->id : QString());
        self->draft_ = draft;
        if (otherDraft)
            self->followVersions();
        emit self->changed();
    });
    logsSub_ =
        ref_.listen(publishLogsStreamProvider, [self](const auto&, const AsyncValue<std::vector<PublishLog>>& value) {
            if (!self)
                return;
            // Logs without a value become an empty list, unlike the draft, which keeps its last
            // value.
            self->logs_ = value.hasValue() ? *value.valueOrNull() : std::vector<PublishLog>{};
            emit self->changed();
        });
    sourcesSub_ = ref_.listen(
        scopedSourceItemsStreamProvider, [self](const auto&, const AsyncValue<std::vector<SourceItem>>& value) {
            if (!self)
                return;
            self->sourcesLoading_ = value.isLoading();
            self->sources_ = value.hasValue() ? std::optional(*value.valueOrNull()) : std::nullopt;
            emit self->changed();
        });
    // The delivered profiles are ignored: the event is only a signal to read the profile of this
    // post again.
    profilesSub_ = ref_.listen(
        styleProfilesStreamProvider,
        [self](const auto&, const auto&) {
            if (self)
                self->loadProfile();
        },
        false);
    loadProfile();
}

void PublishStepController::followVersions()
{
    // The old subscription, list and value are reset before the draft is tested. With no draft
    // nothing of the previous one remains, and with a new one body() reports loading until its
    // stream delivers.
    versionsSub_ = Subscription();
    versions_.clear();
    versionsValue_ = AsyncValue<std::vector<Variant>>::loading();
    if (!draft_)
        return;
    QPointer<PublishStepController> self(this);
    versionsSub_ = ref_.listen(
        draftVariantsStreamProvider(draft_->id), [self](const auto&, const AsyncValue<std::vector<Variant>>& value) {
            if (!self)
                return;
            self->versionsValue_ = value;
            if (value.hasValue())
                self->versions_ = *value.valueOrNull();
            emit self->changed();
        });
}

// Each call takes a new number, and a finished read is applied only if its number is still the
// latest. If call 2 starts while read 1 is pending, a late result of read 1 is dropped, and only
// read 2 sets the profile and ends the loading state.
void PublishStepController::loadProfile()
{
    const int generation = ++profileGeneration_;
    profileLoading_ = true;
    QPointer<PublishStepController> self(this);
    const auto repo = ref_.read(styleProfileRepoProvider);
    // The lambda captures nothing and gets all it needs as parameters. Parameters are copied into
    // the coroutine's frame, whereas captures would live in the temporary lambda object, which is
    // gone once the coroutine has been suspended.
    runDetached([](QPointer<PublishStepController> self, std::shared_ptr<StyleProfileRepo> repo, QString postId,
                    int generation) -> Task<void> {
        std::optional<StyleProfile> profile;
        try {
            auto read = repo->getProfileForPostId(postId);
            profile = co_await read;
        } catch (...) {
            // Without a profile the rubric runs without banned phrases.
        }
        if (!self || generation != self->profileGeneration_)
            co_return;
        // A failed read arrives here too, with an empty profile, so loading ends in either case.
        self->profile_ = profile;
        self->profileLoading_ = false;
        emit self->changed();
    }(self, repo, post_.id, generation));
}

// The order of the tests matters: an error wins over a value, so versions delivered earlier are
// not shown once their stream has failed.
PublishStepController::Body PublishStepController::body() const
{
    if (!draftsLoaded_ || !draft_)
        return Body::noDraft;
    if (versionsValue_.hasError())
        return Body::versionsError;
    if (!versionsValue_.hasValue())
        return Body::loadingVersions;
    return versions_.empty() ? Body::noVersions : Body::versions;
}

PublishStepVersions PublishStepController::split() const
{
    return classifyPublishStepVersions(versions_, logs_);
}

// Uses the same test as classifyPublishStepVersions(), so a row and the split agree on what is
// published.
bool PublishStepController::isPublished(const Variant& v) const
{
    return latestPostedLogForPlatformPost(logs_, v.id).has_value();
}

// Mirrors the choice of text in runGeneration(), which takes the draft's text or else the title:
// true when at least one of them is not blank.
bool PublishStepController::canGenerate() const
{
    return !isBlank(post_.title) || (draft_ && !isBlank(draft_->canonicalMarkdown));
}

std::optional<int> PublishStepController::sourceCount() const
{
    return sources_ ? std::optional(int(sources_->size())) : std::nullopt;
}

// Both flags start as true, so readiness counts as loading until the profile read has ended and
// the sources have reported.
bool PublishStepController::readinessLoading() const
{
    return profileLoading_ || sourcesLoading_;
}

std::vector<PublishReadinessCheck> PublishStepController::checks() const
{
    if (!draft_)
        return {};
    return evaluatePublishReadiness(profile_ ? profile_->bannedPhrases : QStringList(),
        draft_->contentType.value_or(post_.contentType), draft_->canonicalMarkdown, sourceCount());
}

// There is no suspension between testing and setting busy_, so a second call during a run returns
// at once. The draft is passed by value, which keeps the run on its own copy when the stream
// replaces draft_. runGeneration() clears busy_ again.
Task<void> PublishStepController::generate()
{
    if (busy_ || !draft_)
        co_return;
    busy_ = true;
    error_.reset();
    emit changed();
    auto run = runGeneration(*draft_);
    co_await run;
}

// busy_ stays set across both stages, creating the draft and generating its versions. It is
// cleared here if the first stage fails and otherwise by runGeneration().
Task<void> PublishStepController::generateForNewDraft()
{
    if (busy_)
        co_return;
    QPointer<PublishStepController> self(this);
    busy_ = true;
    error_.reset();
    emit changed();
    // Copied to a local because the code between the suspensions below runs before self is checked
    // and must not read members.
    const Post post = post_;
    const auto drafts = ref_.read(draftRepoProvider);
    std::optional<Draft> created;
    std::exception_ptr failure;
    try {
        auto create = drafts->createDraft(post.title, post.contentType, post.id);
        const QString id = co_await create;
        auto read = drafts->getDraftById(id);
        created = co_await read;
        // Sends a missing row down the same path as a failed creation, and ensures that created
        // holds a value when it is dereferenced below.
        if (!created)
            throw StateError(QStringLiteral("Newly created draft missing"));
    } catch (...) {
        // The failure is only stored here, since reporting it writes members and has to wait for
        // the check of self.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        busy_ = false;
        error_ = loggedUserErrorText(failure, QStringLiteral("wizard.publish.draft"));
        emit changed();
        co_return;
    }
    auto run = runGeneration(*created);
    co_await run;
}

// The caller sets busy_ and resets error_ beforehand. busy_ is cleared here after success and
// failure alike, unless the controller is gone, in which case nothing is written.
Task<void> PublishStepController::runGeneration(Draft draft)
{
    QPointer<PublishStepController> self(this);
    const Post post = post_;
    const auto service = ref_.read(variantGenerationServiceProvider);
    const QString text = isBlank(draft.canonicalMarkdown) ? post.title : draft.canonicalMarkdown;
    std::optional<VariantGenerationResult> result;
    std::exception_ptr failure;
    try {
        auto generated = service->generate(text, post.contentType, draft.id, post.id, post.humanizeStrictness);
        result = co_await generated;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    busy_ = false;
    if (failure) {
        error_ = loggedUserErrorText(failure, QStringLiteral("wizard.publish.generate"));
        emit changed();
        co_return;
    }
    emit changed();
    QString message = generationMessage(result->regenerated, result->storedCount);
    // Platforms whose newer texts were kept are named by label in a further sentence, added after
    // the count of stored versions.
    if (!result->keptNewer.isEmpty()) {
        QStringList labels;
        for (const QString& platform : result->keptNewer)
            labels << assistedPublishPolicyForPlatform(platform).label;
        message += QLatin1Char(' ') + newerVariantTextsKeptMessage(labels);
    }
    deps_.showMessage(message);
}

// The list is taken once, before the pickers open, so versions that arrive meanwhile are not part
// of this run. The limits are tested first to spare the user choosing a time that can't be used,
// and one version over its limit stops the whole batch. Cancelling either picker ends the run with
// nothing queued.
Task<void> PublishStepController::scheduleAll()
{
    const std::vector<Variant> unpublished = split().unpublished;
    if (unpublished.empty())
        co_return;
    if (auto tooLong = firstScheduleLimitError(unpublished)) {
        deps_.showMessage(*tooLong);
        co_return;
    }
    QPointer<PublishStepController> self(this);
    DateTimePickers& pickers = requirePlatformPlugin<DateTimePickers>(ref_);
    const SchedulePickerStart start = schedulePickerStart(QDateTime::currentDateTime());
    auto dateAsked = pickers.pickDate(start.firstDate, start.initialDate, start.lastDate);
    const std::optional<QDate> day = co_await dateAsked;
    if (!day || !self)
        co_return;
    auto timeAsked = pickers.pickTime(start.initialTime);
    const std::optional<QTime> time = co_await timeAsked;
    if (!time || !self)
        co_return;
    // Only hour and minute are used, so a picked 09:30:45 becomes 09:30:00. The queue gets this
    // time as an Instant, while the closing message shows the local form.
    const QDateTime local(*day, QTime(time->hour(), time->minute()));
    const Instant moment = Instant::fromDateTime(local);
    const QString postId = post_.id;
    const auto queue = ref_.read(scheduledPostRepoProvider);
    std::exception_ptr failure;
    try {
        // All versions share one moment. The list is a local of the coroutine, so the reference
        // stays valid while each creation is awaited, and the first exception ends the loop.
        for (const Variant& v : unpublished) {
            auto created = queue->createScheduledPost(v.body, v.platform, moment, v.id, postId);
            co_await created;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        tellFailure(deps_, QStringLiteral("Schedule failed: ") +
            loggedUserErrorText(failure, QStringLiteral("wizard.publish.schedule")));
    else
        deps_.showMessage(scheduledMessage(int(unpublished.size()), formatScheduleStamp(local)));
}

Task<void> PublishStepController::openInComposer(Variant version)
{
    const QString key = version.platform;
    const auto limit = platformVariantCharLimit(key);
    const int length = int(trimText(version.body).size());
    if (limit && length > *limit) {
        deps_.showMessage(platformVariantLimitMessage(length, *limit, key));
        co_return;
    }
    // Copied before the link is looked up, so the text is on the clipboard even when there is no
    // composer URL or it can't be opened. The messages for both cases rely on this. A text over
    // the limit has returned above without being copied.
    deps_.copyText(version.body);
    const auto link = composerUriForPlatform(key, version.body);
    const AssistedPublishPolicy policy = assistedPublishPolicyForPlatform(key);
    if (!link) {
        deps_.showMessage(QStringLiteral("Copied. No composer URL configured for %1.").arg(key));
        co_return;
    }
    if (deps_.openUrl(*link))
        deps_.showMessage(policy.openedSnack);
    else
        tellFailure(deps_, QStringLiteral("Copied. Couldn't open %1 composer.").arg(policy.label));
}

void PublishStepController::copyRevisionPrompt()
{
    if (!draft_)
        return;
    // Without a profile the prompt gets no banned phrases and no voice name. Sources not yet known
    // are passed as an empty list, but their count stays unset, which differs from a count of 0.
    deps_.copyText(publishStepRevisionPrompt(*draft_, post_, profile_ ? profile_->bannedPhrases : QStringList(),
        profile_ ? std::optional(profile_->voiceName) : std::nullopt, checks(),
        sources_.value_or(std::vector<SourceItem>{}), sourceCount()));
    deps_.showMessage(QStringLiteral("Revision prompt copied"));
}

// The go callback is optional and therefore tested. The id is percent-encoded so that reserved
// characters can't end the query value early: "a&b" is sent as "a%26b".
void PublishStepController::openFullChecklist()
{
    if (draft_ && deps_.go)
        deps_.go(
            QStringLiteral("/publish-checklist?draftId=") + QString::fromLatin1(QUrl::toPercentEncoding(draft_->id)));
}

// The provider is keyed by the draft's id, so this reaches the same stream that followVersions()
// listens to.
void PublishStepController::retryVersions()
{
    if (draft_)
        ref_.invalidate(draftVariantsStreamProvider(draft_->id));
}

} // namespace corvanta
