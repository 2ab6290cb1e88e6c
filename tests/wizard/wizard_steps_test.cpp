/*
 * Runs the source, style, topic and cover step controllers and the two tune controllers without
 * their pages, and checks what they leave behind in post and draft rows, preferences, recorded
 * backend requests and shown messages. A test seeds rows through the fixture, hands a controller
 * the current post row, acts on it, then awaits the returned task or polls with waitUntil, because
 * many writes land after the call that started them. Delayed saves run on fake timers that the
 * test moves with timers.elapse. The cover tests use a derived fixture whose dialogs answer from
 * its members and whose backend answers cover requests with a fixed image.
 */
#include "wizard/cover_step_controller.h"
#include "wizard/cover_tune_controller.h"
#include "wizard/source_step_controller.h"
#include "wizard/style_step_controller.h"
#include "wizard/topic_step_controller.h"
#include "wizard/tune_controller.h"
#include "wizard/views/cover_version_delegate.h"
#include "wizard/wizard_fixture.h"
#include "wizard/wizard_providers.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Starts each test with one active post, "Harbour lights", in project "P". Tests count on it
// having no draft, no sources and no style overrides, so a new test that needs any of these has to
// create them itself.
class WizardStepsTest : public WizardTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first, because ref() and the project, post and activate helpers
        // used below belong to the base fixture.
        WizardTest::SetUp();
        projectId = project(QStringLiteral("P"));
        postId = post(QStringLiteral("Harbour lights"), projectId);
        activate(postId, projectId);
        // An empty listener, held in keep so that the drafts stream still has a subscriber when no
        // controller under test is listening to it.
        keep.push_back(ref().listen(draftsStreamProvider, [](const auto&, const auto&) {}));
    }
    // Reads the row anew at each call, which is what lets a waitUntil condition see a write land.
    // A Post stored from it, such as playful or reset below, is a snapshot and does not change
    // afterwards.
    Post current() { return postRow(postId); }
    // Returns an empty list both for a post without a draft and for a draft that excludes nothing.
    // A test that must tell these apart has to look at latestDraft() itself.
    QStringList excludedStored()
    {
        const auto d = latestDraft(postId);
        return d ? d->polishExcludedSourceIds : QStringList();
    }

    QString projectId;
    QString postId;
};

// --- Source step -------------------------------------------------------------------------

TEST_F(WizardStepsTest, TickingASourceOutStoresItOnANewEmptyDraftAndCountsIt)
{
    const QString s1 = sourceOf(postId, QStringLiteral("One"));
    const QString s2 = sourceOf(postId, QStringLiteral("Two"));
    const QString s3 = sourceOf(postId, QStringLiteral("Three"));
    SourceStepController step(ref());
    step.setPost(current());
    // The list is filled some time after setPost returns, so the rows are awaited before the count
    // line is compared.
    ASSERT_TRUE(waitUntil([&] { return step.model()->rowCount() == 3; }));
    EXPECT_EQ(step.body(), SourceStepController::Body::list);
    EXPECT_EQ(step.countLine(), QStringLiteral("3 of 3 sources will inform AI passes."));
    // Showing the step stores nothing; the draft appears with the first exclusion.
    EXPECT_FALSE(latestDraft(postId).has_value());

    step.setIncluded(s2, false);
    // Checked before the write is awaited: the line follows the tap at once (3 - 1 = 2) and not
    // the stored draft.
    EXPECT_EQ(step.countLine(), QStringLiteral("2 of 3 sources will inform AI passes."));
    ASSERT_TRUE(waitUntil([&] { return !step.writesPending(); }));
    const auto draft = latestDraft(postId);
    ASSERT_TRUE(draft.has_value());
    // This draft exists to carry the exclusion, so its text stays empty. A cover generation, in
    // contrast, fills a new draft with the title.
    EXPECT_EQ(draft->canonicalMarkdown, QString());
    EXPECT_EQ(draft->polishExcludedSourceIds, QStringList{s2});

    // Two quick taps both count: each starts from what is stored when it is written.
    step.setIncluded(s1, false);
    step.setIncluded(s3, false);
    ASSERT_TRUE(waitUntil([&] { return !step.writesPending(); }));
    // Both lists are sorted because the order in which the ids are stored does not matter here.
    QStringList stored = excludedStored();
    stored.sort();
    QStringList expected{s1, s2, s3};
    expected.sort();
    EXPECT_EQ(stored, expected);
    EXPECT_TRUE(waitUntil([&] { return step.countLine() == QStringLiteral("0 of 3 sources will inform AI passes."); }));

    step.includeAll();
    ASSERT_TRUE(waitUntil([&] { return !step.writesPending(); }));
    EXPECT_TRUE(excludedStored().isEmpty());
    EXPECT_EQ(step.countLine(), QStringLiteral("3 of 3 sources will inform AI passes."));
}

