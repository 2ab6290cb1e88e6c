/*
 * Opens the Publish step of one seeded post and follows it from the default profile through
 * generated versions to scheduled posts. The fixture replaces what lies outside the step: a
 * backend with set answers, date and time pickers with queued answers, and callbacks that record
 * messages, routes and opened versions. Presses on the step's buttons or calls to its controller
 * lead to requests and database writes, and the step shows the results later, so the tests wait on
 * a condition before they check a value. Answers for the backend and the pickers have to be in
 * place before the action that asks for them.
 */
#include "data/db/tables/drafts_table.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "data/repos/variant_repo.h"
#include "platform/date_time_pickers.h"
#include "publishing/publish_pages_fixture.h"
#include "ui/components/status_pill.h"
#include "wizard/views/step_publish.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The post "p1" in project "pr1" is seeded and selected before each test, while drafts, versions
// and profiles are left to the tests that need them.
class PublishStepTest : public PublishPagesTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, since the plugin registry, the seed helpers and ref() used
        // below are inherited from it.
        PublishPagesTest::SetUp();
        plugins.add<DateTimePickers>(pickers);
        seedProject("pr1");
        seedPost("p1", "Launch week", "general_post", "pr1");
        setActivePostSelection(ref(), "p1", "pr1");
    }
    // Reads the post from the repository on each call and dereferences the answer, so it may be
    // called only while "p1" is stored.
    Post post() { return *await(ref().read(postRepoProvider)->getPostById("p1")); }
    PublishStepController::Deps deps()
    {
        // The callbacks capture the fixture itself, so a step built with them must be gone before
        // the fixture is. The tests keep to this by holding the step in a local variable or under
        // a local window.
        PublishStepController::Deps d;
        d.showMessage = [this](const QString& text) { messages << text; };
        d.copyText = [this](const QString& text) { clipboard->setText(text); };
        d.openUrl = [this](const QUrl& url) { return opener->openExternal(url); };
        d.go = [this](const QString& route) { locations << route; };
        return d;
    }
    std::unique_ptr<StepPublish> open()
    {
        // The step gets the post as it was stored at this moment, and a callback that notes only
        // the id of an opened version. The caller owns the returned window.
        auto step = std::make_unique<StepPublish>(
            ref(), post(), [this](const Variant& v) { openedVersions << v.id; }, deps());
        step->resize(600, 900);
        step->show();
        return step;
    }
    QString pillOf(StepPublish& step, const QString& id)
    {
        // A row that is not there yet gives an empty text, so this can be polled inside waitUntil.
        // A row that exists must hold a pill named "pill".
        QWidget* row = step.row(id);
        return row ? row->findChild<StatusPill*>("pill")->label() : QString();
    }

    // The same object is registered as the plugin and kept here, so a test can queue answers in it
    // and read afterwards what the step asked for.
    std::shared_ptr<ScriptedDateTimePickers> pickers = std::make_shared<ScriptedDateTimePickers>();
    QStringList openedVersions;
};

// The step reads the profile when it opens and again when the profile list first arrives;
// with no profile yet, both reads find the one default profile.
TEST_F(PublishStepTest, ReachingTheStepWithoutAProfileMakesOneDefaultProfile)
{
    // Counts the rows in the table itself, apart from the stream that the listener below follows.
    const auto stored = [this] { return await(db().select<StyleProfile>()).size(); };
    ASSERT_EQ(stored(), 0u);
    std::vector<std::size_t> listed;
    // The listener notes the length of each list that arrives. Values without data, such as a load
    // still under way, are passed over.
    const Subscription profiles =
        ref().listen(styleProfilesStreamProvider, [&](const auto&, const AsyncValue<std::vector<StyleProfile>>& value) {
            if (value.hasValue())
                listed.push_back(value.valueOrNull()->size());
        });
    auto step = open();
    // Waiting for a non-empty list as well as for the readiness makes sure that the read set off
    // by the first arrival of the list has had its cause before rows are counted.
    ASSERT_TRUE(
        waitUntil([&] { return !step->controller()->readinessLoading() && !listed.empty() && listed.back() > 0; }));
    QTest::qWait(200); // a second creation, were there one, would land meanwhile
    EXPECT_EQ(stored(), 1u);
}

