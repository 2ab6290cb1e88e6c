/*
 * Runs ComposeWizardController against a fixture that stands in for its timers, messages, delete
 * question and ways to other pages, and records what it asks of them. The post shown comes from
 * the shared selection providers: a test changes the selection there, waits until the controller's
 * post catches up, then checks body, header, title and step. Title edits reach the row later than
 * the field, so tests move the fake clock, flush or destroy the controller before they read the
 * row. Steps are checked in three places: the controller, the stepRequested signal and a
 * preference kept per post id.
 */
#include "wizard/compose_wizard_controller.h"
#include "wizard/wizard_fixture.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The callbacks write into these members through a captured this. Controllers are locals of a test
// body, so they are gone before the fixture and no callback can reach dead members.
class ComposeWizardControllerTest : public WizardTest {
protected:
    std::unique_ptr<ComposeWizardController> page(std::optional<QString> draftId = std::nullopt)
    {
        ComposeWizardController::Deps deps;
        deps.timers = timers.factory();
        deps.showMessage = [this](const QString& t) { shown.append(t); };
        // Reads confirmAnswer when the question is asked, not when the controller is built, so a
        // test can change the answer between two calls on one controller.
        deps.confirmDeleteDraft = [this]() -> Task<bool> { co_return confirmAnswer; };
        deps.openClassic = [this](std::optional<QString> draftId) { classicOpened.push_back(draftId); };
        deps.openTune = [this](int step, const Post& post) { tuned.emplace_back(step, post.id); };
        auto c = std::make_unique<ComposeWizardController>(ref(), draftId, deps);
        // Empties the list for tests that build several controllers. The connection below comes
        // after construction, so a step requested inside the constructor is not recorded.
        requested.clear();
        QObject::connect(c.get(), &ComposeWizardController::stepRequested,
            [this](int step, bool animate) { requested.emplace_back(step, animate); });
        return c;
    }
    // A new selection arrives through the event loop, so this waits for it. A controller that has
    // no post yet counts as not there, which keeps the id from being read through an empty value.
    bool showsPost(const ComposeWizardController& c, const QString& id)
    {
        return waitUntil([&] { return c.post() && c.post()->id == id; });
    }
    QString storedTitle(const QString& id) { return postRow(id).title; }

    QStringList shown;
    std::vector<std::optional<QString>> classicOpened;
    std::vector<std::pair<int, QString>> tuned;
    // Step and whether the move is animated, in the order requested.
    std::vector<std::pair<int, bool>> requested;
    bool confirmAnswer = true;
};

TEST_F(ComposeWizardControllerTest, WithoutAPostTheHeaderIsNewPostAndTheBodySaysWhy)
{
    auto c = page();
    ASSERT_TRUE(waitUntil([&] { return c->body() == ComposeWizardController::Body::noPost; }));
    EXPECT_EQ(c->headerTitle(), QStringLiteral("New post"));
    // With no post the controller answers with a message, so a tune sheet is not asked for on an
    // id that does not exist.
    c->openTune();
    EXPECT_EQ(shown, QStringList{QStringLiteral("Pick a post first.")});
}

// A post of no project (every post of a new account, and one that sync brings) is shown
// whatever project is active; a chosen post that will never come ends in the empty state the
// user can act on, never in "Creating your post…" for good.
TEST_F(ComposeWizardControllerTest, AChosenPostIsShownWithOrWithoutAProjectAndAMissingOneEndsEmpty)
{
    using Body = ComposeWizardController::Body;
    const QString loose = post("Loose", std::nullopt);
    // Builds a fresh controller for each run, so the second run cannot pass on a post the first
    // one had already loaded.
    const auto showsLoose = [&](const char* context) {
        auto c = page();
        // Sets the post id alone, unlike setActivePostSelection below, which is also given a
        // project. The project chosen before the call is therefore not chosen anew for the loose
        // post.
        ref().set(activePostIdProvider, std::optional<QString>(loose));
        EXPECT_TRUE(showsPost(*c, loose)) << context;
        EXPECT_EQ(c->body(), Body::post) << context;
        EXPECT_EQ(c->headerTitle(), QStringLiteral("Loose")) << context;
    };
    showsLoose("no project at all");
    const QString empty = project("Empty");
    setActiveProjectSelection(ref(), empty, std::nullopt, false);
    showsLoose("another project active");

    auto c = page();
    // An id with no row behind it. The same controller must then recover when a real post is
    // selected, which the lines after it check.
    ref().set(activePostIdProvider, std::optional<QString>(QStringLiteral("gone")));
    EXPECT_TRUE(waitUntil([&] { return c->body() == Body::noPost; }));
    const QString arriving = post("Arriving", empty);
    setActivePostSelection(ref(), arriving, empty);
    EXPECT_TRUE(showsPost(*c, arriving));
    EXPECT_EQ(c->body(), Body::post);
}

