/*
 * Drives the guided compose page inside the main window, from the Topic step to Publish, and
 * checks what is stored as well as what is drawn. Most tests follow one path: seed a project and a
 * post through the repositories, select the post, go to "/compose", then work the page with
 * simulated clicks and keys. Saving, paging and layout finish later, so a check waits for the
 * stored value, the settled pager or the visible widget first. Two tests need the database file
 * held by a second user, and they free it again to see the kept values written. The tests without
 * the shared fixture build their own frame, with its size or services given at the start.
 */
#include "config/app_providers.h"
#include "core/transient_message_host.h"
#include "data/network/network_logging_client.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "frame/views/kestrum_shell_screen.h"
#include "support/fake_backend.h"
#include "support/file_hold.h"
#include "support/frame_fixture.h"
#include "support/layout_settles.h"
#include "support/list_row_checks.h"
#include "support/recording_hosts.h"
#include "support/recording_network_log.h"
#include "support/text_recording_device.h"
#include "ui/components/empty_state.h"
#include "ui/confirm_action_dialog.h"
#include "ui/components/transient_message_overlay.h"
#include "wizard/views/compose_screen_v2.h"
#include "wizard/views/cover_version_menu_sheet.h"
#include "wizard/views/polish_source_delegate.h"
#include "wizard/views/step_cover.h"
#include "wizard/views/step_pager.h"
#include "wizard/views/step_source.h"
#include "wizard/views/step_style.h"
#include "wizard/views/step_topic.h"
#include "wizard/views/tune_content.h"
#include "wizard/views/tune_sheet.h"
#include "writing/cover_image_service.h"
#include "writing/writing_providers.h"
#include "data/repos/style_profile_repo.h"
#include "data/db/database_providers.h"
#include "data/sync/sync_service.h"
#include "writing/humanize_service.h"

#include <QDir>
#include <sqlite3.h>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The backend sends this text as the cover, and a test compares the stored post with it, so both
// sides have to use the same constant.
constexpr char kPng[] = "data:image/png;base64,iVBORw0KGgo=";

// The main window on "/compose"; covers come from a fake backend.
class ComposeScreenV2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only cover requests succeed. Anything else the page may send gets a 404, so a test
        // cannot come to depend on an answer it did not set up.
        backend.setDefaultHandler([](const RecordedRequest& r) {
            if (r.path.endsWith(QLatin1String("/cover-image")))
                return FakeResponse::json(200, {{"image_data_uri", kPng}, {"prompt", "harbour"}});
            return FakeResponse::json(404, {{"detail", "no"}});
        });
        // The overrides go in as the frame is built, so the page finds the recording host, the
        // preferences in memory and the cover service when it first reads them.
        f = std::make_unique<FrameFixture>(QSize(1280, 860),
            std::vector<Override>{
                messageHostProvider.overrideWithValue(std::static_pointer_cast<TransientMessageHost>(messages)),
                preferencesStoreProvider.overrideWithValue(std::shared_ptr<PreferencesStore>(prefs)),
                coverImageServiceProvider.overrideWith([this](Ref& ref) {
                    // The service gets the fake backend's base address, while its repositories
                    // come from the frame, so a generated cover lands in the same database that
                    // row() reads.
                    return std::make_shared<CoverImageService>(
                        client, backend.baseUrl(), ref.watch(sourceRepoProvider), ref.watch(postRepoProvider));
                }),
            });
        // Created but not selected: a test selects a post together with this project, or leaves
        // the selection empty on purpose.
        projectId = await(f->ref->read(projectRepoProvider)->createProject(QStringLiteral("Harbour"), QString()));
    }
    // The window goes first, while the backend, the client and the recording hosts it was given
    // still exist.
    void TearDown() override { f.reset(); }

    // Stores a post in the fixture's project and returns its id. It does not select the post.
    QString makePost(const QString& title)
    {
        NewPost p;
        p.projectId = projectId;
        p.title = title;
        p.contentType = QStringLiteral("general_post");
        return await(f->ref->read(postRepoProvider)->createPost(p));
    }
    // Reads the stored post anew on each call, so it can be polled to see a save arrive. The post
    // must exist, as the answer is dereferenced.
    Post row(const QString& id) { return *await(f->ref->read(postRepoProvider)->getPostById(id)); }
    // Gives null when the main window shows another screen or the shell holds another page, so
    // call it after go() and check the result.
    ComposeScreenV2* page()
    {
        auto* shell = f->current<KestrumShellScreen>();
        return shell ? qobject_cast<ComposeScreenV2*>(shell->pageContent()) : nullptr;
    }
    // The index alone is not enough, because the pager can already name the new step while it is
    // still moving and clicks would land on widgets in motion.
    bool settledOn(ComposeScreenV2* p, int step)
    {
        return waitUntil([&] { return p->pager()->index() == step && !p->pager()->moving(); });
    }
    // A failed ASSERT leaves only this helper and not the test that called it. The callers
    // therefore check with settledOn() that the step was reached.
    void next(ComposeScreenV2* p)
    {
        ASSERT_TRUE(p->mainButton()->isVisible());
        QTest::mouseClick(p->mainButton(), Qt::LeftButton);
    }
    // Polls for a tune sheet that is visible, as one may exist before it is shown. Returns null
    // when none appears in time, which the caller has to check.
    TuneSheet* openSheet()
    {
        TuneSheet* found = nullptr;
        waitUntil([&] {
            for (auto* s : f->window.findChildren<TuneSheet*>())
                if (s->isVisible())
                    found = s;
            return found != nullptr;
        });
        return found;
    }

    // The backend, client, message host and preferences are declared before the frame that uses
    // them, so they also outlive it if the frame is destroyed with the members.
    FakeBackend backend;
    std::shared_ptr<NetworkLoggingClient> client = std::make_shared<NetworkLoggingClient>(
        std::chrono::seconds(60), std::make_shared<RecordingNetworkLog>());
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    std::unique_ptr<FrameFixture> f;
    QString projectId;
};

