/*
 * Checks the page for one platform version of a draft, first through its controller alone and then
 * through the PlatformDrillIn widget with simulated keys and clicks. A test stores a variant under
 * draft d1, opens the page on it, edits or starts an action, then reads the messages, the publish
 * logs and the stored variant. Dialogs are answered from fixture members, which have to be set
 * before the action that asks. Rewrites go to a fake backend, and several tests hold its answer
 * back with an atomic flag so that the busy state can be observed before the text is replaced.
 */
#include "data/db/tables/drafts_table.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/publish_log_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "data/repos/stream_providers.h"
#include "data/repos/variant_repo.h"
#include "wizard_publish_fixture.h"
#include "wizard/platform_drill_in_controller.h"
#include "wizard/views/platform_drill_in.h"
#include "ui/kestrum_theme.h"
#include "wizard/wizard_providers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Holds the scripted answers and the records of what was asked. Every page built from deps() in
// one test shares them, so counts such as closes run on across pages and calls, and the expected
// numbers below are running totals.
class PlatformDrillInTest : public WizardPublishTest {
protected:
    // Returns the row as read back from the repository, so the page opens on what is really
    // stored. The id defaults to v1, so a test that needs two versions at once has to name the
    // second.
    Variant variant(const QString& platform, const QString& body, const QString& id = "v1")
    {
        await(ref().read(variantRepoProvider)->createVariant(body, "d1", platform, id));
        return *await(ref().read(variantRepoProvider)->getVariantById(id));
    }

    PlatformDrillInController::Deps deps()
    {
        PlatformDrillInController::Deps d;
        // Counts the question before answering, so a test can tell "asked and refused" from "not
        // asked".
        d.confirmDiscard = [this]() -> Task<bool> {
            ++discardAsks;
            co_return discardAnswer;
        };
        // Gives postChoice as it stands when asked. In the post-now test false posts the stored
        // text and true posts the edited one.
        d.chooseTextToPost = [this]() -> Task<std::optional<bool>> { co_return postChoice; };
        d.askPolishNote = [this](QString title) -> Task<std::optional<QString>> {
            asked << title;
            co_return polishNote;
        };
        // Says yes without a switch, and notes the title in the same list as the polish question,
        // so asked holds both kinds in the order they came.
        d.confirmDelete = [this](QString title) -> Task<bool> {
            asked << title;
            co_return true;
        };
        d.confirmPosted = [this](QString platform, QString text, std::optional<QString> title,
                              QString url) -> Task<std::optional<AssistedPublishConfirmResult>> {
            confirmCalls.push_back({platform, text, title.value_or("<none>"), url});
            co_return confirmAnswer;
        };
        d.showMessage = [this](const QString& text) { messages << text; };
        // A failure goes into both lists: messages.last() finds it like any other message, while
        // failures shows which ones were raised as such.
        d.showFailure = [this](const QString& text) {
            messages << text;
            failures << text;
        };
        d.copyText = [this](const QString& text) { clipboard->setText(text); };
        d.openUrl = [this](const QUrl& url) { return opener->openExternal(url); };
        // Only counts. The page object stays alive after "closing", which lets one test close it
        // several times.
        d.close = [this] { ++closes; };
        return d;
    }

    // Waits until the controller has its post, which is loaded after construction. Actions that
    // need the post, such as the title fallback in postNow, could otherwise run too early.
    std::unique_ptr<PlatformDrillInController> open(const Variant& v, const QString& title = "Launch week")
    {
        auto page = std::make_unique<PlatformDrillInController>(ref(), v, title, deps());
        EXPECT_TRUE(waitUntil([&] { return page->post().has_value(); }));
        return page;
    }
    // A run of its own, so it sees every write made so far (the page keeps the shared entry
    // alive, whose next run may still be on its way).
    std::vector<PublishLog> logs()
    {
        // Keeps the first result only; a later emission of the same run is ignored, so the vector
        // cannot change between the wait and the return.
        std::optional<AsyncValue<std::vector<PublishLog>>> fetched;
        // The subscription is a local, so the callback that writes to fetched by reference does
        // not outlive it.
        const Subscription run = ref().read(publishLogRepoProvider)->watchPublishLogs().subscribe([&](const auto& v) {
            if (!fetched)
                fetched = v;
        });
        EXPECT_TRUE(waitUntil([&] { return fetched.has_value(); }));
        // A run that ended in an error also comes back as an empty vector, after the wait above
        // has passed.
        return fetched && fetched->hasValue() ? *fetched->valueOrNull() : std::vector<PublishLog>{};
    }

