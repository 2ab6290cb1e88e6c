/*
 * Checks a repository of style profiles: how a default comes into being, which profile applies to
 * a post, and how creating, updating and deleting treat the stored values and the selection. The
 * selected id lives in a preferences store and the profiles in the database, so tests inspect and
 * disturb the two separately. A manual clock decides which profile is oldest or most recently
 * updated. Several tests first plant ids that lead nowhere, blank values or a failing store, then
 * expect the lookup to fall through to the next candidate.
 */
#include "data/repos/style_profile_repo.h"

#include "data/normalizers/discourse_marker_settings.h"
#include "data/normalizers/voice_mode_settings.h"
#include "support/async_helpers.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The second at which the clock starts; it stands still unless a test advances it, so two profiles
// can share a creation time.
constexpr std::int64_t kProfileStart = 1709640000;

// A preferences store whose every call fails, as a broken settings file would.
class FailingPreferencesStore final : public PreferencesStore {
public:
    std::optional<QString> getString(const QString&) const override { fail(); }
    std::optional<bool> getBool(const QString&) const override { fail(); }
    std::optional<std::int64_t> getInt(const QString&) const override { fail(); }
    std::optional<double> getDouble(const QString&) const override { fail(); }
    std::optional<QStringList> getStringList(const QString&) const override { fail(); }
    void setString(const QString&, const QString&) override { fail(); }
    void setBool(const QString&, bool) override { fail(); }
    void setInt(const QString&, std::int64_t) override { fail(); }
    void setDouble(const QString&, double) override { fail(); }
    void setStringList(const QString&, const QStringList&) override { fail(); }
    void remove(const QString&) override { fail(); }
    bool contains(const QString&) const override { fail(); }
    QStringList keys(const QString&) const override { fail(); }

private:
    // Being marked noreturn lets the overrides above call it without returning a value, even those
    // that promise one.
    [[noreturn]] static void fail() { throw std::runtime_error("preferences unavailable"); }
};

class StyleProfileRepoTest : public ::testing::Test {
protected:
    TempDatabase db;
    // Shared with the repository, so a test can read or overwrite the selection behind its back.
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(kProfileStart));
    StyleProfileRepo repo{db.db(), prefs, clock};

    std::optional<QString> selected() const { return prefs->getString(QString::fromLatin1(kSelectedStyleProfileKey)); }
    void select(const QString& id) { prefs->setString(QString::fromLatin1(kSelectedStyleProfileKey), id); }
    std::int64_t count(const char* table)
    {
        // The table name is put into the SQL text because a placeholder can stand for a value but
        // not for a table.
        return db.cell(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt();
    }

    // A profile created a second after the previous one, so "oldest" is well defined.
    QString create(const QString& name)
    {
        clock->advanceSeconds(1);
        return await(repo.createProfile({.voiceName = name}));
    }
    // Dereferences the result without a check, so the id must belong to an existing profile.
    StyleProfile profile(const QString& id) { return *await(repo.getById(id)); }
};

// Expects the profile to be unchanged since its creation at the given time, as both stamps are
// compared with it.
void expectBuiltInDefaults(const StyleProfile& p, Instant now)
{
    // The default lists are resolved against each other before comparing, because the stored
    // profile holds the resolved markers and not the raw defaults.
    const ResolvedDiscourseMarkers markers =
        resolveDiscourseMarkers(defaultPreferredDiscourseMarkers(), defaultAvoidedDiscourseMarkers());
    EXPECT_EQ(p.voiceName, "Tovin");
    EXPECT_EQ(p.casualFormal, 0.6);
    EXPECT_EQ(p.punchiness, 0.7);
    EXPECT_EQ(p.emojiLevel, "light");
    EXPECT_EQ(p.confidence, 0.7);
    EXPECT_EQ(p.bannedPhrases, (QStringList{"delve", "unlock", "leverage", "fast-paced world", "game-changer"}));
    EXPECT_EQ(p.personalTraits, (QStringList{"practical", "specific", "first-hand"}));
    EXPECT_EQ(p.voiceModes, QStringList{"mentoring"});
    EXPECT_EQ(p.modeStrength, 0.4);
    EXPECT_EQ(p.preferredDiscourseMarkers, markers.preferred);
    EXPECT_EQ(p.avoidedDiscourseMarkers, markers.avoided);
    // Guards against a comparison that would succeed merely because both lists were empty.
    EXPECT_FALSE(p.preferredDiscourseMarkers.isEmpty());
    EXPECT_EQ(p.differentiationPoints, (QStringList{"show concrete tradeoffs", "include what failed"}));
    EXPECT_EQ(p.customPrompt, QStringLiteral("Prefer specific examples and measurable outcomes."));
    EXPECT_EQ(p.surfaceHabits, Json::object());
    EXPECT_EQ(p.createdAt, now);
    EXPECT_EQ(p.updatedAt, now);
    EXPECT_EQ(p.syncStatus, "dirty");
}

} // namespace

