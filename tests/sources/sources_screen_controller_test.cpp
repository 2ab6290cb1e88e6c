/*
 * Checks the controller behind the sources list in two parts. The static rules for titles,
 * subtitles and type families are called on plain items and need no setup. The other tests run the
 * controller on a data container: dialogs are replaced by scripted answers, messages are recorded,
 * and writes go to the database through the repository. A write reaches the page through a watched
 * query, so each test changes something and then waits in settle() for the page that shows it.
 */
#include "sources/sources_screen_controller.h"

#include "data/repos/post_repo.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "data/db/database_providers.h"
#include "support/data_container_fixture.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace sources_screen_controller_test {

using testing::await;
using testing::waitUntil;

// Builds an item in memory without saving it. An argument left out stays std::nullopt, so without
// a projectId the item counts as global in the subtitle.
SourceItem item(std::optional<QString> title, std::optional<QString> note = std::nullopt,
    std::optional<QString> projectId = std::nullopt)
{
    SourceItem s;
    s.type = QStringLiteral("note");
    s.title = std::move(title);
    s.userNote = std::move(note);
    s.projectId = std::move(projectId);
    return s;
}

TEST(SourcesPageRules, TitleFallsBackToExtractedTitleUrlThenType)
{
    // A title of spaces counts as missing once trimmed, so the extracted title is used, and it is
    // trimmed as well.
    SourceItem s = item(QStringLiteral("  "));
    s.extractedTitle = QStringLiteral(" Extracted ");
    s.url = QStringLiteral("https://a");
    EXPECT_EQ(SourcesScreenController::sourceTitle(s), QStringLiteral("Extracted"));
    s.extractedTitle.reset();
    EXPECT_EQ(SourcesScreenController::sourceTitle(s), QStringLiteral("https://a"));
    // A blank url is skipped like a blank title. What remains is the stored type, shown unchanged
    // after "Untitled · ".
    s.url = QStringLiteral(" ");
    s.type = QStringLiteral("pdf_excerpt");
    EXPECT_EQ(SourcesScreenController::sourceTitle(s), QString::fromUtf8("Untitled · pdf_excerpt"));
}

