#pragma once

#include "core/saved_field.h"
#include "wizard/followed_field.h"
#include "core/registry.h"
#include "data/db/tables/posts_table.h"
#include "wizard/style_rules.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

class PostRepo;

// The Style step's rules: the tone preset, the humanize strictness (saved 350 ms after the
// slider stops) and the notes for the AI (saved 600 ms after the last edit), each written to
// the post it was made for. Pending edits are written when the step goes. A control without an
// unsaved edit follows the post (a change pulled from another device, or made in the tune
// sheet, shows at once); a save writes only the value the user changed, over the one shown.
class StyleStepController : public QObject {
    Q_OBJECT
public:
    StyleStepController(ProviderContainer& ref, OneShotTimerFactory timers = {}, QObject* parent = nullptr);
    ~StyleStepController() override;

    // Every row of the post shown: another post loads the controls from it; a newer row of the
    // same post reaches the controls that hold no unsaved edit.
    void setPost(const Post& post);
    int selectedPreset() const { return selected_; }
    double humanize() const { return humanize_.shown(); }
    const QString& notes() const { return notes_; }
    QString toneLine() const;

    void selectTone(int index);
    void setHumanize(double value);
    void setNotes(const QString& text);
    void flushPendingSaves();
    bool savesPending() const { return humanize_.saveWaiting() || storedNotes_.saveWaiting(); }
    // A save of one of the step's values failed; it is tried again.
    bool unsaved() const { return tone_.unsaved() || humanize_.unsaved() || storedNotes_.unsaved(); }

signals:
    void changed();
    // The notes field should show this text (a newly loaded post, or the post's newer notes).
    void notesReset(const QString& text);

private:
    template <typename T>
    using Save = typename SavedField<T>::Save;

    void followNotes(const std::optional<QString>& row);
    void followTone(const std::optional<ToneOverrides>& row);

    std::shared_ptr<PostRepo> posts_;
    std::function<void(const QString&)> tell_;
    std::optional<Post> post_;
    std::optional<QString> hydratedId_;
    int selected_ = 0;
    SavedField<HeldColumns<PostsCompanion>> tone_;
    SavedField<double> humanize_;
    // The notes as stored (trimmed) and as typed.
    SavedField<QString> storedNotes_;
    QString notes_;
};

} // namespace corvanta