// The empty state's way on, from an account with nothing in it.
TEST_F(ComposeWizardControllerTest, StartingAPostFromTheEmptyStateShowsABlankPostOfNoProject)
{
    using Body = ComposeWizardController::Body;
    auto c = page();
    ASSERT_TRUE(waitUntil([&] { return c->body() == Body::noPost; }));
    // The task is kept rather than awaited at once, so the starting flag can be seen while it is
    // up. The flag has to be set before startPost first suspends.
    auto start = c->startPost();
    EXPECT_TRUE(c->startingPost());
    await(std::move(start));
    EXPECT_FALSE(c->startingPost());
    ASSERT_TRUE(waitUntil([&] { return c->body() == Body::post; }));
    EXPECT_EQ(c->post()->projectId, std::nullopt);
    // A blank title gives the same header as no post at all, so only the body check above tells
    // the two states apart.
    EXPECT_EQ(c->headerTitle(), QStringLiteral("New post"));
    EXPECT_TRUE(shown.isEmpty());

    c->onTitleChanged(QStringLiteral("First topic"));
    timers.elapse(600);
    const QString id = c->post()->id;
    EXPECT_TRUE(waitUntil([&] { return storedTitle(id) == QStringLiteral("First topic"); }));
}

// The wait is 600 ms from the last edit. The second edit comes 400 ms after the first; 599 ms
// later, 999 ms after the first, the row still says Alpha, and 1 ms more saves it. A wait counted
// from the first edit would have saved 200 ms after the second.
TEST_F(ComposeWizardControllerTest, TitleIsSavedOnceAfterTheLastEditToThePostItWasTypedFor)
{
    const QString projectId = project("P");
    const QString a = post("Alpha", projectId);
    const QString b = post("Beta", projectId);
    activate(a, projectId);
    auto c = page();
    ASSERT_TRUE(showsPost(*c, a));
    EXPECT_EQ(c->titleText(), QStringLiteral("Alpha"));

    c->onTitleChanged(QStringLiteral("Alpha t"));
    EXPECT_EQ(c->headerTitle(), QStringLiteral("Alpha t")) << "the header follows the field at once";
    timers.elapse(400);
    c->onTitleChanged(QStringLiteral("Alpha typed"));
    timers.elapse(599);
    EXPECT_EQ(storedTitle(a), QStringLiteral("Alpha"));
    timers.elapse(1);
    EXPECT_TRUE(waitUntil([&] { return storedTitle(a) == QStringLiteral("Alpha typed"); }));

    // Typed for Alpha, then the scope moves to Beta before the wait ends: Alpha gets it.
    c->onTitleChanged(QStringLiteral("Alpha again"));
    setActivePostSelection(ref(), b, projectId);
    ASSERT_TRUE(showsPost(*c, b));
    EXPECT_EQ(c->titleText(), QStringLiteral("Beta"));
    timers.elapse(600);
    EXPECT_TRUE(waitUntil([&] { return storedTitle(a) == QStringLiteral("Alpha again"); }));
    EXPECT_EQ(storedTitle(b), QStringLiteral("Beta"));

    // Closing within the wait saves at once.
    c->onTitleChanged(QStringLiteral("Beta closed"));
    // The clock is not moved after this, so only the destructor can have started the save.
    c.reset();
    EXPECT_TRUE(waitUntil([&] { return storedTitle(b) == QStringLiteral("Beta closed"); }));
}

