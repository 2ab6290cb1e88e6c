/*
 * Drives the developer tools page and its log viewer as a user would, by clicks and keys, against
 * a fake backend. The fixture signs in first and then builds the frame with the same session, api
 * and message host, so the page starts signed in. The long test goes through making a key,
 * revoking it, running a sync and reading the log file, and its stages lean on one another:
 * request counts and the last message depend on what came before. The second test builds the log
 * dialog without a page, and the third holds back a server answer to look at the page in the
 * middle of a revoke.
 */
#include "support/dialog_waits.h"
#include "operations/views/developer_tools_screen_v2.h"

#include "account/auth_controller.h"
#include "account/auth_providers.h"
#include "config/app_providers.h"
#include "data/network/network_providers.h"
#include "core/transient_message_host.h"
#include "frame/views/kestrum_shell_screen.h"
#include "frame/views/more_screen_v2.h"
#include "frame/views/settings_screen_v2.h"
#include "frame/views/tap_frame.h"
#include "operations/developer_tools_controller.h"
#include "operations/views/log_viewer_dialog.h"
#include "platform/clipboard.h"
#include "publishing/views/integration_status_tile.h"
#include "support/auth_fixture.h"
#include "support/fake_sync_store.h"
#include "support/frame_fixture.h"
#include "support/platform_fakes.h"
#include "platform/date_time_pickers.h"
#include "support/recording_hosts.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/confirm_action_dialog.h"
#include "ui/dialog_message_line.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

const Json kProfile{{"id", "u1"}, {"email", "ann@example.com"}};

// A click on a disabled button does nothing, so without the check the failure would only show at
// some later wait. Settling afterwards lets the effects of the click arrive before the next line
// reads them.
void clickButton(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    FrameFixture::settle();
}

// Looks the button up by its object name and passes a missing row on as null, which clickButton
// then reports.
QPushButton* rowButton(QWidget* row, const char* name)
{
    return row ? row->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
}

class DeveloperToolsScreenTest : public AuthFixture {
protected:
    void SetUp() override
    {
        backend.on("POST", "/auth/login", tokenAnswer("a1", "r1"));
        backend.on("GET", "/auth/me", FakeResponse::json(200, kProfile));
        backend.on("GET", "/blog/api-keys",
            FakeResponse::json(200, Json{{"keys", {{{"id", "k1"}, {"name", "Old"}, {"token_prefix", "bf_old"}}}}}));
        AuthController::Deps deps;
        deps.session = session;
        deps.api = api;
        // Gives back an empty value, so the session comes from the explicit signIn below.
        deps.autoSignIn = [] { return AuthController::AutoSignIn{}; };
        deps.log = logs.sink();
        auth = std::make_shared<AuthController>(std::move(deps));
        // The restore has to be over before signIn starts, so the two do not work on the session
        // at the same time.
        await(auth->restored());
        ASSERT_TRUE(await(auth->signIn("ann@example.com", "pw")));

        AppRuntimeConfig config;
        // Only the path is set. The file does not exist at first, and the long test relies on
        // that.
        config.logDirectory = logDir.path();
        config.logFileName = QStringLiteral("app.log");
        f = std::make_unique<FrameFixture>(QSize(1280, 900),
            std::vector<Override>{
                authControllerProvider.overrideWithValue(auth),
                brellowApiProvider.overrideWithValue(api),
                httpClientProvider.overrideWithValue(authClient),
                apiBaseUrlProvider.overrideWithValue(backend.baseUrl()),
                appRuntimeConfigProvider.overrideWithValue(config),
                messageHostProvider.overrideWithValue(std::shared_ptr<TransientMessageHost>(messages)),
            });
    }
    void TearDown() override { f.reset(); }

    // Searches under the router's top page, where pushed pages are. Null when there is no page or
    // no such child, so callers can wait on it or assert it.
    template <typename T>
    T* pushed()
    {
        QWidget* top = f->router().currentPage();
        return top ? top->findChild<T*>() : nullptr;
    }