    int discardAsks = 0;
    // False stands for "Keep editing", so by default unsaved edits block the way out.
    bool discardAnswer = false;
    std::optional<bool> postChoice;
    // No value stands for a dialog that was cancelled, an empty string for one confirmed without
    // words.
    std::optional<QString> polishNote;
    std::optional<AssistedPublishConfirmResult> confirmAnswer;
    // One entry for each confirmation: platform, text, title and address, in that order.
    std::vector<QStringList> confirmCalls;
    QStringList asked;
    int closes = 0;
};

TEST_F(PlatformDrillInTest, SaveWritesOnlyWhatChangedAndGuardsTheUrlAndLimit)
{
    auto page = open(variant("x", "Hello"));
    await(page->save());
    EXPECT_EQ(closes, 1) << "nothing changed: the page just closes";
    EXPECT_TRUE(logs().empty());

    // The address is judged while it is edited, so the error shows before Save. Save then refuses,
    // and closes stays at 1.
    page->editUrl("ftp://example.org/p");
    EXPECT_EQ(page->urlError(), "Enter a valid http(s) post URL.");
    await(page->save());
    EXPECT_EQ(closes, 1);

    // One character over the 280 allowed for x, the smallest text that is too long.
    page->editText(QString(281, 'a'));
    EXPECT_EQ(page->lengthLine(), "281/280 characters · unsaved");
    EXPECT_TRUE(page->isOverLimit());
    // Replaces the bad address with a good one, so the length is the only thing left that can stop
    // the save.
    page->editUrl("https://x.com/me/status/1");
    await(page->save());
    EXPECT_EQ(messages.last(), "X variant is 281/280 chars. Shorten before publish.");
    EXPECT_EQ(closes, 1);

    // With both obstacles gone the same save goes through: closes moves from 1 to 2, the body is
    // stored and the address gets a log row.
    page->editText("Shorter");
    await(page->save());
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(page->isDirty());
    EXPECT_EQ(await(ref().read(variantRepoProvider)->getVariantById("v1"))->body, "Shorter");
    const auto stored = logs();
    ASSERT_EQ(stored.size(), 1u) << "an address for a version never posted records a post";
    EXPECT_EQ(stored[0].status, "posted");
    EXPECT_EQ(stored[0].mode, "assisted");
    EXPECT_EQ(stored[0].externalUrl, "https://x.com/me/status/1");
}

TEST_F(PlatformDrillInTest, PrefilledUrlIsNotSavedAgainAndClearingItRemovesIt)
{
    const Variant v = variant("linkedin", "Body");
    // Recorded before the page opens, so the field is filled from the log and not by the user.
    await(ref().read(publishLogRepoProvider)->savePublishedUrl("https://www.linkedin.com/p/1", "linkedin", "p1", "v1"));
    auto page = open(v);
    ASSERT_TRUE(waitUntil([&] { return page->url() == "https://www.linkedin.com/p/1"; }));
    // A filled-in address must not count as touched; if it did, the save below would write the
    // same address again.
    EXPECT_FALSE(page->isUrlTouched());
    await(page->save());
    EXPECT_EQ(closes, 1);

    page->clearUrl();
    EXPECT_EQ(page->url(), "");
    await(page->save());
    // Waits for the shared stream to show a single log without an address. Clearing takes the
    // address off the existing row and leaves its "posted" status, so the record that the post
    // went out survives.
    const auto stored = waitForData<std::vector<PublishLog>>(
        publishLogsStreamProvider, [](const auto& l) { return l.size() == 1 && !l[0].externalUrl; });
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].externalUrl, std::nullopt);
    EXPECT_EQ(stored[0].status, "posted");
}

