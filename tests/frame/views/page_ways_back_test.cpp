/*
 * Drives the app's frame through a FrameFixture, reaching pages by clicks, locations and
 * controller calls, and checks where Back leads from each. Two kinds of move matter throughout: a
 * pushed page lies over the shell and makes canPop() true, while a page gone to changes the
 * router's location and leaves nothing to pop. Going somewhere from a pushed page therefore takes
 * it off the top, and Back must restore both the earlier location and the page over it. The last
 * two tests end the session by changing the auth state and check that no way back remains and that
 * typed words reach their rows.
 */
#include "support/frame_fixture.h"

#include "account/auth_providers.h"
#include "account/views/auth_gate.h"
#include "account/views/auth_screen.h"
#include "config/app_providers.h"
#include "data/db/database_providers.h"
#include "data/db/tables/drafts_table.h"
#include "data/repos/post_repo.h"
#include "data/repos/repository_providers.h"

#include "frame/views/kestrum_shell_screen.h"
#include "frame/views/more_screen_v2.h"
#include "frame/views/primary_navigation.h"
#include "frame/views/tap_frame.h"
#include "operations/views/analytics_screen.h"
#include "publishing/publish_console_controller.h"
#include "publishing/views/bundle_builder_screen.h"
#include "publishing/views/publish_console_screen.h"
#include "publishing/views/queue_screen_v2.h"
#include "ui/components/kestrum_app_bar.h"
#include "core/task.h"
#include "wizard/compose_wizard_controller.h"
#include "wizard/views/compose_screen_v2.h"
#include "wizard/views/platform_drill_in.h"
#include "writing/platform_polish_notes_controller.h"
#include "writing/platform_polish_notes_service.h"
#include "writing/views/platform_polish_notes_screen_v2.h"
#include "writing/writing_providers.h"
#include "core/quit_coordinator.h"
#include "data/db/tables/sync_conflicts_table.h"
#include "data/repos/draft_repo.h"
#include "data/repos/variant_repo.h"
#include "frame/views/pushed_page.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvanta::page_ways_back_test {

using testing::FrameFixture;

// The tests that loop over these sizes build a new fixture for each one, so routes, pushed pages
// and stored rows do not carry over from one size to the next.
const QSize kSizes[] = {QSize(800, 600), QSize(1280, 800)};

KestrumShellScreen* shellOf(FrameFixture& f)
{
    return f.current<KestrumShellScreen>();
}

// The app bar of the page on top: the shell's page, or a page pushed over the shell.
KestrumAppBar* barOnTop(FrameFixture& f)
{
    // The shell is asked first; when it is not the current page, the bar is looked up in the page
    // the router has on top. With no page there the result is null, which clickBack reports.
    if (KestrumShellScreen* shell = shellOf(f))
        return shell->pageContent()->findChild<KestrumAppBar*>();
    return f.router().currentPage() ? f.router().currentPage()->findChild<KestrumAppBar*>() : nullptr;
}

// The destinations shown selected, in the rail or the bar, whichever the width shows.
std::vector<PrimaryDestination> selectedTabs(KestrumShellScreen* shell)
{
    // A list rather than a single value, so that a wrong count fails too: with both queue and
    // create lit it holds two entries and differs from the expected {queue}, and with no tab lit
    // it is empty.
    std::vector<PrimaryDestination> out;
    for (PrimaryDestination d : kPrimaryDestinations) {
        const bool selected = shell->isWideLayout() ? shell->sideRail()->item(d)->isSelected()
                                                    : shell->bottomNav()->button(d)->isSelected();
        if (selected)
            out.push_back(d);
    }
    return out;
}

void clickBack(FrameFixture& f)
{
    KestrumAppBar* bar = barOnTop(f);
    // A failed ASSERT in a helper returns from the helper only. The calling test goes on, so
    // callers check the location or the page themselves afterwards.
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->leadingButton()->isVisible());
    // The tooltip is checked as well as the visibility, so a leading button that does something
    // other than go back is not clicked by mistake.
    ASSERT_EQ(bar->leadingButton()->toolTip(), "Back");
    QTest::mouseClick(bar->leadingButton(), Qt::LeftButton);
    FrameFixture::settle();
}

