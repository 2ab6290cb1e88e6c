/*
 * Reads repositories and live lists through a provider registry and checks how they are shared,
 * started, refreshed and closed. A repository read from the registry opens the database on first
 * use, and later readers get the same objects. Writes through a repository make running queries
 * deliver again, and since that happens asynchronously the tests wait with a condition on the list
 * they expect. Other tests cover what lists leave out or cut, and how the whole row is read back.
 * The last test builds its own container, because it needs a database that fails to open.
 */
#include "support/data_container_fixture.h"
#include "data/repos/content_repo_support.h"
#include "data/repos/list_reads.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "publishing/assisted_publish_service.h"

#include <QFile>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Starts the container before each test, so a test body can go straight to ref().
class DataRegistryTest : public DataContainerTest {
protected:
    void SetUp() override { start(); }
};

// Compares pointers, not contents: sharing means that two readers hold the very same repository
// and database.
TEST_F(DataRegistryTest, EveryReaderSharesOneRepositoryOverOneDatabase)
{
    // Has to come before the first read, since reading any repository creates the database entry.
    EXPECT_FALSE(ref().exists(appDatabaseProvider)) << "nothing is opened before it is read";
    const auto posts = ref().read(postRepoProvider);
    ASSERT_TRUE(ref().exists(appDatabaseProvider)) << "the first repository opens the database";
    const auto database = ref().read(appDatabaseProvider);

    EXPECT_EQ(ref().read(postRepoProvider), posts) << "a second reader gets the same repository";
    // Read for its effect alone: a second kind of repository must not open a second database.
    ref().read(draftRepoProvider);
    EXPECT_EQ(ref().read(appDatabaseProvider), database) << "the next repository reuses the database";

    // The publish service is made of the very repositories the other readers get.
    const auto service = ref().read(assistedPublishServiceProvider);
    EXPECT_EQ(service->variantRepo(), ref().read(variantRepoProvider));
    EXPECT_EQ(service->publishLogRepo(), ref().read(publishLogRepoProvider));
    EXPECT_EQ(service->scheduledPostRepo(), ref().read(scheduledPostRepoProvider));

    // A write through one repository is what another one reads.
    const QString projectId =
        await(ref().read(projectRepoProvider)->createProject(QStringLiteral("Launch"), QString()));
    const QString postId = await(posts->createPost({.projectId = projectId, .title = QStringLiteral("First")}));
    // Deleting the project clears the link on the post. The change is made by one repository and
    // read through another, which works because both use the same database.
    await(ref().read(projectRepoProvider)->deleteProject(projectId));
    EXPECT_EQ(await(posts->getPostById(postId))->projectId, std::nullopt);
    // The data is in a file in the test's directory, not just in memory.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("brellow.sqlite"))));
}

// A live list starts as loading, then delivers its first result, and after that delivers again
// when a write touches its table.
TEST_F(DataRegistryTest, LiveListsDeliverEveryWriteWithoutBeingAsked)
{
    // Read once and never again: the entry stays subscribed for the run.
    EXPECT_TRUE(ref().read(projectsStreamProvider).isLoading()) << "loading until the first result";
    EXPECT_TRUE(waitForData(projectsStreamProvider).empty());

    const auto projects = ref().read(projectRepoProvider);
    const QString first = await(projects->createProject(QStringLiteral("First"), QString()));
    // The wait needs a condition: right after the write the entry may still hold the earlier empty
    // list.
    EXPECT_EQ(
        idsOf(waitForData<std::vector<Project>>(projectsStreamProvider, [](const auto& l) { return l.size() == 1; })),
        QStringList{first});

    // A listener hears the next write by itself.
    std::vector<QStringList> heard;
    Subscription sub = ref().listen(
        projectsStreamProvider,
        [&](const auto&, const AsyncValue<std::vector<Project>>& next) {
            // Loading and error values carry no list and are skipped, so heard holds delivered
            // lists only.
            if (const auto* list = next.valueOrNull())
                heard.push_back(idsOf(*list));
        },
        false);
    await(projects->updateProject(first, QStringLiteral("Renamed"), QString()));
    // The awaited update ends when the row is written; the listener may be called later, hence the
    // wait.
    ASSERT_TRUE(waitUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard.back(), QStringList{first});
    // Reading again gives the value the listener was given, without a new query being started.
    EXPECT_EQ(ref().read(projectsStreamProvider).valueOrNull()->front().name, "Renamed");
}

