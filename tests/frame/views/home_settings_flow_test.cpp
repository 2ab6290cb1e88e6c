/*
 * Drives the home, More, Settings and browser-extension pages as a user would, over a fake
 * backend, and checks what they show, store and send. The fixture signs in first and then builds a
 * frame whose overrides share the test's AuthController, API and message recorder, so a click on a
 * page can be checked from either side. Pages that belong to a route are reached through
 * content(), and pages pushed over them through pushed() or topIs(). A backend answer has to be
 * registered before the click that sends its request. When CORVANTA_SCREENSHOT_DIR is set, the
 * last two tests also save pictures.
 */
#include "support/dialog_waits.h"
#include "account/auth_controller.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/sync/sync_providers.h"
#include "frame/account_pages_controller.h"
#include "frame/browser_extension_controller.h"
#include "frame/home_controller.h"
#include "frame/views/account_fields_dialog.h"
#include "frame/views/browser_extension_screen_v2.h"
#include "frame/views/home_screen_v2.h"
#include "frame/views/kestrum_shell_screen.h"
#include "frame/views/more_screen_v2.h"
#include "frame/views/settings_screen_v2.h"
#include "ui/components/elided_label.h"
#include "support/auth_fixture.h"
#include "support/frame_fixture.h"
#include "support/text_recording_device.h"
#include "operations/views/system_screen_v2.h"
#include "ui/confirm_action_dialog.h"
#include "ui/dialog_message_line.h"
#include "writing/views/platform_polish_notes_screen_v2.h"
#include "writing/views/voice_profile_screen_v2.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace home_settings_flow_test {

const Json kProfile{{"id", "u1"}, {"email", "ann@example.com"}, {"displayName", ""}};

// A visible dialog of type T under `owner`, once it has opened.
void click(QAbstractButton* button)
{
    // A fatal assertion leaves only this helper, and the calling test runs on. Callers therefore
    // check for themselves any dialog or page they use afterwards.
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    FrameFixture::settle();
}

void tap(QWidget* w)
{
    ASSERT_NE(w, nullptr);
    // The point is relative to the widget, near its top left corner instead of QTest's default
    // centre, so the row or card must be larger than 10 pixels both ways.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, 10));
    FrameFixture::settle();
}

// Signs in against the fake backend and opens the frame on top of that session. Pointers to pages
// and rows belong to the frame, so the tests fetch them again after navigating to a route.
class HomeSettingsFlowTest : public AuthFixture {
protected:
    void SetUp() override
    {
        // Both answers must be in place before signIn() below: the login gives the tokens and
        // "/auth/me" gives the profile.
        backend.on("POST", "/auth/login", tokenAnswer("a1", "r1"));
        backend.on("GET", "/auth/me", FakeResponse::json(200, kProfile));
        AuthController::Deps deps;
        deps.session = session;
        deps.api = api;
        deps.autoSignIn = [] { return AuthController::AutoSignIn{}; };
        deps.log = logs.sink();
        auth = std::make_shared<AuthController>(std::move(deps));
        // Wait for the restore to end, so that it cannot still be changing the state while
        // signIn() runs.
        await(auth->restored());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with `f`
        // still null; TearDown still runs, and resetting a null pointer does nothing.
        ASSERT_TRUE(await(auth->signIn("ann@example.com", "pw")));
        // Built after the sign-in, so the frame opens on the home page and not on "/auth". The
        // pages get the very `auth` and `messages` the tests look at.
        f = std::make_unique<FrameFixture>(QSize(1280, 820),
            std::vector<Override>{
                authControllerProvider.overrideWithValue(auth),
                brellowApiProvider.overrideWithValue(api),
                messageHostProvider.overrideWithValue(std::shared_ptr<TransientMessageHost>(messages)),
            });
    }
    // The frame goes first, while the controller, the API and the message host its pages use are
    // still alive.
    void TearDown() override { f.reset(); }

    // Finds a T inside the page on top, or answers null when there is no page or no such
    // descendant. It does not match a page that is itself a T; topIs() covers that case.
    template <typename T>
    T* pushed()
    {
        QWidget* top = f->router().currentPage();
        return top ? top->findChild<T*>() : nullptr;
    }
    // The page inside the shell. The shell must be current, since the result is used without a
    // check.
    QWidget* content() { return f->current<KestrumShellScreen>()->pageContent(); }
    // The pushed page on top is a T itself or holds one.
    template <typename T>
    bool topIs()
    {
        // findChild() looks at descendants only, so the page itself needs its own cast.
        QWidget* top = f->router().currentPage();
        return top && (qobject_cast<T*>(top) || top->findChild<T*>());
    }

