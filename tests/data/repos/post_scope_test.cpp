/*
 * Writes projects, posts, drafts and source items through repos and checks which of them the
 * derived providers treat as in scope. The selection providers hold plain ids that may name no
 * row; the derived entries match those ids against the streamed rows and fall back where they find
 * nothing. Stream results arrive after the write that caused them, so a test sets state first and
 * then waits for the derived values to settle. Scoped entries go away when nobody watches them, so
 * a test that follows them holds a subscription from before its checks. Two observers see the
 * container's updates: one stores the selection in prefs, the other counts.
 */
#include "core/provider_observer_group.h"
#include "support/data_container_fixture.h"
#include "data/repos/post_scope_persistence.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "operations/analytics_service.h"

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Counts the updates of each entry.
class CountingObserver final : public ProviderObserver {
public:
    // The address of the provider is the key, so a count is found again only through the very same
    // provider object. Old and new values are ignored: what counts is that an update was reported.
    void didUpdateProvider(const ProviderBase& provider, const std::any&, const std::any&, ProviderContainer&) override
    {
        ++counts[&provider];
    }
    std::map<const ProviderBase*, int> counts;
};

// Gives each test a fresh container, repos on that container's database, and a clock that moves
// only when told to. Row times therefore follow from the order of the helper calls, which is what
// the "latest" fallbacks depend on.
class PostScopeTest : public DataContainerTest {
protected:
    void SetUp() override { startWith({}); }

    // The order matters: the observers have to exist before start() receives them, and the repos
    // need the database that can be read only from the started container.
    void startWith(std::vector<Override> overrides)
    {
        counter = std::make_shared<CountingObserver>();
        persistence = std::make_shared<PostScopeSelectionPersistenceObserver>(prefs);
        // The group shares ownership of both observers, while the members keep them reachable, so
        // updatesOf() can look at the counter the container reports to.
        observers = std::make_unique<ProviderObserverGroup>(
            std::vector<std::shared_ptr<ProviderObserver>>{persistence, counter});
        // Only a raw pointer is handed over, so the group lives in a member; a local would be gone
        // as soon as this call returned.
        start(std::move(overrides), observers.get());
        auto db = ref().read(appDatabaseProvider);
        // These repos write to the database the container's streams read from, so their writes
        // reach the watched lists. Their time stamps come from the manual clock.
        projects = std::make_unique<ProjectRepo>(*db, clock);
        posts = std::make_unique<PostRepo>(*db, clock);
        drafts = std::make_unique<DraftRepo>(*db, clock);
    }

    // Each write one second after the last, so "most recently updated" is the last written.
    QString project(const QString& name)
    {
        clock->advanceSeconds(1);
        return await(projects->createProject(name, QString()));
    }
    // A null projectId makes a post of no project, which the test of the loose post relies on.
    QString post(const QString& title, const QString& projectId)
    {
        clock->advanceSeconds(1);
        return await(posts->createPost({.projectId = projectId, .title = title}));
    }

    // Keeps the derived entries and the scoped lists alive, as a page watching them would.
    void watchScope()
    {
        // The callbacks are empty because only the watching counts. A Subscription ends its watch
        // when it is destroyed, so each one is moved into keep instead of being dropped at the end
        // of the statement.
        keep.push_back(ref().listen(activeProjectProvider, [](const auto&, const auto&) {}));
        keep.push_back(ref().listen(activePostProvider, [](const auto&, const auto&) {}));
        keep.push_back(ref().listen(scopedDraftsStreamProvider, [](const auto&, const auto&) {}));
    }

    // Waits until the derived values settle on the given ids (none for "no value").
    void expectScope(std::optional<QString> projectId, std::optional<QString> postId)
    {
        // Turns a row, or the lack of one, into an optional id, so that "no value" can be compared
        // and printed like any other result.
        auto idOf = [](const auto& row) { return row ? std::optional<QString>(row->id) : std::nullopt; };
        // Both ids have to match in the same look. With alpha and a1 expected, a moment where the
        // project is already Alpha but the post is still Beta's does not pass.
        const bool settled = waitUntil([&] {
            return idOf(ref().read(activeProjectProvider)) == projectId &&
                idOf(ref().read(activePostProvider)) == postId;
        });
        // The providers are read again for the message, which gtest builds only on failure, so it
        // shows what they hold after the wait ran out.
        EXPECT_TRUE(settled) << "project " << idOf(ref().read(activeProjectProvider)).value_or("none").toStdString()
                             << ", post " << idOf(ref().read(activePostProvider)).value_or("none").toStdString();
    }