    // Takes the user's way through the rows, from the More page to Settings to Developer tools. A
    // missing step gives null, which the test's first assertion catches.
    DeveloperToolsScreenV2* openFromSettings()
    {
        f->go("/settings");
        auto* more = qobject_cast<MoreScreenV2*>(f->current<KestrumShellScreen>()->pageContent());
        if (!more)
            return nullptr;
        QTest::mouseClick(more->row("Settings"), Qt::LeftButton, {}, QPoint(10, 10));
        FrameFixture::settle();
        auto* settings = pushed<SettingsScreenV2>();
        if (!settings)
            return nullptr;
        QTest::mouseClick(settings->row("Developer tools"), Qt::LeftButton, {}, QPoint(10, 10));
        FrameFixture::settle();
        return pushed<DeveloperToolsScreenV2>();
    }

    QString clipboard() { return f->plugins.find<Clipboard>()->text(); }

    // Built from members of the base fixture, which exist before the members here are initialised.
    std::shared_ptr<BrellowApi> api = std::make_shared<BrellowApi>(backend.baseUrl(), plain, authClient, session);
    std::shared_ptr<AuthController> auth;
    LogRecorder logs;
    FakeSyncStore store{backend};
    QTemporaryDir logDir;
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<FrameFixture> f;
};

} // namespace

