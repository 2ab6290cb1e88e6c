/*
 * Runs the journal service against a temporary database, in-memory preferences and a hand-moved
 * clock. Two service instances share the preferences and the clock, but only one has the style
 * profile repository, so a test can save through the syncing one and read the device copy through
 * the other. The profile copy is planted and read through the repository itself, which shows what
 * the service wrote there. Since tests move the clock themselves, dates and update stamps can be
 * compared exactly. The last tests check how thoughts are folded into a personal prompt.
 */
#include "sources/journal_context_service.h"

#include "data/repos/style_profile_repo.h"
#include "support/async_helpers.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// 2025-03-14T09:26:53.589793Z
constexpr std::int64_t kStartMicros = 1741944413589793;

// Builds the string under which one thought sits in the stored list. The first test compares whole
// strings, so text has to be set before created_at, the order in which toJson writes them.
QString entryText(const QString& text, const QString& createdAt)
{
    Json json = Json::object();
    json["text"] = text.toStdString();
    json["created_at"] = createdAt.toStdString();
    return jsonCompact(json);
}

// Members are initialised in declaration order, so db, prefs and clock must stay above repo, and
// repo above the two services that take these pointers in their initialisers.
class JournalContextServiceTest : public ::testing::Test {
protected:
    TempDatabase db;
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromMicros(kStartMicros));
    std::shared_ptr<StyleProfileRepo> repo = std::make_shared<StyleProfileRepo>(db.db(), prefs, clock);
    JournalContextService synced{prefs, repo, clock};
    JournalContextService local{prefs, nullptr, clock};

    std::vector<JournalThoughtEntry> list(JournalContextService& s, int limit = 40)
    {
        return await(s.listThoughts(limit));
    }
    void save(JournalContextService& s, const QString& text)
    {
        // Moving the clock first gives each thought its own date, a minute after the last one.
        // With no other clock moves, the nth save is dated kStartMicros plus n * 60 seconds.
        clock->advanceSeconds(60);
        await(s.saveThought(text));
    }
    QStringList texts(const std::vector<JournalThoughtEntry>& entries)
    {
        QStringList out;
        for (const auto& e : entries)
            out.append(e.text);
        return out;
    }
    QStringList storedLocal() const
    {
        // A missing key reads as an empty list here, so a test that cares whether the key exists
        // has to ask prefs->contains.
        return prefs->getStringList(JournalContextService::kEntriesKey).value_or(QStringList());
    }

    StyleProfile profile() { return await(repo->getSelectedOrDefaultProfile()); }
    Json profileHabits() { return profile().surfaceHabits; }
    // Replaces the profile copy (and any other surface habits) as another device would leave it.
    void setProfileHabits(const Json& habits)
    {
        // The update also carries voice, emoji level and prompt, so the current values are read
        // first and sent back unchanged; only the habits differ afterwards.
        const StyleProfile p = profile();
        StyleProfileUpdate u;
        u.id = p.id;
        u.voiceName = p.voiceName;
        u.emojiLevel = p.emojiLevel;
        u.customPrompt = p.customPrompt;
        u.surfaceHabits = habits;
        await(repo->updateStyleProfile(u));
    }
    static Json profileEntry(const char* text, const char* createdAt)
    {
        Json e = Json::object();
        e["text"] = text;
        e["created_at"] = createdAt;
        return e;
    }
};

} // namespace

TEST_F(JournalContextServiceTest, SavingNormalisesStoresNewestFirstAndDropsCaseInsensitiveRepeats)
{
    // Text that is blank after trimming is dropped before anything is stored: the key is not even
    // created with an empty list.
    await(local.saveThought(QStringLiteral("  \n\t ")));
    EXPECT_FALSE(prefs->contains(JournalContextService::kEntriesKey));

    save(local, QStringLiteral("  fixed   the login\n\n bug  "));
    // Inner runs of white space, line breaks included, shrink to one space. The date is
    // 09:26:53.589793 plus the 60 seconds from save().
    EXPECT_EQ(storedLocal(), QStringList{entryText("fixed the login bug", "2025-03-14T09:27:53.589793Z")});

    save(local, QStringLiteral("Shipped the beta"));
    // Equal to the first thought but for case, so the old entry goes and the new spelling takes
    // the front with its own date, three saves (180 seconds) after the start.
    save(local, QStringLiteral("FIXED the Login bug"));
    const auto entries = list(local);
    EXPECT_EQ(texts(entries), (QStringList{"FIXED the Login bug", "Shipped the beta"}));
    EXPECT_EQ(entries.front().createdAt, Instant::fromMicros(kStartMicros).plusSeconds(180));
}

