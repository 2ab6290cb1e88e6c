/*
 * Runs the quick draft flow from the answered question to the compose page, against a temporary
 * database and HTTP services that talk to a fake backend. The fixture hands the flow a set of
 * callbacks that answer from its fields and write down progress, failures and routes. Tests set
 * the input and the backend's answer, run the flow to its end, then check those records, the
 * stored post and the requests received. The fields keep their contents between runs within one
 * test.
 */
#include "frame/home_quick_draft.h"

#include "data/network/network_logging_client.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "data/repos/style_profile_repo.h"
#include "data/repos/variant_repo.h"
#include "support/async_helpers.h"
#include "support/fake_backend.h"
#include "support/recording_network_log.h"
#include "support/temp_database.h"
#include "writing/cover_image_service.h"
#include "writing/variant_generation_service.h"
#include "writing/writing_providers.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The flow over a real database file and the writing services in front of a fake backend.
class HomeQuickDraftTest : public ::testing::Test {
protected:
    // The order of the members matters: the repos need the database, and the container needs the
    // backend's address, the client and the repos. Destruction runs backwards, so the container
    // goes first.
    FakeBackend backend;
    TempDatabase db;
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<NetworkLoggingClient> client = std::make_shared<NetworkLoggingClient>(
        std::chrono::seconds(60), std::make_shared<RecordingNetworkLog>());
    std::shared_ptr<PostRepo> posts = std::make_shared<PostRepo>(db.db());
    std::shared_ptr<DraftRepo> drafts = std::make_shared<DraftRepo>(db.db());
    std::shared_ptr<SourceRepo> sources = std::make_shared<SourceRepo>(db.db());
    std::shared_ptr<StyleProfileRepo> profiles = std::make_shared<StyleProfileRepo>(db.db(), prefs);
    std::shared_ptr<VariantRepo> variants = std::make_shared<VariantRepo>(db.db());
    ProviderContainer ref{{
        postRepoProvider.overrideWithValue(posts),
        draftRepoProvider.overrideWithValue(drafts),
        variantGenerationServiceProvider.overrideWithValue(
            std::make_shared<VariantGenerationService>(client, backend.baseUrl(), profiles, variants, prefs)),
        coverImageServiceProvider.overrideWithValue(
            std::make_shared<CoverImageService>(client, backend.baseUrl(), sources, posts)),
    }};

    // No value stands for a cancelled question.
    std::optional<QuickStartInput> input;
    bool shown = true;
    QStringList progress;
    // What the flow told, each a failure.
    QStringList messages;
    QStringList routes;
    std::optional<QString> project;

    QuickDraftDeps deps()
    {
        QuickDraftDeps d;
        // The callbacks read the fixture's fields when they are called, so a test may change input
        // or shown between runs or even during one.
        d.askInput = [this]() -> Task<std::optional<QuickStartInput>> { co_return input; };
        d.pageShown = [this] { return shown; };
        // The end of the busy state is noted as "<idle>", so one list shows both the order of the
        // steps and that the flow let go of the page.
        d.setProgress = [this](
                            bool busy, const QString& text) { progress << (busy ? text : QStringLiteral("<idle>")); };
        d.showFailure = [this](const QString& m) { messages << m; };
        d.go = [this](const QString& r) { routes << r; };
        d.resolveProjectId = [this]() -> Task<std::optional<QString>> { co_return project; };
        return d;
    }
    void run() { await(runHomeQuickDraft(ref, deps())); }
    // The status applies to the variants request alone.
    void answerVariants(int status)
    {
        backend.setDefaultHandler([status](const RecordedRequest& r) {
            if (r.path.endsWith(QLatin1String("/variants")))
                return status == 200
                    ? FakeResponse::json(200, {{"variants", Json::array({{{"platform", "x"}, {"text", "hi"}}})}})
                    : FakeResponse::json(status, {{"detail", "Model busy"}});
            // Anything else, the cover request included, gets a 500, so a run that reaches the
            // cover step sees it fail.
            return FakeResponse::json(500, {{"detail", "cover down"}});
        });
    }
    // The post the flow made, found through the selection it set.
    std::optional<Post> createdPost()
    {
        const auto id = ref.read(activePostIdProvider);
        return id ? await(posts->getPostById(*id)) : std::nullopt;
    }
};