    // Looking up an entry that was never updated adds it with a count of 0, so no separate check
    // for a first use is needed.
    int updatesOf(const ProviderBase& entry) { return counter->counts[&entry]; }

    // A fixed start makes times repeatable: the first project() call of a test stamps its row
    // 1'700'000'001, the next helper call 1'700'000'002.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(1'700'000'000));
    std::shared_ptr<CountingObserver> counter;
    std::shared_ptr<PostScopeSelectionPersistenceObserver> persistence;
    std::unique_ptr<ProviderObserverGroup> observers;
    std::unique_ptr<ProjectRepo> projects;
    std::unique_ptr<PostRepo> posts;
    std::unique_ptr<DraftRepo> drafts;
    // Declared last and so destroyed first: members go in reverse order, which ends these watches
    // ahead of the repos and observers above.
    std::vector<Subscription> keep;
};

TEST_F(PostScopeTest, WithoutProjectsNothingIsActiveAndTheScopedPostsAreOneEmptyList)
{
    watchScope();
    // Without this wait, a missing project could just mean that the list has not loaded yet. After
    // it, the empty list is known and the checks below say something about the fallback.
    waitForData(projectsStreamProvider);
    EXPECT_EQ(ref().read(activeProjectProvider), std::nullopt);
    EXPECT_EQ(ref().read(activePostProvider), std::nullopt);
    const auto scoped = ref().read(scopedPostsStreamProvider);
    ASSERT_TRUE(scoped.hasValue()) << "delivered at once, without a query";
    EXPECT_TRUE(scoped.valueOrNull()->empty());
}

// Newer is written a second after Older, so it is the fallback whenever the stored id is unset or
// matches no project.
TEST_F(PostScopeTest, ActiveProjectFallsBackToTheLatestWithoutTouchingTheStoredId)
{
    watchScope();
    const QString older = project(QStringLiteral("Older"));
    const QString newer = project(QStringLiteral("Newer"));
    expectScope(newer, std::nullopt);

    ref().set(activeProjectIdProvider, std::optional<QString>(older));
    expectScope(older, std::nullopt);

    // No row has this id, so the derived project returns to Newer. The fallback affects only what
    // is shown; it does not write its own choice back into the selection.
    ref().set(activeProjectIdProvider, std::optional<QString>(QStringLiteral("deleted-project")));
    expectScope(newer, std::nullopt);
    EXPECT_EQ(ref().read(activeProjectIdProvider), "deleted-project") << "the stale id stays";
    // The persistence observer stored what was set, not the id of the project that is shown in its
    // place.
    EXPECT_EQ(prefs->getString(kPostScopeActiveProjectIdKey), "deleted-project");
}

