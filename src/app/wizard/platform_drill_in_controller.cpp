/*
 * Keeps one platform version's text and published URL editable while the rows beneath them may
 * change, and runs the save, regenerate, humanize, post and delete actions on it. Subscriptions
 * feed followPost, followVariant and prefillUrl; typing enters through editText into text_ and
 * body_, which tracks the stored text an edit started from. The longer actions copy what they need
 * before waiting, keep a failure in a local, and touch members again only once a QPointer shows
 * that the controller still exists. Text that was not typed reaches the editor through
 * textReplaced.
 */
#include "wizard/platform_drill_in_controller.h"
#include "core/transient_message_host.h"

#include "compose/composer_links.h"
#include "core/exception.h"
#include "core/text.h"
#include "data/repos/draft_repo.h"
#include "data/repos/held_post_fields.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/publish_log_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "data/repos/variant_repo.h"
#include "logging/user_error_log.h"
#include "publishing/assisted_publish_policy.h"
#include "publishing/assisted_publish_service.h"
#include "publishing/publish_vocabulary.h"
#include "publishing/social_platform.h"
#include "wizard/compose_wizard_controller.h"
#include "wizard/source_rules.h"
#include "wizard/wizard_providers.h"
#include "writing/humanize_service.h"
#include "writing/polish_request.h"
#include "writing/platform_variant_policy.h"
#include "writing/variant_generation_service.h"
#include "writing/writing_providers.h"

#include <algorithm>
#include <QPointer>