// Exclusions are kept by source id, whatever the scope shows. The global source is excluded and
// then hidden, and after that the post's own source is excluded. The second write has to add to
// the stored list; rebuilding it from the visible rows would leave one id in place of two.
TEST_F(WizardStepsTest, ExclusionsOfSourcesOutOfScopeStayStoredAndScopeSwitchesNarrowTheList)
{
    SourceStepController step(ref());
    step.setPost(current());
    // Waiting for the empty state first shows that loading is over, so the two rows awaited later
    // come from sources added while the step is open.
    ASSERT_TRUE(waitUntil([&] { return step.body() == SourceStepController::Body::empty; }));
    const QString own = sourceOf(postId, QStringLiteral("Own"));
    // Created with neither a post nor a project, which makes it a source that
    // setIncludeGlobal(false) hides.
    NewSourceItem global;
    global.type = QStringLiteral("link");
    global.title = QStringLiteral("Global");
    const QString globalId = await(sources().createSourceItem(global));
    ASSERT_TRUE(waitUntil([&] { return step.model()->rowCount() == 2; }));

    step.setIncluded(globalId, false);
    ASSERT_TRUE(waitUntil([&] { return !step.writesPending(); }));
    step.setIncludeGlobal(false);
    ASSERT_TRUE(waitUntil([&] { return step.model()->rowCount() == 1; }));
    EXPECT_EQ(step.model()->rowAt(0)->id, own);
    // The hidden source counts in neither number: one row is in scope and it is still included,
    // although one exclusion is stored.
    EXPECT_EQ(step.countLine(), QStringLiteral("1 of 1 sources will inform AI passes."));
    step.setIncluded(own, false);
    ASSERT_TRUE(waitUntil([&] { return !step.writesPending(); }));
    EXPECT_EQ(excludedStored().size(), 2) << "the excluded global source stays excluded while out of scope";
}

// --- Style step --------------------------------------------------------------------------

TEST_F(WizardStepsTest, PresetsWriteTheFourOverridesAndAreFoundAgainOnTheWayBack)
{
    StyleStepController step(ref(), timers.factory());
    step.setPost(current());
    // Preset 0 means no overrides, so it is the one found for a post that has none.
    EXPECT_EQ(step.selectedPreset(), 0);
    EXPECT_EQ(step.toneLine(), QStringLiteral("Using your style profile defaults."));
    step.selectTone(3);
    // The emoji level serves as the signal that the tap was stored. The other three overrides are
    // then read from one snapshot without more waiting, so they must have landed by that time too.
    ASSERT_TRUE(waitUntil([&] { return current().emojiLevelOverride == QStringLiteral("medium"); }));
    const Post playful = current();
    EXPECT_EQ(playful.toneOverride, 0.85);
    EXPECT_EQ(playful.punchinessOverride, 0.7);
    EXPECT_EQ(playful.confidenceOverride, 0.7);

    // A new controller knows nothing of the earlier tap. It can find preset 3 only by comparing
    // the post's stored overrides with the presets.
    StyleStepController again(ref(), timers.factory());
    again.setPost(playful);
    EXPECT_EQ(again.selectedPreset(), 3);
    again.selectTone(0);
    // Going back to preset 0 removes the values from the row; storing zeroes would still count as
    // an override.
    EXPECT_TRUE(waitUntil([&] { return !current().toneOverride && !current().emojiLevelOverride; }));
}