TEST_F(PlatformDrillInTest, UrlFollowsArrivingLogsUntilTheUserTouchesIt)
{
    const Variant v = variant("x", "Body");
    auto page = open(v);
    EXPECT_TRUE(logs().empty());
    EXPECT_EQ(page->url(), "");
    // Counts the signal that tells a view to replace its field's content. It must fire for a log
    // that arrives and stay quiet once the user has typed.
    int replaced = 0;
    QObject::connect(page.get(), &PlatformDrillInController::urlReplaced, [&](const QString&) { ++replaced; });

    // Posted elsewhere while the page is open: the untouched field takes the address.
    const auto logRepo = ref().read(publishLogRepoProvider);
    await(logRepo->savePublishedUrl("https://x.com/me/status/1", "x", "p1", "v1"));
    ASSERT_TRUE(waitUntil([&] { return page->url() == "https://x.com/me/status/1"; }));
    EXPECT_EQ(replaced, 1);
    EXPECT_FALSE(page->isUrlTouched());

    // A page opened now shows the address in its field from the start.
    PlatformDrillIn view(ref(), v, QString("Launch week"), deps());
    // Read straight after construction, with no wait: the view has to fill its field from the
    // controller's current address, since no later signal would bring one that was already there.
    EXPECT_EQ(view.urlField()->text(), "https://x.com/me/status/1");

    // Once typed into, newer addresses leave the field alone.
    page->editUrl("https://x.com/me/status/2");
    await(logRepo->savePublishedUrl("https://x.com/me/status/3", "x", "p1", "v1"));
    // Waits until the newer address has really been delivered. Without this the next check would
    // pass just because the log had not arrived.
    waitForData<std::vector<PublishLog>>(publishLogsStreamProvider,
        [](const auto& l) { return !l.empty() && l[0].externalUrl == QString("https://x.com/me/status/3"); });
    EXPECT_EQ(page->url(), "https://x.com/me/status/2");
    EXPECT_EQ(replaced, 1);
}

TEST_F(PlatformDrillInTest, UnsavedEditsAreGuardedOnEveryWayOutAndBeforeReplacingText)
{
    auto page = open(variant("linkedin", "Body"));
    // A page without edits closes straight away, with no question asked.
    await(page->requestClose());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(discardAsks, 0);

    page->editText("Edited");
    await(page->requestClose());
    EXPECT_EQ(discardAsks, 1);
    EXPECT_EQ(closes, 1) << "Keep editing stays";
    EXPECT_EQ(page->text(), "Edited");

    // Refresh would replace the edited text, so it asks the same question as closing. The answer
    // is still "Keep editing", so no request may leave.
    await(page->refresh());
    EXPECT_EQ(discardAsks, 2);
    EXPECT_FALSE(page->isRefreshing());
    EXPECT_TRUE(backend.requests().empty()) << "nothing requested after Keep editing";

    // A null string inside a filled optional: the note dialog was confirmed, but with nothing in
    // it.
    polishNote = QString();
    await(page->polishWithNote());
    EXPECT_EQ(asked.last(), "Polish LinkedIn version");
    // The count stays at 2 although the text is still edited, so the note is asked for and checked
    // before the question about discarding.
    EXPECT_EQ(discardAsks, 2) << "an empty note does nothing";

    discardAnswer = true;
    await(page->requestClose());
    EXPECT_EQ(closes, 2);
    // Agreeing to discard closes the page without writing: the row still has the text from before
    // the edit.
    EXPECT_EQ(await(ref().read(variantRepoProvider)->getVariantById("v1"))->body, "Body");
}