// A More row as a user reaches it: scrolled into view, then tapped.
void tapMoreRow(FrameFixture& f, const QString& title)
{
    auto* more = qobject_cast<MoreScreenV2*>(shellOf(f)->pageContent());
    ASSERT_NE(more, nullptr);
    TapFrame* row = more->row(title);
    ASSERT_NE(row, nullptr) << title.toStdString();
    more->findChild<QScrollArea*>()->ensureWidgetVisible(row);
    FrameFixture::settle();
    // The click lands 10 pixels in from the row's top left corner; without a point QTest would
    // click the centre of the widget.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
    FrameFixture::settle();
}

template <typename T>
T* pushedPage(FrameFixture& f)
{
    // The canPop() guard keeps a page inside the shell from being taken for a pushed one.
    // findChild searches below the current page and does not match that page itself, so a screen
    // that is the router's page has to be cast from currentPage() instead.
    return f.router().canPop() ? f.router().currentPage()->findChild<T*>() : nullptr;
}

void clickToolButton(QWidget* page, const QString& toolTip)
{
    // The search covers all descendants and clicks the first button whose tooltip matches exactly;
    // if none does, FAIL names the tooltip that was looked for.
    for (auto* button : page->findChildren<QToolButton*>())
        if (button->toolTip() == toolTip) {
            QTest::mouseClick(button, Qt::LeftButton);
            FrameFixture::settle();
            return;
        }
    FAIL() << "no button " << toolTip.toStdString();
}

// Analytics is opened from the More page; its "Open history" goes to the history page, which
// shows its own tab and leads back to Analytics over the More page.
TEST(PageWaysBack, HistoryOpenedFromAnalyticsLeadsBackToIt)
{
    for (const QSize size : kSizes) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        FrameFixture f(size, {}, QStringLiteral("/settings"));
        tapMoreRow(f, QStringLiteral("Analytics"));
        AnalyticsScreen* analytics = pushedPage<AnalyticsScreen>(f);
        ASSERT_NE(analytics, nullptr);
        // The button need not be visible as soon as the page is pushed, so the test waits for it;
        // a click on a hidden button would prove nothing.
        ASSERT_TRUE(testing::waitUntil([&] { return analytics->openHistoryButton()->isVisible(); }));
        QTest::mouseClick(analytics->openHistoryButton(), Qt::LeftButton);
        FrameFixture::settle();

        // Only the path and the presence of a query are checked, not what the query holds.
        ASSERT_TRUE(f.router().location().startsWith("/history?")) << f.router().location().toStdString();
        ASSERT_NE(shellOf(f), nullptr);
        EXPECT_EQ(selectedTabs(shellOf(f)), std::vector<PrimaryDestination>{PrimaryDestination::queue});
        clickBack(f);
        EXPECT_EQ(f.router().location(), "/settings");
        // Looked up again because the earlier pointer belongs to the page that was on top before
        // history was opened, and that widget need not exist any more.
        analytics = pushedPage<AnalyticsScreen>(f);
        ASSERT_NE(analytics, nullptr) << "back on Analytics, over the More page";
        EXPECT_TRUE(analytics->isVisible());

        // The first Back left history; this second one pops Analytics, so the shell with the More
        // page is on top and nothing is left to pop.
        clickBack(f);
        EXPECT_FALSE(f.router().canPop());
        EXPECT_NE(qobject_cast<MoreScreenV2*>(shellOf(f)->pageContent()), nullptr);
    }
}