    // Uses the same session as the AuthController, so the API's requests and the sign-in work on
    // one set of tokens.
    std::shared_ptr<BrellowApi> api = std::make_shared<BrellowApi>(backend.baseUrl(), plain, authClient, session);
    LogRecorder logs;
    std::shared_ptr<AuthController> auth;
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<FrameFixture> f;
};

TEST_F(HomeSettingsFlowTest, HomeStartsAndArchivesPosts)
{
    auto* home = qobject_cast<HomeScreenV2*>(content());
    ASSERT_NE(home, nullptr) << "\"/\" shows the home page";
    EXPECT_TRUE(home->quickDraftButton()->isEnabled());
    EXPECT_EQ(home->sectionTitles(), (QStringList{"IN PROGRESS", "NEXT UP IN QUEUE"}));

    tap(home->startPostCard());
    ASSERT_TRUE(waitUntil([&] { return f->router().location() == "/compose"; }));
    // The card must make a new post the active one, not merely change the route.
    const auto started = f->ref->read(activePostIdProvider);
    ASSERT_TRUE(started.has_value());

    f->go("/");
    // The trip to "/compose" changed the shell's page, so the earlier pointer is not used again.
    home = qobject_cast<HomeScreenV2*>(content());
    ASSERT_NE(home, nullptr);
    auto posts = f->ref->read(postRepoProvider);
    const QString keep = await(posts->createPost(NewPost{.title = "Keep me"}));
    const QString drop = await(posts->createPost(NewPost{.title = "Drop me"}));
    // The repository holds three posts by now: the blank one from the card, "Keep me" and "Drop
    // me". Two rows therefore mean that the blank one is left out.
    ASSERT_TRUE(waitUntil([&] { return home->draftRows().size() == 2; })) << "the blank started post is not shown";
    // The post about to be archived is made the active one, so that the test can see the archive
    // clear the selection.
    f->ref->set(activePostIdProvider, std::optional<QString>(drop));

    HomeDraftRow* row = nullptr;
    // Matched by id, because the test does not rely on the order of the two rows.
    for (auto* r : home->draftRows())
        if (r->post().id == drop)
            row = r;
    ASSERT_NE(row, nullptr);
    click(row->archiveButton());
    auto* confirm = visibleChild<ConfirmActionDialog>(home);
    ASSERT_NE(confirm, nullptr);
    click(confirm->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return home->draftRows().size() == 1; }));
    EXPECT_EQ(home->draftRows().front()->post().id, keep);
    EXPECT_EQ(f->ref->read(activePostIdProvider), std::nullopt);
    EXPECT_TRUE(messages->texts().contains("Post archived. Find it in History."));
}

