/*
 * Stores style profiles and settles which one applies. The profiles are database rows, while the
 * selected id and the note about an automatically made default sit in the preferences store, so
 * the two can disagree; a selected id is therefore looked up among the rows before its profile is
 * used. When no selection holds, the oldest profile is taken, and an empty table first gets one
 * made from the built-in values. Writes built from a StyleProfileUpdate share one normalizing
 * step, and steps that read a row before rewriting it do both in one transaction.
 */
#include "data/repos/style_profile_repo.h"

#include "core/text.h"
#include "data/db/entity_id.h"
#include "data/db/tables/sync_tombstones_table.h"
#include "data/normalizers/discourse_marker_settings.h"
#include "data/normalizers/voice_mode_settings.h"
#include "data/repos/content_repo_support.h"

#include <utility>

namespace corvanta {

namespace {

using repo::trimmedOrNull;

const QString kStyleProfilesTable = QStringLiteral("style_profiles");
// Replaces a blank name when fields are stored and names the built-in profile, so a change here
// also changes what holdsBuiltInDefaults recognizes.
const QString kDefaultVoiceName = QStringLiteral("Tovin");

QString selectedKey()
{
    return QString::fromLatin1(kSelectedStyleProfileKey);
}

QString madeDefaultKey()
{
    return QString::fromLatin1(kMadeDefaultStyleProfileKey);
}

// Each entry trimmed, blank ones dropped; order and repeats kept.
QStringList trimmedEntries(const QStringList& entries)
{
    // For example " bold ", "  " and "bold" come out as two entries, both "bold".
    QStringList out;
    for (const QString& entry : entries) {
        const QString trimmed = trimText(entry);
        if (!trimmed.isEmpty())
            out.append(trimmed);
    }
    return out;
}

Json emptyObject()
{
    return Json::object();
}

// Copies the profile as it stands, without the normalizing that styleProfileStoredFields does. A
// field added to StyleProfile has to be added here too, or new rows are inserted without it.
StyleProfilesCompanion insertRow(const StyleProfile& p)
{
    StyleProfilesCompanion row = StyleProfilesCompanion::insert(p.id);
    row.voiceName = p.voiceName;
    row.casualFormal = p.casualFormal;
    row.punchiness = p.punchiness;
    row.emojiLevel = p.emojiLevel;
    row.confidence = p.confidence;
    row.bannedPhrases = p.bannedPhrases;
    row.personalTraits = p.personalTraits;
    row.voiceModes = p.voiceModes;
    row.modeStrength = p.modeStrength;
    row.preferredDiscourseMarkers = p.preferredDiscourseMarkers;
    row.avoidedDiscourseMarkers = p.avoidedDiscourseMarkers;
    row.differentiationPoints = p.differentiationPoints;
    row.customPrompt = p.customPrompt;
    row.surfaceHabits = p.surfaceHabits;
    row.createdAt = p.createdAt;
    row.updatedAt = p.updatedAt;
    row.syncStatus = p.syncStatus;
    return row;
}

// Leaves the id and created_at unset, so an edit can't move a profile in the oldestFirst order.
// The row to write is picked by the caller's Where.
StyleProfilesCompanion updateRow(const StyleProfileUpdate& u, Instant now)
{
    StyleProfilesCompanion row = styleProfileStoredFields(u);
    row.updatedAt = now;
    row.syncStatus = QStringLiteral("dirty");
    return row;
}

// Names only the id column, so the same query serves profiles, posts and projects.
Query byId(const QString& id)
{
    return Query(Where::eq(QStringLiteral("id"), id));
}

// Created earliest first; the id (which starts with its creation time in microseconds) breaks
// ties between profiles created in the same second.
Query oldestFirst()
{
    return Query().orderBy(QStringLiteral("created_at")).orderBy(QStringLiteral("id"));
}

Query newestFirst()
{
    return Query().orderBy(QStringLiteral("updated_at"), Order::Desc);
}

// Inside the caller's transaction: the row with that id, rewritten with what `derive` makes of
// it (nothing leaves it alone); the row as it stands afterwards, or nothing when it is gone.
std::optional<StyleProfile> rewriteStored(DbTx& tx, const QString& id, Instant now,
    const std::function<std::optional<StyleProfileUpdate>(const StyleProfile&)>& derive)
{
    // Reading inside the transaction means `derive` works on the row as it is at the moment of
    // writing, not on a copy the caller loaded earlier.
    const auto stored = tx.selectSingleOrNull<StyleProfile>(byId(id));
    if (!stored)
        return std::nullopt;
    const std::optional<StyleProfileUpdate> update = derive(*stored);
    // Declining returns the row rather than nothing, so callers can tell "no change wanted" from
    // "row gone". updated_at and the sync status stay as they were.
    if (!update)
        return stored;
    tx.update(updateRow(*update, now), Where::eq(QStringLiteral("id"), id));
    // Read again because the stored values can differ from the update: names and entries are
    // trimmed and the markers resolved on the way in.
    return tx.selectSingleOrNull<StyleProfile>(byId(id));
}

// Every editable field as the built-in defaults have them (a profile pulled back from the
// backend compares equal to the one that was pushed).
bool holdsBuiltInDefaults(const StyleProfile& p)
{
    // Both sides go through the same normalizing, so differences that storing would remove don't
    // count as edits. Id, times and sync status are not part of the stored fields and are ignored.
    return styleProfileStoredFields(StyleProfileUpdate::keepingAllBut(p, p.surfaceHabits)) ==
        styleProfileStoredFields(StyleProfileUpdate::keepingAllBut(
            StyleProfileRepo::builtInDefaults(), StyleProfileRepo::builtInDefaults().surfaceHabits));
}

// The order of oldestFirst().
bool madeEarlier(const StyleProfile& a, const StyleProfile& b)
{
    return std::pair(a.createdAt, a.id) < std::pair(b.createdAt, b.id);
}

} // namespace

// The one place where an update's fields become column values; holdsBuiltInDefaults relies on it
// as well as the writes. A name of "  Ann " is stored as "Ann" and "   " as the default name.
// casualFormal, punchiness, confidence and emojiLevel are stored as given, with no range check
// here.
StyleProfilesCompanion styleProfileStoredFields(const StyleProfileUpdate& u)
{
    const QString name = trimText(u.voiceName);
    // The two marker lists are resolved together, so neither may be stored from the update
    // directly.
    const ResolvedDiscourseMarkers markers =
        resolveDiscourseMarkers(u.preferredDiscourseMarkers, u.avoidedDiscourseMarkers);
    StyleProfilesCompanion row;
    row.voiceName = name.isEmpty() ? kDefaultVoiceName : name;
    row.casualFormal = u.casualFormal;
    row.punchiness = u.punchiness;
    row.emojiLevel = u.emojiLevel;
    row.confidence = u.confidence;
    row.bannedPhrases = trimmedEntries(u.bannedPhrases);
    row.personalTraits = trimmedEntries(u.personalTraits);
    row.voiceModes = normalizeVoiceModes(u.voiceModes);
    row.modeStrength = normalizeVoiceModeStrength(u.modeStrength);
    row.preferredDiscourseMarkers = markers.preferred;
    row.avoidedDiscourseMarkers = markers.avoided;
    row.differentiationPoints = trimmedEntries(u.differentiationPoints);
    row.customPrompt = trimmedOrNull(u.customPrompt);
    // Anything that is not a JSON object, such as null or an array, is stored as {}, so readers
    // can count on an object.
    row.surfaceHabits = u.surfaceHabits.is_object() ? u.surfaceHabits : emptyObject();
    return row;
}

// Carries every editable field over, because a write replaces all of them: a field missing here
// would be overwritten with its default whenever only the surface habits change.
StyleProfileUpdate StyleProfileUpdate::keepingAllBut(const StyleProfile& p, Json surfaceHabits)
{
    StyleProfileUpdate u;
    u.id = p.id;
    u.voiceName = p.voiceName;
    u.casualFormal = p.casualFormal;
    u.punchiness = p.punchiness;
    u.emojiLevel = p.emojiLevel;
    u.confidence = p.confidence;
    u.bannedPhrases = p.bannedPhrases;
    u.personalTraits = p.personalTraits;
    u.voiceModes = p.voiceModes;
    u.modeStrength = p.modeStrength;
    u.preferredDiscourseMarkers = p.preferredDiscourseMarkers;
    u.avoidedDiscourseMarkers = p.avoidedDiscourseMarkers;
    u.differentiationPoints = p.differentiationPoints;
    u.customPrompt = p.customPrompt;
    u.surfaceHabits = std::move(surfaceHabits);
    return u;
}

StyleProfileRepo::StyleProfileRepo(
    AppDatabase& db, std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<const Clock> clock)
    : db_(&db), preferences_(std::move(preferences)), clock_(std::move(clock))
{}

// The id and the times are left for newProfile to fill in. Changing a value here also affects
// defaults already stored: they no longer match holdsBuiltInDefaults, count as edited by the user
// and stop giving way in yieldMadeDefault.
StyleProfile StyleProfileRepo::builtInDefaults()
{
    StyleProfile p;
    p.voiceName = kDefaultVoiceName;
    p.casualFormal = 0.6;
    p.punchiness = 0.7;
    p.emojiLevel = QStringLiteral("light");
    p.confidence = 0.7;
    p.bannedPhrases = {QStringLiteral("delve"), QStringLiteral("unlock"), QStringLiteral("leverage"),
        QStringLiteral("fast-paced world"), QStringLiteral("game-changer")};
    p.personalTraits = {QStringLiteral("practical"), QStringLiteral("specific"), QStringLiteral("first-hand")};
    p.voiceModes = {QStringLiteral("mentoring")};
    p.modeStrength = 0.4;
    p.preferredDiscourseMarkers = defaultPreferredDiscourseMarkers();
    p.avoidedDiscourseMarkers = defaultAvoidedDiscourseMarkers();
    p.differentiationPoints = {QStringLiteral("show concrete tradeoffs"), QStringLiteral("include what failed")};
    p.customPrompt = QStringLiteral("Prefer specific examples and measurable outcomes.");
    p.surfaceHabits = emptyObject();
    p.syncStatus = QStringLiteral("dirty");
    return p;
}

// Reports what the preferences hold, without checking that such a profile still exists;
// getSelectedProfileIdOrDefault makes that check.
Task<std::optional<QString>> StyleProfileRepo::getSelectedProfileId()
{
    std::optional<QString> stored;
    try {
        stored = preferences_->getString(selectedKey());
    } catch (...) {
        stored.reset(); // an unreadable store counts as no selection
    }
    co_return trimmedOrNull(stored);
}

// A blank id is ignored, so this can't clear a selection. A failed write is not reported to the
// caller either.
Task<void> StyleProfileRepo::setSelectedProfileId(QString id)
{
    const QString trimmed = trimText(id);
    if (trimmed.isEmpty())
        co_return;
    try {
        preferences_->setString(selectedKey(), trimmed);
    } catch (...) {
        // The selection is repaired on the next read.
    }
}

Task<std::optional<StyleProfile>> StyleProfileRepo::getById(QString id)
{
    return db_->selectSingleOrNull<StyleProfile>(byId(id));
}

// Returns the oldest profile, inserting one only when the table is empty. An existing profile is
// returned without being selected; callers that want it selected do that themselves.
Task<StyleProfile> StyleProfileRepo::getOrCreateDefault()
{
    // Looking and inserting are one job of the database worker: callers that ask at the same
    // time (a page's first load and its list's first delivery) find the profile the first one
    // made instead of each making its own.
    const StyleProfile fresh = newProfile({}, clock_->now());
    auto findOrCreate = db_->transaction([fresh](DbTx& tx) {
        if (auto oldest = tx.selectSingleOrNull<StyleProfile>(oldestFirst().limit(1)))
            return std::pair(std::move(*oldest), false);
        tx.insert(insertRow(fresh));
        return std::pair(tx.selectSingle<StyleProfile>(byId(fresh.id)), true);
    });
    std::pair<StyleProfile, bool> found = co_await findOrCreate;
    // True only for the call that inserted the row. The preferences are written after the
    // transaction is done, so they never name a profile whose insert failed.
    if (found.second) {
        try {
            preferences_->setString(madeDefaultKey(), found.first.id);
        } catch (...) {
            // Without the note the default is simply kept.
        }
        auto selectIt = setSelectedProfileId(found.first.id);
        co_await selectIt;
    }
    co_return std::move(found.first);
}

// Lets an automatically made default make room for an older profile. Returns the id that is
// selected afterwards when the default was deleted, and nothing in every other case, including
// when no default was noted.
Task<std::optional<QString>> StyleProfileRepo::yieldMadeDefault()
{
    std::optional<QString> made;
    try {
        made = trimmedOrNull(preferences_->getString(madeDefaultKey()));
    } catch (...) {
        made.reset();
    }
    if (!made)
        co_return std::nullopt;
    enum class Outcome { kept, settled, gaveWay };
    const Instant now = clock_->now();
    auto decide = db_->transaction([id = *made, now](DbTx& tx) {
        const auto own = tx.selectSingleOrNull<StyleProfile>(byId(id));
        // Gone, or edited by its user: it is an ordinary profile from now on.
        if (!own || !holdsBuiltInDefaults(*own))
            return std::pair(Outcome::settled, QString());
        // The account's own profile was made before it; one made later (a new profile, another
        // device's default made after this one) does not take its place.
        const auto oldest = tx.selectSingleOrNull<StyleProfile>(oldestFirst().limit(1));
        // A profile created at 09:00 displaces a default made at 10:00. One created at 11:00 does
        // not: the made default is then itself the oldest row, so the ids match and it is kept.
        if (!oldest || oldest->id == id || !madeEarlier(*oldest, *own))
            return std::pair(Outcome::kept, QString());
        // Decided from this device's copy: an edit another device made to it meanwhile, pulled
        // before this delete is pushed, brings it back.
        tx.upsert(automaticTombstoneFor(kStyleProfilesTable, id, now));
        tx.deleteWhere<StyleProfile>(repo::idIs(id));
        return std::pair(Outcome::gaveWay, oldest->id);
    });
    const auto [outcome, oldest] = co_await decide;
    // The note stays in place here, so a later call decides again once more profiles have arrived.
    if (outcome == Outcome::kept)
        co_return std::nullopt;
    // If the note can't be removed after a deletion, the next call finds the row gone, settles and
    // tries again to remove it.
    try {
        preferences_->remove(madeDefaultKey());
    } catch (...) {}
    if (outcome != Outcome::gaveWay)
        co_return std::nullopt;
    const std::optional<QString> selected = co_await getSelectedProfileId();
    // The user had already selected another profile, and that choice stands. Only a selection that
    // is missing or still names the deleted default moves to the oldest profile.
    if (selected && *selected != *made)
        co_return selected;
    auto selectIt = setSelectedProfileId(oldest);
    co_await selectIt;
    co_return oldest;
}

// Turns the stored selection into the id of a profile that was found in the database. A selection
// whose row is gone is replaced by the oldest profile, and the replacement is saved.
Task<QString> StyleProfileRepo::getSelectedProfileIdOrDefault()
{
    // A made default gives way only right after a pull (see yieldMadeDefault), never from a
    // copy that may be long behind the account.
    const std::optional<QString> selected = co_await getSelectedProfileId();
    if (selected) {
        auto findSelected = getById(*selected);
        const auto profile = co_await findSelected;
        if (profile)
            co_return profile->id;
    }
    const StyleProfile fallback = co_await getOrCreateDefault();
    auto selectIt = setSelectedProfileId(fallback.id);
    co_await selectIt;
    co_return fallback.id;
}

// The id and the row are read in separate steps, so the row can vanish between them even though
// the id was just checked.
Task<StyleProfile> StyleProfileRepo::getSelectedOrDefaultProfile()
{
    const QString id = co_await getSelectedProfileIdOrDefault();
    auto find = getById(id);
    auto profile = co_await find;
    if (profile)
        co_return std::move(*profile);
    // Deleted in between: fall back to the oldest one and select it.
    StyleProfile fallback = co_await getOrCreateDefault();
    auto selectIt = setSelectedProfileId(fallback.id);
    co_await selectIt;
    co_return fallback;
}

Task<std::optional<StyleProfile>> StyleProfileRepo::profileNamedBy(std::optional<QString> reference)
{
    const auto id = trimmedOrNull(reference);
    if (!id)
        co_return std::nullopt;
    auto find = getById(*id);
    co_return co_await find;
}

// Tries the post's own profile, then its project's, then the selected one. A reference that is
// blank or names a deleted profile counts as absent: a post pointing to a deleted profile still
// gets its project's.
Task<StyleProfile> StyleProfileRepo::getProfileForPostId(std::optional<QString> postId)
{
    const auto id = trimmedOrNull(postId);
    if (id) {
        auto findPost = db_->selectSingleOrNull<Post>(byId(*id));
        const auto post = co_await findPost;
        if (post) {
            auto findOwn = profileNamedBy(post->styleProfileId);
            auto own = co_await findOwn;
            if (own)
                co_return std::move(*own);
            const auto projectId = trimmedOrNull(post->projectId);
            if (projectId) {
                auto findProject = db_->selectSingleOrNull<Project>(byId(*projectId));
                const auto project = co_await findProject;
                if (project) {
                    auto findProjects = profileNamedBy(project->styleProfileId);
                    auto projects = co_await findProjects;
                    if (projects)
                        co_return std::move(*projects);
                }
            }
        }
    }
    co_return co_await getSelectedOrDefaultProfile();
}

// Reading can write: an empty table gets its default first, which also becomes the selection.
// watchProfiles has no such step and can deliver an empty list.
Task<std::vector<StyleProfile>> StyleProfileRepo::listProfiles()
{
    auto first = db_->select<StyleProfile>(newestFirst());
    auto profiles = co_await first;
    if (!profiles.empty())
        co_return profiles;
    co_await getOrCreateDefault();
    auto again = db_->select<StyleProfile>(newestFirst());
    co_return co_await again;
}

LiveQuery<std::vector<StyleProfile>> StyleProfileRepo::watchProfiles() const
{
    return db_->watch<StyleProfile>(newestFirst());
}

// Builds the profile in memory only; the caller inserts it. A base profile is copied whole, then
// gets its own id, times and sync status. A given name wins over the base's name, and a blank one
// counts as not given.
StyleProfile StyleProfileRepo::newProfile(const NewStyleProfile& options, Instant now)
{
    const StyleProfile defaults = builtInDefaults();
    StyleProfile p = options.basedOn ? *options.basedOn : defaults;
    p.id = generateEntityId(now);

    const auto name = trimmedOrNull(options.voiceName);
    if (name)
        p.voiceName = *name;
    else if (!options.basedOn)
        p.voiceName = kDefaultVoiceName;
    // Applies to copies as well: a base without a custom prompt yields a profile with the default
    // one.
    if (!p.customPrompt)
        p.customPrompt = defaults.customPrompt;
    // Done here because insertRow stores the lists unchanged.
    const ResolvedDiscourseMarkers markers =
        resolveDiscourseMarkers(p.preferredDiscourseMarkers, p.avoidedDiscourseMarkers);
    p.preferredDiscourseMarkers = markers.preferred;
    p.avoidedDiscourseMarkers = markers.avoided;
    p.createdAt = now;
    p.updatedAt = now;
    p.syncStatus = QStringLiteral("dirty");
    return p;
}

// The new profile is selected only after its insert succeeded, so a failed insert leaves the old
// selection in place.
Task<QString> StyleProfileRepo::createProfile(NewStyleProfile options)
{
    const StyleProfile p = newProfile(options, clock_->now());
    auto insert = db_->insert(insertRow(p));
    co_await insert;
    auto selectIt = setSelectedProfileId(p.id);
    co_await selectIt;
    co_return p.id;
}

// Replaces every editable field, surface habits included, without looking at the stored row;
// saveStyleProfile is the variant that merges the habits. An id that matches no row changes
// nothing.
Task<void> StyleProfileRepo::updateStyleProfile(StyleProfileUpdate update)
{
    auto write = db_->update(updateRow(update, clock_->now()), Where::eq(QStringLiteral("id"), update.id));
    co_await write;
}

Task<void> StyleProfileRepo::editSelectedSurfaceHabits(SurfaceHabitsEdit edit)
{
    // A profile deleted between choosing it and the transaction: choose again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString id = co_await getSelectedProfileIdOrDefault();
        const Instant now = clock_->now();
        // `edit` can be captured by reference because it lives in this coroutine's frame and the
        // transaction is awaited before the frame goes away.
        auto write = db_->transaction([id, now, &edit](DbTx& tx) {
            return rewriteStored(tx, id, now, [&edit](const StyleProfile& stored) -> std::optional<StyleProfileUpdate> {
                std::optional<Json> habits = edit(stored);
                if (!habits)
                    return std::nullopt;
                return StyleProfileUpdate::keepingAllBut(stored, std::move(*habits));
            }).has_value();
        });
        // False only when the row was missing. An edit that returns nothing still counts as done,
        // so it ends the loop without a write.
        if (co_await write)
            co_return;
    }
    throw StateError(QStringLiteral("The selected style profile keeps disappearing; nothing was saved."));
}

