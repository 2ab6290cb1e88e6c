#pragma once

#include "core/saved_field.h"
#include "wizard/followed_field.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/style_profiles_table.h"
#include "wizard/style_rules.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

class PostRepo;

// The post tuning of the tune sheet for one post: the voice preset, the humanize strictness
// (saved 350 ms after the slider stops, at once when the sheet closes), the style profile and
// the reset of every per-post override. Controls without an unsaved edit follow the post while
// the sheet is open; a save writes only what the user changed, over the value shown. A post
// deleted on another device keeps the sheet on it, taking no more edits.
class TuneController : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::function<void(const QString& text)> showMessage;
        OneShotTimerFactory timers;
    };

    TuneController(ProviderContainer& ref, Post post, Deps deps, QObject* parent = nullptr);
    ~TuneController() override;

    const Post& post() const { return post_; }
    const QString& voicePresetKey() const { return voiceKey_; }
    QString voiceLine() const;
    double humanize() const { return humanize_.shown(); }
    QString humanizeLine() const;
    bool resetting() const { return resetting_; }
    bool canReset() const;
    const std::vector<StyleProfile>& profiles() const { return profiles_; }
    QString profileLabel() const;
    QString profileCountLine() const;

    void applyVoicePreset(const QString& key);
    void setHumanize(double value);
    void flushHumanize() { humanize_.flush(); }
    // The post was deleted (a pull): the sheet stays on it and every edit is refused.
    bool postDeleted() const { return postDeleted_; }
    // A save of one of the sheet's values failed; it is tried again.
    bool unsaved() const { return humanize_.unsaved() || voice_.unsaved() || profile_.unsaved() || tone_.unsaved(); }
    Task<void> resetAll();
    // A profile id, or none to clear the post's profile.
    Task<void> chooseProfile(std::optional<QString> profileId);

signals:
    void changed();

private:
    template <typename T>
    using Save = typename SavedField<T>::Save;

    void followPost(const Post& row);
    // The post with the overrides the sheet's holders hold.
    Post shownPost() const;
    // The post's row is back ("Keep mine" over its delete): the sheet takes edits again.
    void revive(const Post& row);
    // The scope left the post without the sheet choosing so: whether its row is gone decides.
    // Only the newest check counts.
    Task<void> checkPostGone(int check);
    void showVoice(const std::optional<VoiceOverride>& voice);

    ProviderContainer& ref_;
    std::shared_ptr<PostRepo> posts_;
    Deps deps_;
    Post post_;
    QString voiceKey_;
    SavedField<double> humanize_;
    SavedField<HeldColumns<PostsCompanion>> voice_;
    SavedField<std::optional<QString>> profile_;
    // The Style step's tone, which the reset clears.
    SavedField<HeldColumns<PostsCompanion>> tone_;
    bool resetting_ = false;
    bool postDeleted_ = false;
    int goneCheck_ = 0;
    std::vector<StyleProfile> profiles_;
    Subscription profilesSub_;
    Subscription postSub_;
    // The deleted post's own row, watched for its return.
    Subscription rowSub_;
};

} // namespace corvanta