TEST_F(DeveloperToolsScreenTest, KeysSyncRunsAndLogs)
{
    auto* screen = openFromSettings();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->findChild<KestrumAppBar*>()->title(), "Developer tools");
    EXPECT_FALSE(screen->signInHint()->isVisibleTo(screen));
    // The list comes from the server, so its first row has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return screen->keyRow("k1") != nullptr; }));
    EXPECT_EQ(screen->findChildren<IntegrationStatusTile*>().size(), defaultIntegrationStatuses().size());

    // Create a key: the token shows once, copies any number of times, then the list reloads.
    Json created{{"id", "k2"}, {"name", "Blog"}, {"token_prefix", "bf_new"}, {"token", "bf_new.secret"}};
    backend.on("POST", "/blog/api-keys", FakeResponse::json(201, created));
    // Replaced before the key is made, so the reload that follows the dialog finds both keys.
    backend.on("GET", "/blog/api-keys",
        FakeResponse::json(200,
            Json{{"keys",
                {{{"id", "k2"}, {"name", "Blog"}, {"token_prefix", "bf_new"}},
                    {{"id", "k1"}, {"name", "Old"}, {"token_prefix", "bf_old"}}}}}));
    // The expiry chip asks the date picker.
    auto pickers = std::make_shared<ScriptedDateTimePickers>();
    // The scripted picker answers with the dates queued in it and records what it was asked, so no
    // real picker window opens.
    f->plugins.add<DateTimePickers>(pickers);
    const QDate day = QDate::currentDate().addDays(10);
    pickers->dates.push_back(day);
    EXPECT_EQ(screen->expiryChip()->text(), "No expiration");
    EXPECT_FALSE(screen->clearExpiryButton()->isVisibleTo(screen));
    clickButton(screen->expiryChip());
    ASSERT_TRUE(waitUntil([&] { return screen->controller()->chosenExpiry().has_value(); }));
    // The chosen day counts to its end: picking March 17, 2025 would read "Expires 2025-03-17
    // 23:59".
    EXPECT_EQ(screen->expiryChip()->text(), QStringLiteral("Expires ") + day.toString(Qt::ISODate) + " 23:59");
    EXPECT_TRUE(screen->clearExpiryButton()->isVisibleTo(screen));
    ASSERT_EQ(pickers->dateRequests.size(), 1u);
    EXPECT_EQ(pickers->dateRequests[0].last, QDate::currentDate().addDays(3650));

    QTest::keyClicks(screen->nameField(), QStringLiteral("Blog"));
    // One origin is usable and one is not. Only the https one may reach the server, as the request
    // body below shows.
    QTest::keyClicks(screen->originField(), QStringLiteral("https://blog.test/, ftp://x.test"));
    clickButton(screen->createKeyButton());
    auto* token = visibleChild<WebsiteKeyInfoDialog>(screen);
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->windowTitle(), "Website feed key created");
    EXPECT_EQ(token->shownToken(), "bf_new.secret");
    EXPECT_TRUE(screen->nameField()->text().isEmpty());
    // At this point the list has been asked for once, without k2, so the row must come from the
    // answer to the POST.
    ASSERT_NE(screen->keyRow("k2"), nullptr) << "first in the list before the reload";
    const auto creates = backend.requestsTo("POST", "/blog/api-keys");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].json()["allowed_origins"], Json::array({"https://blog.test"}));
    EXPECT_TRUE(creates[0].json()["expires_at"].is_string());
    // The form is cleared after a key is made, the expiry as well as the name, so the next key
    // does not take over the old date.
    EXPECT_EQ(screen->expiryChip()->text(), "No expiration");
    clickButton(token->copyButton());
    clickButton(token->copyButton());
    EXPECT_EQ(clipboard(), "bf_new.secret");
    EXPECT_EQ(token->messageLine()->text(), QStringLiteral("Token copied"));
    EXPECT_TRUE(token->messageLine()->isVisible());
    EXPECT_FALSE(messages->texts().contains(QStringLiteral("Token copied"))) << "the dialog would hide it";
    EXPECT_TRUE(token->isVisible());
    clickButton(token->doneButton());
    // The first request came when the page opened, the second after the dialog was closed.
    ASSERT_TRUE(waitUntil([&] { return backend.count("GET", "/blog/api-keys") == 2; }));

    // Revoke it; the reload after it lists the key as revoked.
    backend.on("DELETE", "/blog/api-keys/k2", FakeResponse::empty(204));
    backend.on("GET", "/blog/api-keys",
        FakeResponse::json(200,
            Json{{"keys",
                {{{"id", "k2"}, {"name", "Blog"}, {"token_prefix", "bf_new"}, {"status", "revoked"}},
                    {{"id", "k1"}, {"name", "Old"}, {"token_prefix", "bf_old"}}}}}));
    QWidget* row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = screen->keyRow("k2")) != nullptr; }));
    // The DELETE goes out after the confirmation, and the count below makes sure it is sent once.
    clickButton(rowButton(row, "Revoke"));
    auto* confirm = visibleChild<ConfirmActionDialog>(screen);
    ASSERT_NE(confirm, nullptr);
    clickButton(confirm->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return messages->texts().contains(QStringLiteral("Website feed key revoked")); }));
    EXPECT_EQ(backend.count("DELETE", "/blog/api-keys/k2"), 1);
    // The rows are built anew around a revoke, so the row is looked up at every poll instead of
    // being kept in a pointer. A revoked key stays in the list, but its button is disabled.
    ASSERT_TRUE(
        waitUntil([&] { return screen->keyRow("k2") && !rowButton(screen->keyRow("k2"), "Revoke")->isEnabled(); }));

    // A manual sync run, listed and copied.
    clickButton(screen->runSyncButton());
    // Not syncing would also be true before the run has begun, so the list of runs must have an
    // entry as well.
    ASSERT_TRUE(
        waitUntil([&] { return !screen->controller()->syncing() && !screen->controller()->runs().empty(); }));
    EXPECT_TRUE(screen->runsLabel()->text().contains(QStringLiteral("[ok]")));
    EXPECT_TRUE(screen->summaryLabel()->text().startsWith(QStringLiteral("Pushed ")));
    clickButton(screen->copyRunsButton());
    EXPECT_TRUE(clipboard().startsWith(QStringLiteral("at_utc,ok,duration_ms,")));
    // One line break means a header and one run, with no break after the last line.
    EXPECT_EQ(clipboard().count(QLatin1Char('\n')), 1);
    EXPECT_EQ(messages->texts().last(), "Copied 1 sync runs");

    // The log viewer over a file with mixed lines, filtered to errors.
    EXPECT_EQ(screen->logPathLabel()->text(), QStringLiteral("Log file: ") + logDir.filePath("app.log"));
    // The file is still missing, so the press must end in a failure message that names the path.
    // The same button opens the viewer once the file is written below.
    clickButton(screen->showLogsButton());
    EXPECT_EQ(messages->texts().last(), QStringLiteral("Log file not found: ") + logDir.filePath("app.log"));
    EXPECT_EQ(messages->messages.back().tone, std::optional<MessageTone>(MessageTone::failure));
    QFile file(logDir.filePath("app.log"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Four lines of different kinds: a normal entry, plain text that is not JSON, a network entry
    // with status 503, and an error. The plain line must get a row too, which makes the count 4.
    file.write("{\"timestamp\":\"2025-03-07T09:05:01.042Z\",\"level\":\"INFO\",\"message\":\"app.start\"}\n"
               "stray text line\n"
               "{\"timestamp\":\"2025-03-07T09:06:00Z\",\"level\":\"NETWORK\",\"message\":\"http.response\",\"status_"
               "code\":503,\"url\":\"https://x.test\"}\n"
               "{\"timestamp\":\"2025-03-07T09:07:00Z\",\"level\":\"ERROR\",\"message\":\"sync.failed\",\"stack_"
               "trace\":\"at x\"}\n");
    file.close();
    clickButton(screen->showLogsButton());
    LogViewerDialog* viewer = screen->logViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->windowTitle(), "App logs");
    EXPECT_EQ(viewer->model()->rowCount(), 4);
    clickButton(viewer->segmentButton(LogStatusFilter::error));
    // The network entry counts as an error because of its 503. The newest comes first: 09:07
    // stands above 09:06, although the file has them the other way round.
    ASSERT_EQ(viewer->model()->rowCount(), 2);
    EXPECT_EQ(viewer->model()->rowAt(0)->entry.message, "sync.failed");
    EXPECT_EQ(viewer->model()->rowAt(1)->entry.message, "http.response");
    // Copies what the filter lets through, so the app.start entry must be absent from the
    // clipboard.
    clickButton(viewer->copyVisibleButton());
    EXPECT_EQ(viewer->messageLine()->text(), "Copied visible log text");
    EXPECT_TRUE(viewer->messageLine()->isVisible());
    EXPECT_TRUE(clipboard().contains(QStringLiteral("sync.failed")));
    EXPECT_FALSE(clipboard().contains(QStringLiteral("app.start")));

    // The copy button of the second card.
    QListView* list = viewer->listView();
    // The row has to be inside the viewport, or its rectangle would lie where no click can land.
    list->scrollTo(viewer->model()->index(1));
    FrameFixture::settle();
    // The copy button belongs to the delegate and is no widget of its own, so its place is worked
    // out from the item's rectangle, less ten pixels at the bottom, and the click goes to the
    // viewport.
    const QRect itemRect = list->visualRect(viewer->model()->index(1)).adjusted(0, 0, 0, -10);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, LogEntryDelegate::copyButtonRect(itemRect).center());
    FrameFixture::settle();
    EXPECT_EQ(viewer->messageLine()->text(), "Copied log entry");
    EXPECT_FALSE(messages->texts().contains("Copied log entry")) << "the dialog would hide it";
    EXPECT_EQ(clipboard(), viewer->model()->rowAt(1)->entry.displayText);
    // Sends the tooltip event itself instead of waiting for the mouse to rest, then asks whether
    // the tip with this very text is showing.
    const auto copyTipAt = [&](QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        return QToolTip::isVisible() && QToolTip::text() == "Copy entry";
    };
    // The spot without a tip is tried first: a tip still showing from the button would spoil this
    // check. The point lies 20 pixels left of the button and 10 below its bottom edge.
    EXPECT_FALSE(copyTipAt(LogEntryDelegate::copyButtonRect(itemRect).bottomLeft() + QPoint(-20, 10)))
        << "the card's text has no such tip";
    EXPECT_TRUE(copyTipAt(LogEntryDelegate::copyButtonRect(itemRect).center()));
    QToolTip::hideText();

    clickButton(viewer->segmentButton(LogStatusFilter::normal));
    // The two that are left are app.start and the plain text line; the errors were the other two.
    EXPECT_EQ(viewer->model()->rowCount(), 2);
    clickButton(viewer->closeButton());
    // The page lets go of the viewer some time after the close, so this is waited for, and the
    // viewer pointer must not be used from here on.
    EXPECT_TRUE(waitUntil([&] { return screen->logViewer() == nullptr; }));
}

