/*
 * Checks how platform notes are kept inside the style profile's habits and how older notes move
 * there from the preferences. setNote and getNote work on one platform, and readAll returns every
 * note and, while the migrated flag is unset, first moves the legacy keys. The tests seed habits
 * and prefs directly, call the service, then compare the stored JSON, the remaining keys and the
 * profile's update time. That time is how they tell a read that wrote something from one that did
 * not.
 */
#include "writing/platform_polish_notes_service.h"

#include "sources/journal_context_service.h"
#include "writing_service_fixture.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Legacy notes are stored one per preference key, this prefix followed by the platform.
const QString kLegacy = PlatformPolishNotesService::kLegacyPrefix;

class PlatformPolishNotesServiceTest : public WritingServiceTest {
protected:
    PlatformPolishNotesService service{styleProfiles, prefs};

    PlatformNotes readAll() { return await(service.readAll()); }
    // Reads the profile again on each call, so a value taken before an action can be compared with
    // one taken after it.
    Instant updatedAt() { return profile().updatedAt; }
};

} // namespace

TEST_F(PlatformPolishNotesServiceTest, StoresNotesUnderCanonicalKeysAndRemovesBlankOnes)
{
    // An unrelated habit is there from the start, to show that writing and removing notes leaves
    // the other members alone.
    setHabits(Json{{"caps_style", "normal"}});
    await(service.setNote(QStringLiteral(" Reddit "), QStringLiteral("  Lead with the situation. ")));
    await(service.setNote(QStringLiteral("x"), QStringLiteral("Claim first.")));
    // Keys are trimmed and lower-cased and texts are trimmed, so " Reddit " ends up as reddit and
    // is found again as REDDIT.
    EXPECT_EQ(habits().dump(),
        R"({"caps_style":"normal","platform_polish_notes":{"reddit":"Lead with the situation.","x":"Claim first."}})");
    EXPECT_EQ(await(service.getNote(QStringLiteral("REDDIT"))), QStringLiteral("Lead with the situation."));
    EXPECT_EQ(profile().syncStatus, QStringLiteral("dirty"));

    // Both a blank and an empty text remove the note. When the last one goes, the
    // platform_polish_notes member goes too, so no empty object is left.
    await(service.setNote(QStringLiteral("reddit"), QStringLiteral("   ")));
    await(service.setNote(QStringLiteral("X"), QString()));
    EXPECT_EQ(habits().dump(), R"({"caps_style":"normal"})");
    EXPECT_EQ(await(service.getNote(QStringLiteral("x"))), std::nullopt);
}

TEST_F(PlatformPolishNotesServiceTest, ReadsOnlyTextNotesFromAnObject)
{
    struct Case {
        const char* name;
        const char* habits;
        std::vector<std::pair<QString, QString>> notes;
    };
    // Anything but an object reads as no notes. In the mixed case only " X " survives, as x with
    // "one"; the number, the blank text and the null are skipped without an error.
    const Case cases[] = {
        {"list", R"({"platform_polish_notes":["a"]})", {}},
        {"text", R"({"platform_polish_notes":"a"})", {}},
        {"mixed entries", R"({"platform_polish_notes":{" X ":" one ","reddit":3,"bluesky":"  ","threads":null}})",
            {{QStringLiteral("x"), QStringLiteral("one")}}},
        {"no member", R"({"notes":"x"})", {}},
    };
    for (const Case& c : cases) {
        setHabits(Json::parse(c.habits));
        EXPECT_EQ(readAll().entries(), c.notes) << c.name;
    }
}

TEST_F(PlatformPolishNotesServiceTest, MovesLegacyNotesIntoTheProfileOnce)
{
    prefs->setString(kLegacy + QStringLiteral("reddit"), QStringLiteral(" Be casual. "));
    // A blank legacy note is not carried over, but its key must still be cleaned up.
    prefs->setString(kLegacy + QStringLiteral("x"), QStringLiteral("  "));
    const Instant before = updatedAt();
    // The clock only moves when told to. Without this step a write would get the same time as
    // before and could not be seen.
    clock->advanceSeconds(60);

    EXPECT_EQ(readAll().entries(),
        (std::vector<std::pair<QString, QString>>{{QStringLiteral("reddit"), QStringLiteral("Be casual.")}}));
    EXPECT_EQ(habits()["platform_polish_notes"].dump(), R"({"reddit":"Be casual."})");
    EXPECT_GT(updatedAt(), before);
    EXPECT_TRUE(prefs->keys(kLegacy).isEmpty());
    EXPECT_EQ(prefs->getBool(PlatformPolishNotesService::kMigratedKey), true);

    // Later reads never look at the legacy keys again and write nothing.
    const Instant migrated = updatedAt();
    // Set after the flag, so it must be ignored: the size stays at 1 and the update time stays put
    // even though the clock moved on.
    prefs->setString(kLegacy + QStringLiteral("bluesky"), QStringLiteral("late"));
    clock->advanceSeconds(60);
    EXPECT_EQ(readAll().entries().size(), 1u);
    EXPECT_EQ(updatedAt(), migrated);
}