// Archiving is a status and not a removal, so the unfiltered list keeps the post.
TEST_F(DataRegistryTest, ArchivedPostsStayInTheListOfAllPosts)
{
    const auto posts = ref().read(postRepoProvider);
    const QString kept = await(posts->createPost({.title = QStringLiteral("Kept")}));
    const QString archived = await(posts->createPost({.title = QStringLiteral("Old")}));
    await(posts->updatePostStatus(archived, QStringLiteral("archived")));
    // A size of two is enough to wait for, as the check concerns which ids are listed and not
    // their status.
    const auto list = waitForData<std::vector<Post>>(postsStreamProvider, [](const auto& l) { return l.size() == 2; });
    EXPECT_TRUE(idsOf(list).contains(archived));
    EXPECT_TRUE(idsOf(list).contains(kept));
}

// A list per draft is a family of entries: equal ids give the same entry, different ids give
// separate ones with their own running query.
TEST_F(DataRegistryTest, OneRunningListPerDraftId)
{
    // Kept as a reference because the test compares addresses; the next call builds a new string
    // with the same text and must still find this entry.
    const auto& first = draftVariantsStreamProvider(QStringLiteral("draft-1"));
    EXPECT_EQ(&draftVariantsStreamProvider(QStringLiteral("draft-1")), &first) << "keys compare by value";
    const auto& second = draftVariantsStreamProvider(QStringLiteral("draft-2"));
    EXPECT_NE(&second, &first);

    const auto variants = ref().read(variantRepoProvider);
    await(variants->createVariant(
        QStringLiteral("one"), QStringLiteral("draft-1"), QStringLiteral("x"), QStringLiteral("v1")));
    EXPECT_EQ(idsOf(waitForData(first)), QStringList{"v1"});
    // Empty although a variant was just written, since that one belongs to draft-1.
    EXPECT_TRUE(waitForData(second).empty()) << "the other draft's list is independent";

    // Read again, the entry answers at once with its running query's value.
    const auto again = ref().read(draftVariantsStreamProvider(QStringLiteral("draft-1")));
    // No waiting here: a fresh query would still be loading at this point, so having a value shows
    // that the running one was reused.
    ASSERT_TRUE(again.hasValue());
    EXPECT_EQ(idsOf(*again.valueOrNull()), QStringList{"v1"});

    await(variants->createVariant(
        QStringLiteral("two"), QStringLiteral("draft-1"), QStringLiteral("linkedin"), QStringLiteral("v2")));
    // Waits for two rows, because the entry goes on holding the list with v1 alone until its query
    // has run again.
    EXPECT_EQ(idsOf(waitForData<std::vector<Variant>>(first, [](const auto& l) { return l.size() == 2; })),
        (QStringList{"v1", "v2"}))
        << "oldest created first";
    // The second write went to draft-1 as well, so this list is still empty.
    EXPECT_TRUE(ref().read(second).valueOrNull()->empty());
}

// The whole query value is the key of a page, so two widgets asking for the same filter and limit
// share one query.
TEST_F(DataRegistryTest, SourcePagesAreSharedPerEqualQuery)
{
    const SourceItemsPageQuery links{.type = QStringLiteral("link"), .limit = 1};
    const auto& page = sourceItemsPageStreamProvider(links);
    EXPECT_EQ(&sourceItemsPageStreamProvider(SourceItemsPageQuery{.type = QStringLiteral("link"), .limit = 1}), &page)
        << "an equal query is the same entry";
    // The limit is part of the key: the same type with a limit of 2 is another entry.
    EXPECT_NE(&sourceItemsPageStreamProvider(SourceItemsPageQuery{.type = QStringLiteral("link"), .limit = 2}), &page);

    const auto sources = ref().read(sourceRepoProvider);
    await(sources->createSourceItem({.type = QStringLiteral("link"), .title = QStringLiteral("one")}));
    await(sources->createSourceItem({.type = QStringLiteral("note"), .title = QStringLiteral("note")}));
    await(sources->createSourceItem({.type = QStringLiteral("link"), .title = QStringLiteral("two")}));
    // With a limit of 1 the first link fills the page and hasMore stays false; the note does not
    // count because of its type; the second link makes hasMore true. Waiting for it therefore
    // means that both links have been seen.
    const auto first = waitForData<SourceItemsPage>(page, [](const auto& p) { return p.hasMore; });
    // The limit still holds once there is more to show.
    ASSERT_EQ(first.items.size(), 1u);
    EXPECT_EQ(first.items.front().type, "link");
    // The list without a filter counts the note too, which makes three.
    EXPECT_EQ(
        waitForData<std::vector<SourceItem>>(sourceItemsStreamProvider, [](const auto& l) { return l.size() == 3; })
            .size(),
        3u);

    // The profile list and repository are there too, the repository once for every reader.
    EXPECT_EQ(ref().read(styleProfileRepoProvider), ref().read(styleProfileRepoProvider));
    const QString profile = await(ref().read(styleProfileRepoProvider)->createProfile());
    EXPECT_EQ(idsOf(waitForData<std::vector<StyleProfile>>(
                  styleProfilesStreamProvider, [](const auto& l) { return !l.empty(); })),
        QStringList{profile});
    // Creating the first profile also selected it: its id is found in the preferences without a
    // separate call to select it.
    EXPECT_EQ(prefs->getString(QString::fromLatin1(kSelectedStyleProfileKey)), profile)
        << "the profile repository keeps its selection in the shared preferences";
}