TEST_F(HomeSettingsFlowTest, MoreSettingsAccountAndBrowserKeys)
{
    // The route "/settings" leads to the More page; the Settings page is pushed over it by a row.
    // So content() finds the first and pushed() the second.
    f->go("/settings");
    auto* more = qobject_cast<MoreScreenV2*>(content());
    ASSERT_NE(more, nullptr) << "\"/settings\" shows the More page";
    ASSERT_NE(more->accountRow(), nullptr);
    EXPECT_EQ(more->accountRow()->findChild<QLabel*>("AccountName")->text(), "ann");

    // More → Settings; edit the display name.
    tap(more->row("Settings"));
    auto* settings = pushed<SettingsScreenV2>();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->nameLabel()->text(), "ann");
    const Json renamed{{"id", "u1"}, {"email", "ann@example.com"}, {"displayName", "Ann Lee"}};
    backend.on("PATCH", "/auth/me", FakeResponse::json(200, renamed));
    click(settings->editButton());
    auto* edit = visibleChild<AccountFieldsDialog>(settings);
    ASSERT_NE(edit, nullptr);
    edit->field(0)->setText("Ann Lee");
    click(edit->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return messages->texts().contains("Profile updated."); }));
    EXPECT_EQ(settings->nameLabel()->text(), "Ann Lee");

    // Back on the More page the card shows the new name.
    f->router().pop();
    FrameFixture::settle();
    // The More page stayed alive under the pushed one, so `more` is still valid. Its account row
    // is asked for on each poll and may be null meanwhile.
    ASSERT_TRUE(waitUntil([&] {
        auto* row = more->accountRow();
        return row && row->findChild<QLabel*>("AccountName")->text() == "Ann Lee";
    }));

    // Settings → Browser extension: create, copy, revoke.
    backend.on("GET", "/capture/keys",
        FakeResponse::json(200, Json{{"keys", {{{"id", "k1"}, {"name", "Laptop"}, {"token_prefix", "cap_l"}}}}}));
    // This answer carries the full token, while the list holds just a prefix. The token dialog
    // must show "cap_secret", not "cap_s".
    backend.on("POST", "/capture/keys",
        FakeResponse::json(
            201, Json{{"id", "k2"}, {"name", "Chrome"}, {"token", "cap_secret"}, {"token_prefix", "cap_s"}}));
    // Registered for k2 alone, with no body: the page has to accept an empty 204 as success.
    backend.on("DELETE", "/capture/keys/k2", FakeResponse::empty(204));
    tap(more->row("Settings"));
    settings = pushed<SettingsScreenV2>();
    ASSERT_NE(settings, nullptr);
    tap(settings->row("Browser extension"));
    auto* keys = pushed<BrowserExtensionScreenV2>();
    ASSERT_NE(keys, nullptr);
    ASSERT_TRUE(waitUntil([&] { return keys->keyButtons().size() == 1; }));

    click(keys->createButton());
    auto* name = visibleChild<CaptureKeyNameDialog>(keys);
    ASSERT_NE(name, nullptr);
    // The name is filled in beforehand, so the key can be created without typing.
    EXPECT_EQ(name->field()->text(), "Chrome");
    click(name->createButton());
    auto* token = visibleChild<CaptureKeyTokenDialog>(keys);
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->shownToken(), "cap_secret");
    click(token->copyButton());
    EXPECT_EQ(f->plugins.find<Clipboard>()->text(), "cap_secret");
    EXPECT_EQ(token->messageLine()->text(), "Copied");
    EXPECT_FALSE(messages->texts().contains("Copied")) << "the dialog would hide it";
    click(token->doneButton());
    // The list request still answers with k1 alone, so the second row can only come from the
    // answer to the creation.
    ASSERT_TRUE(waitUntil([&] { return keys->keyButtons().size() == 2; }));
    EXPECT_EQ(keys->keyButtons().front()->property("keyId").toString(), "k2") << "the new key comes first";

    click(keys->keyButtons().front());
    auto* confirm = visibleChild<ConfirmActionDialog>(keys);
    ASSERT_NE(confirm, nullptr);
    click(confirm->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return keys->keyButtons().size() == 1; }));
    EXPECT_EQ(backend.count("DELETE", "/capture/keys/k2"), 1);

    // Back to Settings and sign out: the sign-in screen.
    f->router().pop();
    FrameFixture::settle();
    // One pop leaves the browser-extension page and uncovers Settings, which still lies over the
    // More page. Signing out from here must therefore clear a pushed page as well as change the
    // route.
    settings = pushed<SettingsScreenV2>();
    ASSERT_NE(settings, nullptr);
    backend.on("POST", "/auth/logout", FakeResponse::json(200, Json::object()));
    click(settings->signOutButton());
    auto* signOut = visibleChild<ConfirmActionDialog>(settings);
    ASSERT_NE(signOut, nullptr);
    click(signOut->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return f->router().location() == "/auth"; }));
    EXPECT_EQ(auth->state().status, AuthStatus::unauthenticated);
    EXPECT_EQ(f->router().depth(), 1) << "no pushed page is left over the sign-in screen";
}

TEST_F(HomeSettingsFlowTest, MoreAndSettingsRowsOpenTheirPages)
{
    f->go("/settings");
    tap(qobject_cast<MoreScreenV2*>(content())->row("Sync & connectivity"));
    EXPECT_TRUE(waitUntil([&] { return topIs<SystemScreenV2>(); }));

    const std::vector<std::pair<QString, std::function<bool()>>> rows{
        {"Voice & style", [&] { return topIs<VoiceProfileScreenV2>(); }},
        {"Per-platform polish notes", [&] { return topIs<PlatformPolishNotesScreenV2>(); }},
    };
    for (const auto& [label, opened] : rows) {
        SCOPED_TRACE(label.toStdString());
        // Start again from the route, because the previous round ended on a pushed page.
        f->go("/settings");
        auto* more = qobject_cast<MoreScreenV2*>(content());
        ASSERT_NE(more, nullptr);
        tap(more->row("Settings"));
        auto* settings = pushed<SettingsScreenV2>();
        ASSERT_NE(settings, nullptr);
        tap(settings->row(label));
        EXPECT_TRUE(waitUntil(opened));
    }
}