TEST_F(StyleProfileRepoTest, EmptyTableYieldsOneSelectedDefaultProfileWhoeverAsks)
{
    // Each entry is a different way into the repository that needs a profile to exist. The list is
    // included because listing also fills an empty table, unlike watching.
    const std::vector<std::pair<const char*, std::function<StyleProfile(StyleProfileRepo&)>>> askers = {
        {"profile for no post", [](StyleProfileRepo& r) { return await(r.getProfileForPostId(std::nullopt)); }},
        {"profile for a blank post id",
            [](StyleProfileRepo& r) { return await(r.getProfileForPostId(QStringLiteral("  "))); }},
        {"selected or default", [](StyleProfileRepo& r) { return await(r.getSelectedOrDefaultProfile()); }},
        {"list", [](StyleProfileRepo& r) { return await(r.listProfiles()).at(0); }},
        {"oldest", [](StyleProfileRepo& r) { return await(r.getOrCreateDefault()); }},
    };
    for (const auto& [name, ask] : askers) {
        SCOPED_TRACE(name);
        // Raw SQL is needed to empty the table, since deleteProfile() refuses to remove the last
        // profile. Clearing the selection too gives every entry the same blank start.
        db.exec(QStringLiteral("DELETE FROM style_profiles"));
        prefs->remove(QString::fromLatin1(kSelectedStyleProfileKey));

        const StyleProfile first = ask(repo);
        expectBuiltInDefaults(first, clock->now());
        EXPECT_EQ(selected(), first.id);
        // Asking again has to find the profile just made; a second insert would change the id or
        // raise the count below.
        EXPECT_EQ(ask(repo).id, first.id);
        EXPECT_EQ(count("style_profiles"), 1);
    }
}

TEST_F(StyleProfileRepoTest, CallersAskingAtOnceShareOneDefaultProfile)
{
    // A second repository on the same file stands for another page that reads on its own.
    StyleProfileRepo other{db.db(), prefs, clock};
    // Every task is started before any of them ends, so each finds the table empty at first.
    auto selectedOrDefault = repo.getSelectedOrDefaultProfile();
    // The two repositories alternate, so agreement cannot come from state held inside a single
    // object.
    auto forPost = other.getProfileForPostId(std::nullopt);
    auto list = repo.listProfiles();
    auto oldest = other.getOrCreateDefault();

    // Which call creates the profile is left open. The id from the first result serves as the
    // reference that the other calls, the table and the selection must agree with.
    const StyleProfile profile = await(std::move(selectedOrDefault));
    EXPECT_EQ(await(std::move(forPost)).id, profile.id);
    const std::vector<StyleProfile> listed = await(std::move(list));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, profile.id);
    EXPECT_EQ(await(std::move(oldest)).id, profile.id);
    EXPECT_EQ(count("style_profiles"), 1);
    EXPECT_EQ(selected(), profile.id);
}

TEST_F(StyleProfileRepoTest, AnAccountHoldingTwoDefaultProfilesKeepsWorking)
{
    // Two default profiles made in the same second, as an earlier version left them (and synced).
    const QString a = await(repo.createProfile());
    const QString b = await(repo.createProfile());
    // Creating a profile selects it, so the selection is cleared to force a choice between the
    // two.
    prefs->remove(QString::fromLatin1(kSelectedStyleProfileKey));
    // With equal creation times the smaller id decides, which gives the same answer however the
    // rows happen to be returned.
    const QString first = std::min(a, b);

    // The first round starts without a selection and stores one; the second checks that the stored
    // selection leads to the same profile. Neither may add a row.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(await(repo.getSelectedOrDefaultProfile()).id, first);
        EXPECT_EQ(await(repo.getOrCreateDefault()).id, first);
        EXPECT_EQ(await(repo.listProfiles()).size(), 2u);
    }
    EXPECT_EQ(selected(), first);
    // Allowed because a second profile remains; the selection must then move to that one without
    // creating another default.
    EXPECT_TRUE(await(repo.deleteProfile(first)));
    EXPECT_EQ(await(repo.getSelectedOrDefaultProfile()).id, std::max(a, b));
    EXPECT_EQ(count("style_profiles"), 1);
}