TEST_F(JournalContextServiceTest, TheFortyFirstThoughtPushesOutTheOldest)
{
    // One save more than the list holds: thought 1 falls out, leaving 41 down to 2. A smaller
    // limit also counts from the newest end.
    for (int i = 1; i <= 41; ++i)
        save(local, QStringLiteral("thought %1").arg(i));
    const auto entries = list(local);
    ASSERT_EQ(entries.size(), 40u);
    EXPECT_EQ(entries.front().text, "thought 41");
    EXPECT_EQ(entries.back().text, "thought 2");
    EXPECT_EQ(texts(list(local, 3)), (QStringList{"thought 41", "thought 40", "thought 39"}));
}

TEST_F(JournalContextServiceTest, LocalCopySkipsWhatItCannotReadAndStopsAtForty)
{
    // Of these seven, the first four are skipped: broken JSON, an array, blank text and a number
    // as text. The last three are kept, which leaves room for 37 fillers, numbered 0 to 36.
    QStringList stored{
        QStringLiteral("not json"),
        QStringLiteral("[1, 2]"),
        entryText("   ", "2025-03-01T10:00:00Z"),
        QStringLiteral(R"({"text": 42, "created_at": "2025-03-01T10:00:00Z"})"),
        QStringLiteral(R"({"text": "no time"})"),
        QStringLiteral(R"({"text": "zone-less", "created_at": "2025-03-01T10:00:00"})"),
        entryText("  padded  ", "2025-03-01T10:00:00.5+02:00"),
    };
    for (int i = 0; i < 45; ++i)
        stored.append(entryText(QStringLiteral("filler %1").arg(i), "2025-01-01T00:00:00Z"));
    prefs->setStringList(JournalContextService::kEntriesKey, stored);

    const auto entries = list(local);
    ASSERT_EQ(entries.size(), 40u);
    // A missing date is replaced by the current time, and a date without a zone is read as local
    // time. In the third entry 10:00:00.5 at +02:00 is 08:00:00.5 UTC, and its padding is trimmed
    // on reading.
    EXPECT_EQ(entries[0], (JournalThoughtEntry{"no time", clock->now()}));
    EXPECT_EQ(entries[1].createdAt, Instant::fromDateTime(QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::LocalTime)));
    EXPECT_EQ(entries[2], (JournalThoughtEntry{"padded", Instant::fromMillis(1740816000500)}));
    EXPECT_EQ(entries.back().text, "filler 36");
}

TEST_F(JournalContextServiceTest, EntryJsonCarriesMicrosecondsOnlyWhenThereAreAny)
{
    // The fraction has six digits when the instant holds a part of a millisecond, as in .589793,
    // and three when it is a whole number of milliseconds, as in .589.
    EXPECT_EQ(jsonCompact((JournalThoughtEntry{"a", Instant::fromMicros(kStartMicros)}).toJson()),
        R"({"text":"a","created_at":"2025-03-14T09:26:53.589793Z"})");
    EXPECT_EQ(jsonCompact((JournalThoughtEntry{"b", Instant::fromMillis(1741944413589)}).toJson()),
        R"({"text":"b","created_at":"2025-03-14T09:26:53.589Z"})");
}