TEST_F(PlatformDrillInTest, MoreHumanSendsTheWizardsSourcesWithoutTheExcludedOnes)
{
    auto page = open(variant("linkedin", "Body"));
    // The wizard's steps keep the list live while a version is open.
    const Subscription listed = ref().listen(v2PolishSourcesProvider, [](const auto&, const auto&) {});
    const auto source = [this](const QString& title) {
        NewSourceItem item;
        item.type = "note";
        item.title = title;
        item.postId = "p1";
        return await(ref().read(sourceRepoProvider)->createSourceItem(item));
    };
    const QString kept = source("Kept");
    const QString dropped = source("Dropped");
    // Excludes by source id for the post, and the source row itself stays. That is why the list
    // awaited below still has two entries.
    await(setExcludedForPost(ref(), *page->post(), {dropped}));
    // Both facts must have arrived before the request is built: two sources in the list and the
    // exclusion in force. Starting earlier could send too few or too many sources for the wrong
    // reason.
    ASSERT_TRUE(waitUntil([&] {
        const auto sources = ref().read(v2PolishSourcesProvider);
        return sources.hasValue() && sources.valueOrNull()->size() == 2 &&
            excludedForPostRead(ref(), "p1").contains(dropped);
    }));

    backend.on("POST", "/drafts/polish_preview", FakeResponse::json(200, {{"canonical_markdown", "Warmer body"}}));
    await(page->humanize());
    EXPECT_EQ(page->humanizeError(), std::nullopt);
    const auto requests = backend.requestsTo("POST", "/drafts/polish_preview");
    ASSERT_EQ(requests.size(), 1u);
    // The exclusion is applied to the request: of the two listed sources only the kept one is
    // sent.
    const Json sent = requests.front().json()["source_materials"];
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["id"], kept.toStdString());
    EXPECT_EQ(page->text(), "Warmer body");
}

TEST_F(PlatformDrillInTest, RefreshFailuresStayOnThePage)
{
    Variant orphan = variant("linkedin", "Body");
    // Changes the copy in memory only; the stored row still belongs to d1. The page is opened on
    // the copy, so its lookup of the draft finds nothing and the failure has to end up in
    // refreshError with the busy flag down again.
    orphan.draftId = "gone";
    auto page = open(orphan);
    await(page->refresh());
    EXPECT_EQ(page->refreshError(), "Bad state: Draft missing for this variant");
    EXPECT_FALSE(page->isRefreshing());
}

// The backend may answer a Refresh under an id of its own, or none: the new text still goes into
// the version on the page, and the platform keeps that one version.
TEST_F(PlatformDrillInTest, RefreshKeepsOneVersionWhateverIdTheAnswerGives)
{
    // The third answer also spells the platform with capitals, so matching the answer to the
    // version on the page must not depend on case.
    const std::pair<const char*, Json> answers[] = {
        {"another id", {{"platform", "linkedin"}, {"text", "Fresh body"}, {"id", "backend-9"}}},
        {"no id", {{"platform", "linkedin"}, {"text", "Fresh body"}}},
        {"a blank id", {{"platform", "LinkedIn"}, {"text", "Fresh body"}, {"id", " "}}},
    };
    int n = 0;
    for (const auto& [name, entry] : answers) {
        SCOPED_TRACE(name);
        // Each round has its own id, shown1 to shown3, so a result left over from an earlier round
        // cannot satisfy a later one.
        const QString id = QString("shown%1").arg(++n);
        backend.on("POST", "/drafts/d1/variants", FakeResponse::json(200, {{"variants", Json::array({entry})}}));
        auto page = open(variant("linkedin", "Body", id));
        await(page->refresh());
        EXPECT_EQ(page->refreshError(), std::nullopt);
        EXPECT_EQ(page->text(), "Fresh body");
        // Joins id and body of each LinkedIn version of the draft. One comparison then covers
        // three things: there is a single version, it kept the page's id, and it has the new text.
        QStringList linkedin;
        for (const Variant& v : await(ref().read(variantRepoProvider)->getVariantsForDraft("d1")))
            if (v.platform.toLower() == "linkedin")
                linkedin << v.id + ": " + v.body;
        EXPECT_EQ(linkedin, QStringList{id + ": Fresh body"});
        // The rounds share draft d1, so a version left behind would show up in the next round's
        // list as a second one.
        await(ref().read(variantRepoProvider)->deleteVariantById(id));
    }
}