// The slider and the notes wait separately, 350 ms and 600 ms. Traced: at 349 ms saves are still
// pending, 1 ms more (350) stores the slider while the notes are still absent, and 250 ms more
// (600) stores the notes.
TEST_F(WizardStepsTest, SliderAndNotesAreWrittenAfterTheirPausesToThePostTheyWereMadeFor)
{
    const QString other = post(QStringLiteral("Other"), projectId);
    auto step = std::make_unique<StyleStepController>(ref(), timers.factory());
    step->setPost(current());
    // Three moves with no time between them: the last value, 0.4, is the one awaited below.
    for (double v : {0.2, 0.3, 0.4})
        step->setHumanize(v);
    step->setNotes(QStringLiteral("  End with a question. "));
    timers.elapse(349);
    EXPECT_TRUE(step->savesPending());
    timers.elapse(1);
    EXPECT_TRUE(waitUntil([&] { return current().humanizeStrictness == 0.4; }));
    EXPECT_FALSE(current().polishInstruction.has_value());
    timers.elapse(250);
    // The notes are stored trimmed, without the two leading blanks and the trailing one.
    EXPECT_TRUE(waitUntil([&] { return current().polishInstruction == QStringLiteral("End with a question."); }));

    // An edit pending when the step moves to another post still lands on the first one, and
    // a step that goes writes what it still holds.
    step->setHumanize(0.9);
    step->setPost(postRow(other));
    EXPECT_EQ(step->humanize(), postRow(other).humanizeStrictness) << "another post loads its own value";
    // The second post has no notes, so clearing them must leave the column without a value, not
    // with an empty string. The last check of this test looks for that.
    step->setNotes(QString());
    // No timer is moved after this, so the 0.9 must have been written by the switch to the other
    // post or by the step's destruction.
    step.reset();
    EXPECT_TRUE(waitUntil([&] { return current().humanizeStrictness == 0.9; }));
    EXPECT_EQ(postRow(other).humanizeStrictness, 0.7);
    EXPECT_FALSE(postRow(other).polishInstruction.has_value());
}

// --- Tune sheet --------------------------------------------------------------------------

TEST_F(WizardStepsTest, VoicePresetsAndResetWriteThePostAndResetIsOnlyOfferedWhenUseful)
{
    auto tune = std::make_unique<TuneController>(
        ref(), current(), TuneController::Deps{[this](const QString& t) { messages->show({t}); }, timers.factory()});
    EXPECT_FALSE(tune->canReset());
    // "custom" is the key shown when the post has no voice override. Applying it, as below,
    // therefore switches the override off and removes its strength as well.
    EXPECT_EQ(tune->voicePresetKey(), QStringLiteral("custom"));
    tune->applyVoicePreset(QStringLiteral("humorous"));
    ASSERT_TRUE(waitUntil([&] { return current().voiceModesOverrideEnabled; }));
    EXPECT_EQ(current().voiceModesOverride, QStringList{QStringLiteral("humorous")});
    EXPECT_EQ(current().modeStrengthOverride, 0.4);
    tune->applyVoicePreset(QStringLiteral("custom"));
    ASSERT_TRUE(waitUntil([&] { return !current().voiceModesOverrideEnabled; }));
    EXPECT_FALSE(current().modeStrengthOverride.has_value());
    EXPECT_EQ(tune->voiceLine(), QStringLiteral("No voice override. Using style profile defaults."));

    tune->setHumanize(0.125);
    // 0.125 is 12.5 percent, shown rounded as 13. The value is still waiting for its pause, so
    // canReset() below has to count an unsaved slider value as something to reset.
    EXPECT_EQ(tune->humanizeLine(), QStringLiteral("13% — mirrors the slider on the Style step."));
    EXPECT_TRUE(tune->canReset());
    // Stored through the repository and not through the sheet, so that the reset also has
    // overrides in the row to clear.
    await(ref().read(postRepoProvider)->updateStyleControlOverrides(postId, 0.2, 0.4, 0.7, QStringLiteral("none")));
    await(tune->resetAll());
    // 1000 ms is longer than the slider's pause. If the reset left that save waiting, 0.125 would
    // be written now and the check for 0.7 would fail.
    timers.elapse(1000);
    const Post reset = current();
    EXPECT_FALSE(reset.toneOverride.has_value());
    EXPECT_FALSE(reset.emojiLevelOverride.has_value());
    EXPECT_EQ(reset.humanizeStrictness, 0.7) << "the cancelled slider value does not land after the reset";
    EXPECT_FALSE(tune->resetting());
    EXPECT_EQ(messages->texts(), QStringList{QStringLiteral("Reset to style profile defaults.")});

    // Closing the sheet writes a slider value still waiting.
    tune->setHumanize(0.3);
    tune.reset();
    EXPECT_TRUE(waitUntil([&] { return current().humanizeStrictness == 0.3; }));
}

