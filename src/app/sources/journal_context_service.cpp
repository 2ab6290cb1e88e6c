/*
 * Keeps journal thoughts in two copies, local preferences and the style profile, and reconciles
 * them on reading. Every listing goes through readListing, which merges the copies and says
 * whether the profile may be written. Saving, editing and deleting load that full list, change it,
 * pass it through dedupeAndTrim and hand it with the flag to saveEntries; listeners are told last.
 * Clearing and switching the sync skip the merge and write directly. No list is cached between
 * calls, so each change is a read followed by a write.
 */
#include "sources/journal_context_service.h"

#include "core/text.h"
#include "data/repos/style_profile_repo.h"
#include "platform/preferences_store.h"

#include <QRegularExpression>
#include <algorithm>
#include <set>

namespace corvanta {

namespace {

using Entries = std::vector<JournalThoughtEntry>;

Entries firstN(Entries entries, int limit)
{
    // A negative limit would become a huge number in the size_t casts below and let the whole list
    // through; clamped, it gives an empty list.
    if (limit < 0)
        limit = 0;
    if (entries.size() > size_t(limit))
        entries.resize(size_t(limit));
    return entries;
}

// Keeps the first of case-insensitive repeats; at most kMaxThoughts.
Entries dedupeAndTrim(const Entries& entries)
{
    Entries kept;
    std::set<QString> seen;
    for (const auto& entry : entries) {
        // The first one met wins, so the caller's order decides which spelling and time survive:
        // "Tea" before "tea" keeps "Tea".
        if (!seen.insert(entry.text.toLower()).second)
            continue;
        kept.push_back(entry);
        if (kept.size() >= size_t(JournalContextService::kMaxThoughts))
            break;
    }
    return kept;
}

Json entriesJson(const Entries& entries)
{
    Json list = Json::array();
    for (const auto& entry : entries)
        list.push_back(entry.toJson());
    return list;
}

// Works on a copy and touches one key, so the other surface habits survive. Habits that are not an
// object are replaced by a new one.
Json surfaceHabitsWith(const Json& current, const Entries& entries)
{
    Json habits = current.is_object() ? current : Json::object();
    // An empty list removes the key instead of storing an empty array; parseProfileEntries reads
    // both as no entries.
    if (entries.empty())
        habits.erase(JournalContextService::kProfileEntriesKey);
    else
        habits[JournalContextService::kProfileEntriesKey] = entriesJson(entries);
    return habits;
}

// The profile copy's entries; malformed ones are skipped one by one.
Entries parseProfileEntries(const Json& habits, Instant now)
{
    Entries entries;
    if (!habits.is_object())
        return entries;
    const auto it = habits.find(JournalContextService::kProfileEntriesKey);
    if (it == habits.end() || !it->is_array())
        return entries;
    for (const Json& element : *it) {
        if (!element.is_object())
            continue;
        try {
            // Elements can fail in two ways, an empty result or a format exception, and both just
            // leave the element out.
            if (auto entry = JournalThoughtEntry::tryParse(element, now))
                entries.push_back(std::move(*entry));
        } catch (const JournalEntryFormatException&) {
            // One bad entry must not hide the others.
        }
    }
    return entries;
}

} // namespace

JournalContextService::JournalContextService(std::shared_ptr<PreferencesStore> preferences,
    std::shared_ptr<StyleProfileRepo> styleProfiles, std::shared_ptr<const Clock> clock)
    : preferences_(std::move(preferences)), styleProfiles_(std::move(styleProfiles)), clock_(std::move(clock))
{}

QString JournalContextService::normalizeThought(const QString& text)
{
    static const QRegularExpression runs(QStringLiteral("[") + kWhitespaceClass + QStringLiteral("]+"));
    QString normalized = trimText(text);
    normalized.replace(runs, QStringLiteral(" "));
    return normalized;
}

Subscription JournalContextService::onChanged(std::function<void()> listener)
{
    // Ids only grow, so a late unsubscribe cannot remove a newer listener.
    const int id = nextListener_++;
    (*listeners_)[id] = std::move(listener);
    // A weak pointer, because a subscription may outlive the service; closing it then does
    // nothing.
    std::weak_ptr<std::map<int, std::function<void()>>> listeners = listeners_;
    return Subscription([listeners, id] {
        if (auto l = listeners.lock())
            l->erase(id);
    });
}

void JournalContextService::notifyChanged() const
{
    // A copy: a listener may unsubscribe (or subscribe) while we walk.
    const auto listeners = *listeners_;
    for (const auto& [id, listener] : listeners) {
        // The copy still holds listeners that an earlier one has just removed; this test skips
        // them. One added during the walk first hears the next change.
        if (listeners_->count(id))
            listener();
    }
}

bool JournalContextService::syncSwitch() const
{
    try {
        return preferences_->getBool(kSyncKey).value_or(true);
    } catch (...) {
        return true;
    }
}

// Reads entries stored as one JSON text each and passes over those that cannot be parsed. The
// limit counts accepted entries, so bad ones take no place from good ones.
Entries JournalContextService::loadLocalEntries() const
{
    Entries entries;
    const QStringList stored = preferences_->getStringList(kEntriesKey).value_or(QStringList());
    const Instant now = clock_->now();
    for (const QString& text : stored) {
        const std::optional<Json> json = tryParseJson(text);
        if (!json || !json->is_object())
            continue;
        try {
            if (auto entry = JournalThoughtEntry::tryParse(*json, now))
                entries.push_back(std::move(*entry));
        } catch (const JournalEntryFormatException&) {
            continue;
        }
        if (entries.size() >= size_t(kMaxThoughts))
            break;
    }
    return entries;
}

// An empty optional means the read failed, while an empty list means the profile holds no
// thoughts. readListing depends on the difference to decide whether writing is allowed.
Task<std::optional<Entries>> JournalContextService::readFromProfile()
{
    std::optional<StyleProfile> profile;
    try {
        auto read = styleProfiles_->getSelectedOrDefaultProfile();
        profile = co_await read;
    } catch (...) {
        co_return std::nullopt;
    }
    co_return parseProfileEntries(profile->surfaceHabits, clock_->now());
}

Task<void> JournalContextService::writeBackToProfile(Entries entries)
{
    // The new habits are built from the profile passed to the callback, not from one read earlier,
    // so the other keys come from what the repository hands over.
    auto write = styleProfiles_->editSelectedSurfaceHabits(
        [entries = std::move(entries)](const StyleProfile& profile) -> std::optional<Json> {
            return surfaceHabitsWith(profile.surfaceHabits, entries);
        });
    co_await write;
}

Task<void> JournalContextService::saveEntries(Entries entries, bool profileWritable)
{
    QStringList stored;
    for (const auto& entry : entries)
        stored.append(jsonCompact(entry.toJson()));
    // The local copy is written first, so it is already stored if the profile write throws.
    preferences_->setStringList(kEntriesKey, stored);
    if (styleProfiles_ && profileWritable && syncSwitch()) {
        auto write = writeBackToProfile(std::move(entries));
        co_await write;
    }
}

Task<JournalContextService::Listing> JournalContextService::readListing(int limit)
{
    Entries local = loadLocalEntries();
    // With no mirroring in effect the flag stays true; saveEntries checks the repository and the
    // switch again itself.
    if (!styleProfiles_ || !syncSwitch())
        co_return Listing{firstN(std::move(local), limit), true};

    auto readProfile = readFromProfile();
    const std::optional<Entries> profile = co_await readProfile;
    if (!profile) {
        // Writing now would replace thoughts that only the profile holds.
        co_return Listing{firstN(std::move(local), limit), false};
    }

    Entries joined = local;
    joined.insert(joined.end(), profile->begin(), profile->end());
    // Newest first makes dedupeAndTrim keep the latest of each repeat: local B at 3 and A at 1
    // with profile a at 2 sort to B, a, A and leave B, a. The sort is stable, so at equal times
    // the local entry stays ahead of the profile one.
    std::stable_sort(joined.begin(), joined.end(),
        [](const JournalThoughtEntry& a, const JournalThoughtEntry& b) { return a.createdAt > b.createdAt; });
    Entries merged = dedupeAndTrim(joined);
    // The comparison saves a profile write when nothing differs. The full merged list is written,
    // whatever the limit; the limit only shortens the answer, so asking for 6 does not cut the
    // stored copy to 6.
    if (merged != *profile) {
        auto write = writeBackToProfile(merged);
        co_await write;
    }
    co_return Listing{firstN(std::move(merged), limit), true};
}

Task<Entries> JournalContextService::listThoughts(int limit)
{
    auto read = readListing(limit);
    Listing listing = co_await read;
    Entries entries = std::move(listing.entries);
    co_return entries;
}

Task<void> JournalContextService::saveThought(QString text)
{
    const QString normalized = normalizeThought(text);
    if (normalized.isEmpty())
        co_return;
    // The full limit matters here, since the list is written back: a smaller one would drop stored
    // thoughts.
    auto read = readListing(kMaxThoughts);
    Listing listing = co_await read;
    Entries entries;
    // Placed in front, the new entry wins over an older repeat of the same text, which moves that
    // thought to the top. With 40 others already stored, the last one falls off.
    entries.push_back(JournalThoughtEntry{normalized, clock_->now()});
    entries.insert(entries.end(), listing.entries.begin(), listing.entries.end());
    auto save = saveEntries(dedupeAndTrim(entries), listing.profileWritable);
    co_await save;
    notifyChanged();
}

Task<void> JournalContextService::updateThought(QString text, JournalThoughtEntry entry)
{
    const QString normalized = normalizeThought(text);
    if (normalized.isEmpty()) {
        // deleteThought saves and notifies by itself, so returning here keeps it to one notice.
        auto remove = deleteThought(entry);
        co_await remove;
        co_return;
    }
    auto read = readListing(kMaxThoughts);
    Listing listing = co_await read;
    Entries entries = std::move(listing.entries);
    const auto it = std::find(entries.begin(), entries.end(), entry);
    // If the entry is no longer there, no text changes, but the list is still saved and announced.
    // An edit that makes the text equal to an entry nearer the front is dropped as a repeat.
    if (it != entries.end())
        *it = JournalThoughtEntry{normalized, it->createdAt};
    auto save = saveEntries(dedupeAndTrim(entries), listing.profileWritable);
    co_await save;
    notifyChanged();
}

Task<void> JournalContextService::deleteThought(JournalThoughtEntry entry)
{
    auto read = readListing(kMaxThoughts);
    Listing listing = co_await read;
    Entries entries = std::move(listing.entries);
    const auto it = std::find(entries.begin(), entries.end(), entry);
    // Only the first equal entry goes; when none is found the merged list is saved unchanged.
    if (it != entries.end())
        entries.erase(it);
    auto save = saveEntries(dedupeAndTrim(entries), listing.profileWritable);
    co_await save;
    notifyChanged();
}

Task<void> JournalContextService::clearThoughts()
{
    preferences_->remove(kEntriesKey);
    // With the switch off the profile copy stays as it is.
    if (styleProfiles_ && syncSwitch()) {
        auto write = writeBackToProfile({});
        co_await write;
    }
    notifyChanged();
}

Task<bool> JournalContextService::isSyncEnabled()
{
    co_return syncSwitch();
}

Task<void> JournalContextService::setSyncEnabled(bool on)
{
    preferences_->setBool(kSyncKey, on);
    // This replaces instead of merging, so thoughts held only by the profile are lost when the
    // sync is switched on. Switching off leaves the profile copy alone.
    if (styleProfiles_ && on) {
        auto write = writeBackToProfile(loadLocalEntries());
        co_await write;
    }
    notifyChanged();
}

Task<std::optional<QString>> JournalContextService::composePersonalPrompt(std::optional<QString> basePrompt)
{
    auto read = listThoughts(kPromptThoughts);
    const Entries entries = co_await read;
    co_return mergePersonalPrompt(basePrompt, entries);
}

// Puts the trimmed base prompt first, then two instruction lines and one dated line per entry.
// Without entries it answers the base alone, or nothing if that is blank. It does not limit the
// number of entries; composePersonalPrompt does that by asking for 6.
std::optional<QString> JournalContextService::mergePersonalPrompt(
    const std::optional<QString>& basePrompt, const std::vector<JournalThoughtEntry>& entries)
{
    const QString base = basePrompt ? trimText(*basePrompt) : QString();
    if (entries.empty()) {
        if (base.isEmpty())
            return std::nullopt;
        return base;
    }
    QString out;
    if (!base.isEmpty())
        out += base + QStringLiteral("\n\n");
    out += QStringLiteral("Use these recent first-person journal thoughts as authentic user context.\n");
    out += QStringLiteral("Do not invent experiences. Keep tone human, concrete, and specific.\n");
    for (const auto& entry : entries) {
        // The part before the T is the UTC date, which can differ from the user's local day.
        const QString date = entry.createdAt.toIsoUtc().section(u'T', 0, 0);
        QString text = entry.text;
        // Text of exactly 260 units stays whole; longer text is cut with that limit and gets three
        // dots on top of it.
        if (text.size() > kPromptThoughtUnits)
            text = cutToUnits(text, kPromptThoughtUnits) + QStringLiteral("...");
        out += QStringLiteral("- [") + date + QStringLiteral("] ") + text + u'\n';
    }
    return trimText(out);
}

} // namespace corvanta