TEST_F(PlatformDrillInTest, PostNowWithTheOriginalKeepsTheEditsAndRecordsTheOutcome)
{
    auto page = open(variant("linkedin", "Original body"), "  ");
    page->editText("Edited body");
    // False chooses the stored text over the edited one, so the edits must neither be posted nor
    // saved nor lost.
    postChoice = false;
    confirmAnswer = AssistedPublishConfirmResult{"skipped", std::nullopt};
    await(page->postNow());
    EXPECT_EQ(clipboard->text(), "Original body");
    ASSERT_EQ(confirmCalls.size(), 1u);
    EXPECT_EQ(confirmCalls[0], QStringList({"linkedin", "Original body", "Launch week", ""}))
        << "a blank page title falls back to the post's";
    // Posting the original leaves the page unsaved, since the edited text still differs from the
    // row.
    EXPECT_TRUE(page->isDirty());
    EXPECT_EQ(page->text(), "Edited body");
    EXPECT_EQ(messages.last(), "Publish skipped and logged.");
    auto stored = logs();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].status, "skipped");

    postChoice = true;
    // The address comes with spaces around it; the page must show it trimmed.
    confirmAnswer = AssistedPublishConfirmResult{"posted", QString("  https://www.linkedin.com/p/9 ")};
    await(page->postNow());
    EXPECT_EQ(clipboard->text(), "Edited body");
    EXPECT_FALSE(page->isDirty());
    // Posting the edited text stores it as well, so the row matches what went out and the page is
    // no longer dirty.
    EXPECT_EQ(await(ref().read(variantRepoProvider)->getVariantById("v1"))->body, "Edited body");
    EXPECT_EQ(page->url(), "https://www.linkedin.com/p/9");
    // The address came from the confirmation and not from typing in the field, so the field may
    // still follow newer logs.
    EXPECT_FALSE(page->isUrlTouched());
    EXPECT_EQ(messages.last(), "Marked as posted to LinkedIn.");

    confirmAnswer.reset();
    await(page->postNow());
    // Still two: the skipped one and the posted one.
    EXPECT_EQ(logs().size(), 2u) << "a cancelled confirmation records nothing";
}

TEST_F(PlatformDrillInTest, CopyAndOpenNeedsTextWithinLimitAndAComposer)
{
    // Given the id v2 because the x version further down takes the default v1 on the same draft.
    auto unknown = open(variant("mastodon", "Toot", "v2"));
    EXPECT_FALSE(unknown->composerLink().has_value());
    EXPECT_EQ(unknown->openMenuSubtitle(), "Copy + open in browser");
    await(unknown->openInComposer());
    // The text is copied even though there is no composer to open, so the user can still paste it
    // somewhere.
    EXPECT_EQ(clipboard->text(), "Toot");
    EXPECT_EQ(messages.last(), "Copied. No composer URL configured for mastodon.");

    // Spaces only. The body counts as empty for copying and for posting, and posting stops before
    // any dialog: no choice or confirmation is needed to reach the message.
    auto x = open(variant("x", "  "));
    await(x->openInComposer());
    EXPECT_EQ(messages.last(), "Nothing to copy — version body is empty.");
    await(x->postNow());
    EXPECT_EQ(messages.last(), "Nothing to post — version body is empty.");
    // The composer gets the text from the page, not the row: this edit is never saved.
    x->editText("Ship it & see");
    await(x->openInComposer());
    ASSERT_EQ(opener->opened.size(), 1u);
    // In the query a space becomes + and the ampersand %26. A bare ampersand would end the text
    // parameter and cut the post off after "Ship it".
    EXPECT_EQ(opener->opened[0].toString(QUrl::FullyEncoded), "https://x.com/intent/tweet?text=Ship+it+%26+see");
    // Makes the opener report that nothing was opened. The copy is done by then, so the message
    // says both.
    opener->answer = false;
    await(x->openInComposer());
    EXPECT_EQ(messages.last(), "Copied. Couldn't open X composer.");
    EXPECT_EQ(failures, QStringList{messages.last()}) << "raised as a failure";
}