TEST_F(StyleProfileRepoTest, WatchingNeverCreatesAProfile)
{
    // Declared before the subscription whose callback refers to it, so it outlives that
    // subscription.
    std::vector<std::size_t> sizes;
    const Subscription subscription =
        repo.watchProfiles().subscribe([&](const AsyncValue<std::vector<StyleProfile>>& v) {
            if (v.hasValue())
                sizes.push_back(v.valueOrNull()->size());
        });
    // Waiting for the empty list first fixes the starting point. If watching made a default, the
    // first size would be 1 and not 0.
    ASSERT_TRUE(waitUntil([&] { return sizes.size() == 1; }));
    create(QStringLiteral("Ann"));
    ASSERT_TRUE(waitUntil([&] { return sizes.size() == 2; }));
    EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 1}));
}

TEST_F(StyleProfileRepoTest, PostProfileWinsOverProjectProfileOverSelection)
{
    // The three are created in this order so that the selected profile is not the oldest one. A
    // wrong fallback to the oldest would return the post's profile and show up in the cases below.
    const QString postOwn = create(QStringLiteral("Post's"));
    const QString projectOwn = create(QStringLiteral("Project's"));
    const QString chosen = create(QStringLiteral("Chosen")); // creating selects it
    db.exec(QStringLiteral(
                "INSERT INTO projects (id, name, style_profile_id) VALUES ('pr1', 'P', ?), ('pr2', 'Q', 'gone')"),
        {projectOwn});
    // The rows differ in where the chain breaks: "spaced" has a padded profile id, "inherits" a
    // blank one and a padded project id, "stale" points to missing profiles at both levels, and
    // "orphan" names a project without a row.
    db.exec(QStringLiteral("INSERT INTO posts (id, title, project_id, style_profile_id) VALUES "
                           "('own', 'a', 'pr1', ?), ('spaced', 'b', NULL, ?), ('inherits', 'c', ' pr1 ', '  '), "
                           "('stale', 'd', 'pr2', 'gone'), ('orphan', 'e', 'missing', NULL)"),
        {postOwn, QStringLiteral("  ") + postOwn + QStringLiteral(" ")});

    struct Case {
        std::optional<QString> postId;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("own"), postOwn},
        {QStringLiteral(" own "), postOwn}, // the post id is trimmed
        {QStringLiteral("spaced"), postOwn},
        {QStringLiteral("inherits"), projectOwn},
        {QStringLiteral("stale"), chosen},
        {QStringLiteral("orphan"), chosen},
        {QStringLiteral("no-such-post"), chosen},
        {std::nullopt, chosen},
    };
    for (const auto& c : cases)
        EXPECT_EQ(await(repo.getProfileForPostId(c.postId)).id, c.expected) << c.postId.value_or("none").toStdString();

    // With the project's profile gone, the post falls through to the selection.
    db.exec(QStringLiteral("DELETE FROM style_profiles WHERE id = ?"), {projectOwn});
    EXPECT_EQ(await(repo.getProfileForPostId(QStringLiteral("inherits"))).id, chosen);
}

TEST_F(StyleProfileRepoTest, StaleBlankOrUnreadableSelectionFallsBackToTheOldest)
{
    const QString oldest = create(QStringLiteral("Old"));
    create(QStringLiteral("New"));

    // Both a deleted id and a blank one count as no selection. The fallback is also written back,
    // so the stored value is valid afterwards.
    for (const char* stored : {"deleted-id", "   "}) {
        SCOPED_TRACE(stored);
        select(QString::fromLatin1(stored));
        EXPECT_EQ(await(repo.getSelectedProfileIdOrDefault()), oldest);
        EXPECT_EQ(selected(), oldest);
    }
    // Padding around a valid id is trimmed on reading, so this still counts as a selection.
    select(QStringLiteral("  ") + oldest);
    EXPECT_EQ(await(repo.getSelectedProfileId()), oldest);

    StyleProfileRepo broken(db.db(), std::make_shared<FailingPreferencesStore>(), clock);
    // A store that throws reads as no selection. Profiles then still resolve, to the oldest one,
    // and a selection that cannot be saved does not reach the caller as an exception.
    EXPECT_EQ(await(broken.getSelectedProfileId()), std::nullopt);
    EXPECT_EQ(await(broken.getSelectedOrDefaultProfile()).id, oldest);
    EXPECT_NO_THROW(await(broken.setSelectedProfileId(oldest)));
}

