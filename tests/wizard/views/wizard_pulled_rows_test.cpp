// The guided page shows a newer row of its post (as a pull from another device brings it) in
// the step that is open, without taking the user's cursor away; and the same for one version's
// page. With CORVANTA_SCREENSHOT_DIR set, the steps are saved at both window sizes as they show
// the newer values.

#include "config/app_providers.h"
#include "core/transient_message_host.h"
#include "data/db/database_providers.h"
#include "data/db/tables/sync_conflicts_table.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "data/repos/variant_repo.h"
#include "frame/views/kestrum_shell_screen.h"
#include "support/container_sync.h"
#include "support/dialog_waits.h"
#include "support/fake_sync_store.h"
#include "support/frame_fixture.h"
#include "support/scope_waits.h"
#include "support/second_device.h"
#include "ui/components/notice_banner.h"
#include "support/recording_hosts.h"
#include "wizard/views/compose_screen_v2.h"
#include "wizard/views/platform_drill_in.h"
#include "wizard/views/step_pager.h"
#include "wizard/views/step_publish.h"
#include "wizard/views/step_style.h"
#include "wizard/views/step_topic.h"
#include "wizard/views/tune_content.h"
#include "wizard/views/tune_sheet.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

PostsCompanion postRow(std::optional<QString> title, std::optional<std::optional<QString>> notes = std::nullopt,
    std::optional<double> humanize = std::nullopt)
{
    PostsCompanion row;
    if (title)
        row.title = *title;
    if (notes)
        row.polishInstruction = *notes;
    if (humanize)
        row.humanizeStrictness = *humanize;
    return row;
}

class WizardPulledRowsTest : public ::testing::TestWithParam<QSize> {
protected:
    void SetUp() override
    {
        f = std::make_unique<FrameFixture>(GetParam(),
            std::vector<Override>{
                messageHostProvider.overrideWithValue(std::static_pointer_cast<TransientMessageHost>(messages)),
                preferencesStoreProvider.overrideWithValue(std::shared_ptr<PreferencesStore>(prefs)),
            });
        projectId = await(f->ref->read(projectRepoProvider)->createProject(QStringLiteral("Harbour"), QString()));
        NewPost p;
        p.projectId = projectId;
        p.title = QStringLiteral("Harbour lights");
        p.contentType = QStringLiteral("general_post");
        postId = await(posts().createPost(p));
    }
    void TearDown() override { f.reset(); }

    PostRepo& posts() { return *f->ref->read(postRepoProvider); }
    Post row() { return *await(posts().getPostById(postId)); }
    ComposeScreenV2* page()
    {
        auto* shell = f->current<KestrumShellScreen>();
        return shell ? qobject_cast<ComposeScreenV2*>(shell->pageContent()) : nullptr;
    }
    bool settledOn(ComposeScreenV2* p, int step)
    {
        return waitUntil([&] { return p->pager()->index() == step && !p->pager()->moving(); });
    }
    // The compose page on the post, at the Style step, with its tune sheet open.
    TuneSheet* openTuneSheet()
    {
        setActivePostSelection(*f->ref, postId, projectId);
        f->go(QStringLiteral("/compose"));
        ComposeScreenV2* p = page();
        if (!p || !settledOn(p, 0))
            return nullptr;
        p->controller()->go(stepStyle);
        if (!settledOn(p, stepStyle) || !p->tuneButton()->isVisible())
            return nullptr;
        QTest::mouseClick(p->tuneButton(), Qt::LeftButton);
        return visibleChild<TuneSheet>(&f->window);
    }
    // A second post of the project, for keys that must never reach it.
    QString otherPost()
    {
        NewPost other;
        other.projectId = projectId;
        other.title = QStringLiteral("Harbour at night");
        other.contentType = QStringLiteral("general_post");
        return await(posts().createPost(other));
    }
    // The compose page on the post, at its Topic step with the title shown.
    StepTopic* openTopicStep(ComposeScreenV2*& p)
    {
        setActivePostSelection(*f->ref, postId, projectId);
        f->go(QStringLiteral("/compose"));
        p = page();
        if (!p || !settledOn(p, 0))
            return nullptr;
        auto* topic = p->step<StepTopic>();
        if (!topic || !waitUntil([&] { return topic->titleField()->text() == QStringLiteral("Harbour lights"); }))
            return nullptr;
        return topic;
    }
    // The other device deletes the post; its delete reaches this one.
    void deletePostOn(SecondDevice& b, ContainerSync& a)
    {
        await(b.db->transaction([&](DbTx& tx) {
            tx.deleteWhere<Post>(Where::eq(QStringLiteral("id"), postId));
            tx.upsert(
                SyncTombstonesCompanion::insert(QStringLiteral("posts:") + postId, QStringLiteral("posts"), postId));
        }));
        b.sync();
        a.sync();
    }
    void shot(QWidget& window, const QString& name)
    {
        const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        FrameFixture::settle();
        QTest::qWait(300);
        const QSize size = GetParam();
        EXPECT_TRUE(window.grab().save(
            QDir(dir).filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()))));
    }

    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    FakeBackend backend;
    FakeSyncStore store{backend};
    std::unique_ptr<FrameFixture> f;
    QString projectId;
    QString postId;
};