// Pages gone to from another page, under their own tab: each leads back to where it was reached
// from.
TEST(PageWaysBack, PagesGoneToLeadBackWithTheirOwnTabShown)
{
    // One way of reaching a page: start at `from`, run `reach`, expect `tab` to be the only one
    // selected, then expect Back to return to `from`.
    struct Case {
        const char* name;
        QString from;
        std::function<void(FrameFixture&)> reach;
        PrimaryDestination tab;
        // The page pushed over `from` that Back opens again, if any.
        const char* reopened = nullptr;
    };
    // The returned function keeps only the pointer, so the location must outlive it; string
    // literals do.
    const auto goTo = [](const char* location) {
        return [location](FrameFixture& f) { f.go(QString::fromLatin1(location)); };
    };
    // The expected tab is that of the page reached, not of the page left: the publish checklist
    // opened from "/" shows queue.
    const Case cases[] = {
        {"bundles from the bundle checklist", "/bundle-checklist",
            [](FrameFixture& f) { clickToolButton(shellOf(f)->pageContent(), QStringLiteral("Open bundles")); },
            PrimaryDestination::create},
        {"the bundle checklist from the bundles", "/bundles",
            [](FrameFixture& f) { clickToolButton(shellOf(f)->pageContent(), QStringLiteral("Bundle checklist")); },
            PrimaryDestination::create},
        {"history from the queue", "/queue", goTo("/history?postId=p1"), PrimaryDestination::queue},
        {"the publish checklist from home", "/", goTo("/publish-checklist?draftId=d1"), PrimaryDestination::queue},
        {"humanize from the sources", "/sources", goTo("/humanize"), PrimaryDestination::create},
        {"history from the publish console over the queue", "/queue",
            [](FrameFixture& f) {
                // This case starts from a pushed page: the queue's logs button puts the console
                // over the queue, and the console then goes to history. Back has to restore the
                // queue's location and the console over it.
                auto* queue = qobject_cast<QueueScreenV2*>(shellOf(f)->pageContent());
                ASSERT_NE(queue, nullptr);
                QTest::mouseClick(queue->logsButton(), Qt::LeftButton);
                FrameFixture::settle();
                // Here the console is itself the router's current page, so it is cast directly;
                // pushedPage would search only its children.
                auto* console = qobject_cast<PublishConsoleScreen*>(f.router().currentPage());
                ASSERT_NE(console, nullptr);
                // The log is built in memory with just an id and a post id and handed to the
                // controller, so no log has to be stored or shown in a row first.
                PublishLog log;
                log.id = QStringLiteral("l1");
                log.postId = QStringLiteral("p1");
                console->controller()->openHistory(log);
                FrameFixture::settle();
            },
            PrimaryDestination::queue, "PublishConsoleScreen"},
    };
    for (const QSize size : kSizes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << size.width() << "x" << size.height());
            FrameFixture f(size, {}, c.from);
            c.reach(f);
            // An ASSERT that fails inside `reach` leaves only that function. If it stopped before
            // going anywhere, the location is still `from` and the case ends here.
            ASSERT_NE(f.router().location(), c.from);
            ASSERT_FALSE(f.router().canPop()) << "gone to, not pushed";
            EXPECT_EQ(selectedTabs(shellOf(f)), std::vector<PrimaryDestination>{c.tab});
            clickBack(f);
            EXPECT_EQ(f.router().location(), c.from);
            if (c.reopened) {
                ASSERT_TRUE(f.router().canPop());
                // The reopened page is told by its object name, which lets the case table hold
                // plain text instead of a type for each page.
                EXPECT_EQ(f.router().currentPage()->objectName(), c.reopened);
            } else {
                EXPECT_FALSE(f.router().canPop());
            }
        }
    }
}

// The bundles page is a row of the More page's Posting section; it is left by its back control,
// and its checklist leads back to it.
TEST(PageWaysBack, TheMoreBundlesRowOpensTheBundlesPage)
{
    for (const QSize size : kSizes) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        FrameFixture f(size, {}, QStringLiteral("/settings"));
        auto* more = qobject_cast<MoreScreenV2*>(shellOf(f)->pageContent());
        ASSERT_NE(more, nullptr);
        TapFrame* row = more->row(QStringLiteral("Bundles"));
        ASSERT_NE(row, nullptr);
        // Gathers the text of each label in the row, so the description is found wherever it sits
        // in the row and a failure prints what was there instead.
        QStringList texts;
        for (auto* label : row->findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains("Cross-post waves and their checklist")) << texts.join(" | ").toStdString();
        // The publish checklist row serves as the landmark for the section: two rows with the same
        // parent widget are in the same card.
        auto* posting = more->row(QStringLiteral("Publish checklist"));
        ASSERT_NE(posting, nullptr);
        EXPECT_EQ(row->parentWidget(), posting->parentWidget()) << "in the Posting card";

        tapMoreRow(f, QStringLiteral("Bundles"));
        BundleBuilderScreen* bundles = pushedPage<BundleBuilderScreen>(f);
        ASSERT_NE(bundles, nullptr);
        EXPECT_TRUE(bundles->isVisible());

        // The button is on the pushed bundles page, but its target is a location. Back must
        // therefore return to "/settings" and also put the bundles page over it again, which the
        // next checks test separately.
        clickToolButton(bundles, QStringLiteral("Bundle checklist"));
        EXPECT_EQ(f.router().location(), "/bundle-checklist");
        clickBack(f);
        EXPECT_EQ(f.router().location(), "/settings");
        ASSERT_NE(pushedPage<BundleBuilderScreen>(f), nullptr) << "back on the bundles page";

        clickBack(f);
        EXPECT_FALSE(f.router().canPop());
        EXPECT_NE(qobject_cast<MoreScreenV2*>(shellOf(f)->pageContent()), nullptr);
    }
}