TEST_F(PublishStepTest, GeneratesForANewDraftThenListsAndSchedulesTheVersions)
{
    // The step creates the draft itself, so its id is not known here and the answer is matched by
    // the end of the path. Other requests get a 404.
    backend.setDefaultHandler([](const RecordedRequest& r) {
        if (r.method == "POST" && r.path.endsWith("/variants"))
            return FakeResponse::json(200,
                Json{{"variants",
                    Json::array({Json{{"platform", "x"}, {"text", "Short x text"}, {"id", "vx"}},
                        Json{{"platform", "linkedin"}, {"text", "A LinkedIn text"}, {"id", "vl"}}})}});
        return FakeResponse::empty(404);
    });
    auto step = open();
    // The button is looked up by its label on each poll and is null until the step has loaded.
    ASSERT_TRUE(waitUntil([&] { return step->button("Generate versions") != nullptr; }));
    EXPECT_TRUE(step->button("Generate versions")->isEnabled());
    step->button("Generate versions")->click();
    ASSERT_TRUE(waitUntil([&] { return step->row("vx") && step->row("vl"); }));
    EXPECT_EQ(messages.last(), "Created 2 versions.");
    // The path is put together from the draft the controller now holds, which proves that the
    // request went to that draft and was sent once.
    const auto sent = backend.requestsTo("POST", "/drafts/" + step->controller()->draft()->id + "/variants");
    ASSERT_EQ(sent.size(), 1u) << "the new draft carries the post's title";
    EXPECT_EQ(pillOf(*step, "vx"), "Ready");

    // A posted log turns its row "Published" and leaves it out of scheduling.
    seedLog({.id = "log1", .platform = "x", .status = "posted", .variantId = "vx", .postId = "p1"});
    ASSERT_TRUE(waitUntil([&] { return pillOf(*step, "vx") == "Published"; }));
    // Of the two versions "vx" is now published, so one is left to queue and the note names its
    // platform, linkedin.
    ASSERT_TRUE(waitUntil([&] {
        auto* note = step->findChild<QLabel*>("publishNote");
        return note && note->text().startsWith("Schedule queues 1 version (linkedin). 1 already published.");
    }));

    // At the card's centre: a card not laid out yet still has its default size.
    QTest::mouseClick(step->row("vl"), Qt::LeftButton);
    EXPECT_EQ(openedVersions, QStringList{"vl"});

    // One date and one time are queued before the press, because the step asks for them while it
    // handles "Schedule".
    pickers->dates.push_back(QDate(2026, 3, 5));
    pickers->times.push_back(QTime(9, 30));
    step->button("Schedule")->click();
    ASSERT_TRUE(waitUntil([&] { return messages.last() == "Scheduled 1 version for Mar 5, 09:30."; }));
    // Waits for exactly one row, so the reads of queued[0] below have a row to look at. It has to
    // be the version that was not yet posted.
    const auto queued = waitForData<std::vector<ScheduledPost>>(
        scheduledPostsStreamProvider, [](const auto& rows) { return rows.size() == 1; });
    EXPECT_EQ(queued[0].variantId, "vl");
    EXPECT_EQ(queued[0].postId, "p1");
    EXPECT_EQ(queued[0].scheduledFor.toIsoUtc(), "2026-03-05T09:30:00.000Z") << "UTC zone in this fixture";
    ASSERT_EQ(pickers->timeRequests.size(), 1u);
    // The time handed to the picker as its starting value lies on a full hour.
    EXPECT_EQ(pickers->timeRequests[0].minute(), 0);

    // The readiness sheet's full checklist goes to the checklist page of this draft.
    step->controller()->openFullChecklist();
    EXPECT_EQ(locations.last(), "/publish-checklist?draftId=" + step->controller()->draft()->id);
    step->controller()->copyRevisionPrompt();
    EXPECT_EQ(messages.last(), "Revision prompt copied");
    EXPECT_FALSE(clipboard->text().isEmpty());
}