TEST_F(HomeSettingsFlowTest, CancelledAccountDialogsSendNothingAndABusyCardIsDisabled)
{
    f->go("/settings");
    auto* more = qobject_cast<MoreScreenV2*>(content());
    ASSERT_NE(more, nullptr);
    tap(more->accountRow()); // the card opens Settings like its row
    auto* settings = pushed<SettingsScreenV2>();
    ASSERT_NE(settings, nullptr);
    // Forget the requests made so far, the sign-in's among them, so that the check for an empty
    // list below counts only what the dialogs send.
    backend.clearRequests();

    // The three account entries are taken by position, 0 to 2, so an entry added ahead of them
    // shifts the meaning. Triggering the action directly avoids opening the popup, and the typed
    // text gives Cancel a change to discard.
    for (int entry = 0; entry < 3; ++entry) {
        settings->accountMenu()->actions().at(entry)->trigger();
        auto* dialog = visibleChild<AccountFieldsDialog>(settings);
        ASSERT_NE(dialog, nullptr) << entry;
        dialog->field(0)->setText("typed");
        click(dialog->cancelButton());
    }
    click(settings->signOutButton());
    auto* signOut = visibleChild<ConfirmActionDialog>(settings);
    ASSERT_NE(signOut, nullptr);
    click(signOut->cancelButton());
    // There is nothing to wait for when no request is expected; the 50 ms give a wrongly sent one
    // time to arrive.
    QTest::qWait(50);
    EXPECT_TRUE(backend.requests().empty());
    EXPECT_TRUE(messages->texts().isEmpty());
    EXPECT_EQ(auth->state().status, AuthStatus::authenticated);

    // While an account action runs, the menu and both buttons wait for it.
    backend.on("PATCH", "/auth/me", FakeResponse::json(200, kProfile).withHeaderDelay(std::chrono::milliseconds(300)));
    click(settings->editButton());
    auto* edit = visibleChild<AccountFieldsDialog>(settings);
    ASSERT_NE(edit, nullptr);
    click(edit->confirmButton());
    // The answer is held back for 300 ms, which keeps the action running long enough for polling
    // to see the disabled buttons.
    ASSERT_TRUE(waitUntil([&] { return !settings->editButton()->isEnabled(); }));
    EXPECT_FALSE(settings->signOutButton()->isEnabled());
    EXPECT_FALSE(settings->menuButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return settings->editButton()->isEnabled(); }));
    EXPECT_TRUE(settings->menuButton()->isEnabled());
}

TEST_F(HomeSettingsFlowTest, HomeBannersAndBusyOverlay)
{
    auto* home = qobject_cast<HomeScreenV2*>(content());
    ASSERT_NE(home, nullptr);
    // isHidden() reads the widget's own state, whereas isVisible() would also be false if a parent
    // were not shown.
    EXPECT_TRUE(home->syncingBanner()->isHidden());
    EXPECT_TRUE(home->conflictBanner()->isHidden());
    EXPECT_TRUE(home->greetingLine()->isHidden()) << "nothing to count yet";

    // Checked with no wait in between, so the banner must follow the provider at once.
    f->ref->set(initialSyncInProgressProvider, true);
    EXPECT_FALSE(home->syncingBanner()->isHidden());

    home->controller()->setBusy(true, QString::fromUtf8("Creating your post…"));
    EXPECT_TRUE(home->busyOverlay()->isVisible());
    EXPECT_EQ(home->busyOverlay()->text(), QString::fromUtf8("Creating your post…"));
    EXPECT_FALSE(home->startPostCard()->isEnabled());
    EXPECT_FALSE(home->quickDraftButton()->isEnabled());
    // Without a text the default must replace the earlier message, not leave it standing.
    home->controller()->setBusy(true);
    EXPECT_EQ(home->busyOverlay()->text(), QString::fromUtf8("Working…"));
    // One false ends the busy state after two calls with true: it is a flag, not a count.
    home->controller()->setBusy(false);
    EXPECT_FALSE(home->busyOverlay()->isVisible());
    EXPECT_TRUE(home->startPostCard()->isEnabled());
}