// A reset that cannot be stored must still end: the resetting flag goes down, the error is
// reported once and no success message is shown.
TEST_F(WizardStepsTest, AFailedResetWriteEndsResettingWithoutItsMessage)
{
    // The reset writes only what is not cleared yet: here an override.
    await(ref().read(postRepoProvider)->updateStyleControlOverrides(postId, 0.2, 0.4, 0.7, QStringLiteral("none")));
    TuneController tune(
        ref(), current(), TuneController::Deps{[this](const QString& t) { messages->show({t}); }, timers.factory()});
    tune.setHumanize(0.2);
    // The trigger makes SQLite abort updates of posts while reads go on working, so the test can
    // still compare rows while writes fail.
    await(db().customStatement(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON posts BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    // Detached so that the error ends up in the boundaryErrors count; an await here would have to
    // deal with it in the test itself.
    runDetached(tune.resetAll());
    EXPECT_TRUE(waitUntil([&] { return boundaryErrors == 1; }));
    EXPECT_FALSE(tune.resetting());
    EXPECT_TRUE(messages->texts().isEmpty());
    // The cleared values are held, shown as not saved, and written once the row takes them.
    EXPECT_TRUE(tune.unsaved());
    await(db().customStatement(QStringLiteral("DROP TRIGGER refuse")));
    // The retry runs on the same fake timers, so one retry delay is stepped by hand. The trigger
    // has to be dropped before this, or the retry would be refused as well.
    timers.elapse(SavedField<double>::kRetryDelayMs);
    EXPECT_TRUE(waitUntil([&] { return !current().toneOverride.has_value() && !tune.unsaved(); }));
}

TEST_F(WizardStepsTest, CoverDefaultsAreReadNormalisedAndStoredOnEveryTap)
{
    prefs->setString(QStringLiteral("compose.cover_image.size"), QStringLiteral("999x1"));
    CoverTuneController tune(ref());
    // The controller starts in its loading state and takes the stored values over in load(), so
    // size and style are compared after that call.
    EXPECT_TRUE(tune.loading());
    await(tune.load());
    EXPECT_FALSE(tune.loading());
    EXPECT_EQ(tune.size(), QStringLiteral("1024x1024")) << "an unknown size shows as Square";
    EXPECT_EQ(tune.visualStyle(), QStringLiteral("auto"));
    // The two setters are called without a wait between them, and neither write may be lost: the
    // condition below asks for both keys.
    tune.setSize(QStringLiteral("1536x1024"));
    tune.setVisualStyle(QStringLiteral("flat_vector"));
    EXPECT_TRUE(waitUntil([&] {
        return prefs->getString(QStringLiteral("compose.cover_image.size")) == QStringLiteral("1536x1024") &&
            prefs->getString(QStringLiteral("compose.cover_image.visual_style")) == QStringLiteral("flat_vector");
    }));
}

// --- Topic step --------------------------------------------------------------------------

TEST_F(WizardStepsTest, AutoDraftPolishesTheTitleWithIncludedSourcesAndReplacesTheDraftNextTime)
{
    const QString kept = sourceOf(postId, QStringLiteral("Kept"));
    const QString dropped = sourceOf(postId, QStringLiteral("Dropped"));
    // Stored before the step opens. The step still holds both sources; the excluded one is left
    // out when the request is built, so source_materials has a single entry, the kept one.
    await(setExcludedForPost(ref(), current(), {dropped}));
    backend.on(QStringLiteral("POST"), QStringLiteral("/drafts/polish_preview"),
        FakeResponse::json(200, {{"canonical_markdown", "  Polished harbour.  "}}));
    int asked = 0;
    // The callbacks are, in order, showing a message, copying text, and asking before written text
    // is replaced. The last one counts its calls in asked and answers yes.
    TopicStepController step(ref(),
        {[this](const QString& t) { messages->show({t}); }, [this](const QString& t) { clipboard->setText(t); },
            [&asked] { return answerWith(&asked, true); }});
    step.setPost(current());
    // The sources load after setPost. A run started earlier could send its request without them.
    ASSERT_TRUE(waitUntil([&] { return step.polishSources().size() == 2; }));
    EXPECT_EQ(step.tags().isEmpty(), false) << "tags use every polish source, excluded ones too";

    await(step.runAutoDraft());
    const auto requests = backend.requestsTo(QStringLiteral("POST"), QStringLiteral("/drafts/polish_preview"));
    ASSERT_EQ(requests.size(), 1u);
    const Json sent = requests.front().json()["source_materials"];
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["id"], kept.toStdString());
    const auto first = latestDraft(postId);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->canonicalMarkdown, QStringLiteral("Polished harbour."));
    // The count is taken after trimming: "Polished harbour." has 17 characters, while the answer
    // with its blanks has 21.
    EXPECT_EQ(messages->texts().back(), QStringLiteral("Auto-draft saved (17 chars). Continue to Style or Publish."));

    EXPECT_EQ(asked, 0) << "an empty draft is written without asking";
    await(step.runAutoDraft());
    EXPECT_EQ(asked, 1) << "the draft holds text now";
    EXPECT_EQ(latestDraft(postId)->id, first->id) << "the second run replaces the draft's text";
    EXPECT_FALSE(step.autoDraftRunning());

    // Registering the route again makes this answer replace the earlier one. The status and the
    // detail field both appear in the error text, and awaiting the run does not throw.
    backend.on(QStringLiteral("POST"), QStringLiteral("/drafts/polish_preview"),
        FakeResponse::json(502, {{"detail", "upstream"}}));
    await(step.runAutoDraft());
    EXPECT_EQ(step.autoDraftError(), QStringLiteral("Humanize failed: 502 (upstream)"));
}