TEST_F(DeveloperToolsScreenTest, LogViewerEmptyStates)
{
    LogDisplayTail tail = buildLogDisplayTail(QStringLiteral("{\"level\":\"INFO\",\"message\":\"ok\"}\n"));
    // Set by hand, so the notice can be tested without a log long enough to be cut.
    tail.truncated = true;
    QStringList copiedTexts;
    LogViewerDialog dialog(tail, [&copiedTexts](QString text) { copiedTexts << text; });
    // The only entry is an INFO line, so this filter leaves two notices, the cut first and then
    // the lack of entries. Notices are not log text, so there is nothing to copy until the filter
    // lets the entry back in.
    dialog.setFilter(LogStatusFilter::error);
    ASSERT_EQ(dialog.model()->rowCount(), 2);
    EXPECT_EQ(dialog.model()->rowAt(0)->text, "Showing latest log tail; file truncated for display.");
    EXPECT_EQ(dialog.model()->rowAt(1)->text, "No error log entries in current tail.");
    EXPECT_FALSE(dialog.copyVisibleButton()->isEnabled());
    dialog.setFilter(LogStatusFilter::all);
    EXPECT_TRUE(dialog.copyVisibleButton()->isEnabled());

    // With an empty file the label takes over, whatever filter is set. The copy function can be
    // left out because the button stays disabled.
    LogViewerDialog empty(buildLogDisplayTail(QString()), {});
    empty.setFilter(LogStatusFilter::normal);
    // The dialog is never shown, so isVisible would be false for the label in any case.
    // isVisibleTo asks whether it would appear along with the dialog.
    EXPECT_TRUE(empty.emptyFileLabel()->isVisibleTo(&empty));
    EXPECT_EQ(empty.emptyFileLabel()->text(), "(log file is empty)");
    EXPECT_FALSE(empty.copyVisibleButton()->isEnabled());
}