// The order of preference is the chosen id if it belongs to the active project, then the post
// remembered for that project, then its most recently updated post. Each step below takes away one
// of these and checks that the next one steps in.
TEST_F(PostScopeTest, ActivePostIsTheChosenThenTheRememberedThenTheLatestPost)
{
    watchScope();
    const QString alpha = project(QStringLiteral("Alpha"));
    const QString a1 = post(QStringLiteral("a1"), alpha);
    const QString a2 = post(QStringLiteral("a2"), alpha);
    const QString beta = project(QStringLiteral("Beta"));
    const QString b1 = post(QStringLiteral("b1"), beta);
    const QString b2 = post(QStringLiteral("b2"), beta);
    // Nothing is chosen or remembered yet: Beta is the project written last and b2 the last of its
    // posts.
    expectScope(beta, b2);

    // This single call sets both active ids, remembers a1 for Alpha and expands Alpha. Beta was
    // active only by fallback, so it is not among the expanded projects.
    setActivePostSelection(ref(), a1, alpha);
    expectScope(alpha, a1);
    EXPECT_EQ(ref().read(expandedProjectIdsProvider), (ExpandedProjectIds{alpha}));

    // Back in Beta, the active id (an Alpha post) is ignored: Beta's latest post shows.
    ref().set(activeProjectIdProvider, std::optional<QString>(beta));
    expectScope(beta, b2);
    // Nothing else is set here: remembering alone moves Beta's shown post from the latest, b2, to
    // b1.
    rememberPostForProject(ref(), b1, beta);
    expectScope(beta, b1);

    // Switching by project picks the remembered post.
    setActiveProjectSelection(ref(), alpha);
    EXPECT_EQ(ref().read(activePostIdProvider), a1);
    expectScope(alpha, a1);
    // Without it no post id is chosen: the derived post is still the remembered one where
    // there is one, else the project's latest.
    setActiveProjectSelection(ref(), beta, std::nullopt, false);
    EXPECT_EQ(ref().read(activePostIdProvider), std::nullopt);
    expectScope(beta, b1);
    const QString gamma = project(QStringLiteral("Gamma"));
    post(QStringLiteral("g1"), gamma);
    // g2 is written a second after g1. With no chosen id and nothing remembered for Gamma, the
    // last fallback has to pick g2.
    const QString g2 = post(QStringLiteral("g2"), gamma);
    setActiveProjectSelection(ref(), gamma, std::nullopt, false);
    EXPECT_EQ(ref().read(activePostIdProvider), std::nullopt);
    expectScope(gamma, g2);
    // Entries stand in the order in which their projects were first remembered. Gamma showed g2 a
    // moment ago, yet it has no entry, because showing a fallback does not remember it.
    EXPECT_EQ(ref().read(rememberedPostIdsByProjectProvider).entries(),
        (std::vector<RememberedPostIds::Entry>{{alpha, a1}, {beta, b1}}))
        << "nothing remembered for Gamma";

    // A post id that is given wins over the remembered one and becomes remembered.
    setActiveProjectSelection(ref(), alpha, a2);
    expectScope(alpha, a2);
    EXPECT_EQ(ref().read(rememberedPostIdsByProjectProvider).postIdFor(alpha), a2);
}

// The lists leave cover data out, yet the active post is whole: the compose page and the
// wizard show its cover from it, and a new cover reaches them.
TEST_F(PostScopeTest, TheActivePostCarriesTheCoverDataItsListLeavesOut)
{
    watchScope();
    const QString alpha = project(QStringLiteral("Alpha"));
    const QString covered = post(QStringLiteral("covered"), alpha);
    // The two covers used below have the same length and differ only in the repeated letter, so a
    // comparison has to look at the content to tell them apart.
    auto coverData = [](char fill) {
        return QStringLiteral("data:image/png;base64,") + QString(4096, QLatin1Char(fill));
    };
    // Gives no value both when no post is active and when the active post has no cover. A test
    // that expects "no cover" therefore has to settle the active post with expectScope() first.
    auto activeCover = [&] {
        const auto active = ref().read(activePostProvider);
        return active ? active->coverImageDataUri : std::nullopt;
    };
    await(posts->updatePostCover(covered, std::nullopt, coverData('A'), QStringLiteral("a harbour")));
    // An ASSERT, because the next lines dereference the active post and must not run without one.
    ASSERT_TRUE(waitUntil([&] { return activeCover() == coverData('A'); }));
    EXPECT_FALSE(ref().read(activePostProvider)->coverImageDataLeftOut);
    EXPECT_EQ(ref().read(activePostProvider)->coverImagePrompt, QStringLiteral("a harbour"));
    // The same post as its list delivers it. The flag separates "has a cover that was not loaded"
    // (no data, flag true) from "has no cover" (no data, flag false), which is what the bare post
    // shows further down.
    const Post listed = ref().read(scopedPostsStreamProvider).valueOrNull()->front();
    EXPECT_TRUE(listed.coverImageDataLeftOut);
    EXPECT_EQ(listed.coverImageDataUri, std::nullopt);

    // The post stays active and only its cover changes, so the cover that was already loaded has
    // to be replaced and not kept from the first read.
    await(posts->updatePostCover(covered, std::nullopt, coverData('B'), std::nullopt));
    EXPECT_TRUE(waitUntil([&] { return activeCover() == coverData('B'); }));

    // Another post without a cover: nothing left out, and the first post's cover is let go.
    const QString bare = post(QStringLiteral("bare"), alpha);
    setActivePostSelection(ref(), bare, alpha);
    expectScope(alpha, bare);
    EXPECT_EQ(activeCover(), std::nullopt);
    EXPECT_FALSE(ref().read(activePostProvider)->coverImageDataLeftOut);
    // Cover data has its own entry per post id. Once the active post is another one, nothing
    // watches the entry of the covered post and it is dropped, though not at once, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return !ref().exists(postCoverImageDataProvider(covered)); }));
}