TEST_F(WizardStepsTest, AutoDraftNeedsASavedTitleAndTagsCopyToTheClipboard)
{
    // A title made of blanks counts as no title. The run then stops with a hint before it sends
    // anything.
    await(ref()
              .read(postRepoProvider)
              ->updatePost(postId, PostEdit{QStringLiteral("  "), QStringLiteral("general_post"), projectId}));
    TopicStepController step(ref(),
        {[this](const QString& t) { messages->show({t}); }, [this](const QString& t) { clipboard->setText(t); }});
    step.setPost(current());
    await(step.runAutoDraft());
    EXPECT_EQ(messages->texts(), QStringList{QStringLiteral("Add a title first — that's the seed.")});
    EXPECT_TRUE(backend.requests().empty());

    // This post has no sources, so its tags have to come from the title alone.
    step.setPost(postRow(post(QStringLiteral("Kubernetes migration lessons"), projectId)));
    const QStringList tags = step.tags();
    ASSERT_FALSE(tags.isEmpty());
    step.copyOne(tags.front());
    EXPECT_EQ(clipboard->text(), tags.front());
    EXPECT_EQ(messages->texts().back(), QStringLiteral("Copied ") + tags.front());
    step.copyAll();
    EXPECT_EQ(clipboard->text(), tags.join(QStringLiteral(", ")));
    EXPECT_EQ(messages->texts().back(), QStringLiteral("Copied %1 tags").arg(tags.size()));
}

// Leaving a project touches three places that must agree: the post's row, the project of its own
// sources, and the active project selection. Other columns, such as the title, have to survive the
// update.
TEST_F(WizardStepsTest, NoProjectTakesThePostAndItsSourcesOutAndClearsTheActiveProject)
{
    const QString own = sourceOf(postId, QStringLiteral("Own"));
    TopicStepController step(ref(), {});
    step.setPost(current());
    ASSERT_TRUE(waitUntil([&] { return step.projectTitle() == QStringLiteral("P"); }));
    await(step.applyProject(std::nullopt));
    EXPECT_FALSE(current().projectId.has_value());
    EXPECT_EQ(current().title, QStringLiteral("Harbour lights"));
    EXPECT_FALSE(ref().read(activeProjectIdProvider).has_value());
    // Narrowed to the post's own sources, so the source is found through its link to the post,
    // which must still be there once the project is gone.
    SourceScope scope;
    scope.postId = postId;
    scope.includeGlobal = false;
    scope.includeProject = false;
    const auto items = await(sources().getRecentSourceItemsForPost(scope));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().id, own);
    EXPECT_FALSE(items.front().projectId.has_value());
}

// --- Cover step --------------------------------------------------------------------------

