/*
 * Keeps four saved fields for one post (humanize strictness, voice, style profile, tone) and
 * reconciles the user's edits with changes to the post's row. An edit goes into its field, which
 * saves it through the shared held edits; a new row from the active post scope goes through
 * followPost() to all four. When the scope no longer gives this post, a database read decides
 * whether it was deleted, and then edits are refused until the row returns. A reset clears tone,
 * voice and strictness together and waits for all three writes.
 */
#include "wizard/tune_controller.h"

#include "data/normalizers/voice_mode_settings.h"
#include "data/repos/content_repo_support.h"
#include "data/repos/held_post_fields.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/shown_post.h"
#include "data/repos/stream_providers.h"
#include "wizard/style_rules.h"

#include <QPointer>
#include <algorithm>

namespace corvanta {

namespace {
constexpr int kTuneHumanizeDelayMs = 350;
} // namespace

// The initialisers rely on the declaration order in the class: posts_, deps_ and post_ come before
// voiceKey_ and the fields, which are built from them. Moving a field above them would hand it
// members not yet constructed.
TuneController::TuneController(ProviderContainer& ref, Post post, Deps deps, QObject* parent)
    : QObject(parent), ref_(ref), posts_(ref.read(postRepoProvider)), deps_(std::move(deps)), post_(std::move(post)),
      voiceKey_(matchVoicePreset(post_)),
      humanize_(*ref.read(heldEditsProvider), QStringLiteral("tune humanize strength"), kTuneHumanizeDelayMs,
          heldPostHumanize(posts_, deps_.showMessage), deps_.timers),
      voice_(*ref.read(heldEditsProvider), QStringLiteral("tune voice modes"), 0,
          heldPostColumns(HeldPostColumns::voiceOverride, posts_, deps_.showMessage), deps_.timers),
      profile_(*ref.read(heldEditsProvider), QStringLiteral("tune style profile"), 0,
          heldPostStyleProfile(posts_, deps_.showMessage), deps_.timers),
      tone_(*ref.read(heldEditsProvider), QStringLiteral("tune style controls"), 0,
          heldPostColumns(HeldPostColumns::styleOverrides, posts_, deps_.showMessage), deps_.timers)
{
    // A strictness outside 0 to 1 is clamped on loading, so a row with 1.3 starts the slider at
    // 1.0.
    humanize_.load(post_.id, std::clamp(post_.humanizeStrictness, 0.0, 1.0));
    voice_.load(post_.id, heldVoiceOverride(voiceOverrideOf(post_)));
    profile_.load(post_.id, post_.styleProfileId);
    tone_.load(post_.id, heldToneOverrides(toneOverridesOf(post_)));
    // A voice chosen earlier and not stored yet is what the sheet shows.
    if (!(voiceOverrideOf(voice_.shown()) == voiceOverrideOf(post_)))
        showVoice(voiceOverrideOf(voice_.shown()));
    humanize_.onUnsavedChanged([this] { emit changed(); });
    voice_.onUnsavedChanged([this] { emit changed(); });
    profile_.onUnsavedChanged([this] { emit changed(); });
    tone_.onUnsavedChanged([this] { emit changed(); });
    QPointer<TuneController> self(this);
    profilesSub_ =
        ref.listen(styleProfilesStreamProvider, [self](const auto&, const AsyncValue<std::vector<StyleProfile>>& v) {
            if (!self)
                return;
            self->profiles_ = v.valueOr({});
            emit self->changed();
        });
    // While the post counts as deleted, only its own return matters. Otherwise the same id is
    // followed, and no post or another one starts a check, since a mere switch of posts looks the
    // same here as a deletion.
    postSub_ = ref.listen(activePostProvider, [self](const auto&, const std::optional<Post>& post) {
        if (!self)
            return;
        if (self->postDeleted_) {
            if (post && post->id == self->post_.id)
                self->revive(*post);
            return;
        }
        if (post && post->id == self->post_.id) {
            // Makes a check still under way outdated: one started as number 1 finds 2 after its
            // read and ends without marking the post deleted.
            ++self->goneCheck_;
            self->followPost(*post);
        } else {
            runDetached(self->checkPostGone(++self->goneCheck_));
        }
    });
}

TuneController::~TuneController()
{
    // A slider value still waiting for its delay is passed on here instead of being lost with the
    // timer.
    humanize_.flush();
    voice_.flush();
    profile_.flush();
    tone_.flush();
}

Task<void> TuneController::checkPostGone(int check)
{
    QPointer<TuneController> self(this);
    auto read = posts_->getPostById(post_.id);
    const std::optional<Post> stored = co_await read;
    // A row that still exists means the scope only moved to another post; the sheet then stays on
    // this one and keeps taking edits.
    if (!self || check != goneCheck_ || stored)
        co_return;
    postDeleted_ = true;
    // What was chosen for it goes to its holders now, not when the sheet closes.
    humanize_.flush();
    voice_.flush();
    profile_.flush();
    // The active post scope may stay on another post, so the row gets its own watch. Both can
    // report its return; the test of postDeleted_ lets only the first revive it.
    rowSub_ = watchDeletedPostRow(ref_, post_.id, [self](const Post& row) {
        if (self && self->postDeleted_)
            self->revive(row);
    });
    emit changed();
}

void TuneController::revive(const Post& row)
{
    // Cleared before followPost(), whose canReset() comparison reads it. The counter then outdates
    // a check still running, which could otherwise mark the post deleted again.
    postDeleted_ = false;
    ++goneCheck_;
    followPost(row);
    emit changed();
}

// Notes what the sheet shows, lets each field follow the row, and emits changed() only if a shown
// value or canReset() differs afterwards. Fields are asked for shown() again rather than the row
// being read directly, as an unsaved edit may still stand over it.
void TuneController::followPost(const Post& row)
{
    const double humanize = humanize_.shown();
    const QString voiceKey = voiceKey_;
    const std::optional<QString> profile = profile_.shown();
    const bool couldReset = canReset();
    post_ = row;
    humanize_.follow(std::clamp(row.humanizeStrictness, 0.0, 1.0));
    // Without a returned voice the preset key stays as it is.
    if (const auto voice = voice_.follow(heldVoiceOverride(voiceOverrideOf(row))))
        showVoice(voiceOverrideOf(*voice));
    profile_.follow(row.styleProfileId);
    tone_.follow(heldToneOverrides(toneOverridesOf(row)));
    if (humanize != humanize_.shown() || voiceKey != voiceKey_ || profile != profile_.shown() ||
        couldReset != canReset())
        emit changed();
}

// Gives resetAllowed() the choices as shown, so an override chosen but not stored yet already
// counts. The strictness is passed to it separately.
Post TuneController::shownPost() const
{
    Post shown = post_;
    const VoiceOverride voice = voiceOverrideOf(voice_.shown());
    shown.voiceModesOverrideEnabled = voice.enabled;
    const ToneOverrides tone = toneOverridesOf(tone_.shown());
    shown.toneOverride = tone.tone;
    shown.punchinessOverride = tone.punchiness;
    shown.confidenceOverride = tone.confidence;
    shown.emojiLevelOverride = tone.emojiLevel;
    return shown;
}

// Matches against a copy, because post_ must stay the row last followed and not take on a choice
// that may still be unsaved.
void TuneController::showVoice(const std::optional<VoiceOverride>& voice)
{
    if (!voice)
        return;
    Post shown = post_;
    shown.voiceModesOverrideEnabled = voice->enabled;
    shown.voiceModesOverride = voice->modes;
    shown.modeStrengthOverride = voice->strength;
    voiceKey_ = matchVoicePreset(shown);
}

QString TuneController::voiceLine() const
{
    return corvanta::voiceLine(voiceKey_);
}

QString TuneController::humanizeLine() const
{
    return humanizePercentLine(humanize_.shown());
}

bool TuneController::canReset() const
{
    return !resetting_ && !postDeleted_ && resetAllowed(shownPost(), humanize_.shown());
}

QString TuneController::profileLabel() const
{
    return styleProfileLabel(profile_.shown(), profiles_);
}

QString TuneController::profileCountLine() const
{
    return styleProfileCountLine(profiles_.size());
}

void TuneController::applyVoicePreset(const QString& key)
{
    const auto& presets = voiceModePresets();
    const auto it =
        std::find_if(presets.begin(), presets.end(), [&](const VoiceModePreset& p) { return p.key == key; });
    // An unknown key or a deleted post changes nothing and emits nothing.
    if (it == presets.end() || postDeleted_)
        return;
    // Set before the save, so the choice shows at once.
    voiceKey_ = key;
    emit changed();
    // A preset without modes switches the override off and stores no strength; one with modes
    // stores them with kDefaultVoiceModeStrength.
    const bool on = !it->modes.isEmpty();
    const VoiceOverride chosen =
        storedVoiceOverride(on, it->modes, on ? std::optional<double>(kDefaultVoiceModeStrength) : std::nullopt);
    // If edit() gives back a voice, that one is shown in place of the chosen one and no save is
    // started here.
    if (const auto row = voice_.edit(heldVoiceOverride(chosen)))
        showVoice(voiceOverrideOf(*row));
    else
        voice_.saveNow();
}

void TuneController::setHumanize(double value)
{
    if (postDeleted_) {
        emit changed(); // the slider goes back to the value shown
        return;
    }
    // Clamped first, so 1.2 is taken as 1.0; a save is scheduled only when edit() gives nothing
    // back.
    if (!humanize_.edit(std::clamp(value, 0.0, 1.0)))
        humanize_.saveLater();
    emit changed();
}

Task<void> TuneController::resetAll()
{
    if (resetting_ || postDeleted_)
        co_return;
    QPointer<TuneController> self(this);
    // Set before the first wait, so a second press returns at once and canReset() is false
    // meanwhile.
    resetting_ = true;
    emit changed();
    // A pending slider value would land after the reset and undo it.
    humanize_.cancel();
    // The reset clears what the post holds now, also a value the sheet has not seen yet.
    std::optional<Post> stored;
    try {
        auto read = posts_->getPostById(post_.id);
        stored = co_await read;
    } catch (...) {
        // The flag must be cleared before the exception leaves, or the sheet would refuse every
        // later reset.
        if (self) {
            self->resetting_ = false;
            emit self->changed();
        }
        throw;
    }
    if (!self)
        co_return;
    if (!stored) {
        // Deleted meanwhile: the sheet learns it from the scope and takes no reset.
        resetting_ = false;
        emit changed();
        co_return;
    }
    followPost(*stored);
    // Through the holders of the columns, after a value they hold that no save has stored yet
    // (the Style step's tone, a strength typed elsewhere) and over what the post holds: only
    // what is not cleared yet is written.
    chooseHeld(tone_, heldToneOverrides(ToneOverrides{}));
    chooseHeld(voice_, heldVoiceOverride(storedVoiceOverride(false, QStringList(), std::nullopt)));
    chooseHeld(humanize_, kDefaultHumanizeStrictness);
    auto tone = tone_.saveAwaited();
    auto voice = voice_.saveAwaited();
    auto humanize = humanize_.saveAwaited();
    std::exception_ptr failure;
    // Each write is awaited even after another has failed, and the first failure is kept: if tone
    // and strictness both fail, tone's is rethrown. The loop uses only locals, because the sheet
    // may close between two writes.
    for (Task<void>* write : {&tone, &voice, &humanize}) {
        try {
            co_await std::move(*write);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure) {
        // The reset ends without its message; the failure goes to the error log, and the
        // holders try the values again.
        if (self) {
            self->resetting_ = false;
            emit self->changed();
        }
        std::rethrow_exception(failure);
    }
    if (!self)
        co_return;
    resetting_ = false;
    voiceKey_ = QStringLiteral("custom");
    emit changed();
    if (deps_.showMessage)
        deps_.showMessage(QStringLiteral("Reset to style profile defaults."));
}

Task<void> TuneController::chooseProfile(std::optional<QString> profileId)
{
    if (postDeleted_)
        co_return;
    QPointer<TuneController> self(this);
    // Looked up before the wait, since the stream may replace profiles_ and the controller may be
    // gone afterwards.
    QString name;
    if (profileId)
        for (const StyleProfile& p : profiles_)
            if (p.id == *profileId)
                name = p.voiceName;
    const std::optional<QString> chosen = repo::trimmedOrNull(profileId);
    if (profile_.edit(chosen)) {
        emit changed();
    } else {
        auto write = profile_.saveAwaited();
        co_await write;
    }
    // A write that throws leaves the coroutine before this point, so no message claims a change
    // that failed.
    if (!self || !deps_.showMessage)
        co_return;
    deps_.showMessage(profileId ? QStringLiteral("Profile: %1.").arg(name) : QStringLiteral("Profile cleared."));
}

} // namespace corvanta