// The classic compose page opened over the guided page: a page it goes to (its publish
// checklist) leads back to it, not to the guided page below it.
TEST(PageWaysBack, TheClassicComposePageIsBackAfterItsChecklist)
{
    for (const QSize size : kSizes) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        // The runtime config is replaced with a default-built one, so the test does not depend on
        // what the provider would otherwise supply.
        FrameFixture f(size, {appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{})}, QStringLiteral("/"));
        // The post is created first because the draft stores its id; the draft's own id, d1, is
        // what the compose location below asks for.
        const QString post =
            testing::await(f.ref->read(postRepoProvider)->createPost({.title = QStringLiteral("Ways back")}));
        auto draft = DraftsCompanion::insert(QStringLiteral("d1"));
        draft.canonicalMarkdown = QStringLiteral("Words of the draft.");
        draft.postId = std::optional<QString>(post);
        testing::await(f.ref->read(appDatabaseProvider)->insert(draft));
        f.go(QStringLiteral("/compose?draftId=d1"));
        auto* guided = qobject_cast<ComposeScreenV2*>(shellOf(f)->pageContent());
        ASSERT_NE(guided, nullptr);
        // The guided page gets its post some time after it opens, so the classic view is asked for
        // only once the controller has one.
        ASSERT_TRUE(testing::waitUntil([&] { return guided->controller()->post().has_value(); }));
        // The task is started without waiting for it to finish; the wait that follows watches for
        // its effect, a pushed page containing a widget named ComposeScreen.
        runDetached(guided->controller()->openInClassicView());
        ASSERT_TRUE(testing::waitUntil([&] {
            return f.router().canPop() && f.router().currentPage()->findChild<QWidget*>("ComposeScreen");
        }));
        FrameFixture::settle();

        clickToolButton(f.router().currentPage(), QStringLiteral("Open publish checklist"));
        ASSERT_TRUE(f.router().location().startsWith("/publish-checklist")) << f.router().location().toStdString();
        clickBack(f);
        // The guided page and the classic page over it share this location, so the location alone
        // cannot tell them apart. The canPop() check and the ComposeScreen lookup show that Back
        // reached the classic one.
        EXPECT_EQ(f.router().location(), "/compose?draftId=d1");
        ASSERT_TRUE(f.router().canPop()) << "back on the classic compose page";
        EXPECT_NE(f.router().currentPage()->findChild<QWidget*>("ComposeScreen"), nullptr);

        clickBack(f);
        EXPECT_FALSE(f.router().canPop());
        EXPECT_NE(qobject_cast<ComposeScreenV2*>(shellOf(f)->pageContent()), nullptr);
    }
}

