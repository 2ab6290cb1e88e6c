#pragma once

#include "core/instant.h"
#include "core/task.h"
#include "data/db/app_database.h"
#include "data/repos/row_edit.h"
#include "platform/preferences_store.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

inline constexpr const char* kSelectedStyleProfileKey = "style_profile.selected_id";
// The id of the default profile this device made because it had none (local only).
inline constexpr const char* kMadeDefaultStyleProfileKey = "style_profile.made_default_id";

// What createProfile starts from: a copy of `basedOn` (else the built-in defaults), named
// `voiceName` when that is not blank.
struct NewStyleProfile {
    std::optional<StyleProfile> basedOn = std::nullopt;
    std::optional<QString> voiceName = std::nullopt;
};

// Every editable field of a profile, written whole by updateStyleProfile.
struct StyleProfileUpdate {
    QString id;
    QString voiceName;
    double casualFormal = 0;
    double punchiness = 0;
    QString emojiLevel;
    double confidence = 0;
    QStringList bannedPhrases;
    QStringList personalTraits;
    QStringList voiceModes;
    double modeStrength = 0;
    QStringList preferredDiscourseMarkers;
    QStringList avoidedDiscourseMarkers;
    QStringList differentiationPoints;
    std::optional<QString> customPrompt;
    Json surfaceHabits = Json::object();

    // Every field as the profile has it, with other surface habits.
    static StyleProfileUpdate keepingAllBut(const StyleProfile& profile, Json surfaceHabits);
};

// Every editable field of `update` as a save stores it (trimmed, normalised), unstamped.
StyleProfilesCompanion styleProfileStoredFields(const StyleProfileUpdate& update);

// Given the profile as stored at that moment, the new surface habits, or nothing to leave the
// row alone. Runs on the database worker: it must only read what it was given and captured.
using SurfaceHabitsEdit = std::function<std::optional<Json>(const StyleProfile&)>;
// Given the surface habits as stored at that moment, the surface habits to write. Runs on the
// database worker, like SurfaceHabitsEdit.
using SurfaceHabitsMerge = std::function<Json(const Json& stored)>;

// The one reader and writer of `style_profiles` and of the selected-profile preference. A
// profile is always available: reading the selected one, or the one governing a post, creates
// and selects a profile with the built-in defaults when the table is empty.
class StyleProfileRepo {
public:
    StyleProfileRepo(AppDatabase& db, std::shared_ptr<PreferencesStore> preferences,
        std::shared_ptr<const Clock> clock = systemClock());

    // The built-in defaults of a new profile (the id and time stamps are placeholders).
    static StyleProfile builtInDefaults();

    // The stored selection, trimmed; nothing when missing, blank or unreadable.
    Task<std::optional<QString>> getSelectedProfileId();
    // Stores the trimmed id; a blank id is ignored, a failing store is skipped.
    Task<void> setSelectedProfileId(QString id);
    Task<std::optional<StyleProfile>> getById(QString id);
    // The oldest profile; creates (and selects) the default profile when there is none, once
    // however many callers ask at the same time.
    Task<StyleProfile> getOrCreateDefault();
    // The id of the selected profile, repairing a missing or stale selection with the oldest.
    Task<QString> getSelectedProfileIdOrDefault();
    // A device that had no profile yet (its first pull not done) made the default; once the
    // account's own profile has arrived (one made before it), that default, still unedited,
    // gives way: it is deleted (its delete reaches the backend) and a selection of it moves to
    // the oldest profile. Of the defaults two devices made, the one made first (then the smaller
    // id) stays. Returns the selected id when the default gave way. Called right after a sync
    // run; an edit of that default pulled from another device before its delete is pushed wins.
    Task<std::optional<QString>> yieldMadeDefault();
    Task<StyleProfile> getSelectedOrDefaultProfile();
    // The post's own profile, else its project's, else the selected one.
    Task<StyleProfile> getProfileForPostId(std::optional<QString> postId);
    // Every profile, most recently updated first; never empty.
    Task<std::vector<StyleProfile>> listProfiles();
    // Every profile, most recently updated first; never creates one.
    LiveQuery<std::vector<StyleProfile>> watchProfiles() const;
    // Inserts a profile and selects it; returns its id.
    Task<QString> createProfile(NewStyleProfile options = {});
    // Writes every editable column of the profile with that id (none: no effect).
    Task<void> updateStyleProfile(StyleProfileUpdate update);
    // Rewrites the selected (else default) profile's surface habits as `edit` derives them from
    // the stored row, reading and writing in one transaction: each writer of the habits replaces
    // only its own members, so another writer's change saved meanwhile survives. The write is the
    // one updateStyleProfile makes with every other field unchanged.
    Task<void> editSelectedSurfaceHabits(SurfaceHabitsEdit edit);
    // Writes every editable field as updateStyleProfile does, except that the surface habits are
    // `merge` of the stored ones, reading and writing in one transaction, so that what other
    // writers put there since the caller read the row can survive. The row as written, or
    // nothing when no profile has the id.
    Task<std::optional<StyleProfile>> saveStyleProfile(StyleProfileUpdate update, SurfaceHabitsMerge merge);
    // False when the profile is the only one or does not exist. Moves the selection to the
    // most recently updated remaining profile when the deleted one was selected.
    Task<bool> deleteProfile(QString id);

    // Saves what a page's user changed: the fields of `edit` that differ from `base` (the
    // values the page loaded or last saved), over whatever the row holds now; see row_edit.h.
    Task<repo::EditOutcome> saveEdit(QString id, StyleProfilesCompanion base, StyleProfilesCompanion edit);

private:
    // A profile as createProfile inserts it, made at `now`.
    static StyleProfile newProfile(const NewStyleProfile& options, Instant now);
    Task<std::optional<StyleProfile>> profileNamedBy(std::optional<QString> reference);

    AppDatabase* db_;
    std::shared_ptr<PreferencesStore> preferences_;
    std::shared_ptr<const Clock> clock_;
};

} // namespace corvanta