// The lists cut long texts, yet the active project and post are whole: the pages edit them,
// and the whole text follows a change of the row.
TEST_F(PostScopeTest, TheActiveProjectAndPostAreWholeWhereTheirListsCutLongTexts)
{
    watchScope();
    // 500 times 10 characters plus "done" gives 5004, and the title below has 500 times 9 plus
    // "end", 4503. The different endings make a text that lost its tail compare unequal.
    const QString description = QStringLiteral("slow work ").repeated(500) + QStringLiteral("done");
    const QString title = QStringLiteral("patience ").repeated(500) + QStringLiteral("end");
    clock->advanceSeconds(1);
    const QString alpha = await(projects->createProject(QStringLiteral("Alpha"), description));
    const QString long_ = post(title, alpha);
    setActivePostSelection(ref(), long_, alpha);
    expectScope(alpha, long_);
    // Alpha has one post, so front() is that post in the form its list delivers.
    EXPECT_TRUE(ref().read(scopedPostsStreamProvider).valueOrNull()->front().textsCut);
    // Read without another wait: expectScope() has already seen this id as active, and by then the
    // title has to be the whole one and not the cut text from the list.
    EXPECT_EQ(ref().read(activePostProvider)->title, title);
    EXPECT_FALSE(ref().read(activePostProvider)->textsCut);
    EXPECT_EQ(ref().read(activeProjectProvider)->description, description);
    // The awaited form has to deliver the whole text as well, not just the provider that is read
    // directly.
    EXPECT_EQ(await(settledActivePost(ref()))->title, title);

    const QString renamed = QStringLiteral("renamed ") + title;
    // The new title still ends like the old one and is 4511 characters long, so the wait below
    // passes only if the whole text was loaded again after the change.
    await(posts->updatePost(long_, {.title = renamed, .contentType = QStringLiteral("post"), .projectId = alpha}));
    EXPECT_TRUE(waitUntil([&] {
        const auto active = ref().read(activePostProvider);
        return active && active->title == renamed;
    }));
}

// A post of no project is in no project's list: its id alone brings it, whatever project is
// active, for as long as it has no project.
TEST_F(PostScopeTest, AChosenPostOfNoProjectIsActiveWhateverProjectIsActive)
{
    watchScope();
    // Lets the empty project list arrive first, so that "no project" is a known state when the
    // post is chosen and not one that is still loading.
    waitForData(projectsStreamProvider);
    const QString loose = post(QStringLiteral("loose"), QString());
    const QString draft = await(drafts->createDraft(QStringLiteral("mine"), std::nullopt, loose));
    ref().set(activePostIdProvider, std::optional<QString>(loose));
    const auto settled = await(settledActivePost(ref()));
    ASSERT_TRUE(settled.has_value()) << "waits for the chosen post instead of reading none";
    EXPECT_EQ(settled->id, loose);
    expectScope(std::nullopt, loose);
    // The scoped list may still hold the result of an earlier scope, so the predicate waits for
    // exactly this draft instead of taking the first list that has data.
    EXPECT_EQ(idsOf(waitForData<std::vector<Draft>>(
                  scopedDraftsStreamProvider, [&](const auto& l) { return idsOf(l) == QStringList{draft}; })),
        QStringList{draft});

    const QString alpha = project(QStringLiteral("Alpha"));
    const QString a1 = post(QStringLiteral("a1"), alpha);
    ref().set(activeProjectIdProvider, std::optional<QString>(alpha));
    // Alpha has a post of its own, a1, but the chosen id still names a post without a project, and
    // that wins over the active project's posts.
    expectScope(alpha, loose);

    clock->advanceSeconds(1);
    await(posts->updatePost(loose, PostEdit{.title = QStringLiteral("renamed"), .contentType = QStringLiteral("post")}));
    EXPECT_TRUE(waitUntil([&] {
        const auto active = ref().read(activePostProvider);
        return active && active->title == QStringLiteral("renamed");
    }));

    // Filed under another project, it is that project's post and gives way here.
    const QString beta = project(QStringLiteral("Beta"));
    clock->advanceSeconds(1);
    await(posts->updatePost(loose, PostEdit{.title = QStringLiteral("renamed"),
                                       .contentType = QStringLiteral("post"),
                                       .projectId = beta}));
    // The chosen id has not changed, but its post now belongs to Beta while Alpha is active. It no
    // longer fits the scope, so Alpha's only post, a1, takes over.
    expectScope(alpha, a1);

    // An id without any row ends in the same fallback as one that belongs to another project.
    ref().set(activePostIdProvider, std::optional<QString>(QStringLiteral("gone")));
    expectScope(alpha, a1);
}