TEST_F(PlatformPolishNotesServiceTest, MigrationKeepsProfileNotesAndWritesOnlyWhenSomethingIsNew)
{
    // Both places hold a note for reddit and the one in the profile wins. Nothing new is left to
    // add, so the profile is not written, yet the legacy key is removed and the flag set.
    setHabits(Json{{"platform_polish_notes", {{"reddit", "profile note"}}}});
    prefs->setString(kLegacy + QStringLiteral("reddit"), QStringLiteral("old note"));
    const Instant before = updatedAt();
    clock->advanceSeconds(60);

    EXPECT_EQ(readAll().entries(),
        (std::vector<std::pair<QString, QString>>{{QStringLiteral("reddit"), QStringLiteral("profile note")}}));
    EXPECT_EQ(updatedAt(), before);
    EXPECT_TRUE(prefs->keys(kLegacy).isEmpty());
    EXPECT_EQ(prefs->getBool(PlatformPolishNotesService::kMigratedKey), true);
}

TEST_F(PlatformPolishNotesServiceTest, LegacyKeysKeepTheirCaseUntilTheNextRead)
{
    prefs->setString(kLegacy + QStringLiteral("Reddit"), QStringLiteral("Be casual."));
    // The first read returns and stores the key as it was spelled in the preferences. The second
    // reads it from the profile, where keys are lower-cased on the way out, so the same note then
    // appears as reddit.
    EXPECT_EQ(readAll().entries(),
        (std::vector<std::pair<QString, QString>>{{QStringLiteral("Reddit"), QStringLiteral("Be casual.")}}));
    EXPECT_EQ(habits()["platform_polish_notes"].dump(), R"({"Reddit":"Be casual."})");
    EXPECT_EQ(readAll().entries(),
        (std::vector<std::pair<QString, QString>>{{QStringLiteral("reddit"), QStringLiteral("Be casual.")}}));
}

TEST_F(PlatformPolishNotesServiceTest, WithoutAPreferencesStoreTheMoveWaits)
{
    setHabits(Json{{"platform_polish_notes", {{"x", "n"}}}});
    prefs->setString(kLegacy + QStringLiteral("reddit"), QStringLiteral("old"));
    // With no store to look in, the profile's notes are still returned. The flag stays unset and
    // the legacy key stays, so a service with a store can do the move later.
    PlatformPolishNotesService closed(styleProfiles, nullptr);
    EXPECT_EQ(await(closed.readAll()).entries(),
        (std::vector<std::pair<QString, QString>>{{QStringLiteral("x"), QStringLiteral("n")}}));
    EXPECT_EQ(prefs->keys(kLegacy).size(), 1);
    EXPECT_FALSE(prefs->contains(PlatformPolishNotesService::kMigratedKey));
}

TEST_F(PlatformPolishNotesServiceTest, ConcurrentWritersOfTheHabitsKeepEachOthersMembers)
{
    JournalContextService journal(prefs, styleProfiles, clock);
    profile();
    prefs->setString(kLegacy + QStringLiteral("reddit"), QStringLiteral("legacy"));

    // Started together: each reads the profile before the other has written.
    auto note = service.setNote(QStringLiteral("x"), QStringLiteral("Claim first."));
    auto thought = journal.saveThought(QStringLiteral("A thought"));
    auto migration = service.readAll();
    auto other = service.setNote(QStringLiteral("threads"), QStringLiteral("Casual."));
    await(std::move(note));
    await(std::move(thought));
    await(std::move(migration));
    await(std::move(other));

    const Json stored = habits();
    // The order is checked too: the moved note comes ahead of x, although setNote for x was
    // started first.
    EXPECT_EQ(stored["platform_polish_notes"].dump(), R"({"reddit":"legacy","x":"Claim first.","threads":"Casual."})");
    // Asserted first, because the next line indexes into the member.
    ASSERT_TRUE(stored.contains("journal_entries"));
    EXPECT_EQ(stored["journal_entries"][0]["text"], "A thought");
}

TEST_F(PlatformPolishNotesServiceTest, AReadOutlivesTheServiceThatStartedIt)
{
    prefs->setString(kLegacy + QStringLiteral("reddit"), QStringLiteral("Be casual."));
    auto owned = std::make_shared<PlatformPolishNotesService>(styleProfiles, prefs);
    std::optional<PlatformNotes> read;
    // The lambda captures nothing, since its closure is gone once the call returns; parameters are
    // copied into the coroutine and live on. The result goes out by reference to read, which
    // outlasts the task.
    auto task = [](std::shared_ptr<PlatformPolishNotesService> s, std::optional<PlatformNotes>& out) -> Task<void> {
        // The read is started while the service exists, then this share is dropped before the
        // wait. With owned reset below, both holders here have let go while the read is still
        // running.
        auto all = s->readAll();
        s.reset();
        out = co_await all;
    }(owned, read);
    owned.reset(); // the registry that owned it is gone while the read waits for the database
    // Keeps the event loop going until the result arrives; an assert, because read is dereferenced
    // next.
    ASSERT_TRUE(waitUntil([&] { return read.has_value(); }));
    EXPECT_EQ(read->get(QStringLiteral("reddit")), QStringLiteral("Be casual."));
    EXPECT_FALSE(prefs->contains(kLegacy + QStringLiteral("reddit"))) << "the move finished";
}