// A session that ends by itself (its sign-in is refused on the account) takes its pages and
// their ways back with it: the sign-in screen is on top, with no Back into the last session's
// pages, nor after signing in again (perhaps as someone else).
TEST(PageWaysBack, ASessionThatEndsByItselfLeavesNoWayBackIntoItsPages)
{
    // Kept in a variable because the same state is set again later to sign the same account back
    // in.
    const AuthState signedIn =
        AuthState::make(AuthStatus::authenticated, Json{{"id", "u1"}, {"email", "someone@example.com"}});
    // The gate provider is overridden with an AuthGate, so the router's route view is an
    // AuthGateView whose content is the shell while signed in and the sign-in screen otherwise.
    FrameFixture f({800, 600},
        {signInGateProvider.overrideWith(
             [](Ref& ref) -> std::shared_ptr<SignInGate> { return std::make_shared<AuthGate>(ref.container()); }),
            authStateProvider.overrideWithValue(signedIn)},
        QStringLiteral("/queue"));
    // Both lookups run anew at each call, since the gate's content changes with the auth state and
    // a stored pointer could refer to a shell that is gone.
    const auto gate = [&] { return qobject_cast<AuthGateView*>(f.router().routeView()); };
    const auto shell = [&] { return gate() ? qobject_cast<KestrumShellScreen*>(gate()->content()) : nullptr; };
    // Going from the queue to More and then pushing Analytics leaves both a location gone from and
    // a pushed page behind when the session ends.
    f.go(QStringLiteral("/settings"));
    ASSERT_NE(shell(), nullptr);
    auto* more = qobject_cast<MoreScreenV2*>(shell()->pageContent());
    ASSERT_NE(more, nullptr);
    TapFrame* row = more->row(QStringLiteral("Analytics"));
    ASSERT_NE(row, nullptr);
    more->findChild<QScrollArea*>()->ensureWidgetVisible(row);
    FrameFixture::settle();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
    FrameFixture::settle();
    ASSERT_NE(pushedPage<AnalyticsScreen>(f), nullptr);
    // Shows that there is a way back before the session ends; without this, the later checks that
    // there is none could pass for the wrong reason.
    ASSERT_TRUE(f.router().backAction());

    f.ref->setRaw(authStateProvider, std::any(AuthState::make(AuthStatus::unauthenticated)));
    FrameFixture::settle();
    EXPECT_FALSE(f.router().canPop()) << "the last session's page lies over the sign-in screen";
    ASSERT_NE(gate(), nullptr);
    // The gate view itself must be on top, not merely present below some other page.
    EXPECT_EQ(f.router().currentPage(), gate());
    auto* signIn = qobject_cast<AuthScreen*>(gate()->content());
    ASSERT_NE(signIn, nullptr);
    EXPECT_TRUE(signIn->isVisible());
    EXPECT_FALSE(f.router().backAction()) << "Back leads into the last session's pages";

    // Signing in again brings the shell back, but neither the pushed page nor the back action of
    // the session before may return with it.
    f.ref->setRaw(authStateProvider, std::any(signedIn));
    FrameFixture::settle();
    ASSERT_NE(shell(), nullptr);
    EXPECT_FALSE(f.router().canPop());
    EXPECT_FALSE(f.router().backAction());
}

