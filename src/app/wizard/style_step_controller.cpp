#include "wizard/style_step_controller.h"

#include "data/repos/post_repo.h"
#include "data/repos/repository_providers.h"
#include "wizard/style_rules.h"

#include <algorithm>

namespace corvanta {

namespace {
constexpr int kHumanizeDelayMs = 350;
constexpr int kNotesDelayMs = 600;
} // namespace

StyleStepController::StyleStepController(ProviderContainer& ref, OneShotTimerFactory timers, QObject* parent)
    : QObject(parent), posts_(ref.read(postRepoProvider)),
      humanizeWrites_(
          QStringLiteral("style step humanize strength"), kHumanizeDelayMs,
          [posts = posts_](const QString& postId, const double& value) {
              return posts->updateHumanizeStrictness(postId, value);
          },
          timers),
      notesWrites_(
          QStringLiteral("style step notes"), kNotesDelayMs,
          [posts = posts_](const QString& postId, const QString& text) {
              return posts->updatePolishInstruction(postId, text);
          },
          timers)
{}

StyleStepController::~StyleStepController()
{
    flushPendingSaves();
}

void StyleStepController::setPost(const Post& post)
{
    post_ = post;
    if (hydratedId_ == post.id)
        return;
    hydratedId_ = post.id;
    humanize_ = std::clamp(post.humanizeStrictness, 0.0, 1.0);
    const QString instruction = post.polishInstruction.value_or(QString());
    if (notes_ != instruction) {
        notes_ = instruction;
        emit notesReset(notes_);
    }
    selected_ = matchTonePreset(post);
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
    selected_ = index;
    emit changed();
    const TonePreset& p = presets[std::size_t(index)];
    runDetached(posts_->updateStyleControlOverrides(post_->id, p.tone, p.punchiness, p.confidence, p.emojiLevel));
}

void StyleStepController::setHumanize(double value)
{
    humanize_ = std::clamp(value, 0.0, 1.0);
    emit changed();
    if (post_)
        humanizeWrites_.set(post_->id, humanize_);
}

void StyleStepController::setNotes(const QString& text)
{
    notes_ = text;
    if (post_)
        notesWrites_.set(post_->id, text);
}

void StyleStepController::flushPendingSaves()
{
    humanizeWrites_.flush();
    notesWrites_.flush();
}

} // namespace corvanta
