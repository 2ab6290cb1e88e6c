/*
 * Keeps the Style step's three controls in line with the post shown and with saved fields that
 * hold edits until they are stored. setPost comes first: a new post id loads the fields, a newer
 * row of the same post is only followed. A user's change goes to the field's edit, which either
 * hands back a value to show or leaves a change to save, at once for the tone and after a delay
 * for the other two. Changes reported by the fields themselves update the controls through
 * callbacks.
 */
#include "wizard/style_step_controller.h"

#include "core/text.h"
#include "core/transient_message_host.h"
#include "data/repos/held_post_fields.h"
#include "data/repos/post_repo.h"
#include "data/repos/repository_providers.h"

#include <QPointer>
#include <algorithm>

namespace corvanta {

namespace {
constexpr int kHumanizeDelayMs = 350;
constexpr int kNotesDelayMs = 600;

// Clamped as in setHumanize, so stored and chosen strengths are compared within the same range.
double humanizeOf(const Post& post)
{
    return std::clamp(post.humanizeStrictness, 0.0, 1.0);
}

QString notesOf(const Post& post)
{
    return post.polishInstruction.value_or(QString());
}

// Works on its own copy of the post, so a held tone can be matched against the presets without
// altering post_.
Post withTone(Post post, const ToneOverrides& tone)
{
    post.toneOverride = tone.tone;
    post.punchinessOverride = tone.punchiness;
    post.confidenceOverride = tone.confidence;
    post.emojiLevelOverride = tone.emojiLevel;
    return post;
}
} // namespace

// posts_ and tell_ are used to build the three fields, so they must stay declared before them in
// the class.
StyleStepController::StyleStepController(ProviderContainer& ref, OneShotTimerFactory timers, QObject* parent)
    : QObject(parent), posts_(ref.read(postRepoProvider)),
      tell_([host = ref.read(messageHostProvider)](const QString& text) {
          TransientMessage message;
          message.text = text;
          host->show(message);
      }),
      tone_(*ref.read(heldEditsProvider), QStringLiteral("style step tone"), 0,
          heldPostColumns(HeldPostColumns::styleOverrides, posts_, tell_), timers),
      humanize_(*ref.read(heldEditsProvider), QStringLiteral("style step humanize strength"), kHumanizeDelayMs,
          heldPostHumanize(posts_, tell_), timers),
      storedNotes_(*ref.read(heldEditsProvider), QStringLiteral("style step notes"), kNotesDelayMs,
          heldPostInstruction(posts_, tell_), timers)
{
    // Chosen on another page meanwhile (the tune sheet's reset, the compose page): the step
    // shows what the holders hold.
    tone_.onUnsavedChanged([this] {
        followTone(toneOverridesOf(tone_.shown()));
        // followTone signals only when the preset index moves; this signal also covers a change in
        // the unsaved state alone.
        emit changed();
    });
    humanize_.onUnsavedChanged([this] { emit changed(); });
    storedNotes_.onUnsavedChanged([this] {
        // The field holds trimmed notes, so the typed text is trimmed before comparing. Otherwise
        // a trailing space would count as a difference and the text would be reset while the user
        // types.
        if (storedNotes_.shown() != trimText(notes_))
            followNotes(storedNotes_.shown());
        emit changed();
    });
}

StyleStepController::~StyleStepController()
{
    flushPendingSaves();
}

void StyleStepController::setPost(const Post& post)
{
    post_ = post;
    if (hydratedId_ != post.id) {
        hydratedId_ = post.id;
        humanize_.load(post.id, humanizeOf(post));
        storedNotes_.load(post.id, notesOf(post));
        // Values typed earlier and not stored yet are what the controls show.
        const QString instruction = storedNotes_.shown();
        if (notes_ != instruction) {
            notes_ = instruction;
            emit notesReset(notes_);
        }
        tone_.load(post.id, heldToneOverrides(toneOverridesOf(post)));
        // Matched from what the field shows, not from the post's own columns, because a tone
        // chosen earlier may still be waiting to be stored.
        selected_ = matchTonePreset(withTone(post, toneOverridesOf(tone_.shown())));
        emit changed();
        return;
    }
    // humanize() reads the field directly, so following it needs no copy here, just the signal at
    // the end. The notes and the preset index are copies and are updated by their own helpers.
    const bool humanizeFollowed = humanize_.follow(humanizeOf(post)).has_value();
    followNotes(storedNotes_.follow(notesOf(post)));
    if (const auto tone = tone_.follow(heldToneOverrides(toneOverridesOf(post))))
        followTone(toneOverridesOf(*tone));
    if (humanizeFollowed)
        emit changed();
}

void StyleStepController::followNotes(const std::optional<QString>& row)
{
    if (!row)
        return;
    notes_ = *row;
    emit notesReset(notes_);
}

void StyleStepController::followTone(const std::optional<ToneOverrides>& row)
{
    if (!row || !post_)
        return;
    const int next = matchTonePreset(withTone(*post_, *row));
    // Different overrides can lead to the same index, and then nothing on the preset control
    // changes.
    if (next == selected_)
        return;
    selected_ = next;
    emit changed();
}

QString StyleStepController::toneLine() const
{
    return corvanta::toneLine(selected_);
}

void StyleStepController::selectTone(int index)
{
    const auto& presets = tonePresets();
    if (!post_ || index < 0 || index >= int(presets.size()))
        return;
    // Selected and signalled before the edit, so the tap shows at once. If edit hands back a row,
    // the preset is matched again from that row and nothing is saved.
    selected_ = index;
    emit changed();
    const ToneOverrides chosen = toneOverridesOf(presets[std::size_t(index)]);
    if (const auto row = tone_.edit(heldToneOverrides(chosen)))
        followTone(toneOverridesOf(*row));
    else
        tone_.saveNow();
}

void StyleStepController::setHumanize(double value)
{
    // A save is scheduled only if edit handed nothing back and a post is set. Out-of-range input
    // is clamped first: 1.2 is held as 1.0.
    if (const auto row = humanize_.edit(std::clamp(value, 0.0, 1.0)); !row && post_)
        humanize_.saveLater();
    emit changed();
}

void StyleStepController::setNotes(const QString& text)
{
    // Keeps the text as typed, spaces included, while the field gets the trimmed form.
    notes_ = text;
    if (const auto row = storedNotes_.edit(trimText(text))) {
        // Taken back to the notes it had: the field shows what the post holds now.
        notes_ = *row;
        emit notesReset(notes_);
    } else if (post_) {
        storedNotes_.saveLater();
    }
}

void StyleStepController::flushPendingSaves()
{
    tone_.flush();
    humanize_.flush();
    storedNotes_.flush();
}

} // namespace corvanta