// Lists carry what they show: cover data and inline images stay in the database until
// something that shows them reads them, and each row still tells that it has one.
TEST_F(DataRegistryTest, ListsLeaveImageDataOutAndTellWhereThereIsSome)
{
    // Over 4096 characters, large enough to be left out of lists.
    const QString large = QStringLiteral("data:image/png;base64,") + QString(4096, QLatin1Char('A'));
    const auto posts = ref().read(postRepoProvider);
    const QString covered = await(posts->createPost({.title = QStringLiteral("With a cover")}));
    // The data goes in on its own, with the other two cover values null.
    await(posts->updatePostCover(covered, std::nullopt, large, std::nullopt));
    await(posts->createPost({.title = QStringLiteral("Without")}));
    // Waits until both posts are listed with the covered one last, the place it has once the post
    // created after it is there.
    for (const Post& post : waitForData<std::vector<Post>>(postsStreamProvider,
             [](const auto& l) { return l.size() == 2 && l.back().title == QLatin1String("With a cover"); })) {
        EXPECT_EQ(post.coverImageDataUri, std::nullopt) << post.title.toStdString();
        // The flag tells a cover that was left out from a post that has none; the data column is
        // null in both cases.
        EXPECT_EQ(post.coverImageDataLeftOut, post.id == covered) << post.title.toStdString();
    }
    // The cover has an entry of its own per post, which delivers the stored data in full.
    EXPECT_EQ(waitForData<std::optional<QString>>(postCoverImageDataProvider(covered)), std::optional<QString>(large));

    // Being inline data and being large must both hold for a url to be left out. The small image
    // is inline but short, and the link is over 2000 characters but not inline, so both of those
    // stay in the list.
    const struct {
        const char* name;
        QString url;
        bool leftOut;
    } cases[] = {
        {"a large inline image", large, true},
        {"a small inline image", QStringLiteral("data:image/png;base64,AAAA"), false},
        {"a long link", QStringLiteral("https://example.com/?q=") + QString(2000, QLatin1Char('q')), false},
    };
    const auto sources = ref().read(sourceRepoProvider);
    for (const auto& c : cases)
        await(sources->createSourceItem(
            {.type = QStringLiteral("image"), .url = c.url, .title = QString::fromLatin1(c.name)}));
    // Shared by the full list and the page, so that both are held to the same rule.
    auto expectListed = [&](const std::vector<SourceItem>& items, const char* list) {
        // Returns from this lambda alone on a wrong count, which keeps the lookups below from
        // running on an incomplete list.
        ASSERT_EQ(items.size(), std::size(cases)) << list;
        // Rows are matched by title, so the order of the list plays no part.
        for (const auto& c : cases) {
            const auto item = std::find_if(
                items.begin(), items.end(), [&](const SourceItem& s) { return s.title == QLatin1String(c.name); });
            // A url that was left out reads as null, and the flag beside it says that the row does
            // have one.
            EXPECT_EQ(item->url, c.leftOut ? std::nullopt : std::optional<QString>(c.url)) << list << ": " << c.name;
            EXPECT_EQ(item->urlLeftOut, c.leftOut) << list << ": " << c.name;
        }
    };
    const auto all = waitForData<std::vector<SourceItem>>(
        sourceItemsStreamProvider, [&](const auto& l) { return l.size() == std::size(cases); });
    expectListed(all, "all sources");
    // An empty query filters nothing, so the page holds the same rows as the list.
    expectListed(waitForData<SourceItemsPage>(sourceItemsPageStreamProvider(SourceItemsPageQuery{})).items, "page");

    // Whoever sends or shows them reads them back in.
    for (const SourceItem& item : await(sources->wholeItems(all))) {
        EXPECT_FALSE(item.urlLeftOut);
        // The title leads back to the case the row was made from, and with it to the length of the
        // url that was stored.
        EXPECT_EQ(item.url->size(), std::find_if(std::begin(cases), std::end(cases), [&](const auto& c) {
            return item.title == QLatin1String(c.name);
        })->url.size());
    }
}

