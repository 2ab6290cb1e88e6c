/*
 * Drives the compose page through its auto flow in a frame window, with a FakeBackend answering
 * the HTTP calls and the repositories storing the rows a test creates. Both tests seed a project,
 * a post, a source note and a draft with the fixed id draft_w, make the post the active selection
 * and register replies before opening the route that starts the run. They then wait on the
 * controller's state or the hold line to know how far the flow is, and check or picture the
 * widgets at that point. The first test follows a successful run to its end and uses the page
 * afterwards; the second stops the run at the polish request.
 */
#include "compose/compose_screen_rules.h"
#include "compose/compose_variant_rules.h"
#include "compose/views/auto_flow_input_dialog.h"
#include "compose/views/auto_flow_template_preview_dialog.h"
#include "compose/views/compose_auto_flow_status_card.h"
#include "compose/views/compose_auto_flow_template_card.h"
#include "compose/views/compose_screen.h"
#include "compose/views/compose_title_card.h"
#include "config/app_providers.h"
#include "data/network/network_providers.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "frame/views/kestrum_shell_screen.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/frame_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The polish reply's text, which the finished editor must show character for character. The final
// status is expected to read checklist=10/10 with this text as the draft, so rewording it may
// change that count.
const QString kReadyText = QStringLiteral(
    "I cut our build time from 14 minutes to 6 after a recent cache change.\n"
    "The data from 30 runs showed the gain, but the tradeoff is a colder first build.\nWould you take that deal?");
// The cover travels inside the reply as a data URI, so the backend needs no extra route that
// serves an image.
const QString kPngUri =
    QStringLiteral("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8"
                   "z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

// The backend and its client exist before the frame that reads them.
struct Backend {
    // Members are built in the order they are declared: store takes backend, and session takes its
    // base URL and plain. Destruction runs in reverse, so the backend outlives both.
    FakeBackend backend;
    FakeSyncStore store{backend};
    std::shared_ptr<NetworkLoggingClient> plain = std::make_shared<NetworkLoggingClient>(
        std::chrono::milliseconds(5000), std::make_shared<RecordingNetworkLog>());
    std::shared_ptr<ApiAuthSession> session = std::make_shared<ApiAuthSession>(
        backend.baseUrl(), plain, std::make_shared<MemorySecureStorage>(), std::make_shared<MemoryPreferencesStore>());

    // Reads backend, plain and session, so it may be called only once they are all built. The same
    // plain client is used by the session and by the ApiAuthClient made here.
    std::vector<Override> overrides()
    {
        return {appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{}),
            apiBaseUrlProvider.overrideWithValue(backend.baseUrl()),
            httpClientProvider.overrideWithValue(std::make_shared<ApiAuthClient>(plain, session, backend.baseUrl()))};
    }
};

// The order of the bases matters. Backend comes first, so its members exist when FrameFixture's
// constructor receives overrides(); swapped, overrides() would read members not yet built. On
// destruction the frame goes first and the backend it talks to goes last.
struct AutoFlowFrame : Backend, FrameFixture {
    AutoFlowFrame() : FrameFixture({1280, 900}, overrides()) {}
    // Gives null when the current screen is not the shell or the shell holds another page, so
    // callers assert on the result before using it.
    ComposeScreen* page() const
    {
        auto* shell = current<KestrumShellScreen>();
        return shell ? qobject_cast<ComposeScreen*>(shell->pageContent()) : nullptr;
    }
    // Polls until the first T that findChild meets under the window is visible; a hidden T found
    // first keeps a later visible one from being seen. On a timeout the expectation fails, but the
    // last pointer found is still returned, perhaps null, which is why callers assert on it.
    template <typename T>
    T* waitForChild()
    {
        T* found = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (found = window.findChild<T*>()) != nullptr && found->isVisible(); }));
        return found;
    }
    // Reads the row from the repository on each call, so it shows what is stored and not what a
    // widget holds. The id must name an existing post, as the result is dereferenced at once.
    Post postRow(const QString& id) { return *await(ref->read(postRepoProvider)->getPostById(id)); }
};