// A long title in the header ends with "…" at the header's width, in a wide and a narrow
// window, and the header's buttons stay in the window.
TEST_F(ComposeScreenV2Test, ALongHeaderTitleEndsWithAnEllipsis)
{
    const QString title = QStringLiteral(
        "Harbour lights at night: what the fishermen of the northern coast still know about the weather");
    setActivePostSelection(*f->ref, makePost(title), projectId);
    f->go(QStringLiteral("/compose"));
    ComposeScreenV2* p = page();
    ASSERT_NE(p, nullptr);
    // From here on the label holds the full title, so whatever is shortened below is shortened in
    // the drawing.
    ASSERT_TRUE(waitUntil([&] { return p->headerTitle()->text() == title; }));
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        f->resizeContent(size.width(), size.height());
        QLabel* header = p->headerTitle();
        // Looks at the text as it was painted, since text() gives the whole title however little
        // of it fits.
        const auto drawn = paintedWidgetTexts(header);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_FALSE(drawn.front().isCut()) << drawn.front().text.toStdString();
        // Half a pixel is allowed for the fractional width of drawn text.
        EXPECT_LE(drawn.front().box.right(), header->width() + 0.5);
        // At the wide size the title may fit or be shortened, and both are right. When shortened,
        // it must be the start of the title plus the one character "…", which chopped(1) takes off
        // again.
        if (drawn.front().text != title) {
            EXPECT_TRUE(drawn.front().text.endsWith(QChar(0x2026))) << drawn.front().text.toStdString();
            EXPECT_TRUE(title.startsWith(drawn.front().text.chopped(1)));
        }
        // The right edge of the widget around the title, in window coordinates. A title that
        // pushed its neighbours outwards would carry this edge past the window.
        EXPECT_LE(header->parentWidget()->mapTo(&f->window, QPoint(header->parentWidget()->width(), 0)).x(),
            f->window.width());
        if (size.width() == 800) {
            EXPECT_NE(drawn.front().text, title) << "the title is longer than a narrow header";
        }
        // Pictures are written only when the variable names a directory; in an ordinary run this
        // block does nothing.
        if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
            EXPECT_TRUE(f->window.grab().save(
                QDir(dir).filePath(QStringLiteral("guided-header-%1x%2.png").arg(size.width()).arg(size.height()))));
        }
    }
}