TEST_P(WizardPulledRowsTest, TheOpenTopicAndStyleStepsShowTheNewerRowAndKeepTheCursor)
{
    ComposeScreenV2* p = nullptr;
    StepTopic* topic = openTopicStep(p);
    ASSERT_NE(topic, nullptr);
    topic->titleField()->setFocus();
    topic->titleField()->setCursorPosition(7);

    const QString newer = QStringLiteral("Harbour lights after the storm");
    await(posts().saveEdit(postId, postRow(QStringLiteral("Harbour lights")), postRow(newer)));
    ASSERT_TRUE(waitUntil([&] { return topic->titleField()->text() == newer; })) << "the newer title shows";
    EXPECT_EQ(topic->titleField()->cursorPosition(), 7);
    EXPECT_EQ(p->headerTitle()->text(), newer);
    shot(f->window, QStringLiteral("wizard-topic-pulled-title"));

    p->controller()->go(2);
    ASSERT_TRUE(settledOn(p, 2));
    auto* style = p->step<StepStyle>();
    ASSERT_NE(style, nullptr);
    await(posts().saveEdit(postId, postRow(std::nullopt, std::optional<QString>(), row().humanizeStrictness),
        postRow(std::nullopt, QStringLiteral("Keep it under 200 words and end with a question."), 0.25)));
    ASSERT_TRUE(waitUntil([&] {
        return style->notesField()->toPlainText() == QStringLiteral("Keep it under 200 words and end with a question.") &&
            style->humanizeSlider()->value() == 250;
    })) << "the newer notes and strength show";
    shot(f->window, QStringLiteral("wizard-style-pulled-notes"));
    EXPECT_TRUE(messages->texts().isEmpty());
}

TEST_P(WizardPulledRowsTest, TheOpenVersionShowsTheNewerTextWhileUnedited)
{
    setActivePostSelection(*f->ref, postId, projectId);
    const QString draftId =
        await(f->ref->read(draftRepoProvider)->createDraft(QStringLiteral("Draft"), std::nullopt, postId));
    auto variants = f->ref->read(variantRepoProvider);
    const QString variantId =
        await(variants->createVariant(QStringLiteral("Lights on the water."), draftId, QStringLiteral("linkedin")));
    const Variant opened = *await(variants->getVariantById(variantId));
    PlatformDrillIn drillIn(*f->ref, opened, QStringLiteral("Harbour lights"), std::function<void()>([] {}));
    drillIn.resize(GetParam());
    drillIn.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&drillIn));
    drillIn.editor()->setFocus();
    QTextCursor at = drillIn.editor()->textCursor();
    at.setPosition(6);
    drillIn.editor()->setTextCursor(at);

    const QString newer = QStringLiteral("Lights on the water, and the boats coming home after the storm.");
    VariantsCompanion base;
    base.body = QStringLiteral("Lights on the water.");
    VariantsCompanion edit;
    edit.body = newer;
    await(variants->saveEdit(variantId, base, edit));
    ASSERT_TRUE(waitUntil([&] { return drillIn.editor()->toPlainText() == newer; })) << "the newer text shows";
    EXPECT_EQ(drillIn.editor()->textCursor().position(), 6);
    EXPECT_FALSE(drillIn.controller()->isDirty());
    shot(drillIn, QStringLiteral("wizard-version-pulled-text"));
}