namespace corvanta {

PlatformDrillInController::PlatformDrillInController(
    ProviderContainer& ref, Variant variant, QString postTitle, Deps deps, QObject* parent)
    : QObject(parent), ref_(ref), variant_(std::move(variant)), postTitle_(std::move(postTitle)), deps_(std::move(deps))
{
    text_ = variant_.body;
    body_.load(variant_.body);
    noteVariantPlace(*ref_.read(heldEditsProvider), variant_);
    quit_ = QuitCoordinator::instance().join(QStringLiteral("version page"), [this] { keepUnsaved(); });
    // Opened from the post the scope shows; held live afterwards, so an action reads the
    // version's post without waiting for it, whatever the scope shows by then.
    QPointer<PlatformDrillInController> self(this);
    // The test on post_ makes this a one-time hand-over: once adoptPost has set it, a scope that
    // moves on to another post is ignored here and postSub_ carries the updates.
    scopePostSub_ = ref_.listen(activePostProvider, [self](const auto&, const std::optional<Post>& post) {
        if (self && post && !self->post_)
            self->adoptPost(*post);
    });
    publishLogsSub_ =
        ref_.listen(publishLogsStreamProvider, [self](const auto&, const AsyncValue<std::vector<PublishLog>>& logs) {
            if (self && logs.hasValue())
                self->prefillUrl(*logs.valueOrNull());
        });
    // A state without a value must not be passed on as an empty list, because followVariant would
    // take that for a deletion once the row has been seen.
    variantSub_ = ref_.listen(draftVariantsStreamProvider(variant_.draftId),
        [self](const auto&, const AsyncValue<std::vector<Variant>>& variants) {
            if (self && variants.hasValue())
                self->followVariant(*variants.valueOrNull());
        });
}

// Sets post_ before subscribing, so actions have a post to work with even while the row stream has
// not answered yet.
void PlatformDrillInController::adoptPost(const Post& post)
{
    post_ = post;
    QPointer<PlatformDrillInController> self(this);
    postSub_ = ref_.listen(postRowStreamProvider(post.id), [self](const auto&, const AsyncValue<std::vector<Post>>& rows) {
        if (self && rows.hasValue())
            self->followPost(*rows.valueOrNull());
    });
}

void PlatformDrillInController::followPost(const std::vector<Post>& rows)
{
    // An empty list means the row is gone. post_ then keeps its last known contents, and
    // postDeleted_ alone carries the news.
    const bool gone = rows.empty();
    if (!gone)
        post_ = rows.front();
    // changed() goes out only when the deleted state flips, in either direction, so a row that
    // comes back lifts the notice. New contents of a row that stays update post_ without a signal.
    if (gone == postDeleted_)
        return;
    postDeleted_ = gone;
    emit changed();
}

std::optional<QString> PlatformDrillInController::goneNotice() const
{
    // When both rows are gone, the post's notice wins.
    if (postDeleted_)
        return ComposeWizardController::kPostDeletedText;
    if (variantDeleted_)
        return kVariantDeletedText;
    return std::nullopt;
}

// Call this only after refreshing_ or humanizing_ has been cleared: followVariant leaves the text
// alone while isReplacingText() is true, and the newer text would then not reach the editor.
void PlatformDrillInController::keepNewerText(const QString& platform)
{
    // An answer that came back after the version changed: the newer text stays, and the page
    // follows its row to it.
    const AsyncValue<std::vector<Variant>> rows = ref_.read(draftVariantsStreamProvider(variant_.draftId));
    if (rows.hasValue())
        followVariant(*rows.valueOrNull());
    emit changed();
    deps_.showMessage(
        newerTextKeptMessage(QStringLiteral("%1 variant").arg(assistedPublishPolicyForPlatform(platform).label)));
}

// Settles the deleted state first and the text second. The deleted state is updated even during an
// action or over unsaved typing; the text is taken over only when neither is in the way.
void PlatformDrillInController::followVariant(const std::vector<Variant>& variants)
{
    const bool present =
        std::any_of(variants.begin(), variants.end(), [this](const Variant& row) { return row.id == variant_.id; });
    // Gone only once the list has held it (a page may open before the list brings its row).
    seen_ = seen_ || present;
    // The comparison is true just when the flag is out of date: the row is there but marked
    // deleted, or missing but not marked. The last term holds back the notice while this page's
    // own delete runs, yet still lets a row that returned clear the flag.
    if (seen_ && present == variantDeleted_ && (present || !deletingOwn_)) {
        variantDeleted_ = !present;
        emit changed();
    }
    if (!present)
        return;
    // An answer on its way or a save replaces the text anyway; unsaved typing stays.
    if (dirty_ || isReplacingText() || saving_)
        return;
    for (const Variant& row : variants) {
        if (row.id != variant_.id)
            continue;
        // When follow() gives nothing, variant_ stays as it was too, so its other fields are
        // renewed only together with the text.
        if (const auto body = body_.follow(row.body)) {
            variant_ = row;
            text_ = *body;
            emit textReplaced(text_);
            emit changed();
        }
        return;
    }
}

QString PlatformDrillInController::platformName() const
{
    const auto platform = socialPlatformFromString(variant_.platform);
    return platform ? socialPlatformDisplayName(*platform) : variant_.platform;
}

std::optional<int> PlatformDrillInController::limit() const
{
    return platformVariantCharLimit(variant_.platform);
}

int PlatformDrillInController::length() const
{
    // Counts UTF-16 units of the trimmed text, as limitError does, so the counter and the refusal
    // agree. "  hi  " counts as 2, and an emoji outside the basic plane as 2.
    return int(trimText(text_).size());
}

bool PlatformDrillInController::isOverLimit() const
{
    const auto max = limit();
    // A platform without a limit is never over it, and a text exactly at the limit passes: with
    // 280, a length of 280 is fine and 281 is not.
    return max && length() > *max;
}

QString PlatformDrillInController::lengthLine() const
{
    const auto max = limit();
    QString line = max ? QStringLiteral("%1/%2 characters").arg(length()).arg(*max)
                       : QStringLiteral("%1 characters").arg(length());
    if (dirty_)
        line += QStringLiteral(" · unsaved");
    return line;
}

std::optional<QString> PlatformDrillInController::limitError(const std::optional<QString>& text) const
{
    const QString trimmed = trimText(text.value_or(text_));
    const auto max = limit();
    if (max && trimmed.size() > *max)
        return platformVariantLimitMessage(int(trimmed.size()), *max, variant_.platform);
    return std::nullopt;
}

std::optional<QUrl> PlatformDrillInController::composerLink() const
{
    return composerUriForPlatform(variant_.platform, text_);
}

QString PlatformDrillInController::composerButtonText() const
{
    return QStringLiteral("Copy + open ") + assistedPublishPolicyForPlatform(variant_.platform).label;
}

QString PlatformDrillInController::openMenuTitle() const
{
    return assistedPublishPolicyForPlatform(variant_.platform).openActionLabel;
}

QString PlatformDrillInController::openMenuSubtitle() const
{
    const auto platform = socialPlatformFromString(variant_.platform);
    return platform ? QStringLiteral("Copy + open ") + socialPlatformDisplayName(*platform)
                    : QStringLiteral("Copy + open in browser");
}

void PlatformDrillInController::editText(const QString& text)
{
    // Should the page echo a text from textReplaced back through here, the equality test ends the
    // round and the text is not marked unsaved.
    if (text == text_ || rowGone())
        return;
    text_ = text;
    if (const auto row = body_.edit(text)) {
        // Taken back to the text it had: the field shows the one the variant holds now.
        text_ = *row;
        // Nothing is left to store, so the page stops counting as unsaved and followVariant may
        // update the text again.
        dirty_ = false;
        emit textReplaced(text_);
        emit changed();
        return;
    }
    dirty_ = true;
    emit changed();
}

void PlatformDrillInController::editUrl(const QString& url)
{
    if (rowGone())
        return;
    url_ = url;
    // Being touched has two effects: prefillUrl stops filling the field, and save() writes the
    // URL. An invalid address is still accepted as typing; it only sets urlError_, and save()
    // checks again.
    urlTouched_ = true;
    urlError_ = assistedPublishExternalUrlError(url);
    emit changed();
}

void PlatformDrillInController::clearUrl()
{
    if (rowGone())
        return;
    url_.clear();
    // Without this mark the field would be blank and untouched, and the next publish log update
    // would fill the old address back in. It also makes save() store the empty URL.
    urlTouched_ = true;
    urlError_.reset();
    emit urlReplaced(url_);
    emit changed();
}

void PlatformDrillInController::prefillUrl(const std::vector<PublishLog>& logs)
{
    // A filled field is left alone as well, so an address found once stays when a later log brings
    // a newer one.
    if (urlTouched_ || !isBlank(url_))
        return;
    const auto found = latestPublishedUrlForVariant(logs, variant_.id);
    if (!found)
        return;
    url_ = *found;
    emit urlReplaced(url_);
    emit changed();
}

void PlatformDrillInController::replaceText(const QString& text)
{
    text_ = text;
    // Makes this text the new starting point for edits, so callers pass only text that the service
    // reported as stored. Otherwise the next save would name a base the row does not hold.
    body_.load(text);
    dirty_ = false;
    emit textReplaced(text_);
}

// Sends the text through body_ to get base and value as a pair: the base is what the edit started
// from, and saveEdit receives it beside the new value to compare with the row. When startSave()
// gives nothing, the coroutine ends without a write.
Task<void> PlatformDrillInController::storeText(QString text)
{
    QPointer<PlatformDrillInController> self(this);
    body_.edit(text);
    const auto save = body_.startSave();
    if (!save)
        co_return;
    VariantsCompanion base;
    base.body = save->base;
    VariantsCompanion edit;
    edit.body = save->value;
    // The callback also runs when the write throws, with stored false, so each startSave() is
    // matched by an endSave() as long as the page lives.
    auto write = saveFieldEdit(ref_.read(variantRepoProvider), variant_.id, base, edit, deps_.showMessage,
        [self, save = *save](bool stored) {
            if (self)
                self->body_.endSave(save, stored);
        });
    co_await write;
}

// Only asks; it does not drop anything. text_ and dirty_ stay as they are until the caller
// replaces the text or closes, so a refresh that fails after "Discard" leaves the typing in the
// editor.
Task<bool> PlatformDrillInController::discardIfDirty()
{
    if (!dirty_)
        co_return true;
    QPointer<PlatformDrillInController> self(this);
    auto asked = deps_.confirmDiscard();
    const bool discard = co_await asked;
    // A page destroyed during the question counts as a no, so callers stop.
    co_return discard&& self;
}

Task<void> PlatformDrillInController::requestClose()
{
    QPointer<PlatformDrillInController> self(this);
    auto discarded = discardIfDirty();
    const bool leave = co_await discarded;
    if (leave && self)
        deps_.close();
}

namespace {

// Takes everything by value and holds the HeldEdits by shared pointer, so the write can finish
// without the controller.
Task<void> storeVersionText(std::shared_ptr<HeldEdits> holder, HeldField<QString> field, QString variantId,
    QString base, QString text)
{
    auto store = storeHeld(*holder, QStringLiteral("version text"), std::move(field), std::move(variantId),
        std::move(base), std::move(text));
    co_await store;
}

} // namespace

void PlatformDrillInController::keepUnsaved()
{
    if (!dirty_)
        return;
    // Over what a save on its way writes: that is what the row holds once it lands.
    const QString base = body_.saving() ? body_.writing() : body_.base();
    // If the row held "A", a save is writing "AB" and the editor holds "ABC", this stores "ABC"
    // over "AB" rather than over "A".
    runTrackedWrite(QStringLiteral("version text"),
        storeVersionText(ref_.read(heldEditsProvider), heldVariantText(ref_.read(variantRepoProvider), heldConflictTell(ref_)),
            variant_.id, base, text_),
        kHeldSaveFailureSource);
    // The text now counts as handed over, so a second call returns at the dirty_ test instead of
    // storing it again.
    body_.load(text_);
    dirty_ = false;
    emit changed();
}

// The checks all come before saving_ is set, so a refused save changes nothing but the error or
// message it shows. A URL that was prefilled is checked like a typed one, while the length matters
// only when there is text to write.
Task<void> PlatformDrillInController::save()
{
    if (saving_ || rowGone())
        co_return;
    if (auto error = assistedPublishExternalUrlError(url_)) {
        urlError_ = error;
        emit changed();
        co_return;
    }
    if (dirty_) {
        if (auto tooLong = limitError()) {
            deps_.showMessage(*tooLong);
            co_return;
        }
    }
    // With nothing to write, save acts as a plain close.
    if (!dirty_ && !urlTouched_) {
        deps_.close();
        co_return;
    }
    QPointer<PlatformDrillInController> self(this);
    saving_ = true;
    emit changed();
    // Copies of what was there when the save began; the members can change while the writes are
    // awaited.
    const bool writeText = dirty_;
    const bool writeUrl = urlTouched_;
    const QString text = text_;
    const QString url = url_;
    const Variant variant = variant_;
    const std::optional<Post> post = post_;
    const auto logs = ref_.read(publishLogRepoProvider);
    std::exception_ptr failure;
    try {
        // The text goes first and shares the try block with the URL, so a failed text write skips
        // the URL write.
        if (writeText) {
            auto stored = storeText(text);
            co_await stored;
        }
        if (writeUrl) {
            auto stored = logs->savePublishedUrl(
                url, variant.platform, post ? std::optional(post->id) : std::nullopt, variant.id);
            co_await stored;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    saving_ = false;
    // dirty_ and urlTouched_ stay set and the page stays open, so the user can try again.
    if (failure) {
        emit changed();
        tellFailure(deps_,
            QStringLiteral("Save failed: ") + loggedUserErrorText(failure, QStringLiteral("wizard.drill_in.save")));
        co_return;
    }
    dirty_ = false;
    emit changed();
    deps_.close();
}

std::optional<QString> PlatformDrillInController::typingHoldReason() const
{
    // A deletion comes before the passing reason, since the arrival of a rewritten text would not
    // bring typing back.
    if (const auto gone = goneNotice())
        return gone;
    if (!isReplacingText())
        return std::nullopt;
    return QStringLiteral("A rewritten version of this text is on its way. You can type again when it arrives.");
}

Task<void> PlatformDrillInController::refresh()
{
    if (refreshing_ || rowGone())
        co_return;
    QPointer<PlatformDrillInController> self(this);
    auto discarded = discardIfDirty();
    const bool goOn = co_await discarded;
    if (!goOn || !self)
        co_return;
    // Raised only after the discard question. From here typing is held and followVariant keeps off
    // the text until the answer is in.
    refreshing_ = true;
    refreshError_.reset();
    emit changed();
    const Variant variant = variant_;
    const auto drafts = ref_.read(draftRepoProvider);
    const auto generator = ref_.read(variantGenerationServiceProvider);
    const std::optional<Post> post = post_;
    std::optional<RegeneratedVariant> answered;
    std::exception_ptr failure;
    try {
        auto read = drafts->getDraftById(variant.draftId);
        const std::optional<Draft> draft = co_await read;
        // Thrown inside the try, so a missing draft or post takes the same path as a generator
        // failure and ends up in refreshError_.
        if (!draft)
            throw StateError(QStringLiteral("Draft missing for this variant"));
        if (!post)
            throw StateError(QStringLiteral("Active post missing"));
        QString text = draft->canonicalMarkdown;
        // A blank draft falls back to the post's title, so a draft of only spaces under the title
        // "Launch day" sends "Launch day".
        if (isBlank(text))
            text = post->title;
        auto generated = generator->regenerateOne(
            text, post->contentType, draft->id, variant.platform, post->id, post->humanizeStrictness, variant.id);
        answered = co_await generated;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    refreshing_ = false;
    // Without a failure, answered is certain to hold a value, because the try block ends either by
    // setting it or by throwing.
    if (failure) {
        refreshError_ = loggedUserErrorText(failure, QStringLiteral("wizard.drill_in.regenerate"));
    } else if (!answered->stored) {
        // The version changed while the new one was asked for.
        keepNewerText(variant.platform);
        // keepNewerText has already emitted changed().
        co_return;
    } else {
        replaceText(answered->text);
    }
    emit changed();
}

Task<void> PlatformDrillInController::humanize()
{
    if (humanizing_ || rowGone())
        co_return;
    QPointer<PlatformDrillInController> self(this);
    auto discarded = discardIfDirty();
    const bool goOn = co_await discarded;
    if (!goOn || !self)
        co_return;
    auto run = runHumanize(std::nullopt);
    co_await run;
}

Task<void> PlatformDrillInController::polishWithNote()
{
    QPointer<PlatformDrillInController> self(this);
    auto asked = deps_.askPolishNote(
        QStringLiteral("Polish %1 version").arg(assistedPublishPolicyForPlatform(variant_.platform).label));
    const std::optional<QString> note = co_await asked;
    // The state is checked after the note dialog, as another pass may have started or a row gone
    // while it was open. An empty note counts as cancelled.
    if (!note || note->isEmpty() || !self || humanizing_ || rowGone())
        co_return;
    // Asked after the note, so cancelling the note does not raise a question about unsaved edits.
    auto discarded = discardIfDirty();
    const bool goOn = co_await discarded;
    if (!goOn || !self)
        co_return;
    auto run = runHumanize(note);
    co_await run;
}

std::vector<SourceItem> PlatformDrillInController::polishSources(const QString& postId)
{
    const AsyncValue<std::vector<SourceItem>> listed = ref_.read(v2PolishSourcesProvider);
    // While the source list is loading or has failed, the pass goes ahead with no sources instead
    // of waiting.
    return includedSources(
        listed.hasValue() ? *listed.valueOrNull() : std::vector<SourceItem>{}, excludedForPostRead(ref_, postId));
}

Task<void> PlatformDrillInController::runHumanize(std::optional<QString> note)
{
    QPointer<PlatformDrillInController> self(this);
    humanizing_ = true;
    humanizeError_.reset();
    emit changed();
    // Copies from before the wait, so the request keeps one version and one post even if
    // followPost renews post_ meanwhile.
    const Variant variant = variant_;
    const auto service = ref_.read(humanizeServiceProvider);
    const std::optional<Post> post = post_;
    std::optional<HumanizeResult> result;
    std::exception_ptr failure;
    try {
        if (!post)
            throw StateError(QStringLiteral("Active post missing"));
        std::vector<SourceItem> sources = polishSources(post->id);
        auto polished = service->humanizeOne(*post, std::move(sources), variant, note);
        result = co_await polished;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    humanizing_ = false;
    if (failure) {
        humanizeError_ = loggedUserErrorText(failure, QStringLiteral("wizard.drill_in.humanize"));
        emit changed();
        co_return;
    }
    if (!result->stored) {
        // The version changed while it was being rewritten.
        keepNewerText(variant.platform);
        co_return;
    }
    replaceText(result->text);
    emit changed();
    // The note decides first: a result that was made with a note and also clipped shows the note's
    // message, without mention of trimming.
    if (note)
        deps_.showMessage(result->llmUsed ? QStringLiteral("Polished with your note.")
                                          : QStringLiteral("Polished with built-in rules."));
    else if (result->clipped)
        deps_.showMessage(QStringLiteral("Made it more human — trimmed to fit platform limit."));
    else
        deps_.showMessage(
            result->llmUsed ? QStringLiteral("Made more human.") : QStringLiteral("Polished with built-in rules."));
}

Task<void> PlatformDrillInController::openInComposer()
{
    // Works on the editor's text, unsaved edits included, and stores nothing.
    const QString text = text_;
    if (isBlank(text)) {
        deps_.showMessage(QStringLiteral("Nothing to copy — version body is empty."));
        co_return;
    }
    if (auto tooLong = limitError(text)) {
        deps_.showMessage(*tooLong);
        co_return;
    }
    // Copied before the link is looked up, so the messages below can say "Copied" whether or not a
    // composer opens. The empty and length checks come earlier, so a refused text does not
    // overwrite the clipboard.
    deps_.copyText(text);
    const AssistedPublishPolicy policy = assistedPublishPolicyForPlatform(variant_.platform);
    const auto link = composerUriForPlatform(variant_.platform, text);
    if (!link) {
        deps_.showMessage(QStringLiteral("Copied. No composer URL configured for %1.").arg(variant_.platform));
        co_return;
    }
    if (deps_.openUrl(*link))
        deps_.showMessage(policy.openedSnack);
    else
        tellFailure(deps_, QStringLiteral("Copied. Couldn't open %1 composer.").arg(policy.label));
}

// Goes in three stages: settle which text goes out and copy it, let the user confirm the outcome
// in a dialog, then record that outcome. Stopping at either question records nothing.
Task<void> PlatformDrillInController::postNow()
{
    if (posting_ || rowGone())
        co_return;
    if (isBlank(text_)) {
        deps_.showMessage(QStringLiteral("Nothing to post — version body is empty."));
        co_return;
    }
    if (auto tooLong = limitError()) {
        deps_.showMessage(*tooLong);
        co_return;
    }
    QPointer<PlatformDrillInController> self(this);
    // The body in this copy is the original that is used when the user chooses not to post the
    // edits.
    const Variant variant = variant_;
    QString chosen = text_;
    if (dirty_) {
        auto asked = deps_.chooseTextToPost();
        const std::optional<bool> postEdits = co_await asked;
        if (!postEdits || !self || rowGone())
            co_return;
        if (*postEdits) {
            // Read again, since the editor may have changed while the question was open.
            chosen = text_;
            deps_.copyText(chosen);
            auto stored = storeText(chosen);
            co_await stored;
            if (!self)
                co_return;
            dirty_ = false;
            emit changed();
        } else {
            // The edits stay in the editor and remain unsaved; only the copied and confirmed text
            // is the stored one.
            chosen = variant.body;
            deps_.copyText(chosen);
        }
    } else {
        deps_.copyText(chosen);
    }
    if (!self)
        co_return;
    const std::optional<Post> post = post_;
    const QString name = platformName();
    std::optional<QString> title;
    // The title given when the page opened comes first, then the post's own; with neither, the
    // dialog gets none.
    if (!isBlank(postTitle_))
        title = postTitle_;
    else if (post)
        title = post->title;
    auto confirmed = deps_.confirmPosted(variant.platform, chosen, title, url_);
    const std::optional<AssistedPublishConfirmResult> answer = co_await confirmed;
    if (!answer || !self)
        co_return;
    const QString url = trimText(answer->externalPostUrl.value_or(QString()));
    // A missing or blank address leaves the URL field as it is.
    if (!url.isEmpty()) {
        url_ = url;
        // The outcome recorded below carries this address, so it no longer counts as an edit
        // waiting for save().
        urlTouched_ = false;
        urlError_.reset();
        emit urlReplaced(url_);
    }
    posting_ = true;
    postError_.reset();
    emit changed();
    const auto service = ref_.read(assistedPublishServiceProvider);
    std::exception_ptr failure;
    try {
        AssistedPublishOutcome outcome;
        outcome.externalUrl = url;
        outcome.mode = QStringLiteral("assisted");
        outcome.platform = variant.platform;
        // The outcome can be recorded before the post is known; it then carries no post id.
        outcome.postId = post ? std::optional(post->id) : std::nullopt;
        outcome.status = answer->outcomeStatus;
        outcome.variantId = variant.id;
        auto recorded = service->confirmPosted(outcome);
        co_await recorded;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    posting_ = false;
    if (failure) {
        postError_ = loggedUserErrorText(failure, QStringLiteral("wizard.drill_in.confirm_posted"));
        emit changed();
        co_return;
    }
    emit changed();
    // Any status other than "skipped" or "failed" is reported as posted.
    if (answer->outcomeStatus == QLatin1String("skipped"))
        deps_.showMessage(QStringLiteral("Publish skipped and logged."));
    else if (answer->outcomeStatus == QLatin1String("failed"))
        deps_.showMessage(QStringLiteral("Publish failure logged."));
    else
        deps_.showMessage(QStringLiteral("Marked as posted to %1.").arg(name));
}

Task<void> PlatformDrillInController::deleteVariant()
{
    if (rowGone())
        co_return;
    QPointer<PlatformDrillInController> self(this);
    auto asked = deps_.confirmDelete(
        QStringLiteral("Delete %1 version?").arg(assistedPublishPolicyForPlatform(variant_.platform).label));
    const bool remove = co_await asked;
    // The row may have been deleted elsewhere while the question was open, and then there is
    // nothing left to remove.
    if (!remove || !self || rowGone())
        co_return;
    const auto variants = ref_.read(variantRepoProvider);
    std::exception_ptr failure;
    // Set before the delete starts, because the row stream may report the missing row before the
    // await returns. Without it followVariant would show the notice about a deletion on another
    // device.
    deletingOwn_ = true;
    try {
        auto deleted = variants->deleteVariantById(variant_.id);
        co_await deleted;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Reset on failure too, so that a later deletion from elsewhere is noticed again.
    deletingOwn_ = false;
    if (failure) {
        tellFailure(deps_,
            QStringLiteral("Delete failed: ") + loggedUserErrorText(failure, QStringLiteral("wizard.drill_in.delete")));
        co_return;
    }
    // Closes through the guard, so unsaved typing still brings up the discard question.
    auto closing = requestClose();
    co_await closing;
}

// Copies the text just as it stands, with no check for an empty or overlong text, unlike
// openInComposer.
void PlatformDrillInController::copyEditorText()
{
    deps_.copyText(text_);
    deps_.showMessage(QStringLiteral("Copied."));
}

} // namespace corvanta