TEST_F(ComposeScreenV2Test, WalksThroughEveryStepOfAPost)
{
    // The post and its source are stored before the page opens, so the Source step has one row to
    // show.
    const QString postId = makePost(QStringLiteral("Harbour lights"));
    NewSourceItem source;
    source.type = QStringLiteral("note");
    source.title = QStringLiteral("Night walk notes");
    source.postId = postId;
    const QString sourceId = await(f->ref->read(sourceRepoProvider)->createSourceItem(source));
    setActivePostSelection(*f->ref, postId, projectId);
    f->go(QStringLiteral("/compose"));

    ComposeScreenV2* p = page();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(waitUntil([&] { return p->headerTitle()->text() == QStringLiteral("Harbour lights"); }));
    EXPECT_EQ(p->headerCaption()->text(), QStringLiteral("Step 1 of 5 · Topic"));
    EXPECT_FALSE(p->tuneButton()->isVisible());

    // Topic: the header follows the field; the post gets the title after the pause.
    ASSERT_TRUE(settledOn(p, 0));
    auto* topic = p->step<StepTopic>();
    ASSERT_NE(topic, nullptr);
    // The field holds the old title, so it is emptied first. The header must follow each key at
    // once, which is why it is compared without waiting, while the stored title is polled.
    topic->titleField()->clear();
    QTest::keyClicks(topic->titleField(), QStringLiteral("Harbour at night"));
    EXPECT_EQ(p->headerTitle()->text(), QStringLiteral("Harbour at night"));
    EXPECT_TRUE(waitUntil([&] { return row(postId).title == QStringLiteral("Harbour at night"); }));

    // Source: tick the one source out.
    next(p);
    ASSERT_TRUE(settledOn(p, 1));
    // The step is kept per post, under a key that ends in the post's id. It counts from 0, so
    // Source is 1 although the caption calls it step 2.
    EXPECT_EQ(prefs->getInt(QStringLiteral("compose.v2.last_step.") + postId), 1);
    auto* sourceStep = p->step<StepSource>();
    ASSERT_NE(sourceStep, nullptr);
    // The position of the row is asked for next, and that means something only once the model is
    // filled and the list is on screen.
    ASSERT_TRUE(
        waitUntil([&] { return sourceStep->list()->model()->rowCount() == 1 && sourceStep->list()->isVisible(); }));
    const QRect rowRect = sourceStep->list()->visualRect(sourceStep->list()->model()->index(0, 0));
    // The tick box is painted by the delegate and is no widget, so the click goes to the viewport
    // at the place the delegate reports for this row.
    QTest::mouseClick(
        sourceStep->list()->viewport(), Qt::LeftButton, {}, PolishSourceDelegate::checkRect(rowRect).center());
    EXPECT_TRUE(waitUntil([&] {
        // The test made no draft, so the wait also covers the time until one exists. The excluded
        // source is kept in the draft and not in the source itself.
        const auto d = await(f->ref->read(draftRepoProvider)->getLatestDraft(postId));
        return d && d->polishExcludedSourceIds == QStringList{sourceId};
    }));
    EXPECT_TRUE(waitUntil(
        [&] { return sourceStep->countLine()->text() == QStringLiteral("0 of 1 sources will inform AI passes."); }));

    // Style: pick "Playful", then open and close the tune sheet.
    next(p);
    ASSERT_TRUE(settledOn(p, 2));
    auto* style = p->step<StepStyle>();
    ASSERT_NE(style, nullptr);
    EXPECT_TRUE(p->tuneButton()->isVisible());
    // Chips are counted from 0, so this is the fourth one.
    QTest::mouseClick(style->presetChips().at(3), Qt::LeftButton);
    // The preset is stored as overrides on the post. The emoji level stands for the group here,
    // and the line below names what else is overridden.
    EXPECT_TRUE(waitUntil([&] { return row(postId).emojiLevelOverride == QStringLiteral("medium"); }));
    EXPECT_EQ(style->toneLine()->text(),
        QStringLiteral("Overriding tone, punchiness, confidence, and emoji level for this post."));
    QTest::mouseClick(p->tuneButton(), Qt::LeftButton);
    TuneSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Tune ▸ Style"));
    // The panel takes 55 percent of the sheet's height, give or take 2: between 440 and 456 pixels
    // would be too narrow a demand for a fixed number, so the ratio is compared.
    EXPECT_NEAR(double(sheet->panelHeight()) / sheet->height(), 0.55, 0.02);
    sheet->reject();
    // Waits until the sheet is gone from the window's children and not merely hidden, so nothing
    // of it lies over the page when the next button is clicked.
    EXPECT_TRUE(waitUntil([&] { return f->window.findChildren<TuneSheet*>().isEmpty(); }));

    // Cover: generate one against the fake backend.
    next(p);
    ASSERT_TRUE(settledOn(p, 3));
    auto* cover = p->step<StepCover>();
    ASSERT_NE(cover, nullptr);
    // With no cover yet the step shows its placeholder, and the button pressed next belongs to
    // that.
    ASSERT_TRUE(cover->placeholder()->isVisible());
    QTest::mouseClick(cover->placeholderGenerateButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return row(postId).coverImageDataUri == QString::fromLatin1(kPng); }));
    // The cover is stored before the controller is done, so the strip and the end of the busy
    // state are waited for separately.
    EXPECT_TRUE(waitUntil([&] { return cover->versionStrip()->isVisible() && !cover->controller()->busy(); }));
    EXPECT_TRUE(messages->texts().contains(QStringLiteral("New cover applied.")));
    // Holding a tile opens its menu; a tap on a tile would switch at once.
    ASSERT_TRUE(waitUntil([&] { return cover->versionStrip()->model()->rowCount() == 1; }));
    const QPoint tile = cover->versionStrip()->visualRect(cover->versionStrip()->model()->index(0, 0)).center();
    // The button is pressed and not released. The wait that follows keeps events running, so the
    // time for a hold can pass and the menu can open.
    QTest::mousePress(cover->versionStrip()->viewport(), Qt::LeftButton, {}, tile);
    CoverVersionMenuSheet* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        menu = f->window.findChild<CoverVersionMenuSheet*>();
        return menu && menu->isVisible();
    }));
    // Let go only after the menu is up; an earlier release would count as a tap.
    QTest::mouseRelease(cover->versionStrip()->viewport(), Qt::LeftButton, {}, tile);
    QTest::mouseClick(menu->setActiveEntry(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return messages->texts().contains(QStringLiteral("Cover switched.")); }));

    // Publish: nothing to publish yet.
    next(p);
    // The last index is 4, shown as step 5. No body text was written on the way here, so there is
    // nothing to make versions from and the main button stays disabled.
    ASSERT_TRUE(settledOn(p, 4));
    EXPECT_EQ(p->headerCaption()->text(), QStringLiteral("Step 5 of 5 · Publish"));
    EXPECT_EQ(p->mainButton()->text(), QStringLiteral("Generate versions"));
    EXPECT_FALSE(p->mainButton()->isEnabled());
}