// Another device deletes the post whose title has the cursor: the page stays on it, says so in
// a banner, and its fields take no more keys; the focus never lands in another post's field,
// and the other post is shown only when the user asks.
TEST_P(WizardPulledRowsTest, APostDeletedElsewhereKeepsThePageOnItAndNoKeyReachesAnotherPost)
{
    const QString otherId = otherPost();
    ContainerSync a(backend, *f->ref, prefs);
    SecondDevice b(backend);
    a.sync();
    b.sync();
    ComposeScreenV2* p = nullptr;
    StepTopic* topic = openTopicStep(p);
    ASSERT_NE(topic, nullptr);
    topic->titleField()->setFocus();
    topic->titleField()->end(false);
    QTest::keyClicks(topic->titleField(), QStringLiteral(" typed"));

    b.deletePost(postId);
    b.sync();
    a.sync();
    ASSERT_TRUE(waitUntil([&] { return p->notice()->isVisible(); })) << "the page says so";
    EXPECT_EQ(p->notice()->textLabel()->text(), ComposeWizardController::kPostDeletedText);
    EXPECT_EQ(p->controller()->post()->id, postId);
    EXPECT_EQ(p->headerTitle()->text(), QStringLiteral("Harbour lights typed"));
    topic = p->step<StepTopic>();
    ASSERT_NE(topic, nullptr);
    EXPECT_EQ(topic->titleField()->text(), QStringLiteral("Harbour lights typed"));
    EXPECT_FALSE(topic->titleField()->isEnabled()) << "the field takes no typing";
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(qobject_cast<QLineEdit*>(focused), nullptr) << "the focus is in no field";
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(focused), nullptr);
    QTest::keyClicks(focused ? focused : static_cast<QWidget*>(&f->window), QStringLiteral("stray"));
    shot(f->window, QStringLiteral("wizard-post-deleted-elsewhere"));
    p->controller()->flushTitle();
    EXPECT_EQ(topic->titleField()->text(), QStringLiteral("Harbour lights typed"));
    EXPECT_EQ(await(posts().getPostById(otherId))->title, QStringLiteral("Harbour at night"));

    // The way on: the post the scope holds now, ready for typing again.
    QTest::mouseClick(p->notice()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !p->notice()->isVisible(); }));
    EXPECT_EQ(p->controller()->post()->id, otherId);
    EXPECT_EQ(p->headerTitle()->text(), QStringLiteral("Harbour at night"));
    topic = p->step<StepTopic>();
    ASSERT_NE(topic, nullptr);
    EXPECT_TRUE(topic->titleField()->isEnabled());
    EXPECT_EQ(await(posts().getPostById(otherId))->title, QStringLiteral("Harbour at night"));
}

