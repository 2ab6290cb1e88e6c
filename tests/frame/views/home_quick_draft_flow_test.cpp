/*
 * Walks the quick draft from the home page, with simulated clicks, to where the program ends up.
 * Before the window is built, SetUp points the variant and cover services at a fake backend and
 * the window's messages at a recorder. A test that wants other answers changes the backend's
 * handler before it presses generate. The work goes on after the click, so the tests wait for a
 * new route or a message before they check the rest.
 */
#include "core/transient_message_host.h"
#include "data/network/network_logging_client.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "frame/home_controller.h"
#include "frame/views/home_screen_v2.h"
#include "frame/views/kestrum_shell_screen.h"
#include "frame/views/quick_draft_dialog.h"
#include "support/fake_backend.h"
#include "support/frame_fixture.h"
#include "support/recording_hosts.h"
#include "support/recording_network_log.h"
#include "writing/cover_image_service.h"
#include "writing/variant_generation_service.h"
#include "writing/writing_providers.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The main window on the home page; the writing services talk to a fake backend.
class HomeQuickDraftFlowTest : public ::testing::Test {
protected:
    // The services get this backend's address and the client below, so both have to outlive the
    // window kept in `f`.
    FakeBackend backend;
    std::shared_ptr<NetworkLoggingClient> client = std::make_shared<NetworkLoggingClient>(
        std::chrono::seconds(60), std::make_shared<RecordingNetworkLog>());
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<FrameFixture> f;

    void SetUp() override
    {
        // Paths ending in /variants succeed with one text for the platform x; anything else, the
        // cover request included, gets a 500. By default the draft therefore works and its cover
        // fails.
        backend.setDefaultHandler([](const RecordedRequest& r) {
            if (r.path.endsWith(QLatin1String("/variants")))
                return FakeResponse::json(200, {{"variants", Json::array({{{"platform", "x"}, {"text", "Hello"}}})}});
            return FakeResponse::json(500, {{"detail", "cover service down"}});
        });
        f = std::make_unique<FrameFixture>(QSize(1280, 820),
            std::vector<Override>{
                messageHostProvider.overrideWithValue(std::static_pointer_cast<TransientMessageHost>(messages)),
                variantGenerationServiceProvider.overrideWith([this](Ref& ref) {
                    // Runs when the provider is read, not here, hence the captured `this`. The
                    // repositories come from the window's own container, so the tests can read
                    // back what the flow stored.
                    return std::make_shared<VariantGenerationService>(client, backend.baseUrl(),
                        ref.watch(styleProfileRepoProvider), ref.watch(variantRepoProvider), prefs);
                }),
                coverImageServiceProvider.overrideWith([this](Ref& ref) {
                    return std::make_shared<CoverImageService>(
                        client, backend.baseUrl(), ref.watch(sourceRepoProvider), ref.watch(postRepoProvider));
                }),
            });
    }
    // Takes the window and its services down while the backend and client they use still exist.
    void TearDown() override { f.reset(); }

    // Gives null when the shell shows another page, which the tests assert against.
    HomeScreenV2* home() { return qobject_cast<HomeScreenV2*>(f->current<KestrumShellScreen>()->pageContent()); }
    QuickDraftDialog* openedDialog()
    {
        QuickDraftDialog* found = nullptr;
        // The result of the wait is not needed: on a timeout `found` is still null, and the
        // callers check that.
        waitUntil([&] {
            for (auto* d : f->window.findChildren<QuickDraftDialog*>())
                if (d->isVisible())
                    found = d;
            return found != nullptr;
        });
        return found;
    }
};

TEST_F(HomeQuickDraftFlowTest, FromHomeToComposeWithTheNewPostEvenWhenTheCoverFails)
{
    HomeScreenV2* page = home();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->quickDraftButton()->isEnabled());
    QTest::mouseClick(page->quickDraftButton(), Qt::LeftButton);
    QuickDraftDialog* dialog = openedDialog();
    ASSERT_NE(dialog, nullptr);
    // The spaces around the title are deliberate; the stored post is expected without them.
    dialog->titleField()->setText(QStringLiteral("  How AI changed my workflow "));
    dialog->bodyField()->setPlainText(QStringLiteral("It drafts, I decide."));
    QTest::mouseClick(dialog->generateButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return f->router().location() == "/compose"; }));
    // A failed cover stays silent here: the post is kept and no message is raised.
    EXPECT_TRUE(messages->texts().isEmpty());
    const auto postId = f->ref->read(activePostIdProvider);
    ASSERT_TRUE(postId.has_value());
    const auto post = await(f->ref->read(postRepoProvider)->getPostById(*postId));
    ASSERT_TRUE(post.has_value());
    EXPECT_EQ(post->title, QStringLiteral("How AI changed my workflow"));
    int variantCalls = 0;
    int coverCalls = 0;
    for (const auto& r : backend.requests()) {
        // The comparison adds 1 or 0, so the sums count the requests per service.
        variantCalls += r.path.endsWith(QLatin1String("/variants"));
        coverCalls += r.path.endsWith(QLatin1String("/cover-image"));
    }
    EXPECT_EQ(variantCalls, 1);
    // Shows that the cover was really asked for, once and without a retry, so the silence above is
    // not due to a skipped request.
    EXPECT_EQ(coverCalls, 1);
}

TEST_F(HomeQuickDraftFlowTest, AFailedVariantRequestStaysHomeWithItsMessage)
{
    // Replaces the handler from SetUp, so the variant request now fails as well.
    backend.setDefaultHandler([](const RecordedRequest&) { return FakeResponse::json(503, {{"detail", "Busy"}}); });
    HomeScreenV2* page = home();
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->quickDraftButton(), Qt::LeftButton);
    QuickDraftDialog* dialog = openedDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->titleField()->setText(QStringLiteral("Title only"));
    QTest::mouseClick(dialog->generateButton(), Qt::LeftButton);
    // The route does not change in this case, so the message is the sign that the attempt is over.
    ASSERT_TRUE(waitUntil([&] { return !messages->texts().isEmpty(); }));
    // The text combines the status with the backend's own detail, 503 and "Busy".
    EXPECT_EQ(messages->texts().front(), QStringLiteral("Quick draft failed: Generate failed: 503 (Busy)"));
    EXPECT_EQ(messages->failureTexts(), messages->texts()) << "raised as a failure";
    EXPECT_EQ(f->router().location(), "/");
    // After a failure the page must be ready for another try, with the busy state cleared and the
    // button usable.
    EXPECT_FALSE(page->controller()->isBusy());
    EXPECT_TRUE(page->quickDraftButton()->isEnabled());
}

} // namespace