// The ids in this test have no rows behind them: the selection functions store what they are given
// without looking it up, so no waiting is needed either.
TEST_F(PostScopeTest, RememberingTheSamePairTwiceStoresTheMapOnce)
{
    setActivePostSelection(ref(), QStringLiteral("post-1"), QStringLiteral("project-1"));
    setActivePostSelection(ref(), QStringLiteral("post-1"), QStringLiteral("project-1"));
    // The first call takes the count from 0 to 1. The second leaves the map equal to what it was,
    // and that must not be reported as an update.
    EXPECT_EQ(updatesOf(rememberedPostIdsByProjectProvider), 1);
    EXPECT_EQ(ref().read(activePostIdProvider), "post-1");
    EXPECT_EQ(ref().read(activeProjectIdProvider), "project-1");

    // A changed pair keeps the project's place in the map.
    rememberPostForProject(ref(), QStringLiteral("p"), QStringLiteral("project-2"));
    rememberPostForProject(ref(), QStringLiteral("post-9"), QStringLiteral("project-1"));
    // project-1 was remembered first and stays first although its post changed last. Removing and
    // appending the entry again would turn the order around.
    EXPECT_EQ(ref().read(rememberedPostIdsByProjectProvider).entries(),
        (std::vector<RememberedPostIds::Entry>{{"project-1", "post-9"}, {"project-2", "p"}}));

    // Earlier calls have already raised the count, so the check compares with a snapshot and not
    // with a fixed number.
    const int before = updatesOf(rememberedPostIdsByProjectProvider);
    rememberPostForProject(ref(), QString(), QStringLiteral("project-3"));
    rememberPostForProject(ref(), QStringLiteral("post-3"), QString());
    EXPECT_EQ(updatesOf(rememberedPostIdsByProjectProvider), before) << "an empty id changes nothing";

    // Moving a post away forgets it only where it is the remembered one.
    removeRememberedPostForProject(ref(), QStringLiteral("other"), QStringLiteral("project-2"));
    // The remembered post of project-2 is "p", not "other", so both entries stay. The next call
    // names the matching pair and removes it.
    EXPECT_EQ(ref().read(rememberedPostIdsByProjectProvider).size(), 2u);
    removeRememberedPostForProject(ref(), QStringLiteral("p"), QStringLiteral("project-2"));
    EXPECT_EQ(ref().read(rememberedPostIdsByProjectProvider).postIdFor(QStringLiteral("project-2")), std::nullopt);
}

TEST_F(PostScopeTest, ClearingAProjectForgetsItAndClearsTheSelectionOnlyWhenActive)
{
    // The order matters: the second call makes "active" the current project, while "other" stays
    // behind as remembered and expanded only.
    setActivePostSelection(ref(), QStringLiteral("other-post"), QStringLiteral("other"));
    setActivePostSelection(ref(), QStringLiteral("post-1"), QStringLiteral("active"));

    // Clearing a project that is not active removes its remembered post and its expanded state but
    // leaves both active ids alone.
    clearProjectSelectionState(ref(), QStringLiteral("other"));
    EXPECT_EQ(ref().read(activeProjectIdProvider), "active");
    EXPECT_EQ(ref().read(activePostIdProvider), "post-1");
    EXPECT_EQ(ref().read(rememberedPostIdsByProjectProvider).entries(),
        (std::vector<RememberedPostIds::Entry>{{"active", "post-1"}}));
    EXPECT_EQ(ref().read(expandedProjectIdsProvider), (ExpandedProjectIds{"active"}));

    // This project is the active one, so its post id has to go together with it; otherwise the
    // selection would keep a post of a project that was cleared.
    clearProjectSelectionState(ref(), QStringLiteral("active"));
    EXPECT_EQ(ref().read(activeProjectIdProvider), std::nullopt);
    EXPECT_EQ(ref().read(activePostIdProvider), std::nullopt);
    EXPECT_TRUE(ref().read(rememberedPostIdsByProjectProvider).empty());
    EXPECT_TRUE(ref().read(expandedProjectIdsProvider).empty());
}