// An empty field does not blank the header at once: the header falls back to the row's title. Once
// the empty title is stored, that fallback is empty too and the header becomes "New post".
TEST_F(ComposeWizardControllerTest, AClearedTitleShowsTheStoredOneUntilTheSaveLands)
{
    const QString projectId = project("P");
    const QString a = post("Stored", projectId);
    activate(a, projectId);
    auto c = page();
    ASSERT_TRUE(showsPost(*c, a));
    c->onTitleChanged(QString());
    EXPECT_EQ(c->headerTitle(), QStringLiteral("Stored"));
    c->flushTitle();
    EXPECT_TRUE(waitUntil([&] { return c->headerTitle() == QStringLiteral("New post"); }));
}

TEST_F(ComposeWizardControllerTest, TheRememberedStepIsRestoredPerPostAndBadValuesChangeNothing)
{
    const QString projectId = project("P");
    const QString a = post("A", projectId);
    const QString b = post("B", projectId);
    const QString c7 = post("C", projectId);
    // Stored before the controller exists, because the remembered step is read when a post comes
    // into view.
    prefs->setInt(QStringLiteral("compose.v2.last_step.") + a, 4);
    prefs->setInt(QStringLiteral("compose.v2.last_step.") + c7, 7);
    activate(a, projectId);
    auto c = page();
    ASSERT_TRUE(showsPost(*c, a));
    EXPECT_EQ(c->currentStep(), 4);
    EXPECT_EQ(c->highestStep(), 4);

    // Going back lowers the current step only: the highest step is still 4 when it is checked
    // after the switch to B.
    c->go(1);
    EXPECT_EQ(prefs->getInt(QStringLiteral("compose.v2.last_step.") + a), 1);
    EXPECT_EQ(requested.back(), std::make_pair(1, true));
    c->next();
    EXPECT_EQ(c->currentStep(), 2);
    EXPECT_EQ(prefs->getInt(QStringLiteral("compose.v2.last_step.") + a), 2);

    // No stored step, then a stored 7: both keep what the page had.
    setActivePostSelection(ref(), b, projectId);
    ASSERT_TRUE(showsPost(*c, b));
    EXPECT_EQ(c->currentStep(), 2);
    EXPECT_EQ(c->highestStep(), 4);
    setActivePostSelection(ref(), c7, projectId);
    ASSERT_TRUE(showsPost(*c, c7));
    EXPECT_EQ(c->currentStep(), 2);

    // Written while another post is on show. Coming back to B must read the preference again and
    // not reuse the outcome of the first visit, when nothing was stored.
    prefs->setInt(QStringLiteral("compose.v2.last_step.") + b, 3);
    setActivePostSelection(ref(), b, projectId);
    ASSERT_TRUE(showsPost(*c, b));
    EXPECT_EQ(c->currentStep(), 3);
    EXPECT_EQ(requested.back(), std::make_pair(3, false)) << "a restored step is shown without the move";

    c->go(4);
    c->next();
    EXPECT_EQ(c->currentStep(), 4) << "Next goes no further than Publish";
}

TEST_F(ComposeWizardControllerTest, VersionsCountOnlyWithTextOnTheLatestDraft)
{
    const QString projectId = project("P");
    const QString a = post("A", projectId);
    activate(a, projectId);
    auto c = page();
    ASSERT_TRUE(showsPost(*c, a));
    c->go(stepPublish);
    EXPECT_FALSE(c->hasVersions());
    EXPECT_EQ(c->bottomActions().mainLabel, QStringLiteral("Generate versions"));
    const QString draftId = await(drafts().createDraft(QStringLiteral("text"), QStringLiteral("general_post"), a));
    auto variants = ref().read(variantRepoProvider);
    // A body of spaces makes a row but holds no text, so it must not count as a version.
    await(variants->createVariant(QStringLiteral("  "), draftId, QStringLiteral("x")));
    // The condition is never true, so this only lets events run until the limit is used up.
    // Without it the next check could pass merely because the blank version had not arrived yet.
    waitUntil([] { return false; }, 200);
    EXPECT_FALSE(c->hasVersions());
    await(variants->createVariant(QStringLiteral("Hello"), draftId, QStringLiteral("linkedin")));
    EXPECT_TRUE(waitUntil([&] { return c->hasVersions(); }));
    EXPECT_FALSE(c->bottomActions().mainShown);
}