TEST_F(PublishStepTest, FailuresStayUnderTheButtonAndLimitsBlockTheComposer)
{
    // Here the draft is seeded under the fixed id "d1", so the failing answer can be tied to its
    // exact path.
    backend.on("POST", "/drafts/d1/variants", FakeResponse::json(500, Json{{"detail", "down"}}));
    auto draft = DraftsCompanion::insert("d1");
    draft.canonicalMarkdown = QStringLiteral("Body");
    draft.postId = std::optional<QString>("p1");
    await(db().insert(draft));
    auto step = open();
    ASSERT_TRUE(waitUntil([&] { return step->controller()->body() == PublishStepController::Body::noVersions; }));
    // Calling the controller and awaiting it means the failure has been dealt with when the next
    // line runs, so no polling is needed.
    await(step->controller()->generate());
    ASSERT_TRUE(step->controller()->error().has_value());
    EXPECT_TRUE(step->controller()->error()->contains("500"));
    // A failed generation must also end the busy state, or the step could not be used for another
    // try.
    EXPECT_FALSE(step->controller()->isBusy());

    // The text has 281 characters, one more than the 280 that X allows. It is stored through the
    // repository, so the failing backend plays no part and the step learns of it from the data.
    await(ref().read(variantRepoProvider)->createVariant(QString(281, 'a'), "d1", "x", QString("long")));
    ASSERT_TRUE(waitUntil([&] { return step->row("long") != nullptr; }));
    EXPECT_EQ(pillOf(*step, "long"), "Too long");
    // The draft has just this one version, so front() is the one that is too long.
    await(step->controller()->openInComposer(step->controller()->versions().front()));
    EXPECT_EQ(messages.last(), "X variant is 281/280 chars. Shorten before publish.");
    EXPECT_TRUE(opener->opened.isEmpty());
    await(step->controller()->scheduleAll());
    EXPECT_EQ(messages.last(), "X variant is 281/280 chars. Shorten before publish.");
    // The length is checked before a date is asked for, so the picker was never opened. No answer
    // was queued for it either.
    EXPECT_TRUE(pickers->dateRequests.empty());
}

// "Regenerate all" may be answered under ids of the backend's own, none, blank ones or those of
// other platforms' versions: each text still goes into its platform's version, one per platform.
TEST_F(PublishStepTest, RegenerateAllKeepsOneVersionPerPlatformWhateverIdsTheAnswerGives)
{
    auto draft = DraftsCompanion::insert("d1");
    draft.canonicalMarkdown = QStringLiteral("Body");
    draft.postId = std::optional<QString>("p1");
    await(db().insert(draft));
    await(ref().read(variantRepoProvider)->createVariant("Old x", "d1", "x", QString("v-x")));
    await(ref().read(variantRepoProvider)->createVariant("Old linkedin", "d1", "linkedin", QString("v-l")));
    // With no id given the key is left out of the answer altogether, which is a different case
    // from a key that holds a blank text.
    const auto entry = [](const char* platform, const char* text, std::optional<const char*> id) {
        Json e{{"platform", platform}, {"text", text}};
        if (id)
            e["id"] = *id;
        return e;
    };
    // The rounds share one draft, so each starts from what the last one left. "threads" has no
    // version at first and gets one in round one; later rounds must replace its text and not add a
    // fourth version. "LinkedIn" in round one has to match the stored "linkedin". In the last
    // round x comes with "v-l" and linkedin with "v-x", and the platform must still decide.
    const struct {
        const char* name;
        Json answer;
    } rounds[] = {
        {"new ids",
            Json::array({entry("x", "x 1", "backend-x"), entry("LinkedIn", "linkedin 1", "backend-l"),
                entry("threads", "threads 1", "backend-t")})},
        {"no ids", Json::array({entry("x", "x 2", std::nullopt), entry("linkedin", "linkedin 2", std::nullopt),
                       entry("threads", "threads 2", std::nullopt)})},
        {"blank ids", Json::array({entry("x", "x 3", " "), entry("linkedin", "linkedin 3", ""),
                          entry("threads", "threads 3", " ")})},
        {"each other's ids", Json::array({entry("x", "x 4", "v-l"), entry("linkedin", "linkedin 4", "v-x"),
                                 entry("threads", "threads 4", "v-x")})},
    };
    auto step = open();
    int round = 0;
    for (const auto& [name, answer] : rounds) {
        SCOPED_TRACE(name);
        ++round;
        backend.on("POST", "/drafts/d1/variants", FakeResponse::json(200, Json{{"variants", answer}}));
        // The button must be enabled again after the round before, otherwise the click would do
        // nothing.
        ASSERT_TRUE(waitUntil([&] { return step->button("Regenerate all") && step->button("Regenerate all")->isEnabled(); }));
        step->button("Regenerate all")->click();
        ASSERT_TRUE(waitUntil([&] { return messages.contains("Regenerated 3 versions.") && !step->controller()->isBusy(); }));
        // Cleared after each round, as the next wait looks for the same message and would
        // otherwise be met at once by the old one.
        messages.clear();
        QStringList versions;
        for (const Variant& v : await(ref().read(variantRepoProvider)->getVariantsForDraft("d1")))
            versions << v.platform.toLower() + ": " + v.body;
        // Sorted because the order of the versions is not what is tested. In round 2 the texts
        // must be "linkedin 2", "threads 2" and "x 2".
        versions.sort();
        const QString n = QString::number(round);
        EXPECT_EQ(versions, QStringList({"linkedin: linkedin " + n, "threads: threads " + n, "x: x " + n}));
        QStringList kept;
        // The id of "threads" is left out, since the draft had no such version before the first
        // round.
        for (const Variant& v : await(ref().read(variantRepoProvider)->getVariantsForDraft("d1")))
            if (v.platform != "threads")
                kept << v.id;
        kept.sort();
        EXPECT_EQ(kept, QStringList({"v-l", "v-x"})) << "the versions the draft had keep their ids";
    }
}