// While another program holds the database file the title, the Style step and the tune sheet
// cannot save: each shows that its value is not saved, keeps it, and writes it once the file is
// free again.
TEST_F(ComposeScreenV2Test, ValuesThatCouldNotBeSavedAreMarkedUntilTheyAreWritten)
{
    const QString postId = makePost(QStringLiteral("Harbour lights"));
    setActivePostSelection(*f->ref, postId, projectId);
    f->go(QStringLiteral("/compose"));
    ComposeScreenV2* p = page();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(settledOn(p, 0));
    ASSERT_TRUE(waitUntil([&] { return p->headerTitle()->text() == QStringLiteral("Harbour lights"); }));

    // A second connection to the page's own database file stands for the other program. Without
    // the create flag a wrong path fails here and does not make a new, empty file.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(f->ref->read(appDatabaseProvider)->filePath().toUtf8().constData(), &holder,
                  SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    // BEGIN EXCLUSIVE takes the write lock at once, whereas a plain BEGIN would take no lock until
    // its first statement. It is held until the COMMIT further down.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto* topic = p->step<StepTopic>();
    ASSERT_NE(topic, nullptr);
    // The keys are added to the title already in the field, which makes "Harbour lights at night".
    QTest::keyClicks(topic->titleField(), QStringLiteral(" at night"));
    next(p);
    ASSERT_TRUE(settledOn(p, 1));
    next(p);
    ASSERT_TRUE(settledOn(p, 2));
    auto* style = p->step<StepStyle>();
    ASSERT_NE(style, nullptr);
    // The slider runs in thousandths: 200 is stored as 0.2, the value looked for at the end.
    style->humanizeSlider()->setValue(200);
    QTest::mouseClick(p->tuneButton(), Qt::LeftButton);
    TuneSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    auto* tune = sheet->findChild<TuneContent*>();
    ASSERT_NE(tune, nullptr);
    // The chip is found by its key and not by its place in the row, so a new order of the presets
    // would not change what is pressed.
    for (QPushButton* chip : tune->voiceChips())
        if (chip->property("presetKey").toString() == QStringLiteral("humorous"))
            QTest::mouseClick(chip, Qt::LeftButton);
    // The title, the tune sheet and the Style step each keep their own mark, so all three are
    // waited for while the lock is still held.
    ASSERT_TRUE(waitUntil([&] {
        return p->titleUnsavedMark()->isVisible() && tune->unsavedLine()->isVisible() &&
            style->controller()->unsaved();
    })) << "each save fails after the busy time-out";
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    // Without a directory this returns before it resizes. With one, the window is left at 800x600,
    // the last size taken.
    const auto shot = [&](const QString& name) {
        if (dir.isEmpty())
            return;
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            f->resizeContent(size.width(), size.height());
            // Gives the layout time to follow the new size before the picture is taken.
            QTest::qWait(300);
            EXPECT_TRUE(f->window.grab().save(
                QDir(dir).filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()))));
        }
    };
    shot(QStringLiteral("unsaved-tune"));
    sheet->reject();
    ASSERT_TRUE(waitUntil([&] { return f->window.findChildren<TuneSheet*>().isEmpty(); }));
    // The step under the sheet has a line of its own, so closing the sheet does not hide that
    // something is still unsaved.
    EXPECT_TRUE(style->unsavedLine()->isVisible());
    EXPECT_EQ(p->titleUnsavedMark()->toolTip(), QStringLiteral("Failed saving title"));
    shot(QStringLiteral("unsaved-style"));

    // The other connection wrote nothing, so the COMMIT changes no data and only gives the lock
    // back.
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // Nothing is typed or pressed after the lock is gone, so the values can reach the post only
    // through a new attempt by the page. All three must be there in the same read.
    ASSERT_TRUE(waitUntil([&] {
        const Post stored = row(postId);
        return stored.title == QStringLiteral("Harbour lights at night") && stored.humanizeStrictness == 0.2 &&
            stored.voiceModesOverrideEnabled;
    })) << "written again once the file is free";
    // The marks are cleared after the write, hence a wait of their own.
    EXPECT_TRUE(waitUntil([&] { return !p->titleUnsavedMark()->isVisible() && !style->unsavedLine()->isVisible(); }));
}

// At both window sizes the sources of the Source step show whole, as wide as the list and all
// at their full height: the step scrolls as one page instead of squeezing the list under the
// scope.
TEST_F(ComposeScreenV2Test, SourceRowsShowWholeAtBothSizes)
{
    const QString postId = makePost(QStringLiteral("Harbour lights"));
    // Ten rows make the list taller than a squeezed one could show; the last has index 9.
    for (int i = 0; i < 10; ++i) {
        NewSourceItem source;
        source.type = QStringLiteral("note");
        source.title = QStringLiteral("Night walk notes along the harbour wall, part %1").arg(i + 1);
        source.postId = postId;
        await(f->ref->read(sourceRepoProvider)->createSourceItem(source));
    }
    setActivePostSelection(*f->ref, postId, projectId);
    f->go(QStringLiteral("/compose"));
    ComposeScreenV2* p = page();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(settledOn(p, 0));
    next(p);
    ASSERT_TRUE(settledOn(p, 1));
    auto* step = p->step<StepSource>();
    ASSERT_NE(step, nullptr);
    QListView* list = step->list();
    // The 10 at the end is the number of rows seeded above.
    expectRowsFitViewport({{"guided sources", &f->window, [&] { return list; }, 10}});
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        f->resizeContent(size.width(), size.height());
        // bottom() is the last pixel inside the row, so it has to be smaller than the height: a
        // row that ends flush with a viewport of 600 has bottom 599.
        ASSERT_TRUE(waitUntil([&] {
            return list->visualRect(list->model()->index(9, 0)).bottom() < list->viewport()->height();
        })) << "the last row shows whole at " << size.width() << "x" << size.height();
    }
}