// Another device deletes the post while this one's title typed for it is not pushed yet: the page
// says the post is gone; "Keep mine" on that card brings the post back, and the page lives again
// on it, showing the kept title and taking typing, which reaches that post only.
TEST_P(WizardPulledRowsTest, KeepMineBringsTheDeletedPostBackToLifeOnThePage)
{
    const QString otherId = otherPost();
    ContainerSync a(backend, *f->ref, prefs);
    SecondDevice b(backend);
    a.sync();
    b.sync();
    ComposeScreenV2* p = nullptr;
    StepTopic* topic = openTopicStep(p);
    ASSERT_NE(topic, nullptr);
    topic->titleField()->setFocus();
    topic->titleField()->end(false);
    QTest::keyClicks(topic->titleField(), QStringLiteral(" typed"));
    ASSERT_TRUE(waitUntil([&] { return row().title == QStringLiteral("Harbour lights typed"); }));
    // A scope card (the classic page's, opened over this one) settles on the post the scope
    // stands in once this one is gone, before this page has read whether its post was deleted.
    const Subscription card = f->ref->listen(
        activePostProvider,
        [&](const auto&, const std::optional<Post>& shown) {
            if (shown && shown->id == otherId)
                setActivePostSelection(*f->ref, otherId, projectId);
        },
        false);

    b.deletePost(postId);
    b.sync();
    a.sync();
    ASSERT_TRUE(waitUntil([&] { return p->notice()->isVisible(); })) << "the page says the post is gone";
    ASSERT_EQ(p->controller()->post()->id, postId);
    ASSERT_EQ(f->ref->read(activePostIdProvider), otherId);
    const auto cards = await(
        f->ref->read(appDatabaseProvider)->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))));
    ASSERT_EQ(cards.size(), 1u);

    await(a.service->resolveConflictUseLocal(cards[0].id));
    ASSERT_TRUE(waitUntil([&] { return !p->notice()->isVisible(); })) << "the banner goes";
    EXPECT_FALSE(p->controller()->postDeleted());
    ASSERT_TRUE(p->controller()->post().has_value());
    EXPECT_EQ(p->controller()->post()->id, postId);
    EXPECT_EQ(p->headerTitle()->text(), QStringLiteral("Harbour lights typed"));
    topic = p->step<StepTopic>();
    ASSERT_NE(topic, nullptr);
    EXPECT_EQ(topic->titleField()->text(), QStringLiteral("Harbour lights typed"));
    ASSERT_TRUE(topic->titleField()->isEnabled()) << "the field takes typing again";
    shot(f->window, QStringLiteral("wizard-post-back-by-keep-mine"));
    topic->titleField()->setFocus();
    topic->titleField()->end(false);
    QTest::keyClicks(topic->titleField(), QStringLiteral(" again"));
    ASSERT_TRUE(waitUntil([&] { return row().title == QStringLiteral("Harbour lights typed again"); }));
    a.sync();
    b.sync();
    EXPECT_EQ(await(b.posts.getPostById(postId))->title, QStringLiteral("Harbour lights typed again"));
    EXPECT_EQ(await(posts().getPostById(otherId))->title, QStringLiteral("Harbour at night"));
    EXPECT_EQ(await(b.posts.getPostById(otherId))->title, QStringLiteral("Harbour at night"));
}

// While the page says its post was deleted, the user moves the scope to another project (one
// with no post yet). The post coming back ("Keep mine") leaves the scope where the user put it.
TEST_P(WizardPulledRowsTest, APostComingBackLeavesTheProjectTheUserPickedSinceItsDelete)
{
    ContainerSync a(backend, *f->ref, prefs);
    SecondDevice b(backend);
    a.sync();
    b.sync();
    ComposeScreenV2* p = nullptr;
    StepTopic* topic = openTopicStep(p);
    ASSERT_NE(topic, nullptr);
    ASSERT_TRUE(await(posts().saveEdit(postId, postRow(QStringLiteral("Harbour lights")),
                                       postRow(QStringLiteral("Renamed here"))))
                    .written);
    deletePostOn(b, a);
    ASSERT_TRUE(waitUntil([&] { return p->notice()->isVisible(); })) << "the page says the post is gone";
    FrameFixture::settle();

    const QString picked = await(f->ref->read(projectRepoProvider)->createProject("Picked", ""));
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<Project> listed = f->ref->read(projectsStreamProvider).valueOr({});
        return std::any_of(listed.begin(), listed.end(), [&](const Project& project) { return project.id == picked; });
    }));
    setActiveProjectSelection(*f->ref, picked, std::nullopt, false);
    FrameFixture::settle();
    ASSERT_EQ(f->ref->read(activeProjectIdProvider), picked);

    const auto cards = await(
        f->ref->read(appDatabaseProvider)->select<SyncConflict>(Query(Where::isNull(QStringLiteral("resolved_at")))));
    ASSERT_EQ(cards.size(), 1u);
    await(a.service->resolveConflictUseLocal(cards[0].id));
    ASSERT_TRUE(await(posts().getPostById(postId)).has_value());
    FrameFixture::settle();
    QTest::qWait(200);
    EXPECT_EQ(f->ref->read(activeProjectIdProvider), picked) << "the scope stays on the project picked";
    EXPECT_NE(f->ref->read(activePostIdProvider), std::optional<QString>(postId));
}