TEST_F(PostScopeTest, ScopedDraftsFollowTheActivePost)
{
    watchScope();
    const QString alpha = project(QStringLiteral("Alpha"));
    const QString first = post(QStringLiteral("first"), alpha);
    const QString second = post(QStringLiteral("second"), alpha);
    const QString d1 = await(drafts->createDraft(QStringLiteral("one"), std::nullopt, first));
    const QString d2 = await(drafts->createDraft(QStringLiteral("two"), std::nullopt, second));
    // Nothing was chosen, so second, the later of the two posts, is active and its draft d2 is the
    // one expected.
    expectScope(alpha, second);
    EXPECT_EQ(idsOf(waitForData<std::vector<Draft>>(
                  scopedDraftsStreamProvider, [&](const auto& l) { return idsOf(l) == QStringList{d2}; })),
        QStringList{d2});

    // Right after the switch the provider may still hold the list with d2, so the wait is for the
    // exact ids and not for any data.
    setActivePostSelection(ref(), first, alpha);
    EXPECT_EQ(idsOf(waitForData<std::vector<Draft>>(
                  scopedDraftsStreamProvider, [&](const auto& l) { return idsOf(l) == QStringList{d1}; })),
        QStringList{d1});

    // A new draft of the active post arrives without anything being set.
    clock->advanceSeconds(1);
    // The clock moved on before this write, so d3 is newer than d1 and the newest-first order
    // checked below is determined.
    const QString d3 = await(drafts->createDraft(QStringLiteral("three"), std::nullopt, first));
    EXPECT_EQ(
        idsOf(waitForData<std::vector<Draft>>(scopedDraftsStreamProvider, [](const auto& l) { return l.size() == 2; })),
        (QStringList{d3, d1}));
}

// An item counts as global without a project and post, as the project's with a project alone, and
// as the post's with a post. The test creates one of each for Alpha plus one of a foreign post,
// then narrows the scope switch by switch.
TEST_F(PostScopeTest, ScopedSourcesFollowTheSelectionAndTheSwitches)
{
    const auto sources = ref().read(sourceRepoProvider);
    auto item = [&](const char* title, std::optional<QString> postId, std::optional<QString> projectId) {
        return await(sources->createSourceItem({.type = QStringLiteral("note"),
            .title = QString::fromLatin1(title),
            .postId = postId,
            .projectId = projectId}));
    };
    // Sorted, so that the comparisons depend on which items are in scope and not on the order in
    // which they are delivered.
    auto titles = [](const std::vector<SourceItem>& items) {
        QStringList t;
        for (const auto& i : items)
            t.append(i.title.value_or(QString()));
        t.sort();
        return t;
    };
    auto waitForTitles = [&](const QStringList& want) {
        return titles(waitForData<std::vector<SourceItem>>(
            scopedSourceItemsStreamProvider, [&](const auto& l) { return titles(l) == want; }));
    };
    // This is the one watch in the test: watchScope() is not called, so the source list itself has
    // to keep alive the entries it is derived from.
    Subscription watching = ref().listen(scopedSourceItemsStreamProvider, [](const auto&, const auto&) {});
    waitForData(projectsStreamProvider);

    const QString alpha = project(QStringLiteral("Alpha"));
    const QString a1 = post(QStringLiteral("a1"), alpha);
    item("global", std::nullopt, std::nullopt);
    item("of the project", std::nullopt, alpha);
    item("of the post", a1, alpha);
    const QString beta = project(QStringLiteral("Beta"));
    const QString b1 = post(QStringLiteral("b1"), beta);
    item("of another post", b1, beta);

    // Beta is the latest project and b1 its only post.
    EXPECT_EQ(waitForTitles({"global", "of another post"}), (QStringList{"global", "of another post"}));
    setActivePostSelection(ref(), a1, alpha);
    // The item of b1 is gone and Alpha's two items have come in; the global one is in both scopes.
    EXPECT_EQ(waitForTitles({"global", "of the post", "of the project"}),
        (QStringList{"global", "of the post", "of the project"}));
    ref().set(includeGlobalSourcesProvider, false);
    EXPECT_EQ(waitForTitles({"of the post", "of the project"}), (QStringList{"of the post", "of the project"}));
    // The post's own item also carries Alpha's id but stays: the switch removes items that belong
    // to the project alone.
    ref().set(includeProjectSourcesProvider, false);
    EXPECT_EQ(waitForTitles({"of the post"}), QStringList{"of the post"});
}