TEST_F(ComposeScreenV2Test, ADraftIdInTheRouteShowsThatDraftsPost)
{
    // The two posts lie in different projects, so the route has to change the project as well as
    // the post.
    const QString shown = makePost(QStringLiteral("Shown first"));
    const QString otherProject =
        await(f->ref->read(projectRepoProvider)->createProject(QStringLiteral("Elsewhere"), QString()));
    NewPost other;
    other.projectId = otherProject;
    other.title = QStringLiteral("The other post");
    other.contentType = QStringLiteral("general_post");
    const QString otherId = await(f->ref->read(postRepoProvider)->createPost(other));
    const QString draftId = await(
        f->ref->read(draftRepoProvider)->createDraft(QStringLiteral("x"), QStringLiteral("general_post"), otherId));
    // Written before the page opens and for the other post only. Index 2 is the Style step, so
    // landing there shows that the page took up that post's own place.
    prefs->setInt(QStringLiteral("compose.v2.last_step.") + otherId, 2);
    // The first post is selected on purpose, as the draft in the route must win over the
    // selection.
    setActivePostSelection(*f->ref, shown, projectId);

    f->go(QStringLiteral("/compose?draftId=") + draftId);
    ComposeScreenV2* p = page();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(waitUntil([&] { return p->headerTitle()->text() == QStringLiteral("The other post"); }));
    // The project in scope has moved along with the post, away from the one selected above.
    EXPECT_EQ(f->ref->read(activeProjectIdProvider), otherProject);
    EXPECT_TRUE(settledOn(p, 2));
    EXPECT_EQ(p->headerCaption()->text(), QStringLiteral("Step 3 of 5 · Style"));
}

TEST_F(ComposeScreenV2Test, WithoutAPostThePageAsksForOneAndStartsIt)
{
    // Both selections are emptied, though the project from SetUp is still stored. The page must
    // cope without either and later find that project for the new post.
    f->ref->set(activeProjectIdProvider, std::optional<QString>());
    f->ref->set(activePostIdProvider, std::optional<QString>());
    f->go(QStringLiteral("/compose"));
    ComposeScreenV2* p = page();
    ASSERT_NE(p, nullptr);
    // Compares the widgets themselves: the body shown is the very empty state the page hands out.
    EXPECT_TRUE(waitUntil([&] { return p->shownBody() == p->noPostState(); }));
    EXPECT_EQ(p->headerTitle()->text(), QStringLiteral("New post"));
    EXPECT_FALSE(p->closeButton()->isVisible());
    EXPECT_FALSE(p->moreButton()->isVisible());

    QPushButton* start = p->noPostState()->actionButton();
    ASSERT_NE(start, nullptr) << "the empty state leads on";
    EXPECT_EQ(start->text(), QStringLiteral("Start a post"));
    QTest::mouseClick(start, Qt::LeftButton);
    // The body can change before the post is there, so both are required before the post is read
    // below.
    ASSERT_TRUE(waitUntil([&] { return p->shownBody() != p->noPostState() && p->controller()->post(); }));
    EXPECT_EQ(p->controller()->post()->projectId, projectId) << "a blank post of the project in scope";
    EXPECT_TRUE(p->closeButton()->isVisible());
}

} // namespace

// One long unbroken word in the title becomes a tag of its own: its pill is cut with "…" within
// the Topic step at 800x600 and shown whole in its tooltip; a short tag keeps its whole text.
TEST_F(ComposeScreenV2Test, ALongTagPillIsCutWithinThePage)
{
    // A run of 120 letters offers no place to break, so the pill can neither wrap nor fit whole at
    // the narrow size.
    const QString longTag = QString(120, 'w');
    const QString postId = makePost(QStringLiteral("Harbour ") + longTag);
    setActivePostSelection(*f->ref, postId, projectId);
    // Made small before the page opens, so the pills are first laid out at the narrow width.
    f->window.resize(800, 600);
    f->go(QStringLiteral("/compose"));
    ComposeScreenV2* p = page();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(settledOn(p, 0));
    auto* topic = p->step<StepTopic>();
    ASSERT_NE(topic, nullptr);
    QPushButton* longChip = nullptr;
    QPushButton* shortChip = nullptr;
    // The tooltip holds the whole tag even where the text is cut, so it tells the chips apart.
    // "Harbour" in the title gives the tag "harbour" in lower case. The pointers are looked up
    // again on each poll.
    ASSERT_TRUE(waitUntil([&] {
        for (QPushButton* chip : topic->tagChips()) {
            if (chip->toolTip() == longTag)
                longChip = chip;
            if (chip->toolTip() == "harbour")
                shortChip = chip;
        }
        return longChip && shortChip && longChip->isVisible();
    }));
    // The layout has to come to rest before positions are measured.
    FrameFixture::settle();
    // The right edge of the step in window coordinates, the common ground on which the chip's edge
    // can be compared with it.
    const int right = topic->mapTo(&f->window, QPoint(topic->width(), 0)).x();
    EXPECT_LE(longChip->mapTo(&f->window, QPoint(longChip->width(), 0)).x(), right);
    EXPECT_TRUE(longChip->text().endsWith(QChar(0x2026))) << longChip->text().toStdString();
    EXPECT_EQ(shortChip->text(), "harbour");
    if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(f->window.grab().save(QDir(dir).filePath(QStringLiteral("guided-topic-long-tag-800x600.png"))));
    }
    QTest::mouseClick(longChip, Qt::LeftButton);
    // The message tells that the click was handled, so the clipboard is read only after it.
    EXPECT_TRUE(waitUntil([&] { return messages->texts().size() > 0; }));
    EXPECT_EQ(requirePlatformPlugin<Clipboard>(*f->ref).text(), longTag) << "the whole tag is copied";

    // A wider window shows more of it, still within the page.
    const QString narrowText = longChip->text();
    f->window.resize(1280, 800);
    FrameFixture::settle();
    EXPECT_TRUE(waitUntil([&] { return longChip->text().size() > narrowText.size(); }));
    // The edge is measured again, because the step has grown with the window and the earlier value
    // no longer holds.
    EXPECT_LE(longChip->mapTo(&f->window, QPoint(longChip->width(), 0)).x(),
        topic->mapTo(&f->window, QPoint(topic->width(), 0)).x());
    if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(f->window.grab().save(QDir(dir).filePath(QStringLiteral("guided-topic-long-tag-1280x800.png"))));
    }
}