TEST_F(JournalContextServiceTest, SyncMergesProfileOnlyThoughtsAndRewritesTheProfileOnlyWhenItDiffers)
{
    save(synced, QStringLiteral("local newest"));
    // This overwrites the copy that the synced save has just put into the profile. LOCAL NEWEST
    // repeats the device's thought in other case with an older date, so the merge has to keep the
    // device's version and add only the laptop's.
    setProfileHabits(Json{{"tone_notes", "keep"},
        {"journal_entries",
            Json::array({profileEntry("from the laptop", "2025-03-14T09:00:00Z"),
                profileEntry("LOCAL NEWEST", "2025-03-13T09:00:00Z")})}});
    const Instant before = profile().updatedAt;
    // Without this step a rewrite would carry the same stamp as the planted profile, and the later
    // comparison could not tell whether one took place.
    clock->advanceSeconds(5);

    // Listing is not a pure read: with sync on it also writes the merged list back to the profile
    // when the two differ.
    const auto merged = list(synced);
    EXPECT_EQ(texts(merged), (QStringList{"local newest", "from the laptop"}));
    // The merged list differs from the profile copy, so the profile took it; the other habits stay.
    const Json habits = profileHabits();
    EXPECT_EQ(habits["tone_notes"], "keep");
    EXPECT_EQ(habits["journal_entries"].size(), 2u);
    EXPECT_EQ(habits["journal_entries"][1]["text"], "from the laptop");
    EXPECT_GT(profile().updatedAt, before);
    // The local copy waits for the next save.
    EXPECT_EQ(storedLocal().size(), 1);

    // Second listing: the profile already equals the merged list, so the stamp must stay put
    // although the clock has moved on.
    const Instant written = profile().updatedAt;
    clock->advanceSeconds(5);
    EXPECT_EQ(list(synced), merged);
    EXPECT_EQ(profile().updatedAt, written);

    // Saving starts from the merged list, so the laptop's thought reaches the device copy together
    // with the new one, and the local-only instance can then see it.
    save(synced, QStringLiteral("third"));
    EXPECT_EQ(storedLocal().size(), 3);
    EXPECT_EQ(texts(list(local)), (QStringList{"third", "local newest", "from the laptop"}));
}

TEST_F(JournalContextServiceTest, OneMalformedProfileEntryIsSkippedAndTheRestSurvive)
{
    save(synced, QStringLiteral("local only"));
    // Three of the five elements are unusable: a number as text, a number as date and a bare
    // string. A date of the wrong type drops the entry, whereas a missing date in the device copy
    // is filled with the current time.
    setProfileHabits(Json{{"journal_entries",
        Json::array({profileEntry("laptop thought", "2025-03-10T08:00:00Z"),
            Json{{"text", 17}, {"created_at", "2025-03-11T08:00:00Z"}},
            Json{{"text", "bad time"}, {"created_at", 20250311}}, "a bare string",
            profileEntry("phone thought", "2025-03-09T08:00:00Z")})}});

    EXPECT_EQ(texts(list(synced)), (QStringList{"local only", "laptop thought", "phone thought"}));
    QStringList inProfile;
    // The loop needs this named copy. profileHabits() returns by value, and before C++23 a range
    // taken from a subscript of that temporary would outlive it.
    const Json habits = profileHabits();
    for (const Json& e : habits["journal_entries"])
        inProfile.append(QString::fromStdString(e["text"].get<std::string>()));
    // The bad elements are gone from the profile as well, since the merged list replaced the
    // planted array.
    EXPECT_EQ(inProfile, (QStringList{"local only", "laptop thought", "phone thought"}));
}

TEST_F(JournalContextServiceTest, AnUnreadableProfileIsNeverWrittenOver)
{
    save(synced, QStringLiteral("kept here"));
    setProfileHabits(
        Json{{"journal_entries", Json::array({profileEntry("only in the profile", "2025-03-10T08:00:00Z")})}});
    // With its table renamed, reading the profile fails. Listing and saving must then work from
    // the device copy alone and not take the failure for an empty profile, which would lead to
    // overwriting the thought held there.
    db.exec(QStringLiteral("ALTER TABLE style_profiles RENAME TO style_profiles_away"));

    EXPECT_EQ(texts(list(synced)), QStringList{"kept here"});
    save(synced, QStringLiteral("added while away"));
    EXPECT_EQ(texts(list(local)), (QStringList{"added while away", "kept here"}));

    // The table has to be back before profileHabits(), which goes through the same repository. The
    // planted entry is still alone there, so the save made meanwhile wrote nothing to it, and the
    // next listing merges all three by date.
    db.exec(QStringLiteral("ALTER TABLE style_profiles_away RENAME TO style_profiles"));
    EXPECT_EQ(profileHabits()["journal_entries"].size(), 1u);
    EXPECT_EQ(texts(list(synced)), (QStringList{"added while away", "kept here", "only in the profile"}));
}