// Lists carry what a row shows: long texts arrive cut, ending with an ellipsis, and the row
// tells that it was cut; texts up to the limit and rows without long texts arrive as stored.
// Whoever edits, copies or sends a row reads it whole.
TEST_F(DataRegistryTest, ListsCutLongTextsAndTheWholeRowIsReadWhereItIsUsed)
{
    // Taken from the repository code, so the test follows the limit when it changes.
    const int limit = repo::kListedTextLength;
    // Characters, not UTF-16 units: a text of emoji is cut at as many characters.
    const QString emoji = QString::fromUcs4(U"\U0001F680").repeated(limit + 5);
    // 600 times 9 characters plus 3 makes 5403, which has to stay above the limit for this text to
    // be cut.
    const QString words = QStringLiteral("patience ").repeated(600) + QStringLiteral("end");
    // Exactly at the limit: the longest text that must still arrive uncut.
    const QString atLimit = QString(limit, QLatin1Char('x'));
    auto expectCut = [limit](const QString& listed, const QString& whole, const char* what) {
        // Counted in code points: the limit's worth of text plus one for the ellipsis. For the
        // emoji text, counting UTF-16 units would give nearly twice as many.
        EXPECT_EQ(listed.toUcs4().size(), limit + 1) << what;
        EXPECT_TRUE(listed.endsWith(QChar(0x2026))) << what;
        // The ellipsis is a single UTF-16 unit, so chopping one leaves the kept text, which has to
        // be the start of the original.
        EXPECT_TRUE(whole.startsWith(listed.chopped(1))) << what;
    };

    const auto projects = ref().read(projectRepoProvider);
    const QString longProject = await(projects->createProject(QStringLiteral("Long"), words));
    await(projects->createProject(atLimit, QStringLiteral("short")));
    const auto listedProjects =
        waitForData<std::vector<Project>>(projectsStreamProvider, [](const auto& l) { return l.size() == 2; });
    for (const Project& project : listedProjects) {
        SCOPED_TRACE(project.name.left(10).toStdString());
        // One flag covers the whole row, and it must stay false for the project whose name is just
        // at the limit.
        EXPECT_EQ(project.textsCut, project.id == longProject);
        if (project.id == longProject)
            expectCut(*project.description, words, "description");
        else
            EXPECT_EQ(project.name, atLimit) << "a text of the limit's length is whole";
    }
    // Reading a project by id gives the stored description in full.
    EXPECT_EQ(await(projects->getProjectById(longProject))->description, words);

    const auto posts = ref().read(postRepoProvider);
    // Both texts are too long, so each of them is cut on its own within the same row.
    const QString longPost = await(posts->createPost({.title = emoji, .goal = words}));
    await(posts->createPost({.title = QStringLiteral("Short"), .goal = QStringLiteral("A goal")}));
    for (const Post& post :
        waitForData<std::vector<Post>>(postsStreamProvider, [](const auto& l) { return l.size() == 2; })) {
        EXPECT_EQ(post.textsCut, post.id == longPost) << post.title.left(10).toStdString();
        if (post.id == longPost) {
            expectCut(post.title, emoji, "title");
            expectCut(*post.goal, words, "goal");
        } else {
            EXPECT_EQ(post.goal, QStringLiteral("A goal"));
        }
    }
    const auto row = waitForData<std::vector<Post>>(postRowStreamProvider(longPost));
    // The entry for a single post delivers a list too, here with one row, and that row is not cut.
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row.front().title, emoji);
    EXPECT_FALSE(row.front().textsCut);

    const auto sources = ref().read(sourceRepoProvider);
    const QString longSource =
        await(sources->createSourceItem({.type = QStringLiteral("note"), .title = emoji, .userNote = words}));
    // Has no title at all: a null text must neither be cut nor set the flag.
    await(sources->createSourceItem({.type = QStringLiteral("note"), .userNote = QStringLiteral("n")}));
    auto expectListed = [&](const std::vector<SourceItem>& items, const char* list) {
        SCOPED_TRACE(list);
        ASSERT_EQ(items.size(), 2u);
        for (const SourceItem& item : items) {
            EXPECT_EQ(item.textsCut, item.id == longSource);
            if (item.id == longSource) {
                expectCut(*item.userNote, words, "note");
                expectCut(*item.title, emoji, "title");
            }
        }
    };
    const auto all = waitForData<std::vector<SourceItem>>(
        sourceItemsStreamProvider, [](const auto& l) { return l.size() == 2; });
    expectListed(all, "all sources");
    expectListed(waitForData<SourceItemsPage>(sourceItemsPageStreamProvider(SourceItemsPageQuery{})).items, "page");
    // The search still looks through the whole stored text.
    const QString tail = QStringLiteral("the end of a long note");
    // Written straight to the table. Only the note is set, so the long title stays as it is.
    SourceItemsCompanion note;
    // The added text begins after 5403 characters, far behind the cut, so no listed note contains
    // it and a match can come only from the stored text.
    note.userNote = words + tail;
    await(ref().read(appDatabaseProvider)->update(note, repo::idIs(longSource)));
    EXPECT_EQ(waitForData<SourceItemsPage>(
                  sourceItemsPageStreamProvider(SourceItemsPageQuery{.search = tail}),
                  [](const auto& p) { return !p.items.empty(); })
                  .items.front()
                  .id,
        longSource);

    // The rows passed in were listed before the note was changed.
    for (const SourceItem& item : await(sources->wholeItems(all))) {
        EXPECT_FALSE(item.textsCut);
        if (item.id == longSource) {
            // The added text is there, so the rows were read from the database again and not
            // pieced together from the ones passed in.
            EXPECT_EQ(item.userNote, words + tail);
            EXPECT_EQ(item.title, emoji);
        }
    }
}