TEST_F(StyleProfileRepoTest, CreateNamesCopiesAndSelectsTheNewProfile)
{
    EXPECT_EQ(profile(await(repo.createProfile({.voiceName = QStringLiteral("  Ann  ")}))).voiceName, "Ann");
    EXPECT_EQ(profile(await(repo.createProfile())).voiceName, "Tovin");

    StyleProfile base = profile(await(repo.createProfile({.voiceName = QStringLiteral("Ben")})));
    // From here on base is changed in memory only. Its row keeps the old values, so whatever the
    // copy shows was taken from the object passed in.
    base.customPrompt = std::nullopt;
    base.casualFormal = 1.5;
    base.emojiLevel = QStringLiteral("heavy");
    base.preferredDiscourseMarkers = {QStringLiteral("Honestly,"), QStringLiteral("so")};
    base.avoidedDiscourseMarkers = {QStringLiteral("honestly")};
    base.surfaceHabits = Json::parse(R"({"journal":{"n":1}})");

    // Separates the copy's creation time from that of its base, so the stamp checked below cannot
    // have been copied.
    clock->advanceSeconds(5);
    const StyleProfile copy = profile(await(repo.createProfile({.basedOn = base, .voiceName = QStringLiteral("   ")})));
    EXPECT_NE(copy.id, base.id);
    EXPECT_EQ(selected(), copy.id);
    // A blank requested name falls back to the base's name, not to the built-in one.
    EXPECT_EQ(copy.voiceName, "Ben");
    // The base has no prompt, so the copy receives the built-in text; an update treats a blank
    // prompt differently and stores none.
    EXPECT_EQ(copy.customPrompt, QStringLiteral("Prefer specific examples and measurable outcomes."));
    EXPECT_EQ(copy.casualFormal, 1.5); // copied, not clamped
    EXPECT_EQ(copy.emojiLevel, "heavy");
    // Markers are compared after normalising: "Honestly," becomes "honestly", which is also on the
    // avoided list, and avoiding wins. Only "so" remains preferred.
    EXPECT_EQ(copy.preferredDiscourseMarkers, QStringList{"so"});
    EXPECT_EQ(copy.avoidedDiscourseMarkers, QStringList{"honestly"});
    EXPECT_EQ(copy.surfaceHabits, base.surfaceHabits);
    EXPECT_EQ(copy.createdAt, clock->now());
    EXPECT_EQ(copy.syncStatus, "dirty");

    base.voiceName = QString();
    EXPECT_EQ(profile(await(repo.createProfile({.basedOn = base}))).voiceName, ""); // the base's name, even blank
}