TEST(ComposeAutoFlowScreenTest, RouteFlagRunsTheFlowOnceAndTheCardsFollowIt)
{
    AutoFlowFrame f;
    const QString project = await(f.ref->read(projectRepoProvider)->createProject("Launch", ""));
    const QString post =
        await(f.ref->read(postRepoProvider)
                  ->createPost(NewPost{.projectId = project, .title = "Notes", .contentType = "general_post"}));
    await(f.ref->read(sourceRepoProvider)
              ->createSourceItem({.type = "note", .title = QString("Edge caching"), .postId = post}));
    // The fixed id lets the backend paths below be written out as /drafts/draft_w/..., and the
    // later check of draftId shows that the page took up this draft.
    await(f.ref->read(draftRepoProvider)->createDraft("Old body", "general_post", post, {.id = QString("draft_w")}));
    // Must come before go(): the route names no post, so the page takes it from this selection.
    setActivePostSelection(*f.ref, post, project);
    f.backend.on("POST", "/tags/suggest", FakeResponse::json(200, {{"tags", Json::array()}}));
    // The 400 ms before the headers keep the run inside this step while the checks on the held
    // page are made. With an immediate answer the run could be over before them.
    f.backend.on("POST", "/drafts/polish_preview",
        FakeResponse::json(200, {{"canonical_markdown", toStd(kReadyText)}, {"llm_used", true}})
            .withHeaderDelay(std::chrono::milliseconds(400)));
    f.backend.on("POST", "/drafts/draft_w/cover-image",
        FakeResponse::json(200, {{"image_data_uri", toStd(kPngUri)}, {"prompt", "p"}, {"model", "img"}}));
    // One entry for each platform in composeVariantPlatforms(), so this reply follows that list by
    // itself. The status text checked at the end has its count, 9, written out and must be edited
    // by hand if the list changes.
    Json variants = Json::array();
    for (const QString& p : composeVariantPlatforms())
        variants.push_back(Json{{"platform", toStd(p)}, {"text", "For " + toStd(p)}, {"llm_used", true}});
    f.backend.on("POST", "/drafts/draft_w/variants", FakeResponse::json(200, {{"variants", variants}}));
    f.backend.on(
        "POST", "/titles/suggest", FakeResponse::json(200, {{"titles", {"From the model"}}, {"llm_used", true}}));

    f.go("/compose?autoFlow=1");
    ComposeScreen* page = f.page();
    ASSERT_NE(page, nullptr);
    ComposeController* controller = page->controller();
    // The checks below describe a page in mid-run, so they wait for the running state first.
    ASSERT_TRUE(waitUntil([&] { return controller->state().isRunningAutoFlow; }));
    EXPECT_EQ(controller->state().draftId, std::optional<QString>("draft_w"));
    ComposeAutoFlowTemplateCard* templateCard = page->autoFlowTemplateCard();
    ComposeAutoFlowStatusCard* statusCard = page->autoFlowStatusCard();
    ASSERT_NE(templateCard, nullptr);
    ASSERT_NE(statusCard, nullptr);
    EXPECT_TRUE(statusCard->isVisible());
    EXPECT_EQ(statusCard->tone(), "running");
    EXPECT_TRUE(page->editor()->isReadOnly()) << "no typing under the generated draft";
    EXPECT_TRUE(page->instructionField()->isReadOnly());
    // Held in plain sight, with the reason beside the editor.
    EXPECT_TRUE(page->editorHoldLine()->isVisible());
    // The expected text comes from the rule applied to the controller's present state, so the
    // check does not depend on fixed wording.
    EXPECT_EQ(page->editorHoldLine()->text(), composeTypingHoldReason(controller->state()));
    EXPECT_FALSE(page->editor()->styleSheet().isEmpty()) << "drawn as disabled";
    // The template may not be changed under a running flow, while looking at its preview stays
    // possible.
    EXPECT_FALSE(templateCard->templateField()->isEnabled());
    EXPECT_TRUE(templateCard->previewButton()->isEnabled());
    EXPECT_FALSE(page->actionButton(ComposeAction::runAutoFlow)->isVisible()) << "a spinner while it runs";

    // A whole run gets its own time limit in place of the default one. If it passes, the last
    // status text is printed to show where the flow stopped.
    ASSERT_TRUE(waitUntil([&] { return controller->state().autoFlowReady.has_value(); }, kWholeFlowBoundMs))
        << controller->state().autoFlowStatus.value_or("").toStdString();
    // The controller's state is ready first; the widgets get time to follow before they are read.
    FrameFixture::settle();
    EXPECT_EQ(statusCard->text(), "Auto flow complete: ready for publish. Variants=9, checklist=10/10, covers=2.");
    EXPECT_EQ(statusCard->tone(), "ready");
    EXPECT_EQ(page->editor()->toPlainText(), kReadyText);
    EXPECT_FALSE(page->editor()->isReadOnly());
    EXPECT_FALSE(page->editorHoldLine()->isVisible());
    EXPECT_TRUE(page->editor()->styleSheet().isEmpty());
    EXPECT_TRUE(templateCard->templateField()->isEnabled());
    EXPECT_TRUE(f.postRow(post).coverImageDataUri.has_value());
    // One polish request in all shows that neither the redraws during the run nor its end started
    // another. The same count is checked again after the dialog is cancelled.
    EXPECT_EQ(f.backend.requestsTo("POST", "/drafts/polish_preview").size(), 1u);

    // Later redraws do not run it again; the button asks first, and Cancel runs nothing.
    page->runAction(ComposeAction::runAutoFlow);
    auto* dialog = f.waitForChild<AutoFlowInputDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->projectField()->text(), "Launch");
    EXPECT_EQ(dialog->topicsField()->toPlainText(), "Notes");
    dialog->reject();
    FrameFixture::settle();
    EXPECT_EQ(f.backend.requestsTo("POST", "/drafts/polish_preview").size(), 1u);

    // The template choice is stored on the post and previewed.
    QComboBox* field = templateCard->templateField();
    // Qt sends activated only when a user picks an entry, not for setCurrentIndex(), so the signal
    // is emitted by hand to act as the user's choice.
    field->setCurrentIndex(1);
    emit field->activated(1);
    ASSERT_TRUE(waitUntil([&] { return f.postRow(post).draftTemplateType == QString("news"); }));
    templateCard->previewButton()->click();
    auto* preview = f.waitForChild<AutoFlowTemplatePreviewDialog>();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->windowTitle(), "News template");
    EXPECT_EQ(preview->previewText()->text(), buildWizardDraftTemplatePreview(WizardDraftTemplateType::news));
    preview->accept();

    // A suggested title renames the post.
    auto* titles = page->findChild<ComposeTitleSuggestionsCard*>();
    ASSERT_NE(titles, nullptr);
    titles->generateButton()->click();
    // The reply registered above holds a single title, so exactly one chip has to appear before it
    // can be clicked.
    ASSERT_TRUE(waitUntil([&] {
        const auto chips = titles->chips();
        return chips.size() == 1 && chips.front()->property("title").toString() == "From the model";
    }));
    titles->chips().front()->click();
    EXPECT_TRUE(waitUntil([&] { return f.postRow(post).title == "From the model"; }));
}