// Invalidating drops the running query together with its value, and the next read begins from
// loading.
TEST_F(DataRegistryTest, InvalidatingALiveListRestartsItsQuery)
{
    ref().read(publishLogsStreamProvider);
    // Lets the first query finish. Otherwise the loading state checked below could be that of the
    // first query and not of a new one.
    waitForData(publishLogsStreamProvider);
    ref().invalidate(publishLogsStreamProvider);
    EXPECT_TRUE(ref().read(publishLogsStreamProvider).isLoading()) << "a new query starts";
    EXPECT_TRUE(waitForData(publishLogsStreamProvider).empty());
}

TEST_F(DataRegistryTest, DisposingTheRegistryClosesTheDatabase)
{
    // Holds its own share of the repository, which keeps the object alive when the container goes.
    auto posts = ref().read(postRepoProvider);
    await(posts->createPost({.title = QStringLiteral("Before")}));
    // Destroys the registry, and with it closes the database that the repository still refers to.
    container.reset();
    // The repository outlives the registry safely; its database is closed.
    try {
        await(posts->createPost({.title = QStringLiteral("After")}));
        // Reached only if the write went through, since the expected exception leaves the block
        // one statement earlier.
        ADD_FAILURE() << "expected the closed database to refuse the write";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), "The database has been closed.");
    }
}

// Opening fails inside the provider chain, and the failure has to arrive as an error value at the
// reader instead of being thrown or leaving the entry loading. Uses no fixture because the
// container needs a different documents folder.
TEST(DataRegistryFailure, AFailedQueryIsAnErrorValue)
{
    // The documents "folder" is a file, so the database cannot be opened.
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
    QFile file(blocker);
    // Opening for writing creates the empty file that takes the place of the folder.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The override hands the registry the blocked path before anything is read. The pointer is
    // converted to the base type that the provider deals in.
    ProviderContainer container({standardDirectoriesProvider.overrideWithValue(
        std::shared_ptr<StandardDirectories>(std::make_shared<FixedStandardDirectories>(blocker, QDir::tempPath())))});
    // The first read starts the query; the result arrives later.
    container.read(openSyncConflictsStreamProvider);
    // Ends on data as well as on an error, so the checks that follow are what tells the two apart.
    ASSERT_TRUE(waitUntil([&] { return !container.read(openSyncConflictsStreamProvider).isLoading(); }));
    const auto value = container.read(openSyncConflictsStreamProvider);
    EXPECT_TRUE(value.hasError());
    EXPECT_FALSE(value.hasValue());
}

} // namespace