// A notice that stays on screen keeps clear of the guided page's bottom bar at both sizes: the
// tune and main buttons take a click over their whole face, on the Topic step and after the
// tune sheet (which hides the notice while it is open) has closed.
TEST(GuidedPageNotice, KeepsClearOfTheBottomBarAtBothSizes)
{
    for (const QSize size : {QSize(800, 600), QSize(1280, 800)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        // Each size gets a new frame, so nothing of the notice or the post of one round reaches
        // the next.
        FrameFixture f(size);
        const QString project = await(f.ref->read(projectRepoProvider)->createProject("Harbour", ""));
        const QString post = await(
            f.ref->read(postRepoProvider)
                ->createPost(NewPost{.projectId = project, .title = "Harbour lights", .contentType = "general_post"}));
        setActivePostSelection(*f.ref, post, project);
        f.go(QStringLiteral("/compose"));
        auto* shell = f.current<KestrumShellScreen>();
        ASSERT_NE(shell, nullptr);
        auto* p = qobject_cast<ComposeScreenV2*>(shell->pageContent());
        ASSERT_NE(p, nullptr);
        // The notice must keep clear of this button, so it has to be on screen before the notice
        // is shown.
        ASSERT_TRUE(waitUntil([&] { return p->mainButton()->isVisible(); }));

        TransientMessageOverlay* overlay = f.frame->messageOverlay();
        TransientMessage message;
        // A long text makes a tall notice, the harder case for staying clear of the bar.
        message.text = QStringLiteral("You are signed in, but this computer will not remember it: no keyring service "
                                      "answered. Staying signed in needs a Secret Service keyring.");
        // Fifteen seconds keep the notice alive while the test walks to the Style step and opens
        // and closes the sheet. If it ran out on the way, the later waits for it would fail.
        message.durationMs = 15000;
        message.showCloseIcon = true;
        f.ref->read(messageHostProvider)->show(message);
        // A hidden button counts as clear. That is the case for the tune button on the Topic step,
        // so its place is really tested only in the second call, on the Style step.
        const auto clearOf = [&](QWidget* button) {
            if (!button->isVisible())
                return ::testing::AssertionSuccess();
            // The button is mapped into the frame's coordinates, where the notice's geometry is
            // compared with it.
            const QRect face(button->mapTo(f.frame, QPoint()), button->size());
            if (overlay->geometry().intersects(face))
                return ::testing::AssertionFailure()
                    << button->objectName().toStdString() << " covered: notice at " << overlay->geometry().y() << "+"
                    << overlay->height() << ", button at " << face.y();
            // The points lie two pixels inside the edge: for a button of 100 by 40 they are (2,2),
            // the centre and (97,37).
            const QRect inner = button->rect().adjusted(2, 2, -2, -2);
            for (const QPoint at : {inner.topLeft(), inner.center(), inner.bottomRight()}) {
                // Asks the window what lies at that point, which also finds covers other than the
                // notice. A child of the button counts as the button.
                QWidget* hit = f.window.childAt(button->mapTo(&f.window, at));
                if (hit != button && !button->isAncestorOf(hit))
                    return ::testing::AssertionFailure() << button->objectName().toStdString() << " not clickable";
            }
            return ::testing::AssertionSuccess();
        };
        // The layout has to settle first, since a notice still being placed could pass or fail by
        // chance. A failed ASSERT in here leaves the lambda and not the test.
        const auto settledClear = [&] {
            LayoutWatch watch(&f.window);
            EXPECT_TRUE(watch.settles()) << "placing the notice asks for another layout pass";
            ASSERT_TRUE(overlay->isVisible());
            EXPECT_TRUE(f.frame->rect().contains(overlay->geometry()));
            EXPECT_TRUE(clearOf(p->mainButton()));
            EXPECT_TRUE(clearOf(p->tuneButton()));
        };
        settledClear();

        // On to the Style step, where the tune sheet opens over the page.
        for (const int step : {1, 2}) {
            QTest::mouseClick(p->mainButton(), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return p->pager()->index() == step && !p->pager()->moving(); }));
        }
        ASSERT_TRUE(waitUntil([&] { return p->tuneButton()->isVisible(); }));
        QTest::mouseClick(p->tuneButton(), Qt::LeftButton);
        TuneSheet* sheet = nullptr;
        // The sheet may be found before it is visible, so both are waited for.
        ASSERT_TRUE(waitUntil([&] {
            sheet = f.window.findChild<TuneSheet*>();
            return sheet && sheet->isVisible();
        }));
        ASSERT_TRUE(waitUntil([&] { return !overlay->isVisible(); })) << "drawn over the sheet";
        sheet->reject();
        ASSERT_TRUE(waitUntil([&] { return overlay->isVisible(); })) << "back once the sheet closed";
        // Checked again after the notice has been hidden and shown, now with the tune button on
        // screen too.
        settledClear();
        if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
            EXPECT_TRUE(f.window.grab().save(
                QDir(dir).filePath(QStringLiteral("guided-notice-%1x%2.png").arg(size.width()).arg(size.height()))));
        }
    }
}