TEST_F(ComposeWizardControllerTest, DeleteDraftRemovesOnlyTheLatestAfterYesAndReturnsToTopic)
{
    const QString projectId = project("P");
    const QString a = post("A", projectId);
    activate(a, projectId);
    const QString older = await(drafts().createDraft(QStringLiteral("old"), QStringLiteral("general_post"), a));
    const QString newer = await(drafts().createDraft(QStringLiteral("new"), QStringLiteral("general_post"), a));
    auto c = page();
    ASSERT_TRUE(showsPost(*c, a));
    // Also stores 3 as the remembered step, the value the last preference check expects to outlive
    // the deletion.
    c->go(3);

    confirmAnswer = false;
    await(c->confirmAndDeleteDraft());
    EXPECT_EQ(latestDraft(a)->id, newer);
    EXPECT_EQ(c->currentStep(), 3);

    confirmAnswer = true;
    await(c->confirmAndDeleteDraft());
    // Deleting the newer draft makes the older one the latest, and it is also the one the classic
    // view is opened with below.
    EXPECT_EQ(latestDraft(a)->id, older);
    EXPECT_EQ(c->currentStep(), 0);
    EXPECT_EQ(c->highestStep(), 0);
    EXPECT_EQ(prefs->getInt(QStringLiteral("compose.v2.last_step.") + a), 3) << "the stored step stays";

    await(c->openInClassicView());
    ASSERT_EQ(classicOpened.size(), 1u);
    EXPECT_EQ(classicOpened.front(), std::optional<QString>(older));
}

TEST_F(ComposeWizardControllerTest, ADraftIdFromTheRouteMakesItsPostTheActiveOne)
{
    const QString p1 = project("One");
    const QString p2 = project("Two");
    const QString shown = post("Shown", p1);
    const QString other = post("Other", p2);
    const QString orphanDraft = await(drafts().createDraft(QStringLiteral("x"), std::nullopt, std::nullopt));
    const QString otherDraft = await(drafts().createDraft(QStringLiteral("y"), QStringLiteral("general_post"), other));
    activate(shown, p1);

    // Two ways for a draft id to lead to no post: no such row, and a draft without a post. Both
    // must leave the active selection as it was.
    for (const QString& unknown : {QStringLiteral("missing"), orphanDraft}) {
        auto c = page(unknown);
        ASSERT_TRUE(showsPost(*c, shown)) << unknown.toStdString();
        EXPECT_EQ(ref().read(activeProjectIdProvider), p1);
    }
    auto c = page(otherDraft);
    // Checked before events run again, so the page must start in the resolving state and not flash
    // the post that was active before.
    EXPECT_EQ(c->body(), ComposeWizardController::Body::resolving);
    ASSERT_TRUE(showsPost(*c, other));
    EXPECT_EQ(ref().read(activeProjectIdProvider), p2);
    EXPECT_EQ(ref().read(activePostIdProvider), other);
    EXPECT_EQ(c->titleText(), QStringLiteral("Other"));
}

TEST_F(ComposeWizardControllerTest, TuneOpensForTheCurrentStepWithThePostAsItIsNow)
{
    const QString projectId = project("P");
    const QString a = post("A", projectId);
    activate(a, projectId);
    auto c = page();
    ASSERT_TRUE(showsPost(*c, a));
    c->go(stepCover);
    c->openTune();
    ASSERT_EQ(tuned.size(), 1u);
    // The cast makes the pair hold int like the recorder's entries instead of the step's own type.
    EXPECT_EQ(tuned.front(), std::make_pair(int(stepCover), a));
    EXPECT_TRUE(shown.isEmpty());
}

} // namespace