// The key rows are built anew once a revoke starts, the pressed "Revoke" with them. The focus
// stays on the page instead of moving on to the next control (a Space there would start it), and
// the page is where it was scrolled to.
TEST_F(DeveloperToolsScreenTest, RevokeKeepsTheFocusOnThePage)
{
    auto* screen = openFromSettings();
    ASSERT_NE(screen, nullptr);
    // Qt reports a focus widget only while one of the application's windows is active, so the test
    // waits for that before it goes on.
    f->window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f->window));
    // Holds the server's answer back, so the revoke is still going on while the focus is checked.
    // The handler polls every 10 ms, at most 6,000 times, which makes one minute. The flag is
    // atomic so that it can be set in one thread and read in another.
    std::atomic<bool> answer{false};
    backend.on("DELETE", "/blog/api-keys/k1", [&answer](const RecordedRequest&) {
        for (int i = 0; i < 6000 && !answer; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return FakeResponse::empty(204);
    });
    QWidget* row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = screen->keyRow("k1")) != nullptr; }));
    QPushButton* revoke = rowButton(row, "Revoke");
    QTest::mouseClick(revoke, Qt::LeftButton, {}, revoke->rect().center());
    auto* confirm = visibleChild<ConfirmActionDialog>(screen);
    ASSERT_NE(confirm, nullptr);
    clickButton(confirm->confirmButton());
    // From here on the old row and its button may be gone, so neither pointer is used again.
    ASSERT_TRUE(waitUntil([&] { return screen->controller()->revokingKeyId().has_value(); }));
    // The confirmation dialog had the activation, so the main window takes it back before the
    // focus is read.
    f->window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f->window));
    FrameFixture::settle();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // The page itself must hold the focus, not one of its controls, so a key press has nothing to
    // set off.
    EXPECT_EQ(focused, screen) << focused->metaObject()->className() << " " << focused->objectName().toStdString();
    QTest::keyClick(focused, Qt::Key_Space);
    FrameFixture::settle();
    EXPECT_FALSE(screen->controller()->syncing()) << "the Space started a sync run";
    EXPECT_EQ(pushed<DeveloperToolsScreenV2>(), screen) << "the Space left the page";
    // Lets the handler answer and waits for the revoke to end. The handler refers to a local
    // variable of this test, so the request has to be over before the test returns.
    answer = true;
    ASSERT_TRUE(waitUntil([&] { return !screen->controller()->revokingKeyId().has_value(); }));
}
