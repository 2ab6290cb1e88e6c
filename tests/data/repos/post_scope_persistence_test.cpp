/*
 * Checks how the active project, the active post and the post remembered for each project are kept
 * in preferences between runs. Saved values are parsed leniently into a snapshot, and at start
 * they seed the state holders as overrides. From then on an observer writes changes of those
 * holders back, tidied, and removes a key when nothing is left to save. Saved values therefore
 * have to be in the store before the container starts.
 */
#include "support/data_container_fixture.h"
#include "data/repos/post_scope_persistence.h"
#include "data/repos/post_scope_providers.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

const QString kProjectKey = QString::fromLatin1(kPostScopeActiveProjectIdKey);
const QString kPostKey = QString::fromLatin1(kPostScopeActivePostIdKey);
const QString kRememberedKey = QString::fromLatin1(kPostScopeRememberedPostsKey);

using Entries = std::vector<RememberedPostIds::Entry>;

// Parses from a bare in-memory store, without a container or an observer.
TEST(PostScopeSnapshot, ReadsTheSavedSelectionLeniently)
{
    struct Case {
        const char* name;
        // None leaves the key out of the store, while QString() saves an empty text under it. Both
        // must read as nothing selected.
        std::optional<QString> project, post, remembered;
        std::optional<QString> wantProject, wantPost;
        Entries wantRemembered;
    };
    // In the long map, p2 has an empty value, "" is an empty key, and null, the array and the
    // object are no ids, so these are dropped; 5 and true become text. In the next one " a " trims
    // to "a", so "3" replaces "1" while a stays ahead of b.
    const std::vector<Case> cases = {
        {"nothing saved", {}, {}, {}, {}, {}, {}},
        {"ids are trimmed", QStringLiteral("  project-1 "), QStringLiteral("\tpost-1\n"), {},
            QStringLiteral("project-1"), QStringLiteral("post-1"), {}},
        {"blank ids are none", QStringLiteral("   "), QString(), QStringLiteral("  "), {}, {}, {}},
        {"bad entries are dropped, numbers kept as text", {}, {},
            QStringLiteral(
                R"({"p1":"  post-1 ","p2":"","":"post-3","p4":5," p5 ":true,"p6":null,"p7":[1],"p8":{"a":"b"}})"),
            {}, {}, {{"p1", "post-1"}, {"p4", "5"}, {"p5", "true"}}},
        {"keys that trim alike keep the first place and the last value", {}, {},
            QStringLiteral(R"({"a":"1","b":"2"," a ":"3"})"), {}, {}, {{"a", "3"}, {"b", "2"}}},
        {"not JSON", {}, {}, QStringLiteral("{p1: post-1"), {}, {}, {}},
        {"not an object", {}, {}, QStringLiteral(R"(["p1","post-1"])"), {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPreferencesStore store;
        if (c.project)
            store.setString(kProjectKey, *c.project);
        if (c.post)
            store.setString(kPostKey, *c.post);
        if (c.remembered)
            store.setString(kRememberedKey, *c.remembered);
        const auto snapshot = PostScopeSelectionSnapshot::fromPrefs(store);
        EXPECT_EQ(snapshot.activeProjectId, c.wantProject);
        EXPECT_EQ(snapshot.activePostId, c.wantPost);
        // Entries are compared as a list, so their order counts too.
        EXPECT_EQ(snapshot.rememberedPostIdsByProject.entries(), c.wantRemembered);
    }

    // A value of another kind under a key counts as nothing saved.
    MemoryPreferencesStore store;
    // Unlike a number inside the remembered map, which is kept as text, an int stored under an
    // id's own key is not turned into "7".
    store.setInt(kProjectKey, 7);
    EXPECT_EQ(PostScopeSelectionSnapshot::fromPrefs(store).activeProjectId, std::nullopt);
}

// Starts the container with both halves of the persistence, the overrides that load and the
// observer that saves, on the same preferences.
class PostScopePersistenceTest : public DataContainerTest {
protected:
    // The preferences are read during this call, so a test has to store its saved values first.
    void startFromPrefs() { start(loadPostScopeOverrides(*prefs), &observer); }

    PostScopeSelectionPersistenceObserver observer{prefs};
};

TEST_F(PostScopePersistenceTest, SavedValuesSeedTheHoldersAndAreNotWrittenBack)
{
    // Stored untidily on purpose: a write-back would tidy them.
    prefs->setString(kProjectKey, QStringLiteral(" project-1 "));
    prefs->setString(kPostKey, QStringLiteral("post-1"));
    const QString remembered = QStringLiteral(R"({ "project-1" : " post-1 ", "project-2": "post-2" })");
    prefs->setString(kRememberedKey, remembered);
    startFromPrefs();

    // The holders get the trimmed values, although the store holds them with blanks.
    EXPECT_EQ(ref().read(activeProjectIdProvider), "project-1");
    EXPECT_EQ(ref().read(activePostIdProvider), "post-1");
    EXPECT_EQ(ref().read(rememberedPostIdsByProjectProvider).entries(),
        (Entries{{"project-1", "post-1"}, {"project-2", "post-2"}}));
    // The blanks are still there, so neither starting up nor reading the holders made the observer
    // write.
    EXPECT_EQ(prefs->getString(kProjectKey), " project-1 ");
    EXPECT_EQ(prefs->getString(kRememberedKey), remembered);
}

TEST_F(PostScopePersistenceTest, LaterChangesAreWrittenAndEmptyValuesRemoveTheirKeys)
{
    startFromPrefs();

    // Selecting a post together with its project also remembers it for that project. That is why
    // the saved map below lists project-1, although only project-2 was remembered explicitly.
    setActivePostSelection(ref(), QStringLiteral("post-1"), QStringLiteral("project-1"));
    rememberPostForProject(ref(), QStringLiteral("post-2"), QStringLiteral("project-2"));
    EXPECT_EQ(prefs->getString(kProjectKey), "project-1");
    EXPECT_EQ(prefs->getString(kPostKey), "post-1");
    EXPECT_EQ(prefs->getString(kRememberedKey), R"({"project-1":"post-1","project-2":"post-2"})");

    // The holder is set directly with an untidy id, so the trimming seen in the store happens on
    // the way to it.
    ref().set(activeProjectIdProvider, std::optional<QString>(QStringLiteral("  project-3 ")));
    EXPECT_EQ(prefs->getString(kProjectKey), "project-3");
    ref().set(activePostIdProvider, std::optional<QString>(QStringLiteral("   ")));
    EXPECT_FALSE(prefs->contains(kPostKey)) << "a blank id removes the key";
    // Puts the key back first; the blank id above had already removed it, so setting none would
    // otherwise prove nothing.
    ref().set(activePostIdProvider, std::optional<QString>(QStringLiteral("post-4")));
    ref().set(activePostIdProvider, std::optional<QString>());
    EXPECT_FALSE(prefs->contains(kPostKey)) << "no id removes the key";

    // A map holding blanks is saved without them.
    ref().set(rememberedPostIdsByProjectProvider,
        RememberedPostIds(Entries{{"project-1", "post-1"}, {" ", "x"}, {"project-5", " "}}));
    EXPECT_EQ(prefs->getString(kRememberedKey), R"({"project-1":"post-1"})");

    // project-1 was the only entry fit to be saved, so clearing it leaves an empty map.
    clearProjectSelectionState(ref(), QStringLiteral("project-1"));
    EXPECT_FALSE(prefs->contains(kRememberedKey)) << "the last remembered post removes the key, no \"{}\"";

    // What was written reads back as the same selection.
    setActivePostSelection(ref(), QStringLiteral("post-9"), QStringLiteral("project-9"));
    // Parsed afresh from the store and not read from the holders, which closes the round trip.
    // Only project-9 may appear: nothing cleared or blank from the earlier steps comes back.
    const auto snapshot = PostScopeSelectionSnapshot::fromPrefs(*prefs);
    EXPECT_EQ(snapshot.activeProjectId, "project-9");
    EXPECT_EQ(snapshot.activePostId, "post-9");
    EXPECT_EQ(snapshot.rememberedPostIdsByProject.entries(), (Entries{{"project-9", "post-9"}}));
}

// These holders live in the same container that the observer watches, so it has to react to the
// saved ones only.
TEST_F(PostScopePersistenceTest, UnsavedHoldersWriteNothing)
{
    // The store is empty at this point, so the final check also covers the start itself: it must
    // not save empty defaults.
    startFromPrefs();
    ref().set(expandedProjectIdsProvider, ExpandedProjectIds{"project-1"});
    ref().set(includeGlobalSourcesProvider, false);
    ref().set(includeProjectSourcesProvider, false);
    EXPECT_TRUE(prefs->keys().isEmpty());
}

} // namespace