// "Auto-draft from a source" over a draft that holds text asks first; "Cancel" leaves the draft
// as it was, sends nothing and puts the button back.
TEST(GuidedTopicStep, TheAutoDraftOverAWrittenDraftAsksAndCancelLeavesIt)
{
    // The backend, the client and the message host are declared before the frame, so they are
    // still there when the frame is taken down.
    FakeBackend backend;
    const QString generated = QStringLiteral("Generated words");
    backend.on(QStringLiteral("POST"), QStringLiteral("/drafts/polish_preview"),
        FakeResponse::json(200, {{"canonical_markdown", generated.toStdString()}}));
    const auto client =
        std::make_shared<NetworkLoggingClient>(std::chrono::seconds(60), std::make_shared<RecordingNetworkLog>());
    auto messages = std::make_shared<RecordingMessageHost>();
    FrameFixture f({800, 600},
        {messageHostProvider.overrideWithValue(std::static_pointer_cast<TransientMessageHost>(messages)),
            humanizeServiceProvider.overrideWith([&](Ref& ref) {
                // The service that polishes text is built as usual but with the fake backend's
                // address, for itself and for the sync service it is given. Its other parts come
                // from the frame.
                return std::make_shared<HumanizeService>(client, backend.baseUrl(), ref.watch(styleProfileRepoProvider),
                    ref.watch(variantRepoProvider), ref.watch(preferencesStoreProvider),
                    std::make_shared<SyncService>(backend.baseUrl(), client, ref.watch(appDatabaseProvider),
                        ref.watch(preferencesStoreProvider)));
            })});
    const QString project = await(f.ref->read(projectRepoProvider)->createProject("Harbour", ""));
    const QString post = await(
        f.ref->read(postRepoProvider)
            ->createPost(NewPost{.projectId = project, .title = "Harbour lights", .contentType = "general_post"}));
    // The text must not be empty, for it is what makes the step ask before replacing.
    const QString written = QStringLiteral("Harbour lights: the draft written by hand, line after line.");
    const QString draftId =
        await(f.ref->read(draftRepoProvider)->createDraft(written, QStringLiteral("general_post"), post));
    setActivePostSelection(*f.ref, post, project);
    f.go(QStringLiteral("/compose"));
    auto* shell = f.current<KestrumShellScreen>();
    ASSERT_NE(shell, nullptr);
    auto* p = qobject_cast<ComposeScreenV2*>(shell->pageContent());
    ASSERT_NE(p, nullptr);
    StepTopic* topic = nullptr;
    // The step can exist before its post has loaded, and the button is pressed only after both are
    // there.
    ASSERT_TRUE(waitUntil([&] {
        topic = p->step<StepTopic>();
        return topic && topic->controller()->post().has_value();
    }));

    QTest::mouseClick(topic->autoDraftButton(), Qt::LeftButton);
    ConfirmActionDialog* ask = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        ask = f.window.findChild<ConfirmActionDialog*>();
        return ask && ask->isVisible();
    }));
    auto* heading = ask->findChild<QLabel*>(QStringLiteral("ConfirmTitle"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), QStringLiteral("Replace the draft?"));
    QTest::mouseClick(ask->cancelButton(), Qt::LeftButton);
    // Waits until the dialog has left the window's children. The second round looks a dialog up in
    // the same way and must not find this one.
    ASSERT_TRUE(waitUntil([&] { return f.window.findChild<ConfirmActionDialog*>() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !topic->controller()->autoDraftRunning(); }));
    EXPECT_TRUE(topic->autoDraftButton()->isEnabled());
    EXPECT_FALSE(topic->autoDraftError()->isVisible());
    // Read from the repository anew, so this is the stored text and not what the page happens to
    // show.
    EXPECT_EQ(await(f.ref->read(draftRepoProvider)->getDraftById(draftId))->canonicalMarkdown, written);
    EXPECT_TRUE(messages->texts().isEmpty());
    // The question comes before the request: after "Cancel" the backend has seen none.
    EXPECT_EQ(backend.count(QStringLiteral("POST"), QStringLiteral("/drafts/polish_preview")), 0);

    // Asked again and told to go on, it replaces the draft.
    QTest::mouseClick(topic->autoDraftButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        ask = f.window.findChild<ConfirmActionDialog*>();
        return ask && ask->isVisible();
    }));
    QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
    // The stored draft changes only after the request has been answered, so the text is polled.
    ASSERT_TRUE(waitUntil(
        [&] { return await(f.ref->read(draftRepoProvider)->getDraftById(draftId))->canonicalMarkdown == generated; }));
    EXPECT_TRUE(waitUntil([&] { return !messages->texts().isEmpty(); }));
    // "Generated words" has 9 + 1 + 5 = 15 characters. The list holds this one message alone, as
    // the cancelled try added none.
    EXPECT_EQ(
        messages->texts(), QStringList{QStringLiteral("Auto-draft saved (15 chars). Continue to Style or Publish.")});
}