TEST_F(JournalContextServiceTest, EditingKeepsTheDateAndABlankEditDeletes)
{
    save(local, QStringLiteral("first"));
    save(local, QStringLiteral("second"));
    const auto before = list(local);
    // The list runs newest first, so index 1 is the thought saved first.
    const JournalThoughtEntry first = before[1];

    // Moves the clock well past both saves, so an edit that stamped the entry with the current
    // time would show up in the comparison.
    clock->advanceSeconds(3600);
    await(local.updateThought(QStringLiteral("  first,   reworded "), first));
    auto after = list(local);
    EXPECT_EQ(after[1], (JournalThoughtEntry{"first, reworded", first.createdAt}));

    // An entry that is no longer stored changes nothing.
    await(local.updateThought(QStringLiteral("ghost"), first));
    // The variable first still holds the old text, while the stored entry has the same date but
    // new wording. The date alone therefore does not identify an entry.
    EXPECT_EQ(list(local), after);

    await(local.updateThought(QStringLiteral("   "), after[0]));
    EXPECT_EQ(texts(list(local)), QStringList{"first, reworded"});

    await(local.deleteThought(list(local)[0]));
    EXPECT_TRUE(list(local).empty());
}

TEST_F(JournalContextServiceTest, ClearingAndSwitchingFollowTheSwitch)
{
    setProfileHabits(
        Json{{"style", 1}, {"journal_entries", Json::array({profileEntry("elsewhere", "2025-03-10T08:00:00Z")})}});
    // Nothing has stored the switch yet, and a missing value counts as on.
    EXPECT_TRUE(await(synced.isSyncEnabled()));

    await(synced.setSyncEnabled(false));
    EXPECT_FALSE(await(synced.isSyncEnabled()));
    // With the switch off, saving and clearing reach the device only, so the planted profile entry
    // survives both.
    save(synced, QStringLiteral("private"));
    await(synced.clearThoughts());
    EXPECT_FALSE(prefs->contains(JournalContextService::kEntriesKey));
    EXPECT_EQ(profileHabits()["journal_entries"].size(), 1u);

    // Switching on replaces the profile copy with the (empty) local one.
    await(synced.setSyncEnabled(true));
    // The journal_entries key is removed altogether instead of being left as an empty array, and
    // the unrelated style habit is untouched.
    EXPECT_EQ(profileHabits(), (Json{{"style", 1}}));

    save(synced, QStringLiteral("mine"));
    setProfileHabits(Json{{"journal_entries", Json::array({profileEntry("theirs", "2025-03-10T08:00:00Z")})}});
    // The switch is already on, yet setting it again still replaces the profile copy. It does not
    // merge: theirs is lost and mine remains.
    await(synced.setSyncEnabled(true));
    EXPECT_EQ(profileHabits()["journal_entries"].size(), 1u);
    EXPECT_EQ(profileHabits()["journal_entries"][0]["text"], "mine");

    await(synced.clearThoughts());
    // Clearing with sync on empties the profile copy too. The style habit is missing here because
    // the last planted habits did not include it.
    EXPECT_EQ(profileHabits(), Json::object());
}

TEST_F(JournalContextServiceTest, ALocalOnlyInstanceNeverTouchesTheProfile)
{
    setProfileHabits(Json{{"journal_entries", Json::array({profileEntry("profile", "2025-03-10T08:00:00Z")})}});
    const Instant stamped = profile().updatedAt;
    // Makes any write to the profile visible as a newer updatedAt. Even switching sync on, which
    // replaces the profile copy in a syncing instance, must leave it alone here.
    clock->advanceSeconds(10);
    save(local, QStringLiteral("device"));
    await(local.setSyncEnabled(true));
    await(local.clearThoughts());
    EXPECT_TRUE(list(local).empty());
    EXPECT_EQ(profile().updatedAt, stamped);
    EXPECT_EQ(profileHabits()["journal_entries"][0]["text"], "profile");
}