// The post shown on the Publish step is deleted on another device; the banner's way on leads to
// the post the scope holds now, which has two versions: the Publish step lists them and offers
// no "Generate versions".
TEST_P(WizardPulledRowsTest, TheWayOnFromADeletedPostShowsTheVersionsOfThePostSelected)
{
    NewPost other;
    other.projectId = projectId;
    other.title = QStringLiteral("Harbour at night");
    other.contentType = QStringLiteral("general_post");
    const QString otherId = await(posts().createPost(other));
    const QString otherDraft =
        await(f->ref->read(draftRepoProvider)->createDraft(QStringLiteral("Night draft"), std::nullopt, otherId));
    auto variants = f->ref->read(variantRepoProvider);
    const QString x = await(variants->createVariant(QStringLiteral("Night on X."), otherDraft, QStringLiteral("x")));
    const QString linkedin =
        await(variants->createVariant(QStringLiteral("Night on LinkedIn."), otherDraft, QStringLiteral("linkedin")));
    ContainerSync a(backend, *f->ref, prefs);
    SecondDevice b(backend);
    a.sync();
    b.sync();
    setActivePostSelection(*f->ref, postId, projectId);
    f->go(QStringLiteral("/compose"));
    ComposeScreenV2* p = page();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(settledOn(p, 0));
    p->controller()->go(stepPublish);
    ASSERT_TRUE(settledOn(p, stepPublish));
    ASSERT_NE(p->step<StepPublish>(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return p->step<StepPublish>()->button(QStringLiteral("Generate versions")); }))
        << "the shown post has no versions yet";

    b.deletePost(postId);
    b.sync();
    a.sync();
    ASSERT_TRUE(waitUntil([&] { return p->notice()->isVisible(); })) << "the page says so";
    QTest::mouseClick(p->notice()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return p->controller()->post() && p->controller()->post()->id == otherId; }));
    ASSERT_TRUE(settledOn(p, stepPublish));
    StepPublish* publish = p->step<StepPublish>();
    ASSERT_NE(publish, nullptr);
    EXPECT_TRUE(waitUntil([&] { return publish->row(x) && publish->row(linkedin); })) << "both versions show";
    EXPECT_EQ(publish->button(QStringLiteral("Generate versions")), nullptr);
    EXPECT_FALSE(p->mainButton()->isVisible()) << "the bar offers no generation either";
    shot(f->window, QStringLiteral("wizard-publish-after-deleted-post"));
}

