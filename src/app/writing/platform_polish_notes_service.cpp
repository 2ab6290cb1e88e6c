/*
 * Stores the notes inside the selected style profile, as one member of its surface-habits JSON.
 * Reading goes from the profile through _extract() to _migrateIfNeeded(), which may itself write.
 * setNote() and the migration rebuild the notes inside the callback given to
 * editSelectedSurfaceHabits(), from the profile handed to it, so that other platforms' notes in it
 * are kept. Names passed to getNote() and setNote() and keys read from the profile go through
 * _canonicalize(), so "Reddit " and "reddit" name one note.
 */
#include "writing/platform_polish_notes_service.h"

#include "core/text.h"
#include "data/repos/style_profile_repo.h"
#include "platform/preferences_store.h"

#include <algorithm>

namespace corvanta {

std::optional<QString> PlatformNotes::get(const QString& key) const
{
    for (const auto& [k, note] : entries_)
        if (k == key)
            return note;
    return std::nullopt;
}

void PlatformNotes::set(const QString& key, const QString& note)
{
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = note;
            return;
        }
    }
    entries_.emplace_back(key, note);
}

void PlatformNotes::remove(const QString& key)
{
    std::erase_if(entries_, [&key](const auto& entry) { return entry.first == key; });
}

Json PlatformNotes::toJson() const
{
    Json out = Json::object();
    for (const auto& [key, note] : entries_)
        out[toStd(key)] = toStd(note);
    return out;
}

PlatformPolishNotesService::PlatformPolishNotesService(
    std::shared_ptr<StyleProfileRepo> styleProfiles, std::shared_ptr<PreferencesStore> preferences)
    : styleProfiles_(std::move(styleProfiles)), preferences_(std::move(preferences))
{}

QString PlatformPolishNotesService::_canonicalize(const QString& platform)
{
    return trimText(platform).toLower();
}

// Accepts whatever shape the stored JSON has: a missing or non-object member gives no notes, and
// non-string or blank values are skipped. Keys that differ only by case or outer spaces collapse
// into one, the later one winning.
PlatformNotes PlatformPolishNotesService::_extract(const Json& surfaceHabits)
{
    PlatformNotes notes;
    if (!surfaceHabits.is_object())
        return notes;
    const auto stored = surfaceHabits.find(kProfileKey);
    if (stored == surfaceHabits.end() || !stored->is_object())
        return notes;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        if (!it.value().is_string())
            continue;
        const QString note = trimText(fromStd(it.value().get<std::string>()));
        if (!note.isEmpty())
            notes.set(_canonicalize(fromStd(it.key())), note);
    }
    return notes;
}

// Other habits are copied through unchanged; the notes member is replaced whole, and habits that
// are not an object start afresh as an empty one.
Json PlatformPolishNotesService::_withNotes(const Json& surfaceHabits, const PlatformNotes& notes)
{
    Json habits = surfaceHabits.is_object() ? surfaceHabits : Json::object();
    if (notes.isEmpty())
        habits.erase(kProfileKey);
    else
        habits[kProfileKey] = notes.toJson();
    return habits;
}

// weak_from_this().lock() gives null instead of throwing when no shared_ptr owns the service, as
// with the member that HumanizeService holds by value.
Task<PlatformNotes> PlatformPolishNotesService::readAll()
{
    // A read may finish after its page and the registry that owned this service are gone.
    const auto keepAlive = weak_from_this().lock();
    auto read = styleProfiles_->getSelectedOrDefaultProfile();
    const StyleProfile profile = co_await read;
    auto migrate = _migrateIfNeeded(_extract(profile.surfaceHabits));
    co_return co_await migrate;
}

// Goes through readAll(), so asking for one note can also set off the migration.
Task<std::optional<QString>> PlatformPolishNotesService::getNote(QString platform)
{
    auto read = readAll();
    const PlatformNotes notes = co_await read;
    co_return notes.get(_canonicalize(platform));
}

Task<void> PlatformPolishNotesService::setNote(QString platform, QString text)
{
    const QString key = _canonicalize(platform);
    const QString note = trimText(text);
    auto write = styleProfiles_->editSelectedSurfaceHabits([key, note](const StyleProfile& profile) {
        PlatformNotes notes = _extract(profile.surfaceHabits);
        if (note.isEmpty())
            notes.remove(key);
        else
            notes.set(key, note);
        return std::optional<Json>(_withNotes(profile.surfaceHabits, notes));
    });
    co_await write;
}

Task<PlatformNotes> PlatformPolishNotesService::_migrateIfNeeded(PlatformNotes notes)
{
    if (!preferences_ || preferences_->getBool(kMigratedKey).value_or(false))
        co_return notes;

    PlatformNotes legacy;
    const QStringList legacyKeys = preferences_->keys(kLegacyPrefix);
    for (const QString& key : legacyKeys) {
        const QString note = trimText(preferences_->getString(key).value_or(QString()));
        if (!note.isEmpty())
            legacy.set(key.mid(kLegacyPrefix.size()), note);
    }

    // Profile notes win over legacy ones: legacy x "a" with profile x "b" and reddit "c" gives x
    // "b", reddit "c".
    const auto merge = [&legacy](const PlatformNotes& profileNotes) {
        PlatformNotes merged = legacy;
        for (const auto& [key, note] : profileNotes.entries())
            merged.set(key, note);
        return merged;
    };
    const auto addsNote = [&legacy](const PlatformNotes& profileNotes) {
        const auto& entries = legacy.entries();
        return std::any_of(entries.begin(), entries.end(),
            [&profileNotes](const auto& entry) { return !profileNotes.contains(entry.first); });
    };

    PlatformNotes merged = merge(notes);
    if (addsNote(notes)) {
        // Merged against the row as it is at the write, so a note saved since the read stays.
        auto write = styleProfiles_->editSelectedSurfaceHabits([&](const StyleProfile& profile) -> std::optional<Json> {
            const PlatformNotes current = _extract(profile.surfaceHabits);
            // Assigned before the early return, so that the caller gets the notes of the row at
            // write time even when nothing is left to add.
            merged = merge(current);
            if (!addsNote(current))
                return std::nullopt;
            return _withNotes(profile.surfaceHabits, merged);
        });
        co_await write;
    }

    // Reached only when the write did not throw. After a failure the old keys and the unset flag
    // remain, so a later read tries again; a repeated merge overrides nothing that the profile
    // already holds.
    for (const QString& key : legacyKeys)
        preferences_->remove(key);
    preferences_->setBool(kMigratedKey, true);
    co_return merged;
}

} // namespace corvanta
