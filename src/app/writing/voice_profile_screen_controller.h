#pragma once

#include "core/instant.h"
#include "core/registry.h"
#include "core/task.h"
#include "writing/voice_profile_edit_state.h"

#include <QObject>
#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

// The rules of the voice and style page without its widgets: the editing state of the
// selected profile, loading, saving, switching, creating and deleting profiles, the JSON copy
// and import and style learning. Nothing reaches the database before save(), which writes only
// the fields the user changed; a field without an unsaved edit follows its row (another
// device's change pulled while the page is open shows at once). Dialogs, the
// sheet, messages and the clipboard come in as Deps so that tests answer them.
class VoiceProfileScreenController : public QObject {
    Q_OBJECT
public:
    struct NewProfileChoice {
        QString voiceName;
        bool copyCurrent = false;
    };
    // A row of the switch sheet (its profile id), or "Create new profile" (nothing).
    struct SwitcherChoice {
        std::optional<QString> profileId;
    };
    struct Deps {
        std::function<void(const QString& text)> showMessage;
        // A failure, shown ahead of ordinary messages (see tellFailure).
        std::function<void(const QString& text)> showFailure;
        std::function<void(const QString& text)> setClipboardText;
        // "Discard changes?": true to discard.
        std::function<Task<bool>()> confirmDiscard;
        // The new-profile dialog with the suggested name; nothing for "Cancel".
        std::function<Task<std::optional<NewProfileChoice>>(QString suggestedName)> askNewProfile;
        // The delete question: title and text; true for "Delete".
        std::function<Task<bool>(QString title, QString text)> confirmDelete;
        // The switch sheet over the profiles, the loaded one marked; nothing when dismissed.
        std::function<Task<std::optional<SwitcherChoice>>(std::vector<StyleProfile> profiles, QString currentId)>
            showSwitcher;
        // The import dialog: the trimmed text, nothing for "Cancel".
        std::function<Task<std::optional<QString>>()> askImportText;
        // "Apply learned style controls?" with its text: true for "Apply".
        std::function<Task<bool>(QString text)> confirmApplyLearned;
        std::shared_ptr<const Clock> clock = systemClock();
    };

    struct SaveButtonState {
        QString label;
        bool busy = false;
        bool enabled = false;
        bool operator==(const SaveButtonState&) const = default;
    };

    static inline const QString kTitle = QStringLiteral("Voice & style");
    static inline const QString kDiscardTitle = QStringLiteral("Discard changes?");
    static inline const QString kDiscardText = QStringLiteral("You have unsaved edits to this profile.");
    static inline const QString kDeleteText = QStringLiteral(
        "Posts that used it will fall back to whichever profile becomes active. You can't delete the last profile.");
    // The page's notice while the profile it shows is gone.
    static inline const QString kDeletedElsewhereText = QStringLiteral(
        "This profile was deleted on another device. Its fields can no longer be edited or saved here.");

    VoiceProfileScreenController(ProviderContainer& ref, Deps deps, QObject* parent = nullptr);

    // The row of the last successful load (refreshed by a save); none before.
    const std::optional<StyleProfile>& profile() const { return profile_; }
    const VoiceProfileEditState& state() const { return state_; }
    bool isLoading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    bool isSaving() const { return saving_; }
    bool isDirty() const { return dirty_; }
    bool isLearning() const { return learning_; }
    bool isAdvancedOpen() const { return advancedOpen_; }
    // The profile shown was deleted on another device (a pull took its row away): the page
    // stays on it, takes no more edits and saves nothing, until the user moves on.
    bool isDeletedElsewhere() const { return deletedElsewhere_; }
    SaveButtonState saveButton() const;

    Task<void> load();
    Task<void> save();
    // From a profile deleted elsewhere to the selected one (unsaved edits: asked first).
    Task<void> leaveDeletedProfile();
    // True at once without unsaved edits, else the answer of the discard question.
    Task<bool> confirmDiscard();
    Task<void> showSwitcher();
    Task<void> createNew();
    Task<void> deleteCurrent();
    void copyProfileJson();
    Task<void> importProfileJson();
    void applySurfaceJsonToControls();
    Task<void> learnFromRecentDrafts();
    void loadFullDiscourseCatalog();
    void appendDiscourseCatalog();

    // Edits; each marks the profile dirty.
    void setVoiceName(const QString& text);
    void setCustomPrompt(const QString& text);
    void setTone(double value);
    void setPunch(double value);
    void setConfidence(double value);
    void setEmoji(const QString& level);
    void setTraits(const QStringList& items);
    void setBanned(const QStringList& items);
    void toggleVoiceModePreset(const QString& presetKey);
    void setModeStrength(double value);
    void setPreferredMarkers(const QStringList& items);
    void setAvoidedMarkers(const QStringList& items);
    void setDifferentiation(const QStringList& items);
    void setIntentionalTypos(const QStringList& items);
    // The surface controls rebuild the JSON panel (_updateSurfaceHabit).
    void setSurfaceChoice(int index, const QString& key);
    void setSurfaceRate(int index, double value);
    void setSurfaceNotes(const QString& text);
    // Typing in the JSON panel only marks dirty.
    void setSurfaceJsonText(const QString& text);
    // Not an edit.
    void toggleAdvanced();

signals:
    void changed();

private:
    void _markDirty();
    void edit(const std::function<void(VoiceProfileEditState&)>& change);
    void _updateSurfaceHabit(const std::function<void(SurfaceHabitsForm&)>& change);
    void show(const QString& text) const;
    void fail(const QString& text) const;
    std::shared_ptr<StyleProfileRepo> repo() const;
    // Shows the row's values in every field that holds no unsaved edit; true when one changed.
    bool _followRow(const StyleProfile& row);
    // Fields without an edit show `row`.
    bool _showRow(const StyleProfile& row);
    // Loads the selected profile when it is no longer the shown one and nothing is unsaved.
    Task<void> followSelection();

    ProviderContainer& ref_;
    Deps deps_;
    std::optional<StyleProfile> profile_;
    VoiceProfileEditState state_;
    // The values as the last load or save left them (or as the row brought them since, for a
    // field without an edit): what a save writes over.
    VoiceProfileEditState loaded_;
    Subscription rowChanges_;
    // The extras as the last load or save left them: what the page has not changed since.
    Json baseExtras_ = Json::object();
    bool loading_ = true;
    std::optional<QString> error_;
    bool saving_ = false;
    bool dirty_ = false;
    bool learning_ = false;
    bool advancedOpen_ = false;
    bool following_ = false;
    bool deletedElsewhere_ = false;
    // This page deletes the profile it shows: its row going away is no news.
    bool deletingShown_ = false;
    // Counts every edit, so that a save knows whether edits arrived while it ran.
    quint64 edits_ = 0;
};

} // namespace corvanta