// No project or post is created, so nothing can become active even by fallback. With both switches
// on, every item is listed, even one whose post and project have no rows; with both off, none is.
TEST_F(PostScopeTest, WithoutASelectionTheSwitchesDecideBetweenEverythingAndNothing)
{
    const auto sources = ref().read(sourceRepoProvider);
    await(sources->createSourceItem({.type = QStringLiteral("note"), .title = QStringLiteral("global")}));
    await(sources->createSourceItem({.type = QStringLiteral("note"),
        .title = QStringLiteral("elsewhere"),
        .postId = QStringLiteral("some-post"),
        .projectId = QStringLiteral("some-project")}));
    Subscription watching = ref().listen(scopedSourceItemsStreamProvider, [](const auto&, const auto&) {});
    EXPECT_EQ(waitForData<std::vector<SourceItem>>(
                  scopedSourceItemsStreamProvider, [](const auto& l) { return l.size() == 2; })
                  .size(),
        2u);
    ref().set(includeGlobalSourcesProvider, false);
    ref().set(includeProjectSourcesProvider, false);
    // The two switches are set one after the other, so a list for the state in between may arrive
    // first. The predicate waits past it for the empty one.
    EXPECT_TRUE(waitForData<std::vector<SourceItem>>(scopedSourceItemsStreamProvider, [](const auto& l) {
        return l.empty();
    }).empty());
}

TEST_F(PostScopeTest, ScopedEntriesLiveOnlyWhileWatched)
{
    const QString alpha = project(QStringLiteral("Alpha"));
    const QString a1 = post(QStringLiteral("a1"), alpha);
    {
        // Lives until the end of this block; leaving the block is what ends the watch.
        Subscription watching = ref().listen(activePostProvider, [](const auto&, const auto&) {});
        expectScope(alpha, a1);
        // The test never watches the post list directly. It exists because the active post is
        // derived from it, so both have to go once that single watch ends.
        EXPECT_TRUE(ref().exists(scopedPostsStreamProvider));
    }
    // Entries are dropped some time after their last watch ends, so this has to wait and cannot
    // check right after the block.
    ASSERT_TRUE(
        waitUntil([&] { return !ref().exists(activePostProvider) && !ref().exists(scopedPostsStreamProvider); }));
    EXPECT_TRUE(ref().exists(projectsStreamProvider)) << "the run-long list stays";

    // Watched again, they are made anew and follow what happened meanwhile.
    const QString a2 = post(QStringLiteral("a2"), alpha);
    Subscription again = ref().listen(activePostProvider, [](const auto&, const auto&) {});
    expectScope(alpha, a2);
}

TEST_F(PostScopeTest, AnalyticsEventsCarryTheResolvedScope)
{
    // The reader is fetched once, before any project exists, and called later. Each call has to
    // look up the scope anew: the first gives no project, the one after the writes gives alpha and
    // a1.
    const auto read = ref().read(analyticsContextReaderProvider);
    watchScope();
    EXPECT_EQ(read().projectId, std::nullopt);
    const QString alpha = project(QStringLiteral("Alpha"));
    const QString a1 = post(QStringLiteral("a1"), alpha);
    // No id is set in this test, so the ids in the context can come only from the resolved
    // fallbacks, which have to settle before the reader is called.
    expectScope(alpha, a1);
    const auto context = read();
    EXPECT_EQ(context.projectId, alpha);
    EXPECT_EQ(context.postId, a1);
}

} // namespace