TEST_F(PlatformDrillInTest, PageShowsUnsavedStateAndAsksBeforeGoingBack)
{
    auto page = std::make_unique<PlatformDrillIn>(ref(), variant("x", "Hello"), QString("Launch week"), deps());
    page->resize(480, 800);
    // Needed for isVisible, which is false for a child of a widget that has not been shown.
    page->show();
    EXPECT_EQ(page->lengthText(), "5/280 characters");
    EXPECT_TRUE(page->composerButton()->isVisible());
    page->editor()->setPlainText("Hello there");
    EXPECT_EQ(page->lengthText(), "11/280 characters · unsaved");
    page->backButton()->click();
    // The click starts a task, so the question is awaited. The default answer keeps the page open,
    // and closes stays 0.
    ASSERT_TRUE(waitUntil([&] { return discardAsks == 1; }));
    EXPECT_EQ(closes, 0);
    page->urlField()->setFocus();
    // Typed key by key into the field, which checks that the widget passes edits on to the
    // controller as well as showing its error.
    QTest::keyClicks(page->urlField(), "nope");
    EXPECT_EQ(page->controller()->urlError(), "Enter a valid http(s) post URL.");
    page->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page->controller()->isSaving(); }));
    EXPECT_EQ(closes, 0);
}

// Typing waits while an answer is on its way to replace the text, and the page says so.
TEST_F(PlatformDrillInTest, NothingCanBeTypedWhileAnAnswerIsOnItsWayToReplaceTheText)
{
    auto page = std::make_unique<PlatformDrillIn>(ref(), variant("linkedin", "Body"), QString("Launch week"), deps());
    page->resize(480, 800);
    page->show();
    ASSERT_TRUE(waitUntil([&] { return page->controller()->post().has_value(); }));
    // Shared between the test and the backend handler, which waits in a sleep loop while the test
    // goes on, so the two run on different threads and the flag must be atomic.
    std::atomic<bool> answer{false};
    backend.on("POST", "/drafts/polish_preview", [&](const RecordedRequest&) {
        // Gives up after 6000 rounds of 10 ms, about a minute, so a test that fails before setting
        // the flag cannot leave the handler waiting for ever.
        for (int i = 0; i < 6000 && !answer; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return FakeResponse::json(200, {{"canonical_markdown", "Warmer body"}});
    });
    // Started detached, since awaiting it here would block on an answer that is released only
    // further down.
    runDetached(page->controller()->humanize());
    ASSERT_TRUE(waitUntil([&] { return page->controller()->isHumanizing(); }));
    EXPECT_TRUE(page->editor()->isReadOnly());
    EXPECT_TRUE(page->editorHoldLine()->isVisible());
    EXPECT_EQ(page->editorHoldLine()->text(),
        "A rewritten version of this text is on its way. You can type again when it arrives.");
    EXPECT_FALSE(page->editor()->styleSheet().isEmpty()) << "drawn as disabled";
    // Puts the focus in the held editor on purpose, so the keys really reach it and it is the
    // editor that has to refuse them.
    page->editor()->setFocus();
    QTest::keyClicks(page->editor(), " typed meanwhile");
    // Checked in the controller too: had a key got through, the text would be dirty and the answer
    // would meet an edit of the user's.
    EXPECT_EQ(page->controller()->text(), "Body");
    EXPECT_FALSE(page->controller()->isDirty());

    answer = true;
    ASSERT_TRUE(waitUntil([&] { return !page->controller()->isHumanizing(); }));
    EXPECT_FALSE(page->editor()->isReadOnly());
    EXPECT_FALSE(page->editorHoldLine()->isVisible());
    EXPECT_TRUE(page->editor()->styleSheet().isEmpty());
    // The widget has to show the new text as well as become writable again; both follow from the
    // controller's change.
    EXPECT_EQ(page->editor()->toPlainText(), "Warmer body");
}

// "More human", Refresh and "Polish with note" disable every button while their answer is on its
// way. The focus stays where the user left it: on the clicked button (held by the page while
// the button waits) or in the editor, never on the published-URL field, and the keys typed
// meanwhile change nothing.
TEST_F(PlatformDrillInTest, FocusStaysWhereTheUserIsWhileAnAnswerIsOnItsWay)
{
    std::atomic<bool> answer{false};
    // Builds a handler that holds its answer until the flag is set. Status and body are copied
    // into it because it outlives this call, while the flag is taken by reference so that one
    // switch releases whichever request is waiting.
    const auto slowly = [&](int status, Json body) {
        return [&answer, status, body](const RecordedRequest&) {
            for (int i = 0; i < 6000 && !answer; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return FakeResponse::json(status, body);
        };
    };
    backend.on("POST", "/drafts/polish_preview", slowly(200, {{"canonical_markdown", "Warmer body"}}));
    // Refresh is answered with an error, so the return of the focus is covered after a failure as
    // well as after a success.
    backend.on("POST", "/drafts/d1/variants", slowly(500, {{"detail", "down"}}));
    // Set in advance, so "Polish with note" gets its note at once and goes on to the request.
    polishNote = QString("shorter");

    enum class Start { moreHuman, refresh, polishFromTheEditor };
    int n = 0;
    for (const Start start : {Start::moreHuman, Start::refresh, Start::polishFromTheEditor}) {
        SCOPED_TRACE(n);
        // Lowered before each action; left up from the round before, it would let the handler
        // answer at once and the busy state could be missed.
        answer = false;
        auto page = std::make_unique<PlatformDrillIn>(
            ref(), variant("linkedin", "Body", QString("focus%1").arg(++n)), QString("Launch week"), deps());
        page->resize(480, 800);
        page->show();
        page->activateWindow();
        // Keyboard focus belongs to the active window. Without this wait focusWidget could be null
        // and the checks below would say nothing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
        ASSERT_TRUE(waitUntil([&] { return page->controller()->post().has_value(); }));
        const auto busy = [&] { return page->controller()->isBusy(); };

        QWidget* expected = nullptr;
        if (start == Start::polishFromTheEditor) {
            page->editor()->setFocus();
            expected = page->editor();
            runDetached(page->controller()->polishWithNote());
        } else {
            QPushButton* button = start == Start::moreHuman ? page->humanizeButton() : page->refreshButton();
            // Starts from the editor in the button rounds too, so the focus found on the button
            // afterwards was put there by the click.
            page->editor()->setFocus();
            QTest::mouseClick(button, Qt::LeftButton);
            expected = button;
        }
        ASSERT_TRUE(waitUntil(busy));
        // A button that gets disabled gives up its focus, and Qt would hand it on to another
        // widget. Landing on the address field would let stray keys change the address.
        EXPECT_FALSE(page->urlField()->hasFocus());
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // The page itself holds the focus in place of a disabled button; the editor can keep its
        // own because it is only read-only.
        EXPECT_TRUE(focused == page.get() || focused == page->editor()) << focused->metaObject()->className();
        // Sent to whichever widget has the focus, as a user's keys would be, so the checks after
        // it cover text and address alike.
        QTest::keyClicks(focused, "typed meanwhile");
        EXPECT_EQ(page->urlField()->text(), "");
        EXPECT_EQ(page->controller()->urlError(), std::nullopt);
        EXPECT_EQ(page->controller()->text(), "Body");

        answer = true;
        ASSERT_TRUE(waitUntil([&] { return !busy(); }));
        // The page must hand the focus back after the button is enabled again, as a disabled
        // widget cannot take it.
        EXPECT_EQ(QApplication::focusWidget(), expected) << "back where the user was";
        EXPECT_TRUE(expected->isEnabled());
    }
}

// The version changed while "More human" was on its way (another device's text arrived): the
// rewrite of the older text is not shown or stored, and the page follows the newer text.
TEST_F(PlatformDrillInTest, AMoreHumanAnswerForATextThatChangedMeanwhileKeepsTheNewerText)
{
    auto page = open(variant("linkedin", "Body"));
    std::atomic<bool> answer{false};
    backend.on("POST", "/drafts/polish_preview", [&](const RecordedRequest&) {
        for (int i = 0; i < 6000 && !answer; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return FakeResponse::json(200, {{"canonical_markdown", "Warmer body"}});
    });
    runDetached(page->humanize());
    ASSERT_TRUE(waitUntil([&] { return page->isHumanizing(); }));
    // Goes through the repository and not the page, as a change from elsewhere would, while the
    // handler still holds the answer. The request was made for "Body", so its rewrite is out of
    // date when it lands.
    await(ref().read(variantRepoProvider)->updateVariantBody("Newer body", "v1"));
    answer = true;
    ASSERT_TRUE(waitUntil([&] { return !page->isHumanizing(); }));
    // Awaited separately from the end of the rewrite, because the newer text reaches the page by
    // its own path.
    EXPECT_TRUE(waitUntil([&] { return page->text() == "Newer body"; }));
    EXPECT_EQ(await(ref().read(variantRepoProvider)->getVariantById("v1"))->body, "Newer body");
    EXPECT_EQ(messages.last(), "The LinkedIn variant changed while it was being rewritten; your newer text was kept.");
}

// Writes the page while "More human" holds its text, at both window sizes, to
// CORVANTA_SCREENSHOT_DIR when it is set.
TEST_F(PlatformDrillInTest, ScreenshotsOfTheHeldText)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    // Skips rather than passes, so a run without the directory is not mistaken for one that made
    // the pictures.
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    applyKestrumTheme(*qApp);
    std::atomic<bool> answer{false};
    backend.on("POST", "/drafts/polish_preview", [&](const RecordedRequest&) {
        for (int i = 0; i < 6000 && !answer; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return FakeResponse::json(200, {{"canonical_markdown", "Warmer body"}});
    });
    int n = 0;
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        // Lowered again for the second window size, since the first round leaves it up.
        answer = false;
        auto page = std::make_unique<PlatformDrillIn>(ref(),
            variant("linkedin", "We cut our build time from 14 minutes to 6 after one cache change.",
                QString("shot%1").arg(++n)),
            QString("Launch week"), deps());
        page->resize(size);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ASSERT_TRUE(waitUntil([&] { return page->controller()->post().has_value(); }));
        runDetached(page->controller()->humanize());
        // Waits for the hold line and not just the busy flag, because the picture is meant to show
        // it.
        ASSERT_TRUE(waitUntil([&] { return page->editorHoldLine()->isVisible(); }));
        page->activateWindow();
        page->editor()->setFocus(); // a held editor shows no focus frame either
        // Lets pending layout and paint events run before the page is grabbed.
        QTest::qWait(100);
        // The name carries the state and the size, as in drill_in_held_1280x800.png, so the
        // pictures of the two rounds do not overwrite each other. Saving returns false if the file
        // cannot be written, which fails the check.
        EXPECT_TRUE(page->grab().save(
            QStringLiteral("%1/drill_in_held_%2x%3.png").arg(dir).arg(size.width()).arg(size.height())));
        answer = true;
        ASSERT_TRUE(waitUntil([&] { return !page->controller()->isHumanizing(); }));

        // Right after a click on "More human", and once the answer is in: no field takes the focus.
        answer = false;
        // A real click this time, where the first picture used a direct call, because the click is
        // what moves the focus to a button that is then disabled.
        QTest::mouseClick(page->humanizeButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return page->controller()->isHumanizing(); }));
        QTest::qWait(100);
        EXPECT_TRUE(page->grab().save(
            QStringLiteral("%1/drill_in_clicked_%2x%3.png").arg(dir).arg(size.width()).arg(size.height())));
        answer = true;
        ASSERT_TRUE(waitUntil([&] { return !page->controller()->isHumanizing(); }));
        // The busy flag drops before the page has necessarily been repainted, so the last picture
        // waits for the enabled look.
        QTest::qWait(100);
        EXPECT_TRUE(page->grab().save(
            QStringLiteral("%1/drill_in_answered_%2x%3.png").arg(dir).arg(size.width()).arg(size.height())));
    }
}

} // namespace