// The fields of `update` replace the stored ones, except the surface habits, which `merge` derives
// from the habits stored at that moment. The result is the row as saved, or nothing when the
// profile no longer exists.
Task<std::optional<StyleProfile>> StyleProfileRepo::saveStyleProfile(
    StyleProfileUpdate update, SurfaceHabitsMerge merge)
{
    const Instant now = clock_->now();
    // Copied before `update` is moved into the lambda, since the lambda also needs the id on its
    // own.
    const QString id = update.id;
    auto write = db_->transaction([id, now, update = std::move(update), merge = std::move(merge)](DbTx& tx) {
        return rewriteStored(tx, id, now, [&](const StyleProfile& stored) -> std::optional<StyleProfileUpdate> {
            StyleProfileUpdate merged = update;
            merged.surfaceHabits = merge(stored.surfaceHabits);
            return merged;
        });
    });
    co_return co_await write;
}

// Returns false and deletes nothing when the id is unknown or names the only profile. The id is
// compared exactly, without trimming.
Task<bool> StyleProfileRepo::deleteProfile(QString id)
{
    const std::vector<StyleProfile> profiles = co_await listProfiles();
    const bool known =
        std::any_of(profiles.begin(), profiles.end(), [&id](const StyleProfile& p) { return p.id == id; });
    if (profiles.size() <= 1 || !known)
        co_return false;

    const Instant now = clock_->now();
    // One transaction, so the row can't disappear without its tombstone, nor a tombstone remain
    // for a row whose deletion failed.
    auto remove = db_->transaction([id, now](DbTx& tx) {
        repo::writeTombstone(tx, kStyleProfilesTable, id, now);
        tx.deleteWhere<StyleProfile>(repo::idIs(id));
        repo::closeConflictsOfDeletedRows(tx, now);
    });
    co_await remove;

    const std::optional<QString> selected = co_await getSelectedProfileId();
    // With no stored selection this is false, and the choice is left to the next
    // getSelectedProfileIdOrDefault.
    if (selected == id) {
        const std::vector<StyleProfile> remaining = co_await listProfiles();
        if (!remaining.empty()) {
            // The list is ordered by last update, so the most recently edited profile takes over,
            // not the oldest one that the other fallbacks choose.
            auto selectNewest = setSelectedProfileId(remaining.front().id);
            co_await selectNewest;
        }
    }
    co_return true;
}

// Passes both companions on unchanged and stamps the edit with the time of this call; the outcome
// is whatever saveRowEdit reports.
Task<repo::EditOutcome> StyleProfileRepo::saveEdit(QString id, StyleProfilesCompanion base, StyleProfilesCompanion edit)
{
    return repo::saveRowEdit(*db_, QStringLiteral("style_profiles"), std::move(id), std::move(base), std::move(edit), clock_->now());
}

} // namespace corvanta