// In a narrow window the long titles of "In progress" and "Next up in queue" end with "…"
// where their rows end, never cut through a word or a letter.
TEST_F(HomeSettingsFlowTest, LongRowTitlesEndWithAnEllipsisInANarrowWindow)
{
    const QString title =
        QStringLiteral("Why small teams ship faster than large ones, and what the weekly sync costs them");
    await(f->ref->read(postRepoProvider)->createPost(NewPost{.title = title, .goal = "goal"}));
    // Due 26 hours ahead, so that it counts as upcoming.
    await(f->ref->read(scheduledPostRepoProvider)
              ->createScheduledPost(title, "linkedin", systemClock()->now().plusSeconds(26 * 3600), QString()));
    auto* home = qobject_cast<HomeScreenV2*>(content());
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(waitUntil([&] { return home->draftRows().size() == 1 && home->upcomingRows().size() == 1; }));
    // The title has 80 characters. The wide size may show it whole; the narrow one must shorten it
    // in the post's row.
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        f->resizeContent(size.width(), size.height());
        QTest::qWait(50);
        const std::vector<QWidget*> rows{home->draftRows().front(), home->upcomingRows().front()};
        for (QWidget* row : rows) {
            // The row's title as the rules give it (a queue preview comes shortened already).
            const auto labels = row->findChildren<ElidedLabel*>();
            ASSERT_FALSE(labels.isEmpty());
            const QString rowTitle = labels.front()->text();
            EXPECT_TRUE(rowTitle.startsWith(title.left(40))) << rowTitle.toStdString();
            QStringList drawn;
            // The label's text() stays the same when it is drawn shortened, so the test looks at
            // what is really painted.
            for (const auto& text : paintedWidgetTexts(row)) {
                EXPECT_FALSE(text.isCut()) << text.text.toStdString();
                // Text boxes have fractional edges, hence the half pixel of tolerance.
                EXPECT_LE(text.box.right(), row->width() + 0.5) << text.text.toStdString();
                drawn << text.text;
            }
            const bool whole = drawn.contains(rowTitle);
            // Shortened properly means some text, then "…", with that text being the start of the
            // title: "Why small teams…" passes, a lone "…" does not.
            const bool elided = std::any_of(drawn.begin(), drawn.end(), [&](const QString& t) {
                return t.endsWith(QChar(0x2026)) && t.size() > 1 && rowTitle.startsWith(t.chopped(1));
            });
            EXPECT_TRUE(whole || elided) << row->objectName().toStdString() << ": "
                                         << drawn.join(QLatin1Char('|')).toStdString();
            // Required of the post's row only, since a queue preview is already shortened and may
            // fit.
            if (size.width() == 800 && row == rows.front()) {
                EXPECT_TRUE(elided) << "the post's title is longer than a row of a narrow window";
            }
        }
        // Optional: with the variable unset the checks above still run and no picture is saved.
        // The narrow one is named home-long-titles-800x600.png.
        if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
            EXPECT_TRUE(f->window.grab().save(
                QDir(dir).filePath(QStringLiteral("home-long-titles-%1x%2.png").arg(size.width()).arg(size.height()))));
        }
    }
}

TEST_F(HomeSettingsFlowTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    auto posts = f->ref->read(postRepoProvider);
    for (const char* title : {"Why small teams ship faster", "", "Notes on pricing"})
        await(posts->createPost(NewPost{.title = title, .goal = "goal"}));
    auto queue = f->ref->read(scheduledPostRepoProvider);
    // Two of the queue's entries are past their time, by two hours and by three days, and one is
    // 26 hours ahead, so the picture shows both kinds.
    const Instant now = systemClock()->now();
    await(queue->createScheduledPost("A thread about release notes", "x", now.plusSeconds(-7200), QString()));
    await(queue->createScheduledPost("Launch post", "mastodon", now.plusSeconds(-3 * 86400), QString()));
    await(queue->createScheduledPost("Weekly digest", "linkedin", now.plusSeconds(26 * 3600), QString()));
    QTest::qWait(400);
    // The assertion returns from the lambda only: a failed save fails the test, but the pictures
    // after it are still taken.
    auto save = [&](const char* name) {
        QTest::qWait(200);
        ASSERT_TRUE(f->window.grab().save(QDir(dir).filePath(QString::fromLatin1(name))));
    };
    save("home.png");
    f->go("/settings");
    save("more.png");
    tap(qobject_cast<MoreScreenV2*>(content())->row("Settings"));
    save("settings.png");
    // Registered before the tap that opens the page. One key is plain and the other revoked, so
    // both states are in the picture.
    backend.on("GET", "/capture/keys",
        FakeResponse::json(200,
            Json{{"keys",
                {{{"id", "k1"}, {"name", "Laptop"}, {"token_prefix", "cap_l"}},
                    {{"id", "k2"}, {"name", "Old"}, {"status", "revoked"}}}}}));
    tap(pushed<SettingsScreenV2>()->row("Browser extension"));
    save("browser-extension.png");
}

} // namespace