TEST_F(HomeQuickDraftTest, CreatesPostAndDraftGeneratesAndOpensComposeEvenWhenTheCoverFails)
{
    answerVariants(200);
    input = QuickStartInput{QStringLiteral("How AI changed my workflow"), QStringLiteral("It writes my notes.")};
    run();
    // The failed cover changes nothing the user sees: the steps run to the end, compose opens and
    // no message appears.
    EXPECT_EQ(progress,
        QStringList({"Creating post\u2026", "Creating draft\u2026", "Generating versions\u2026",
            "Generating cover\u2026", "<idle>"}));
    EXPECT_EQ(routes, QStringList({"/compose"}));
    EXPECT_TRUE(messages.isEmpty());

    const auto created = createdPost();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->title, QStringLiteral("How AI changed my workflow"));
    EXPECT_EQ(created->contentType, QStringLiteral("post"));
    EXPECT_EQ(created->projectId, std::nullopt);
    int coverRequests = 0;
    for (const auto& r : backend.requests())
        coverRequests += r.path.endsWith(QLatin1String("/cover-image")) ? 1 : 0;
    // Exactly one request, so the failed cover is not tried again.
    EXPECT_EQ(coverRequests, 1);
    for (const auto& r : backend.requests()) {
        if (r.path.endsWith(QLatin1String("/variants"))) {
            // The versions are generated from the body of the input, not from its title.
            EXPECT_EQ(r.json()["canonical_markdown"], "It writes my notes.");
        }
    }
}

TEST_F(HomeQuickDraftTest, BlankTitlesCancelsAndAFailedVariantRequestStopWithTheirOutcome)
{
    input = QuickStartInput{QStringLiteral("   "), QStringLiteral("body")};
    run();
    input.reset();
    run();
    // Checked before the third run, because the container and the lists carry over. A blank title
    // and a cancel both end before the first progress text, so not even a busy state was shown.
    EXPECT_FALSE(createdPost());
    EXPECT_TRUE(backend.requests().empty());
    EXPECT_TRUE(progress.isEmpty());

    answerVariants(503);
    input = QuickStartInput{QStringLiteral("Title only"), QString()};
    run();
    EXPECT_TRUE(routes.isEmpty());
    ASSERT_EQ(messages.size(), 1);
    // The text is built in layers: the flow's prefix, then the service's message with the status
    // and the detail from the answer's body.
    EXPECT_EQ(messages[0], QStringLiteral("Quick draft failed: Generate failed: 503 (Model busy)"));
    EXPECT_EQ(progress.last(), QStringLiteral("<idle>"));
    // What was made stays: the post and its draft, whose text is the title.
    EXPECT_TRUE(createdPost());
    bool draftWithTitle = false;
    // The draft's text is seen through the request made from it: with an empty body the title was
    // sent instead.
    for (const auto& r : backend.requests())
        if (r.path.endsWith(QLatin1String("/variants")))
            draftWithTitle = r.json()["canonical_markdown"] == "Title only";
    EXPECT_TRUE(draftWithTitle);
}

TEST_F(HomeQuickDraftTest, LeavingTheHomePageStopsQuietly)
{
    answerVariants(200);
    input = QuickStartInput{QStringLiteral("T"), QString()};
    QuickDraftDeps d = deps();
    int steps = 0;
    // Replaces the recording callback, so progress stays empty in this test. The second call is
    // the "Creating draft" step, by which time the post is already stored.
    d.setProgress = [&](bool, const QString&) {
        if (++steps == 2)
            shown = false;
    };
    await(runHomeQuickDraft(ref, d));
    EXPECT_TRUE(routes.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(createdPost());
    // The flow looks at the page again before generating, so no request goes out, while the post
    // made earlier is kept.
    EXPECT_TRUE(backend.requests().empty());
}

} // namespace