class CoverStepTest : public WizardStepsTest {
protected:
    // Used as the backend's answer and as a stored cover. The tests compare it as text, so an
    // equal value in the post shows that the answer was stored unchanged.
    static constexpr char kPng[] = "data:image/png;base64,iVBORw0KGgo=";
    // Builds a step on the current post. Its dialogs answer from revision and titleAnswer, which
    // are read when the question is asked, so a test may change them between two calls on the same
    // step. While they are unset the answer is nullopt.
    std::unique_ptr<CoverStepController> step()
    {
        CoverStepController::Deps deps;
        deps.showMessage = [this](const QString& t) { messages->show({t}); };
        // Failures go to the same message host with the failure tone, so they appear in texts() as
        // well as in failureTexts().
        deps.showFailure = [this](const QString& t) {
            TransientMessage failure{t};
            failure.tone = MessageTone::failure;
            messages->show(failure);
        };
        deps.askRevision = [this](QString prompt) -> Task<std::optional<CoverRevision>> {
            askedPrompts.append(prompt);
            // The answer is a copy, so revision stays set for the next question.
            std::optional<CoverRevision> answer = revision;
            co_return answer;
        };
        deps.askReference = [this]() -> Task<std::optional<CoverRevision>> {
            std::optional<CoverRevision> answer = revision;
            co_return answer;
        };
        deps.askTitleCover = [this](QByteArray, QString, QString) -> Task<std::optional<TitleCoverDialogResult>> {
            std::optional<TitleCoverDialogResult> answer = titleAnswer;
            co_return answer;
        };
        auto c = std::make_unique<CoverStepController>(ref(), deps);
        c->setPost(current());
        return c;
    }
    // Answers requests whose path ends in /cover-image and gives 404 to the rest that reach the
    // default handler. The status is captured by value because the handler runs long after this
    // function has returned.
    void answerAnyCover(int status = 200)
    {
        backend.setDefaultHandler([status](const RecordedRequest& r) {
            if (!r.path.endsWith(QLatin1String("/cover-image")))
                return FakeResponse::json(404, {{"detail", "no"}});
            if (status != 200)
                return FakeResponse::json(status, {{"detail", "quota"}});
            return FakeResponse::json(200, {{"image_data_uri", kPng}, {"prompt", "a harbour at dusk"}});
        });
    }
    // Searches from the newest request backwards, so after several generations it gives the latest
    // body. Without a cover request it returns an empty Json.
    Json lastCoverBody()
    {
        const auto all = backend.requests();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->path.endsWith(QLatin1String("/cover-image")))
                return it->json();
        return {};
    }
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        // Closed by its destructor on return, so the bytes are written out before a step opens the
        // path.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Deleted with its contents when the fixture goes, so a path from writeFile is good for one
    // test.
    QTemporaryDir files;
    std::optional<CoverRevision> revision;
    std::optional<TitleCoverDialogResult> titleAnswer;
    QStringList askedPrompts;
};

TEST_F(CoverStepTest, GenerateCreatesADraftFromTheTitleAppliesTheCoverAndListsTheVersion)
{
    answerAnyCover();
    // Set before generating, to show that the stored default size reaches the request.
    prefs->setString(QStringLiteral("compose.cover_image.size"), QStringLiteral("1024x1536"));
    auto c = step();
    EXPECT_EQ(c->generateLabel(), QStringLiteral("Generate cover"));
    EXPECT_FALSE(c->canRevise());
    await(c->generate());
    const auto draft = latestDraft(postId);
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(draft->canonicalMarkdown, QStringLiteral("Harbour lights"));
    EXPECT_EQ(lastCoverBody()["size"], "1024x1536");
    EXPECT_EQ(current().coverImageDataUri, QString::fromLatin1(kPng));
    EXPECT_EQ(messages->texts().back(), QStringLiteral("New cover applied."));
    EXPECT_FALSE(c->busy());
    // The test passes the updated row on itself, as the step's host would. The label, canRevise()
    // and the selected version are checked after that.
    c->setPost(current());
    ASSERT_TRUE(waitUntil([&] { return c->versions()->rowCount() == 1; }));
    EXPECT_TRUE(c->versions()->index(0).data(CoverVersionListModel::selectedRole).toBool());
    EXPECT_EQ(c->generateLabel(), QStringLiteral("Generate new"));
    EXPECT_TRUE(c->canRevise());
}

// Awaiting generate() completes normally although the backend refuses. The failure is read from
// error(), busy() is down again and the post has no cover.
TEST_F(CoverStepTest, AFailedGenerationShowsItsTextAndKeepsTheCover)
{
    answerAnyCover(429);
    auto c = step();
    await(c->generate());
    EXPECT_EQ(c->error(), QStringLiteral("Cover generate failed: 429 (quota)"));
    EXPECT_FALSE(c->busy());
    EXPECT_FALSE(current().coverImageDataUri.has_value());
}