// A session that ends by itself while a pushed page holds typed words that only its Save stores:
// nobody is there to answer its "Discard changes?", so the words go to their rows before the page
// goes, and the same account finds them there after signing in again.
TEST(PageWaysBack, ASessionThatEndsByItselfKeepsTheWordsItsPagesHeld)
{
    const AuthState signedIn =
        AuthState::make(AuthStatus::authenticated, Json{{"id", "u1"}, {"email", "someone@example.com"}});
    const QString typed = QStringLiteral(" and words typed since");
    // Pairs a page that holds unsaved words with a way to read its row. Both functions take the
    // fixture, because each case runs in a new one with its own data.
    struct Case {
        const char* page;
        // Pushes the page over the shell and types `typed` into it; returns what its row should hold.
        std::function<QString(FrameFixture&, const QString& typed)> openAndType;
        // What its row holds.
        std::function<QString(FrameFixture&)> stored;
    };
    const Case cases[] = {
        {"version page",
            [](FrameFixture& f, const QString& words) -> QString {
                ProviderContainer& ref = *f.ref;
                const QString postId = await(ref.read(postRepoProvider)
                        ->createPost(NewPost{.title = QStringLiteral("Launch week"), .contentType = QStringLiteral("general_post")}));
                const QString draftId = await(
                    ref.read(draftRepoProvider)->createDraft(QStringLiteral("Draft"), QStringLiteral("general_post"), postId));
                // The id is fixed as v1 because `stored` below looks the row up by that id.
                const QString variantId = await(ref.read(variantRepoProvider)
                        ->createVariant(QStringLiteral("Short x text"), draftId, QStringLiteral("x"), QStringLiteral("v1")));
                const Variant variant = *await(ref.read(variantRepoProvider)->getVariantById(variantId));
                // The builder refers to local variables such as `variant` by reference, so it must
                // have run before this function returns.
                pushPage(ref, [&](QWidget* host) {
                    return new PlatformDrillIn(ref, variant, QStringLiteral("Launch week"), [] {}, host);
                });
                FrameFixture::settle();
                auto* page = pushedPage<PlatformDrillIn>(f);
                // GoogleTest allows ASSERT only in functions that return void, so a missing page
                // is reported with EXPECT and an empty string is returned; the loop below stops on
                // that empty string.
                EXPECT_NE(page, nullptr);
                if (!page)
                    return QString();
                page->editor()->setFocus();
                // A text edit's cursor starts at the beginning. Moving it to the end makes the
                // typed words follow the stored ones, giving "Short x text and words typed since".
                page->editor()->moveCursor(QTextCursor::End);
                QTest::keyClicks(page->editor(), words);
                // Confirms that the page counts the words as unsaved, which is the state the
                // session's end has to deal with.
                EXPECT_TRUE(page->controller()->isDirty());
                return QStringLiteral("Short x text") + words;
            },
            [](FrameFixture& f) -> QString {
                const auto row = await(f.ref->read(variantRepoProvider)->getVariantById(QStringLiteral("v1")));
                return row ? row->body : QString();
            }},
        {"Platform polish notes",
            [](FrameFixture& f, const QString& words) -> QString {
                openPlatformPolishNotes(*f.ref);
                FrameFixture::settle();
                auto* page = qobject_cast<PlatformPolishNotesScreenV2*>(f.router().currentPage());
                EXPECT_NE(page, nullptr);
                if (!page)
                    return QString();
                // Typing starts only after the notes have loaded, so the field is in its loaded
                // state when the keys arrive.
                EXPECT_TRUE(waitUntil([&] { return !page->controller()->isLoading(); }));
                QPlainTextEdit* field = page->card(QStringLiteral("linkedin"))->field();
                field->setFocus();
                // The expected value is exactly the typed text, so the case relies on the linkedin
                // field being empty at the start.
                QTest::keyClicks(field, QStringLiteral("Keep it short") + words);
                EXPECT_TRUE(page->controller()->hasChanges());
                return QStringLiteral("Keep it short") + words;
            },
            [](FrameFixture& f) -> QString {
                const PlatformNotes notes = await(f.ref->read(platformPolishNotesServiceProvider)->readAll());
                // A missing note reads as an empty string, which differs from the expected text
                // and so passes the check made before the session ends.
                return notes.get(QStringLiteral("linkedin")).value_or(QString());
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        FrameFixture f({800, 600},
            {signInGateProvider.overrideWith(
                 [](Ref& ref) -> std::shared_ptr<SignInGate> { return std::make_shared<AuthGate>(ref.container()); }),
                authStateProvider.overrideWithValue(signedIn)},
            QStringLiteral("/settings"));
        const QString expected = c.openAndType(f, typed);
        ASSERT_FALSE(expected.isEmpty());
        // At this point the row still holds "Short x text", or no note at all. That makes the
        // later equality proof that the session's end caused the write.
        ASSERT_NE(c.stored(f).toStdString(), expected.toStdString()) << "nothing is saved before the session ends";

        // The session's refresh and sign-in again are refused: it ends by itself.
        f.ref->setRaw(authStateProvider, std::any(AuthState::make(AuthStatus::unauthenticated)));
        FrameFixture::settle();
        EXPECT_FALSE(f.router().canPop());
        // The page may be gone while its write is still running, so the row is read only after the
        // coordinator lists no more writes. The coordinator is one instance for the whole process,
        // not one per fixture.
        EXPECT_TRUE(waitUntil([&] { return QuitCoordinator::instance().runningWrites().isEmpty(); }));
        EXPECT_EQ(c.stored(f).toStdString(), expected.toStdString());

        f.ref->setRaw(authStateProvider, std::any(signedIn));
        FrameFixture::settle();
        // Read a second time because signing in again must not put the old text back over the
        // saved words.
        EXPECT_EQ(c.stored(f).toStdString(), expected.toStdString()) << "the same account finds its words in their row";
        // A conflict row here would mean that the words saved at the session's end were treated as
        // clashing with the account's own data.
        EXPECT_TRUE(await(f.ref->read(appDatabaseProvider)->select<SyncConflict>()).empty())
            << "no card of the user's own words";
    }
}

} // namespace corvanta::page_ways_back_test
