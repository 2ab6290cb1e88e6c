#include "wizard/style_step_controller.h"

#include "core/text.h"
#include "core/transient_message_host.h"
#include "data/repos/post_repo.h"
#include "data/repos/repository_providers.h"

#include <QPointer>
#include <algorithm>

namespace corvanta {

namespace {
constexpr int kHumanizeDelayMs = 350;
constexpr int kNotesDelayMs = 600;

double humanizeOf(const Post& post)
{
    return std::clamp(post.humanizeStrictness, 0.0, 1.0);
}

QString notesOf(const Post& post)
{
    return post.polishInstruction.value_or(QString());
}
} // namespace

StyleStepController::StyleStepController(ProviderContainer& ref, OneShotTimerFactory timers, QObject* parent)
    : QObject(parent), posts_(ref.read(postRepoProvider)),
      tell_([host = ref.read(messageHostProvider)](const QString& text) {
          TransientMessage message;
          message.text = text;
          host->show(message);
      }),
      humanizeWrites_(
          QStringLiteral("style step humanize strength"), kHumanizeDelayMs,
          [this](const QString& postId, const PendingEdit<double>& edit) { return saveHumanize(postId, edit); },
          timers),
      notesWrites_(
          QStringLiteral("style step notes"), kNotesDelayMs,
          [this](const QString& postId, const PendingEdit<QString>& edit) { return saveNotes(postId, edit); },
          timers)
{}

StyleStepController::~StyleStepController()
{
    flushPendingSaves();
}

void StyleStepController::setPost(const Post& post)
{
    post_ = post;
    if (hydratedId_ != post.id) {
        hydratedId_ = post.id;
        humanize_.load(humanizeOf(post));
        storedNotes_.load(notesOf(post));
        const QString instruction = notesOf(post);
        if (notes_ != instruction) {
            notes_ = instruction;
            emit notesReset(notes_);
        }
        tone_.load(toneOverridesOf(post));
        selected_ = matchTonePreset(post);
        emit changed();
        return;
    }
    const bool humanizeFollowed = humanize_.follow(humanizeOf(post)).has_value();
    followNotes(storedNotes_.follow(notesOf(post)));
    followTone(tone_.follow(toneOverridesOf(post)));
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
    Post shown = *post_;
    shown.toneOverride = row->tone;
    shown.punchinessOverride = row->punchiness;
    shown.confidenceOverride = row->confidence;
    shown.emojiLevelOverride = row->emojiLevel;
    const int next = matchTonePreset(shown);
    if (next == selected_)
        return;
    selected_ = next;
    emit changed();
}

QString StyleStepController::toneLine() const
{
    return corvanta::toneLine(selected_);
}

std::function<void(bool)> StyleStepController::whenEnded(
    const QString& postId, std::function<void(StyleStepController&, bool)> apply)
{
    return [self = QPointer<StyleStepController>(this), postId, apply = std::move(apply)](bool stored) {
        if (self && self->hydratedId_ == postId)
            apply(*self, stored);
    };
}

void StyleStepController::selectTone(int index)
{
    const auto& presets = tonePresets();
    if (!post_ || index < 0 || index >= int(presets.size()))
        return;
    selected_ = index;
    emit changed();
    const ToneOverrides chosen = toneOverridesOf(presets[std::size_t(index)]);
    tone_.edit(chosen);
    const auto save = tone_.startSave(chosen);
    runDetached(saveFieldEdit(posts_, post_->id, toneOverridesRow(save.base), toneOverridesRow(chosen), tell_,
        whenEnded(post_->id, [save](StyleStepController& step, bool stored) {
            step.tone_.endSave(save, stored);
        })));
}

void StyleStepController::setHumanize(double value)
{
    humanize_.edit(std::clamp(value, 0.0, 1.0));
    emit changed();
    if (post_)
        humanizeWrites_.set(post_->id, {humanize_.base(), humanize_.shown()});
}

void StyleStepController::setNotes(const QString& text)
{
    notes_ = text;
    storedNotes_.edit(trimText(text));
    if (post_)
        notesWrites_.set(post_->id, {storedNotes_.base(), storedNotes_.shown()});
}

Task<void> StyleStepController::saveHumanize(const QString& postId, const PendingEdit<double>& edit)
{
    std::function<void(bool)> ended;
    if (hydratedId_ == postId) {
        const auto save = humanize_.startSave(edit.value);
        ended = whenEnded(postId, [save](StyleStepController& step, bool stored) {
            step.humanize_.endSave(save, stored);
        });
    }
    return saveFieldEdit(posts_, postId, humanizeRow(edit.base), humanizeRow(edit.value), tell_, std::move(ended));
}

Task<void> StyleStepController::saveNotes(const QString& postId, const PendingEdit<QString>& edit)
{
    std::function<void(bool)> ended;
    if (hydratedId_ == postId) {
        const auto save = storedNotes_.startSave(edit.value);
        ended = whenEnded(postId, [save](StyleStepController& step, bool stored) {
            step.storedNotes_.endSave(save, stored);
        });
    }
    return saveFieldEdit(
        posts_, postId, polishInstructionRow(edit.base), polishInstructionRow(edit.value), tell_, std::move(ended));
}

void StyleStepController::flushPendingSaves()
{
    humanizeWrites_.flush();
    notesWrites_.flush();
}

} // namespace corvanta