TEST_F(StyleProfileRepoTest, UpdateNormalisesAndStampsEveryEditableColumn)
{
    const QString id = create(QStringLiteral("Ann"));
    const Instant created = clock->now();
    // Set to "clean" so that the "dirty" state at the end must come from the update.
    db.exec(QStringLiteral("UPDATE style_profiles SET sync_status = 'clean'"));
    clock->advanceSeconds(60);

    StyleProfileUpdate update;
    update.id = id;
    update.voiceName = QStringLiteral("   ");
    // These two lie outside the range from 0 to 1 on either side and are expected back unchanged,
    // whereas modeStrength, also given as 3, is cut to 1.
    update.casualFormal = 3;
    update.punchiness = -1;
    update.emojiLevel = QStringLiteral(" Heavy ");
    update.confidence = 0.2;
    update.bannedPhrases = {QStringLiteral("  delve "), QString(), QStringLiteral("delve")};
    update.personalTraits = {QStringLiteral(" calm "), QStringLiteral("   ")};
    update.voiceModes = {QStringLiteral("Story Teller"), QStringLiteral("story-teller")};
    update.modeStrength = 3;
    update.preferredDiscourseMarkers = {QStringLiteral("So,"), QStringLiteral("anyway")};
    update.avoidedDiscourseMarkers = {QStringLiteral("Anyway")};
    update.differentiationPoints = {QStringLiteral(" shows numbers ")};
    update.customPrompt = QStringLiteral("   ");
    update.surfaceHabits = Json::parse(R"({"polish_notes":{"x":"short"}})");
    await(repo.updateStyleProfile(update));

    const StyleProfile p = profile(id);
    EXPECT_EQ(p.voiceName, "Tovin");
    EXPECT_EQ(p.casualFormal, 3.0);
    EXPECT_EQ(p.punchiness, -1.0);
    // Stored as given, with blanks and capital, although the texts around it are trimmed.
    EXPECT_EQ(p.emojiLevel, " Heavy ");
    EXPECT_EQ(p.confidence, 0.2);
    // Blank entries are dropped and the rest trimmed, but repeated phrases are kept, so "  delve
    // ", a null text and "delve" leave two entries.
    EXPECT_EQ(p.bannedPhrases, (QStringList{"delve", "delve"}));
    EXPECT_EQ(p.personalTraits, QStringList{"calm"});
    // Compared through the shared normaliser, which ties the repository to its rules without
    // repeating them here.
    EXPECT_EQ(p.voiceModes, normalizeVoiceModes(update.voiceModes));
    EXPECT_EQ(p.modeStrength, 1.0);
    // "Anyway" on the avoided side cancels "anyway" on the preferred side despite the different
    // case, and "So," loses its comma.
    EXPECT_EQ(p.preferredDiscourseMarkers, QStringList{"so"});
    EXPECT_EQ(p.avoidedDiscourseMarkers, QStringList{"anyway"});
    EXPECT_EQ(p.differentiationPoints, QStringList{"shows numbers"});
    EXPECT_EQ(p.customPrompt, std::nullopt);
    EXPECT_EQ(p.surfaceHabits, update.surfaceHabits);
    EXPECT_EQ(p.createdAt, created);
    EXPECT_EQ(p.updatedAt, clock->now());
    EXPECT_EQ(p.syncStatus, "dirty");

    // Updating an unknown id neither fails nor inserts a row, as the unchanged count shows.
    update.id = QStringLiteral("no-such-profile");
    EXPECT_NO_THROW(await(repo.updateStyleProfile(update)));
    EXPECT_EQ(count("style_profiles"), 1);
}

TEST_F(StyleProfileRepoTest, DeleteKeepsTheLastProfileAndMovesTheSelection)
{
    const QString only = create(QStringLiteral("Only"));
    // Refused because it is the sole profile, and a refused deletion leaves no tombstone behind.
    EXPECT_FALSE(await(repo.deleteProfile(only)));
    EXPECT_EQ(count("sync_tombstones"), 0);

    const QString touched = create(QStringLiteral("Touched"));
    const QString later = create(QStringLiteral("Later"));
    const QString newest = create(QStringLiteral("Newest"));
    // Returns false although four profiles exist, so the result also tells whether there was
    // anything to delete.
    EXPECT_FALSE(await(repo.deleteProfile(QStringLiteral("no-such-profile"))));

    // Deleting one that is not selected leaves the selection alone.
    EXPECT_TRUE(await(repo.deleteProfile(only)));
    EXPECT_EQ(selected(), newest);

    // Deleting the selected one selects the most recently updated remaining one.
    clock->advanceSeconds(10);
    // Without this, "Later" would be the most recently updated remaining profile. Stamping
    // "Touched" ten seconds on separates that rule from a choice by creation time.
    db.exec(QStringLiteral("UPDATE style_profiles SET updated_at = ? WHERE id = ?"), {clock->now().seconds(), touched});
    clock->advanceSeconds(10);
    EXPECT_TRUE(await(repo.deleteProfile(newest)));
    EXPECT_EQ(selected(), touched);
    EXPECT_EQ(count("style_profiles"), 2);
    EXPECT_TRUE(await(repo.getById(later)));

    // The clock moved twenty seconds between the two successful deletions, so ordering by creation
    // time puts the one for "Newest" second. The refused and the unknown deletion add nothing to
    // the count.
    const auto tombstones = await(db->select<SyncTombstone>(Query().orderBy(QStringLiteral("created_at"))));
    ASSERT_EQ(tombstones.size(), 2u);
    EXPECT_EQ(tombstones[1].id, QStringLiteral("style_profiles:") + newest);
    EXPECT_EQ(tombstones[1].entityType, "style_profiles");
    EXPECT_EQ(tombstones[1].entityId, newest);
    EXPECT_EQ(tombstones[1].createdAt, clock->now());
}
