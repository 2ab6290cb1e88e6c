#pragma once

#include "core/instant.h"
#include "core/registry.h"
#include "core/task.h"
#include "sources/journal_thought_entry.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

class PreferencesStore;
class StyleProfileRepo;

// The user's journal thoughts: kept on the device in the preferences and, while the sync
// switch is on, mirrored into the selected style profile's surface habits so that they travel
// with the account. Both copies are read anew by every call; lists are newest first, free of
// case-insensitive repeats, at most 40 long.
//
// An instance made without a repository works on the local copy alone.
class JournalContextService {
public:
    static constexpr int kMaxThoughts = 40;
    static constexpr int kPromptThoughts = 6;
    static constexpr int kPromptThoughtUnits = 260;
    static inline const QString kEntriesKey = QStringLiteral("startup_journal_entries_v1");
    static inline const QString kSyncKey = QStringLiteral("journal.sync_to_profile");
    static constexpr const char* kProfileEntriesKey = "journal_entries";

    explicit JournalContextService(std::shared_ptr<PreferencesStore> preferences,
        std::shared_ptr<StyleProfileRepo> styleProfiles = nullptr, std::shared_ptr<const Clock> clock = systemClock());

    bool mirrorsToProfile() const { return styleProfiles_ != nullptr; }

    // The newest thoughts, at most `limit`. While syncing, the local and the profile copy merged;
    // the profile copy is rewritten when it differs from the merged list (the local copy waits
    // for the next save). A profile that cannot be read leaves the local copy alone answering
    // and is not written.
    Task<std::vector<JournalThoughtEntry>> listThoughts(int limit);
    // Puts the normalised text in front as a new thought stamped now; blank text: nothing.
    Task<void> saveThought(QString text);
    // Replaces the text of the first thought equal to `entry`, keeping its time; a blank text
    // deletes it.
    Task<void> updateThought(QString text, JournalThoughtEntry entry);
    Task<void> deleteThought(JournalThoughtEntry entry);
    // Drops the local copy and, while syncing, empties the profile copy.
    Task<void> clearThoughts();
    // The sync switch; absent or unreadable counts as on.
    Task<bool> isSyncEnabled();
    // Stores the switch; switching on replaces the profile copy with the local one.
    Task<void> setSyncEnabled(bool on);
    // The personal prompt from the newest 6 thoughts and the profile's custom prompt.
    Task<std::optional<QString>> composePersonalPrompt(std::optional<QString> basePrompt);

    // Hears every change stored through this instance (saves, edits, deletes, clearing, the
    // switch), after it was stored; a write that failed part-way is not announced.
    Subscription onChanged(std::function<void()> listener);

    static std::optional<QString> mergePersonalPrompt(
        const std::optional<QString>& basePrompt, const std::vector<JournalThoughtEntry>& entries);
    // Trimmed, each run of white space made one blank.
    static QString normalizeThought(const QString& text);

private:
    struct Listing {
        std::vector<JournalThoughtEntry> entries;
        bool profileWritable = true;
    };

    Task<Listing> readListing(int limit);
    std::vector<JournalThoughtEntry> loadLocalEntries() const;
    Task<std::optional<std::vector<JournalThoughtEntry>>> readFromProfile();
    Task<void> writeBackToProfile(std::vector<JournalThoughtEntry> entries);
    Task<void> saveEntries(std::vector<JournalThoughtEntry> entries, bool profileWritable);
    bool syncSwitch() const;
    void notifyChanged() const;

    std::shared_ptr<PreferencesStore> preferences_;
    std::shared_ptr<StyleProfileRepo> styleProfiles_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<std::map<int, std::function<void()>>> listeners_ =
        std::make_shared<std::map<int, std::function<void()>>>();
    int nextListener_ = 0;
};

} // namespace corvanta
