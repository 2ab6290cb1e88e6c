#include "wizard/tune_controller.h"

#include "data/normalizers/voice_mode_settings.h"
#include "data/repos/post_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "wizard/style_rules.h"

#include <QPointer>
#include <algorithm>

namespace corvanta {

namespace {
constexpr int kTuneHumanizeDelayMs = 350;
} // namespace

TuneController::TuneController(ProviderContainer& ref, Post post, Deps deps, QObject* parent)
    : QObject(parent), posts_(ref.read(postRepoProvider)), deps_(std::move(deps)), post_(std::move(post)),
      voiceKey_(matchVoicePreset(post_)), humanize_(std::clamp(post_.humanizeStrictness, 0.0, 1.0)),
      humanizeWrites_(
          QStringLiteral("tune humanize strength"), kTuneHumanizeDelayMs,
          [posts = posts_](const QString& postId, const double& value) {
              return posts->updateHumanizeStrictness(postId, value);
          },
          deps_.timers)
{
    QPointer<TuneController> self(this);
    profilesSub_ =
        ref.listen(styleProfilesStreamProvider, [self](const auto&, const AsyncValue<std::vector<StyleProfile>>& v) {
            if (!self)
                return;
            self->profiles_ = v.valueOr({});
            emit self->changed();
        });
}

TuneController::~TuneController()
{
    humanizeWrites_.flush();
}

QString TuneController::voiceLine() const
{
    return corvanta::voiceLine(voiceKey_);
}

QString TuneController::humanizeLine() const
{
    return humanizePercentLine(humanize_);
}

bool TuneController::canReset() const
{
    return !resetting_ && resetAllowed(post_, humanize_);
}

QString TuneController::profileLabel() const
{
    return styleProfileLabel(post_.styleProfileId, profiles_);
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
    if (it == presets.end())
        return;
    voiceKey_ = key;
    emit changed();
    const bool on = !it->modes.isEmpty();
    runDetached(posts_->updateVoiceModeOverride(
        post_.id, on, it->modes, on ? std::optional<double>(kDefaultVoiceModeStrength) : std::nullopt));
}

void TuneController::setHumanize(double value)
{
    humanize_ = std::clamp(value, 0.0, 1.0);
    emit changed();
    humanizeWrites_.set(post_.id, humanize_);
}

Task<void> TuneController::resetAll()
{
    if (resetting_)
        co_return;
    QPointer<TuneController> self(this);
    resetting_ = true;
    emit changed();
    // A pending slider value would land after the reset and undo it.
    humanizeWrites_.cancel();
    QString postId = post_.id;
    auto posts = posts_;
    try {
        auto styles =
            posts->updateStyleControlOverrides(postId, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        co_await styles;
        auto voice = posts->updateVoiceModeOverride(postId, false, QStringList(), std::nullopt);
        co_await voice;
        auto humanize = posts->updateHumanizeStrictness(postId, kDefaultHumanizeStrictness);
        co_await humanize;
    } catch (...) {
        // The reset ends without its message; the failure goes to the error log.
        if (self) {
            self->resetting_ = false;
            emit self->changed();
        }
        throw;
    }
    if (!self)
        co_return;
    resetting_ = false;
    voiceKey_ = QStringLiteral("custom");
    humanize_ = kDefaultHumanizeStrictness;
    emit changed();
    if (deps_.showMessage)
        deps_.showMessage(QStringLiteral("Reset to style profile defaults."));
}

Task<void> TuneController::chooseProfile(std::optional<QString> profileId)
{
    QPointer<TuneController> self(this);
    QString name;
    if (profileId)
        for (const StyleProfile& p : profiles_)
            if (p.id == *profileId)
                name = p.voiceName;
    auto write = posts_->updatePostStyleProfile(post_.id, profileId);
    co_await write;
    if (!self || !deps_.showMessage)
        co_return;
    deps_.showMessage(profileId ? QStringLiteral("Profile: %1.").arg(name) : QStringLiteral("Profile cleared."));
}

} // namespace corvanta