// The auto-draft kept while another program holds the database says so in a line under the
// button: at the small size the step scrolls to it, and it shows whole above the bottom bar.
TEST(GuidedTopicStep, TheHeldAutoDraftsMessageIsScrolledIntoView)
{
    FakeBackend backend;
    backend.on(QStringLiteral("POST"), QStringLiteral("/drafts/polish_preview"),
        FakeResponse::json(200, {{"canonical_markdown", "Generated words"}}));
    const auto client =
        std::make_shared<NetworkLoggingClient>(std::chrono::seconds(60), std::make_shared<RecordingNetworkLog>());
    // As in the test before, the service that answers the auto-draft is pointed at the fake
    // backend. The preset answer succeeds, so the hold on the database is what stops the text from
    // being stored.
    FrameFixture f({800, 600}, {humanizeServiceProvider.overrideWith([&](Ref& ref) {
        return std::make_shared<HumanizeService>(client, backend.baseUrl(), ref.watch(styleProfileRepoProvider),
            ref.watch(variantRepoProvider), ref.watch(preferencesStoreProvider),
            std::make_shared<SyncService>(
                backend.baseUrl(), client, ref.watch(appDatabaseProvider), ref.watch(preferencesStoreProvider)));
    })});
    const QString project = await(f.ref->read(projectRepoProvider)->createProject("Harbour", ""));
    const QString post = await(
        f.ref->read(postRepoProvider)
            ->createPost(NewPost{.projectId = project, .title = "Harbour lights", .contentType = "general_post"}));
    // The draft is empty, so the press goes on without the question about replacing it.
    await(f.ref->read(draftRepoProvider)->createDraft(QString(), QStringLiteral("general_post"), post));
    setActivePostSelection(*f.ref, post, project);
    f.go(QStringLiteral("/compose"));
    auto* shell = f.current<KestrumShellScreen>();
    ASSERT_NE(shell, nullptr);
    auto* p = qobject_cast<ComposeScreenV2*>(shell->pageContent());
    ASSERT_NE(p, nullptr);
    StepTopic* topic = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        topic = p->step<StepTopic>();
        return topic && topic->controller()->post().has_value();
    }));
    // The style profile the request is built with is read before the hold.
    (void)await(f.ref->read(styleProfileRepoProvider)->getProfileForPostId(post));
    // Lets work already under way finish, so that it does not run into the hold.
    FrameFixture::settle();

    FileHold hold(f.ref->read(appDatabaseProvider)->filePath());
    // Without the hold the save would simply succeed and the wait for the message would fail for
    // the wrong reason.
    ASSERT_TRUE(hold.held());
    QTest::mouseClick(topic->autoDraftButton(), Qt::LeftButton);
    QLabel* held = topic->autoDraftHeld();
    ASSERT_TRUE(waitUntil([&] { return held->isVisible(); }));
    // The step scrolls after the line appears, so its position is measured only when the layout is
    // at rest.
    FrameFixture::settle();
    auto* scroll = topic->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The line's place within the visible part of the scroll area. isVisible() stays true for a
    // widget that is scrolled out of sight, so the rectangle has to be compared.
    const QRect inViewport(held->mapTo(scroll->viewport(), QPoint()), held->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport))
        << "the message at " << inViewport.y() << ".." << inViewport.bottom() << " of a viewport "
        << scroll->viewport()->height() << " high";
    auto* bar = p->findChild<QWidget*>(QStringLiteral("ComposeBottomBar"));
    ASSERT_NE(bar, nullptr);
    // Lower edge of the message against upper edge of the bar, both in window coordinates;
    // touching is allowed.
    EXPECT_LE(held->mapTo(&f.window, QPoint(0, held->height())).y(), bar->mapTo(&f.window, QPoint()).y())
        << "under the bottom bar";
    if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(f.window.grab().save(QDir(dir).filePath(QStringLiteral("guided-topic-held-800x600.png"))));
    }
    // The button is not pressed again, so the line can go away only through the page's own next
    // attempt.
    hold.release();
    EXPECT_TRUE(waitUntil([&] { return !held->isVisible(); })) << "written after the hold";
}