// Writes the page while the auto flow holds the editor, at both window sizes, to
// CORVANTA_SCREENSHOT_DIR when it is set.
TEST(ComposeAutoFlowScreenTest, ScreenshotsOfTheHeldEditor)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    // Each size gets a new frame, backend and rows, so the second picture does not start from what
    // the first run left behind.
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        AutoFlowFrame f;
        f.resizeContent(size.width(), size.height());
        const QString project = await(f.ref->read(projectRepoProvider)->createProject("Launch", ""));
        const QString post =
            await(f.ref->read(postRepoProvider)
                      ->createPost(NewPost{.projectId = project, .title = "Notes", .contentType = "general_post"}));
        await(f.ref->read(sourceRepoProvider)
                  ->createSourceItem({.type = "note", .title = QString("Edge caching"), .postId = post}));
        await(f.ref->read(draftRepoProvider)
                  ->createDraft(
                      "We cut our build time from 14 minutes to 6.", "general_post", post, {.id = QString("draft_w")}));
        setActivePostSelection(*f.ref, post, project);
        f.backend.on("POST", "/tags/suggest", FakeResponse::json(200, {{"tags", Json::array()}}));
        // The handler polls this flag, so the polish request stays unanswered and the editor held
        // until the picture is taken. If nothing sets it, the handler stops after 400 sleeps of 10
        // ms, about four seconds.
        std::atomic<bool> answer{false};
        f.backend.on("POST", "/drafts/polish_preview", [&](const RecordedRequest&) {
            for (int i = 0; i < 400 && !answer; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // A failure is enough to end the run here, so the cover and variant replies need not
            // be registered.
            return FakeResponse::json(500, {{"detail", "stopped for the picture"}});
        });
        f.go("/compose?autoFlow=1");
        ComposeScreen* page = f.page();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(waitUntil([&] { return page->editorHoldLine()->isVisible(); }));
        // In a small window the hold line can lie outside the visible part of the page, so it is
        // scrolled into view before the grab.
        if (auto* scroll = page->findChild<QScrollArea*>())
            scroll->ensureWidgetVisible(page->editorHoldLine());
        QTest::qWait(100);
        // The size is part of the name, as in compose_auto_flow_held_1280x800.png, so the two
        // pictures do not overwrite each other.
        EXPECT_TRUE(f.window.grab().save(
            QStringLiteral("%1/compose_auto_flow_held_%2x%3.png").arg(dir).arg(size.width()).arg(size.height())));
        // Set only after the grab. The handler holds answer by reference, so the run has to be
        // over before this pass of the loop ends and destroys it.
        answer = true;
        ASSERT_TRUE(waitUntil([&] { return !page->controller()->state().isRunningAutoFlow; }));
    }
}

} // namespace