TEST(SourcesPageRules, SubtitleShowsScopeAndAShortNote)
{
    // The two lengths stand on either side of the limit. A note of 80 characters is shown whole;
    // one of 81 is cut to 77 plus one ellipsis, 78 in all. The limit applies to the note alone:
    // the "Global · " in front is not counted.
    const QString eighty(80, QLatin1Char('n'));
    const QString eightyOne(81, QLatin1Char('n'));
    struct Case {
        SourceItem source;
        QString subtitle;
    };
    // With both present the note wins over the extracted summary, and it is trimmed. Having a
    // projectId is enough for "Project"; the item carries no project name.
    SourceItem withBoth = item(std::nullopt, QStringLiteral(" note "), QStringLiteral("j1"));
    withBoth.extractedSummary = QStringLiteral("summary");
    // A note of spaces counts as none, which lets the summary through.
    SourceItem summaryOnly = item(std::nullopt, QStringLiteral("  "));
    summaryOnly.extractedSummary = QStringLiteral(" summary ");
    // In the emoji case the 76 letters fill indexes 0 to 75 and the emoji takes two UTF-16 units,
    // 76 and 77. A plain cut at 77 would keep the first half of that pair, so the expected text
    // stops at 76 letters.
    const std::vector<Case> cases{
        {item(std::nullopt), QStringLiteral("Global")},
        {withBoth, QString::fromUtf8("Project · note")},
        {summaryOnly, QString::fromUtf8("Global · summary")},
        {item(std::nullopt, eighty), QString::fromUtf8("Global · ") + eighty},
        {item(std::nullopt, eightyOne), QString::fromUtf8("Global · ") + QString(77, QLatin1Char('n')) + QChar(0x2026)},
        // An emoji across the cut is dropped whole, never halved.
        {item(std::nullopt, QString(76, QLatin1Char('n')) + QString::fromUtf16(u"\U0001F600") + QString(10, 'n')),
            QString::fromUtf8("Global · ") + QString(76, QLatin1Char('n')) + QChar(0x2026)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SourcesScreenController::sourceSubtitle(c.source), c.subtitle);
}

TEST(SourcesPageRules, FamiliesGoByTheLowerCasedType)
{
    using F = SourceTypeFamily;
    // Letter case is ignored, but spaces are not trimmed: " note" falls into `other`, just like a
    // type without a family of its own, such as "video".
    const std::vector<std::pair<QString, F>> cases{{QStringLiteral("Text"), F::note}, {QStringLiteral("URL"), F::link},
        {QStringLiteral("photo"), F::image}, {QStringLiteral("transcript"), F::transcript},
        {QStringLiteral("highlight"), F::highlight}, {QStringLiteral(" note"), F::other},
        {QStringLiteral("video"), F::other}};
    for (const auto& [type, family] : cases)
        EXPECT_EQ(SourcesScreenController::typeFamily(type), family) << type.toStdString();
    // QColor built from a plain RGB number ignores the alpha bits and is opaque, so the expected
    // value needs no alpha byte.
    EXPECT_EQ(SourcesScreenController::familyColors(F::link).tile, QColor(0x065F46));
}

// Runs the controller with each dialog replaced by an answer the test sets beforehand. What the
// controller asks and says is recorded in the fields below, which the tests then compare.
class SourcesControllerTest : public testing::DataContainerTest {
protected:
    void SetUp() override
    {
        // The container is started first because the controller is built on its ref().
        start();
        SourcesScreenController::Deps deps;
        // An absent post or project is recorded as an empty id. The captured `this` lives in the
        // closure and not in the coroutine frame, so the closure has to outlive an answer that is
        // still awaited.
        deps.askCreate = [this](
                             auto activePost, auto activeProject, auto, auto) -> Task<std::optional<SourceFormData>> {
            askedActive = {activePost ? activePost->id : QString(), activeProject ? activeProject->id : QString()};
            co_return createAnswer;
        };
        deps.askScope = [this](auto, auto, auto, auto, SourceItem s) -> Task<std::optional<SourceAssignmentFormData>> {
            askedScopeFor = s.id;
            co_return scopeAnswer;
        };
        // One question adds two entries, the title and then the text.
        deps.confirm = [this](QString title, QString text) -> Task<bool> {
            confirmTexts << title << text;
            co_return confirmAnswer;
        };
        deps.showMessage = [this](QString text) { messages << text; };
        // A failure goes into both lists. Comparing `messages` with `failures` therefore shows
        // whether anything was said that was not a failure.
        deps.showFailure = [this](QString text) {
            messages << text;
            failures << text;
        };
        controller = std::make_unique<SourcesScreenController>(ref(), deps);
    }
    void TearDown() override
    {
        // The controller works through ref(), which belongs to the base fixture, so it is
        // destroyed before the base tears down.
        controller.reset();
        DataContainerTest::TearDown();
    }

    // Writes through the repository and not through the controller, so the page learns of the new
    // row from its watched query alone.
    QString create(const QString& type, const QString& title, std::optional<QString> url = std::nullopt)
    {
        return await(ref().read(sourceRepoProvider)->createSourceItem({.type = type, .url = url, .title = title}));
    }
    // Waits for the current key's delivery that satisfies `accept`.
    SourceItemsPage settle(const std::function<bool(const SourceItemsPage&)>& accept)
    {
        // The wait asks for no running load, a page that is present and the caller's own
        // condition, so a test names the state it expects and not a delay. EXPECT_TRUE is used
        // because gtest's fatal assertions need a function that returns void.
        EXPECT_TRUE(waitUntil([&] {
            const auto* page = controller->page().valueOrNull();
            return !controller->isLoading() && page && accept(*page);
        }));
        return *controller->page().valueOrNull();
    }
    // Titles in the order the page lists them, with an empty string for an item that has none. It
    // reads the page directly, so call it after settle().
    QStringList titles() const
    {
        QStringList out;
        for (const SourceItem& s : controller->page().valueOrNull()->items)
            out << s.title.value_or(QString());
        return out;
    }

    std::unique_ptr<SourcesScreenController> controller;
    // std::nullopt stands for a cancelled dialog. A test sets an answer before the call that will
    // ask for it.
    std::optional<SourceFormData> createAnswer;
    std::optional<SourceAssignmentFormData> scopeAnswer;
    bool confirmAnswer = false;
    std::pair<QString, QString> askedActive;
    QString askedScopeFor;
    QStringList confirmTexts;
    QStringList messages;
    // The messages raised as failures.
    QStringList failures;
};

TEST_F(SourcesControllerTest, BuildsTheQueryKeyFromSearchChipAndLimit)
{
    EXPECT_EQ(controller->query(), SourceItemsPageQuery{});
    // Spaces alone become no search, which gives the same key as an untouched field and therefore
    // the same "No sources yet." message.
    controller->setSearchText(QStringLiteral("   "));
    EXPECT_EQ(controller->query().search, std::nullopt);
    settle([](const auto& p) { return p.items.empty(); });
    EXPECT_EQ(controller->listState(), SourcesScreenController::ListState::empty);
    EXPECT_EQ(controller->emptyMessage(), QStringLiteral("No sources yet.\nTap \"Add source\" to capture material."));

    // The query gets the trimmed text, while the message below quotes what was typed, with its
    // trailing space.
    controller->setSearchText(QStringLiteral("abc "));
    EXPECT_EQ(controller->query().search, QStringLiteral("abc"));
    settle([](const auto& p) { return p.items.empty(); });
    EXPECT_EQ(controller->emptyMessage(), QStringLiteral("No sources match \"abc \"."));

    // loadMore() raises the limit from 50 to 100. New search text leaves it there, but choosing a
    // chip brings it back to 50.
    controller->loadMore();
    controller->setSearchText(QStringLiteral("abcd"));
    EXPECT_EQ(controller->limit(), 100) << "typing keeps the larger limit";
    controller->selectType(QStringLiteral("link"));
    EXPECT_EQ(controller->query(), (SourceItemsPageQuery{QStringLiteral("link"), QStringLiteral("abcd"), 50}));
    // The limit is raised again first, so that the drop to 50 can come only from choosing the chip
    // that is already selected.
    controller->loadMore();
    controller->selectType(QStringLiteral("link"));
    EXPECT_EQ(controller->limit(), 50) << "even the selected chip resets the limit";
}

// Each typed search is a page of its own; pages nobody watches stop, so a write to the
// sources runs only the queries still shown.
TEST_F(SourcesControllerTest, EarlierSearchesStopRunningOnceNothingWatchesThem)
{
    // "alpha" matches each of the four prefixes typed below, so each page settles on exactly one
    // item.
    create(QStringLiteral("note"), QStringLiteral("alpha"));
    const auto database = ref().read(appDatabaseProvider);
    const auto runningOnSources = [&] { return database->liveQueryCount(QStringLiteral("source_items")); };
    for (const char* typed : {"a", "al", "alp", "alph"}) {
        // Each text is settled before the next is typed, so all four queries have really run and
        // three of them have to be stopped.
        controller->setSearchText(QString::fromLatin1(typed));
        settle([](const auto& p) { return p.items.size() == 1; });
    }
    EXPECT_TRUE(waitUntil([&] { return runningOnSources() == 1; })) << runningOnSources() << " queries still run";

    // Another reader keeps its own search; the page drops its watch.
    int otherDeliveries = 0;
    // A second reader on a key the page never used: the page stopped at "alph", this one watches
    // "alpha". Both queries run until the controller is destroyed.
    Subscription other = ref().listen(
        sourceItemsPageStreamProvider(SourceItemsPageQuery{.search = QStringLiteral("alpha")}),
        [&](const auto&, const AsyncValue<SourceItemsPage>& value) {
            // Counts deliveries that carry a page and leaves out loading states without one.
            if (value.hasValue())
                ++otherDeliveries;
        },
        true);
    ASSERT_TRUE(waitUntil([&] { return otherDeliveries == 1; }));
    // The one query left has to be the other reader's. The check on exists() adds that the page's
    // provider is gone too, not just its query.
    controller.reset();
    EXPECT_TRUE(waitUntil([&] { return runningOnSources() == 1; })) << runningOnSources() << " queries still run";
    EXPECT_FALSE(ref().exists(sourceItemsPageStreamProvider(SourceItemsPageQuery{.search = QStringLiteral("alph")})));

    // The new title contains "alpha", so the remaining watch delivers a second time.
    create(QStringLiteral("note"), QStringLiteral("alphabet"));
    EXPECT_TRUE(waitUntil([&] { return otherDeliveries == 2; })) << "the watched search runs again";
}

TEST_F(SourcesControllerTest, PagesByFiftyAndFiltersTheStoredTypeExactly)
{
    // One row more than a page holds, so the first page is full and something remains.
    for (int i = 0; i < 51; ++i)
        create(QStringLiteral("link"), QStringLiteral("l%1").arg(i));
    // "url" and "text" share a family with "link" and "note" in typeFamily(). The chips compare
    // the stored type itself, so neither row may appear under those chips.
    create(QStringLiteral("url"), QStringLiteral("as url"));
    create(QStringLiteral("text"), QStringLiteral("as text"));

    controller->selectType(QStringLiteral("link"));
    settle([](const auto& p) { return p.items.size() == 50; });
    EXPECT_TRUE(controller->canLoadMore());
    // The limit goes to 100, all 51 links fit and hasMore turns false.
    controller->loadMore();
    const SourceItemsPage all = settle([](const auto& p) { return p.items.size() == 51; });
    EXPECT_FALSE(all.hasMore);
    EXPECT_FALSE(titles().contains(QStringLiteral("as url")));

    controller->selectType(QStringLiteral("note"));
    settle([](const auto& p) { return p.items.empty(); });
    EXPECT_EQ(controller->listState(), SourcesScreenController::ListState::empty) << "text is not a note";

    // `all` is a copy, so its first id can still be used after the page has moved on to another
    // chip.
    await(ref().read(sourceRepoProvider)->deleteSourceItemById(all.items.front().id));
    controller->selectType(QStringLiteral("all"));
    // The search is trimmed and ignores letter case: "AS " finds "as url" and "as text", and none
    // of the links named l0 to l50.
    controller->setSearchText(QStringLiteral("AS "));
    settle([](const auto& p) { return p.items.size() == 2; });
    QStringList found = titles();
    // Sorted because this check is about which rows are found and not about their order.
    found.sort();
    EXPECT_EQ(found, (QStringList{QStringLiteral("as text"), QStringLiteral("as url")}));
}

// A full page alone does not mean that more exists: 50 rows fill the limit and nothing is offered,
// while 51 rows in the test above do offer more.
TEST_F(SourcesControllerTest, ExactlyFiftyOffersNoMore)
{
    for (int i = 0; i < 50; ++i)
        create(QStringLiteral("note"), QStringLiteral("n%1").arg(i));
    settle([](const auto& p) { return p.items.size() == 50; });
    EXPECT_FALSE(controller->canLoadMore());
}

TEST_F(SourcesControllerTest, AddsAssignsAndDeletesThroughTheRepository)
{
    // The project and the post are stored first so that the scope chosen below names existing
    // rows.
    const QString projectId =
        await(ref().read(projectRepoProvider)->createProject(QStringLiteral("Launch"), QString()));
    const QString postId =
        await(ref().read(postRepoProvider)->createPost({.projectId = projectId, .title = QStringLiteral("Teaser")}));
    settle([](const auto& p) { return p.items.empty(); });

    // Cancelled: nothing written, nothing said.
    await(controller->addSource());
    EXPECT_TRUE(messages.isEmpty());

    // The blank title and the padded url test the clean-up before saving. A post scope carries the
    // project id as well, which is why the subtitle below says "Project".
    createAnswer = SourceFormData{QStringLiteral("url"), QStringLiteral("standard"), QStringLiteral("  "),
        QStringLiteral(" https://example.org/a "), QStringLiteral("why it matters"),
        {QStringLiteral("ai"), QStringLiteral("ai")}, {SourceScopeLevel::post, projectId, postId}};
    await(controller->addSource());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Source saved.")});
    const SourceItem saved = settle([](const auto& p) { return p.items.size() == 1; }).items.front();
    EXPECT_EQ(saved.title, std::nullopt) << "a blank title is stored as none";
    EXPECT_EQ(saved.url, QStringLiteral("https://example.org/a"));
    EXPECT_EQ(saved.postId, postId);
    // Repeated tags are stored as given, not merged.
    EXPECT_EQ(saved.tags, (QStringList{QStringLiteral("ai"), QStringLiteral("ai")}));
    EXPECT_EQ(SourcesScreenController::sourceSubtitle(saved), QString::fromUtf8("Project · why it matters"));

    scopeAnswer = SourceAssignmentFormData{QStringLiteral("private"), SourceScopeAssignment::global()};
    await(controller->assignScope(saved));
    EXPECT_EQ(askedScopeFor, saved.id);
    EXPECT_EQ(messages.last(), QStringLiteral("Scope updated."));
    // The list held one item before the change too, so a wait on the size alone could return the
    // old one. The missing projectId marks the updated item.
    const SourceItem moved =
        settle([](const auto& p) { return p.items.size() == 1 && !p.items.front().projectId; }).items.front();
    EXPECT_EQ(moved.category, QStringLiteral("private"));
    // Moving to global clears the post along with the project.
    EXPECT_EQ(moved.postId, std::nullopt);

    confirmAnswer = false;
    await(controller->confirmDelete(moved));
    // The item has no title, so the question names it by its url, the same fallback as in
    // sourceTitle().
    EXPECT_EQ(confirmTexts,
        (QStringList{QStringLiteral("Delete source?"),
            QStringLiteral("Delete \"https://example.org/a\"? This cannot be undone.")}));
    // The two are "Source saved." and "Scope updated."
    EXPECT_EQ(messages.size(), 2) << "a refused delete says nothing";
    confirmAnswer = true;
    await(controller->confirmDelete(moved));
    EXPECT_EQ(messages.last(), QStringLiteral("Source deleted."));
    settle([](const auto& p) { return p.items.empty(); });
}

// A refused write says so as a failure, whatever its words.
TEST_F(SourcesControllerTest, RefusedWritesAreRaisedAsFailures)
{
    // The row has to exist before the triggers do, since they refuse inserts as well.
    create(QStringLiteral("note"), QStringLiteral("kept"));
    const SourceItem source = settle([](const auto& p) { return p.items.size() == 1; }).items.front();
    auto& db = *ref().read(appDatabaseProvider);
    // arg() fills both %1 markers with the same word, giving for example "refuse_INSERT BEFORE
    // INSERT". RAISE(ABORT) then makes SQLite fail the statement and undo its changes.
    for (const char* when : {"INSERT", "UPDATE", "DELETE"})
        await(db.customStatement(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON source_items BEGIN "
                                                "SELECT RAISE(ABORT, 'refused'); END")
                                     .arg(QLatin1String(when))));
    createAnswer = SourceFormData{QStringLiteral("note"), QStringLiteral("standard"), QStringLiteral("new"), QString(),
        QStringLiteral("words"), {}, SourceScopeAssignment::global()};
    scopeAnswer = SourceAssignmentFormData{QStringLiteral("private"), SourceScopeAssignment::global()};
    confirmAnswer = true;
    // None of the three calls throws here: the controller catches the database error and turns it
    // into a message.
    await(controller->addSource());
    await(controller->assignScope(source));
    await(controller->confirmDelete(source));

    // Fatal, because the loop below indexes three entries.
    ASSERT_EQ(failures.size(), 3) << messages.join(QLatin1Char('\n')).toStdString();
    const QStringList starts{"Save failed: ", "Assign failed: ", "Delete failed: "};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(failures[i].startsWith(starts[i])) << failures[i].toStdString();
    EXPECT_EQ(messages, failures) << "nothing else said";
}

} // namespace
} // namespace corvanta
