#pragma once

#include "core/json.h"
#include "core/task.h"

#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvanta {

class PreferencesStore;
class StyleProfileRepo;
struct StyleProfile;

// Platform key → note, in the order the notes were stored.
class PlatformNotes {
public:
    std::optional<QString> get(const QString& key) const;
    bool contains(const QString& key) const { return get(key).has_value(); }
    // Replaces a key's note in place, or appends it.
    void set(const QString& key, const QString& note);
    void remove(const QString& key);
    bool isEmpty() const { return entries_.empty(); }
    const std::vector<std::pair<QString, QString>>& entries() const { return entries_; }
    Json toJson() const;

    bool operator==(const PlatformNotes&) const = default;

private:
    std::vector<std::pair<QString, QString>> entries_;
};

// The user's standing per-platform instructions, kept in the selected style profile's surface
// habits under "platform_polish_notes" so that they travel with the profile. Notes that older
// versions kept in the preferences move into the profile on the first read.
class PlatformPolishNotesService : public std::enable_shared_from_this<PlatformPolishNotesService> {
public:
    static constexpr const char* kProfileKey = "platform_polish_notes";
    static inline const QString kLegacyPrefix = QStringLiteral("compose.v2.platform_polish_note.");
    static inline const QString kMigratedKey = QStringLiteral("compose.v2.platform_notes_migrated_to_profile");

    // `preferences` holds the legacy notes; null when the store cannot be opened (the move then
    // waits for a later read).
    PlatformPolishNotesService(
        std::shared_ptr<StyleProfileRepo> styleProfiles, std::shared_ptr<PreferencesStore> preferences);

    // Every note of the selected profile; moves the legacy notes in when that has not happened.
    Task<PlatformNotes> readAll();
    Task<std::optional<QString>> getNote(QString platform);
    // Sets the trimmed note, or removes it when that is blank.
    Task<void> setNote(QString platform, QString text);

private:
    static QString _canonicalize(const QString& platform);
    static PlatformNotes _extract(const Json& surfaceHabits);
    // The surface habits with the notes stored into them (the member dropped when empty).
    static Json _withNotes(const Json& surfaceHabits, const PlatformNotes& notes);
    Task<PlatformNotes> _migrateIfNeeded(PlatformNotes notes);

    std::shared_ptr<StyleProfileRepo> styleProfiles_;
    std::shared_ptr<PreferencesStore> preferences_;
};

} // namespace corvanta