TEST_F(CoverStepTest, ReviseAndReferenceSendTheirInstructions)
{
    answerAnyCover();
    // The stored prompt has blanks around it; the dialog is expected to be offered the trimmed
    // text.
    await(ref()
              .read(postRepoProvider)
              ->updatePostCover(postId, std::nullopt, QString::fromLatin1(kPng), QStringLiteral(" a harbour ")));
    auto c = step();
    revision = CoverRevision{QStringLiteral("a harbour"), std::nullopt, std::nullopt};
    await(c->revise());
    EXPECT_EQ(askedPrompts, QStringList{QStringLiteral("a harbour")});
    Json body = lastCoverBody();
    EXPECT_EQ(body["base_prompt"], "a harbour");
    // A part the user did not fill in is left out of the body altogether, not sent as null or as
    // an empty text.
    EXPECT_FALSE(body.contains("revision_instruction"));
    EXPECT_EQ(messages->texts().back(), QStringLiteral("Revised cover applied."));

    // The fields are, in order, the base prompt, the revision instruction and the negative prompt,
    // as the body checked below shows.
    revision = CoverRevision{std::nullopt, QStringLiteral("warmer"), QStringLiteral("text")};
    SourceItem web;
    web.url = QStringLiteral(" https://img.example/a.png ");
    await(c->generateFromReference(web));
    body = lastCoverBody();
    EXPECT_EQ(body["reference_image_url"], "https://img.example/a.png");
    EXPECT_EQ(body["revision_instruction"], "warmer");
    EXPECT_EQ(body["negative_prompt"], "text");
    // A data URI travels in another field than a web address, reference_image_data_uri in place of
    // reference_image_url.
    SourceItem inline_;
    inline_.url = QString::fromLatin1(kPng);
    await(c->generateFromReference(inline_));
    EXPECT_EQ(lastCoverBody()["reference_image_data_uri"], kPng);
    EXPECT_EQ(messages->texts().back(), QStringLiteral("Generated from reference."));

    // An address made of blanks leaves nothing to refer to, so the number of requests must be the
    // same after the call.
    const auto before = backend.requests().size();
    SourceItem blank;
    blank.url = QStringLiteral("  ");
    await(c->generateFromReference(blank));
    EXPECT_EQ(backend.requests().size(), before);
}

// Version tiles show the version's image whether it is stored as a web address or a data URI;
// an address that fails leaves the placeholder. Nothing is loaded while painting.
TEST_F(CoverStepTest, VersionTilesShowWebAndEmbeddedImagesAndThePlaceholderOnFailure)
{
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    // Encoded once and used twice, as the download's body and inside the data URI, so rows 0 and 2
    // must paint the same colour.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    backend.on("GET", "/images/ok.png", FakeResponse::text(200, png, "image/png"));
    backend.on("GET", "/images/missing.png", FakeResponse::empty(404));
    const auto version = [](QString id, QString url) {
        SourceItem item;
        item.id = std::move(id);
        item.type = QStringLiteral("image");
        item.url = std::move(url);
        return item;
    };
    CoverVersionListModel model(ref());
    model.setRows({version("web", backend.baseUrl() + "/images/ok.png"),
        version("broken", backend.baseUrl() + "/images/missing.png"),
        version("embedded", "data:image/png;base64," + QString::fromLatin1(png.toBase64()))});
    // A failed download counts as settled too: two images and one 404 make 3, so this wait does
    // not hang on the broken row.
    ASSERT_TRUE(waitUntil([&] { return model.settledThumbnails() == 3; }));
    EXPECT_EQ(backend.count("GET", "/images/ok.png"), 1);

    CoverVersionDelegate delegate;
    const auto tileColour = [&](int row, QPoint at) {
        QImage canvas(120, 72, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 120, 72);
        delegate.paint(&painter, option, model.index(row));
        // Ended before the pixel is read, so that the painting is complete in the canvas.
        painter.end();
        return canvas.pixelColor(at);
    };
    const QPoint centre(54, 36);
    EXPECT_EQ(tileColour(0, centre), QColor(Qt::red));
    EXPECT_EQ(tileColour(2, centre), QColor(Qt::red));
    EXPECT_FALSE(model.index(1).data(CoverVersionListModel::thumbnailRole).isValid());
    EXPECT_NE(tileColour(1, QPoint(20, 20)), QColor(Qt::red));
    EXPECT_EQ(backend.count("GET", "/images/ok.png"), 1) << "painting loads nothing";
}