// Another device deletes the version whose page is open with the cursor in its editor, or that
// version's post: the page says so, the editor keeps the focus and the words and takes no key,
// the address field takes none either, and its actions are off.
TEST_P(WizardPulledRowsTest, AVersionOrItsPostDeletedElsewhereHoldsItsEditorAndSaysSo)
{
    ContainerSync a(backend, *f->ref, prefs);
    SecondDevice b(backend);
    // The scope is live, as the guided page keeps it, so a version's page opens on its post.
    const Subscription scope = f->ref->listen(activePostProvider, [](const auto&, const auto&) {});
    for (const bool postGoes : {false, true}) {
        SCOPED_TRACE(postGoes ? "the post deleted" : "the version deleted");
        NewPost p;
        p.projectId = projectId;
        p.title = QStringLiteral("Harbour lights");
        p.contentType = QStringLiteral("general_post");
        const QString shownPost = postGoes ? await(posts().createPost(p)) : postId;
        setActivePostSelection(*f->ref, shownPost, projectId);
        ASSERT_TRUE(waitForActivePost(*f->ref, shownPost));
        const QString draftId =
            await(f->ref->read(draftRepoProvider)->createDraft(QStringLiteral("Draft"), std::nullopt, shownPost));
        auto variants = f->ref->read(variantRepoProvider);
        const QString variantId =
            await(variants->createVariant(QStringLiteral("Lights on the water."), draftId, QStringLiteral("linkedin")));
        a.sync();
        b.sync();
        const Variant opened = *await(variants->getVariantById(variantId));
        PlatformDrillIn drillIn(*f->ref, opened, QStringLiteral("Harbour lights"), std::function<void()>([] {}));
        drillIn.resize(GetParam());
        drillIn.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&drillIn));
        ASSERT_TRUE(waitUntil([&] { return drillIn.controller()->post().has_value(); }));
        drillIn.editor()->setFocus();
        drillIn.editor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(drillIn.editor(), QStringLiteral(" Typed."));

        if (postGoes) {
            b.deletePost(shownPost);
        } else {
            await(b.variants.deleteVariantById(variantId));
        }
        b.sync();
        a.sync();
        ASSERT_TRUE(waitUntil([&] { return drillIn.notice()->isVisible(); })) << "the page says so";
        EXPECT_EQ(drillIn.notice()->textLabel()->text(),
            postGoes ? ComposeWizardController::kPostDeletedText : PlatformDrillInController::kVariantDeletedText);
        EXPECT_TRUE(drillIn.editorHoldLine()->isVisible());
        EXPECT_TRUE(drillIn.editor()->isReadOnly());
        EXPECT_EQ(QApplication::focusWidget(), drillIn.editor()) << "the focus stays where it was";
        QTest::keyClicks(drillIn.editor(), QStringLiteral(" Stray"));
        EXPECT_EQ(drillIn.editor()->toPlainText(), QStringLiteral("Lights on the water. Typed."));
        QTest::keyClicks(drillIn.urlField(), QStringLiteral("https://stray.example"));
        EXPECT_EQ(drillIn.urlField()->text(), QString()) << "the address takes no key either";
        for (QPushButton* button : drillIn.findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Save") || button->text() == QStringLiteral("Post now")) {
                EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
            }
        }
        shot(drillIn, postGoes ? QStringLiteral("wizard-version-of-post-deleted-elsewhere")
                               : QStringLiteral("wizard-version-deleted-elsewhere"));
        EXPECT_EQ(await(variants->getVariantById(variantId)).has_value(), postGoes);
        if (postGoes) {
            EXPECT_EQ(await(variants->getVariantById(variantId))->body, QStringLiteral("Lights on the water."));
        }
    }
}