// The step's body is built anew while it generates, the pressed button with it. The focus stays
// on the step instead of moving on to the next control in the window (in the wizard, the rail's
// first entry), so a Space typed meanwhile triggers nothing; for the first generation and for
// "Regenerate all".
TEST_F(PublishStepTest, GeneratingKeepsTheFocusOnTheStep)
{
    // The handler waits on this flag while the test goes on working with the window, hence the
    // atomic.
    std::atomic<bool> answer{false};
    backend.setDefaultHandler([&answer](const RecordedRequest& r) {
        if (r.method == "POST" && r.path.endsWith("/variants")) {
            // The wait ends by itself after 6000 times 10 ms, one minute, so a test that stops
            // early at a failed check does not leave the handler waiting for good.
            for (int i = 0; i < 6000 && !answer; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return FakeResponse::json(
                200, Json{{"variants", Json::array({Json{{"platform", "x"}, {"text", "Short x text"}, {"id", "vx"}}})}});
        }
        return FakeResponse::empty(404);
    });
    // Several passes are made because handling one event can post another that a single pass may
    // leave behind.
    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* elsewhere = new QPushButton(QStringLiteral("Home"), &window);
    int elsewhereClicks = 0;
    QObject::connect(elsewhere, &QPushButton::clicked, [&] { ++elsewhereClicks; });
    layout->addWidget(elsewhere);
    // Here the window owns the step, which stands beside another button that could take the focus
    // when the pressed one goes away.
    auto* step = new StepPublish(ref(), post(), [](const Variant&) {}, deps(), &window);
    layout->addWidget(step, 1);
    window.resize(700, 800);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    for (const QString& label : {QStringLiteral("Generate versions"), QStringLiteral("Regenerate all")}) {
        SCOPED_TRACE(label.toStdString());
        // Set back for the second round, whose "Regenerate all" is there because the first round
        // stored a version.
        answer = false;
        ASSERT_TRUE(waitUntil([&] { return step->button(label) && step->button(label)->isEnabled(); }));
        // A mouse click can give the button the focus as a user's press does; click() would leave
        // the focus where it was.
        QTest::mouseClick(step->button(label), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return step->controller()->isBusy() && step->button(QStringLiteral("Generating…")); }));
        settle();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused, step) << focused->metaObject()->className();
        // The key goes to whichever widget has the focus, so a focus that had moved to "Home"
        // would show up as a click there.
        QTest::keyClick(focused, Qt::Key_Space);
        settle();
        EXPECT_EQ(elsewhereClicks, 0) << "the Space pressed a control outside the step";
        // Lets the held answer out. The round ends once the step is idle and shows the version.
        answer = true;
        ASSERT_TRUE(waitUntil([&] { return !step->controller()->isBusy() && step->row("vx"); }));
    }
}

} // namespace
