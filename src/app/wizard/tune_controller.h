#pragma once

#include "core/keyed_debounced_write.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/style_profiles_table.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

class PostRepo;

// The post tuning of the tune sheet, for the post as it was when the sheet opened: the voice
// preset, the humanize strictness (saved 350 ms after the slider stops, at once when the
// sheet closes), the style profile and the reset of every per-post override.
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
    double humanize() const { return humanize_; }
    QString humanizeLine() const;
    bool resetting() const { return resetting_; }
    bool canReset() const;
    const std::vector<StyleProfile>& profiles() const { return profiles_; }
    QString profileLabel() const;
    QString profileCountLine() const;

    void applyVoicePreset(const QString& key);
    void setHumanize(double value);
    void flushHumanize() { humanizeWrites_.flush(); }
    Task<void> resetAll();
    // A profile id, or none to clear the post's profile.
    Task<void> chooseProfile(std::optional<QString> profileId);

signals:
    void changed();

private:
    std::shared_ptr<PostRepo> posts_;
    Deps deps_;
    Post post_;
    QString voiceKey_;
    double humanize_;
    bool resetting_ = false;
    std::vector<StyleProfile> profiles_;
    KeyedDebouncedWrite<double> humanizeWrites_;
    Subscription profilesSub_;
};

} // namespace corvanta