// The tune sheet is open when another device deletes its post: it stays open on that post, says
// so, and its controls take no more input; nothing reaches the post the scope holds now.
TEST_P(WizardPulledRowsTest, AnOpenTuneSheetOfAPostDeletedElsewhereSaysSoAndTakesNoInput)
{
    NewPost other;
    other.projectId = projectId;
    other.title = QStringLiteral("Harbour at night");
    other.contentType = QStringLiteral("general_post");
    const QString otherId = await(posts().createPost(other));
    const Post otherBefore = *await(posts().getPostById(otherId));
    ContainerSync a(backend, *f->ref, prefs);
    SecondDevice b(backend);
    a.sync();
    b.sync();
    auto* sheet = openTuneSheet();
    ASSERT_NE(sheet, nullptr);
    auto* tune = sheet->findChild<TuneContent*>();
    ASSERT_NE(tune, nullptr);
    EXPECT_FALSE(tune->notice()->isVisible());
    const int slider = tune->humanizeSlider()->value();

    deletePostOn(b, a);
    ASSERT_TRUE(waitUntil([&] { return tune->notice()->isVisible(); })) << "the sheet says so";
    EXPECT_EQ(tune->notice()->textLabel()->text(), ComposeWizardController::kPostDeletedText);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(tune->controller()->post().id, postId);
    for (QPushButton* chip : tune->voiceChips())
        EXPECT_FALSE(chip->isEnabled()) << chip->text().toStdString();
    EXPECT_FALSE(tune->humanizeSlider()->isEnabled());
    EXPECT_FALSE(tune->profileRow()->isEnabled());
    EXPECT_FALSE(tune->resetButton()->isEnabled());
    shot(f->window, QStringLiteral("wizard-tune-post-deleted-elsewhere"));

    for (QPushButton* chip : tune->voiceChips())
        QTest::mouseClick(chip, Qt::LeftButton);
    tune->humanizeSlider()->setFocus();
    QTest::keyClick(tune->humanizeSlider(), Qt::Key_End);
    EXPECT_EQ(tune->humanizeSlider()->value(), slider);
    // Closing writes what the sheet holds at once.
    sheet->reject();
    ASSERT_TRUE(waitUntil([&] { return f->window.findChildren<TuneSheet*>().isEmpty(); }));
    ASSERT_TRUE(waitUntil([] { return QuitCoordinator::instance().runningWrites().isEmpty(); }));
    EXPECT_FALSE(await(posts().getPostById(postId)).has_value()) << "nothing brought the deleted post back";
    const Post otherAfter = *await(posts().getPostById(otherId));
    EXPECT_EQ(otherAfter.humanizeStrictness, otherBefore.humanizeStrictness);
    EXPECT_EQ(otherAfter.voiceModesOverrideEnabled, otherBefore.voiceModesOverrideEnabled);
    EXPECT_EQ(otherAfter.voiceModesOverride, otherBefore.voiceModesOverride);
}

// The user has scrolled the tune sheet down to its lower controls when another device deletes
// the post: the notice that appears at the top of the sheet is brought into sight, whole.
TEST_P(WizardPulledRowsTest, TheTuneSheetsNoticeOfADeletedPostAppearsInSight)
{
    ContainerSync a(backend, *f->ref, prefs);
    SecondDevice b(backend);
    a.sync();
    b.sync();
    auto* sheet = openTuneSheet();
    ASSERT_NE(sheet, nullptr);
    auto* tune = sheet->findChild<TuneContent*>();
    ASSERT_NE(tune, nullptr);
    auto* scroll = sheet->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    FrameFixture::settle();
    // Down to "Reset all overrides", the slider holding the focus.
    scroll->ensureWidgetVisible(tune->resetButton());
    tune->humanizeSlider()->setFocus(Qt::MouseFocusReason);
    FrameFixture::settle();
    if (GetParam().height() <= 600) {
        ASSERT_GT(scroll->verticalScrollBar()->value(), 0) << "the sheet scrolls at this size";
    }

    deletePostOn(b, a);
    ASSERT_TRUE(waitUntil([&] { return tune->notice()->isVisible(); }));
    FrameFixture::settle();
    const QRect inViewport(tune->notice()->mapTo(scroll->viewport(), QPoint()), tune->notice()->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport))
        << "the notice at " << inViewport.y() << ".." << inViewport.bottom() << " of a viewport "
        << scroll->viewport()->height() << " high";
    shot(f->window, QStringLiteral("wizard-tune-notice-in-sight"));
}

INSTANTIATE_TEST_SUITE_P(BothSizes, WizardPulledRowsTest, ::testing::Values(QSize(1280, 800), QSize(800, 600)),
    [](const auto& info) { return QStringLiteral("w%1").arg(info.param.width()).toStdString(); });

} // namespace