namespace {
// Every read fails, as a broken settings file would.
class UnreadablePreferencesStore final : public PreferencesStore {
public:
    std::optional<QString> getString(const QString&) const override { fail(); }
    std::optional<bool> getBool(const QString&) const override { fail(); }
    std::optional<std::int64_t> getInt(const QString&) const override { fail(); }
    std::optional<double> getDouble(const QString&) const override { fail(); }
    std::optional<QStringList> getStringList(const QString&) const override { fail(); }
    // Writes do nothing and do not throw, so a failure in a test can only come from a read.
    void setString(const QString&, const QString&) override {}
    void setBool(const QString&, bool) override {}
    void setInt(const QString&, std::int64_t) override {}
    void setDouble(const QString&, double) override {}
    void setStringList(const QString&, const QStringList&) override {}
    void remove(const QString&) override {}
    bool contains(const QString&) const override { fail(); }
    QStringList keys(const QString&) const override { fail(); }

private:
    // The attribute matters: the getters above return values but have no return statement, which
    // is valid only because this call does not come back.
    [[noreturn]] static void fail() { throw std::runtime_error("preferences unavailable"); }
};
} // namespace

TEST_F(JournalContextServiceTest, AnUnreadableSwitchCountsAsOn)
{
    // A string where a bool is expected. It is not interpreted, so even "no" leaves sync on.
    prefs->setString(JournalContextService::kSyncKey, QStringLiteral("no"));
    EXPECT_TRUE(await(local.isSyncEnabled()));
    JournalContextService broken(std::make_shared<UnreadablePreferencesStore>(), nullptr, clock);
    EXPECT_TRUE(await(broken.isSyncEnabled()));
    // A failing read is swallowed for the switch but not for the entries: listing passes the
    // exception on instead of reporting an empty journal.
    EXPECT_THROW(await(broken.listThoughts(40)), std::runtime_error);
}

TEST(JournalPersonalPrompt, MergesTheBasePromptWithTheThoughts)
{
    const Instant march14 = Instant::fromMicros(kStartMicros);
    // One character over the limit for a thought in the prompt: 260 are kept and the dots come on
    // top of them.
    const QString longThought = QString(261, u'x');
    struct Case {
        const char* name;
        std::optional<QString> base;
        std::vector<JournalThoughtEntry> entries;
        std::optional<QString> expected;
    };
    const QString fixed = QStringLiteral("Use these recent first-person journal thoughts as authentic user context.\n"
                                         "Do not invent experiences. Keep tone human, concrete, and specific.\n");
    // A blank base counts as no base, and with no thoughts either the result is nullopt, not an
    // empty string. The fixed text appears only when there are thoughts, and the last line has no
    // line break after it.
    const Case cases[] = {
        {"nothing", std::nullopt, {}, std::nullopt},
        {"blank base", QStringLiteral("  \n "), {}, std::nullopt},
        {"base alone", QStringLiteral("  Be brief  "), {}, QStringLiteral("Be brief")},
        {"base and one thought", QStringLiteral(" Be brief "), {{"Fixed the login bug", march14}},
            QStringLiteral("Be brief\n\n") + fixed + QStringLiteral("- [2025-03-14] Fixed the login bug")},
        {"thoughts without base", std::nullopt, {{"a", march14}, {"b", Instant::fromSeconds(0)}},
            fixed + QStringLiteral("- [2025-03-14] a\n- [1970-01-01] b")},
        {"long thought", std::nullopt, {{longThought, march14}},
            fixed + QStringLiteral("- [2025-03-14] ") + QString(260, u'x') + QStringLiteral("...")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JournalContextService::mergePersonalPrompt(c.base, c.entries), c.expected);
    }
}

TEST_F(JournalContextServiceTest, PersonalPromptUsesTheSixNewestThoughts)
{
    for (int i = 1; i <= 8; ++i)
        save(local, QStringLiteral("t%1").arg(i));
    const auto prompt = await(local.composePersonalPrompt(QStringLiteral("Base")));
    ASSERT_TRUE(prompt);
    // The bracket that closes the date anchors each match to the start of a thought. Of eight
    // thoughts, t8 to t3 are used, newest first, so t3 ends the prompt.
    EXPECT_TRUE(prompt->contains("] t8\n"));
    EXPECT_TRUE(prompt->endsWith("] t3"));
    EXPECT_FALSE(prompt->contains("] t2"));
}