// An import makes the cover from the chosen file's bytes and takes the image type from its name.
// An empty file is a failure and a cancelled panel is not: the cancel adds no message.
TEST_F(CoverStepTest, ImportBuildsTheDataUriFromTheFileAndAnEmptyFileWritesNothing)
{
    auto c = step();
    panels->answerPath(writeFile(QStringLiteral("empty.png"), QByteArray()));
    await(c->importFromDevice());
    EXPECT_EQ(messages->texts().back(), QStringLiteral("Selected image file is empty"));
    EXPECT_FALSE(current().coverImageDataUri.has_value());

    // The ending is matched whatever its case, so .JPG gives image/jpeg. The content is not
    // examined: these bytes are no real image.
    panels->answerPath(writeFile(QStringLiteral("photo.JPG"), QByteArray("jpegbytes")));
    await(c->importFromDevice());
    EXPECT_EQ(
        current().coverImageDataUri, QStringLiteral("data:image/jpeg;base64,") + QByteArray("jpegbytes").toBase64());
    EXPECT_EQ(messages->texts().back(), QStringLiteral("Cover image imported from photo.JPG"));

    panels->answerCancel();
    const auto shownBefore = messages->texts().size();
    await(c->importFromDevice());
    EXPECT_EQ(messages->texts().size(), shownBefore);
    EXPECT_EQ(messages->failureTexts(), QStringList{"Selected image file is empty"}) << "raised as a failure";

    // Three requests for three imports, as the cancelled one opened the panel too.
    ASSERT_EQ(panels->requests.size(), 3u);
    EXPECT_TRUE(panels->requests[0][0].extensions.contains(QStringLiteral("gif")));
}

TEST_F(CoverStepTest, TitleCoverOffersNoGifAndSavesOrAppliesAsAnswered)
{
    auto c = step();
    panels->answerPath(writeFile(QStringLiteral("base.png"), QByteArray("png")));
    // The last field is applyAsCover. With false the result is saved and the post's cover stays
    // absent.
    titleAnswer = TitleCoverDialogResult{QString::fromLatin1(kPng), QStringLiteral("Title over base"), false};
    await(c->createTitleCover());
    EXPECT_EQ(messages->texts().back(), QStringLiteral("Title cover saved."));
    EXPECT_FALSE(current().coverImageDataUri.has_value());
    ASSERT_EQ(panels->requests.size(), 1u);
    EXPECT_FALSE(panels->requests[0][0].extensions.contains(QStringLiteral("gif")));

    panels->answerPath(writeFile(QStringLiteral("base2.png"), QByteArray("png")));
    // Changing the fixture's member is enough, because the same step reads it again at its next
    // question.
    titleAnswer->applyAsCover = true;
    await(c->createTitleCover());
    EXPECT_EQ(messages->texts().back(), QStringLiteral("Title cover applied."));
    EXPECT_EQ(current().coverImageDataUri, QString::fromLatin1(kPng));

    // An error from the file panel is caught in createTitleCover and shown as a message, so the
    // await below returns normally.
    panels->answerError(QStringLiteral("panel broke"));
    await(c->createTitleCover());
    EXPECT_TRUE(messages->texts().back().startsWith(QStringLiteral("Title cover failed: ")));
    EXPECT_EQ(messages->failureTexts(), QStringList{messages->texts().back()}) << "raised as a failure";
}

// Once its request is out, a generation must not depend on the step that started it: the user may
// leave the page while the backend is still working.
TEST_F(CoverStepTest, ADiscardedStepLetsTheGenerationFinishItsWrites)
{
    answerAnyCover();
    auto c = step();
    // Detached, because awaiting it would finish the generation before the step could be
    // destroyed.
    runDetached(c->generate());
    // Checked with no wait in between, so busy must be set before generate() first suspends.
    EXPECT_TRUE(c->busy());
    // The step goes once the request is out; the service still stores what it gets back.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/cover-image")) == 1; }));
    c.reset();
    EXPECT_TRUE(waitUntil([&] { return current().coverImageDataUri == QString::fromLatin1(kPng); }));
    // The rest of the generation must also end without an error now that its step is gone.
    EXPECT_EQ(boundaryErrors, 0);
}

} // namespace
