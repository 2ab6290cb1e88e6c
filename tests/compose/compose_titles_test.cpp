#include "compose/compose_controller.h"
#include "config/app_providers.h"
#include "data/network/api_auth_client.h"
#include "data/network/api_auth_session.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "data/repos/source_repo.h"
#include "platform/clipboard.h"
#include "platform/secure_storage.h"
#include "support/fake_backend.h"
#include "support/platform_fakes.h"
#include "support/project_scope_fixture.h"
#include "support/recording_hosts.h"
#include "support/recording_network_log.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// The compose page's title ideas and suggested tags against a real database file and the
// loopback backend.
class ComposeTitlesTest : public ProjectScopeTest {
protected:
    void SetUp() override
    {
        // Opening a page with a draft asks for tags without being told to, so an answer has to be
        // in place before any test starts. Tests that care about tags replace it.
        backend.on("POST", "/tags/suggest", FakeResponse::json(200, Json{{"tags", Json::array()}}));
        auto plain = std::make_shared<NetworkLoggingClient>(
            std::chrono::milliseconds(3000), std::make_shared<RecordingNetworkLog>());
        auto keychain = std::make_shared<MemorySecureStorage>();
        // The token is stored before the session is built on this storage. The same plain client
        // serves the session and the client that wraps it.
        await(keychain->write("api_auth.access_token", "a1"));
        const QString base = backend.baseUrl() + "/";
        auto session =
            std::make_shared<ApiAuthSession>(base, plain, keychain, std::make_shared<MemoryPreferencesStore>());
        startScope(
            {appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{}), apiBaseUrlProvider.overrideWithValue(base),
                httpClientProvider.overrideWithValue(std::make_shared<ApiAuthClient>(plain, session, base))});
        watchScope();
    }

    void TearDown() override
    {
        // The controller was built on ref(), so it has to go before the base class takes the scope
        // down.
        controller.reset();
        ProjectScopeTest::TearDown();
    }

    // An active post with one source and a draft holding "Draft text".
    void seed()
    {
        projectId = project("Launch");
        postId = post("Tool sprawl", projectId);
        setActivePostSelection(ref(), postId, projectId);
        // The active post reaches its provider some time after the selection, so the seed waits
        // for it before a page can be opened.
        EXPECT_TRUE(waitUntil([&] { return ref().read(activePostProvider).has_value(); }));
        await(ref()
                  .read(sourceRepoProvider)
                  ->createSourceItem(
                      {.type = "note", .title = QString("Source 0"), .userNote = QString("note"), .postId = postId}));
        // Plain SQL gives the draft a fixed id and text. The page is opened without route
        // arguments, so it reaches this draft through the active post.
        await(ref().read(appDatabaseProvider)->run([this](DbTx& tx) {
            tx.customStatement(QStringLiteral("INSERT INTO drafts (id, canonical_markdown, content_type, post_id, "
                                              "created_at, updated_at, sync_status) VALUES ('draft_1', 'Draft text', "
                                              "'general_post', '%1', 0, 0, 'synced')")
                                   .arg(postId));
        }));
    }

    // Builds the controller and waits until it is at rest. Call it after seed(), because it loads
    // what is stored at that moment. Loading is awaited first and the tag refresh it starts
    // second, so a test begins with no request of the page's own still running.
    ComposeController& open()
    {
        ComposeController::Deps deps;
        deps.clock = clock;
        deps.clipboard = clipboard;
        deps.messages = messages;
        deps.confirm = [](QString, QString, QString) -> Task<bool> { co_return true; };
        deps.go = [](QString) {};
        // Takes the place of the dialog: it keeps the content it was given and answers at once
        // with the choice the test has set.
        deps.titles.titleSuggestionsDialog =
            [this](TitleSuggestionsDialogContent content) -> Task<TitleSuggestionsDialogChoice> {
            titleDialogs.push_back(content);
            co_return titleDialogChoice;
        };
        controller = std::make_unique<ComposeController>(ref(), ComposeRouteArgs{}, std::move(deps));
        EXPECT_TRUE(waitUntil([&] { return !controller->state().isLoading; }));
        EXPECT_TRUE(waitUntil([&] { return !controller->state().isRefreshingTags; }));
        return *controller;
    }
    const ComposeScreenState& state() { return controller->state(); }
    ComposeTitlesController& titles() { return controller->titles(); }
    std::vector<SourceItem> scopedSources()
    {
        return await(ref().read(sourceRepoProvider)->getRecentSourceItemsForPost(SourceScope{postId, projectId}));
    }

    FakeBackend backend;
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<ComposeController> controller;
    QString projectId, postId;
    std::vector<TitleSuggestionsDialogContent> titleDialogs;
    // The default value stands for closing the dialog without doing anything.
    TitleSuggestionsDialogChoice titleDialogChoice;
};

TEST_F(ComposeTitlesTest, TagsRefreshSilentlyOnLoadAndKeepOnlyAnswersForTheCurrentText)
{
    seed();
    // Has to be registered before open(), which already sends the first request.
    backend.on("POST", "/tags/suggest", FakeResponse::json(200, {{"tags", {"loaded"}}, {"llm_used", true}}));
    open();
    EXPECT_EQ(backend.requestsTo("POST", "/tags/suggest").size(), 1u) << "the loaded draft brings a refresh";
    EXPECT_EQ(state().suggestedTags, QStringList({"loaded"}));
    EXPECT_TRUE(messages->texts().isEmpty()) << "and it is silent";

    backend.on("POST", "/tags/suggest",
        FakeResponse::json(200, {{"tags", {" ai ", "", "ops"}}, {"llm_used", true}})
            .withHeaderDelay(std::chrono::milliseconds(200)));
    auto refresh = titles().refreshSuggestedTags(std::nullopt, false);
    // The task runs detached because the edit has to happen before it ends. This refresh is not a
    // silent one, so the empty message list further down shows that a dropped answer is not
    // announced either.
    runDetached(std::move(refresh));
    controller->setEditorText("typed meanwhile");
    EXPECT_TRUE(waitUntil([&] { return !state().isRefreshingTags; }));
    EXPECT_FALSE(state().suggestedTags) << "an answer for old text is dropped";
    EXPECT_TRUE(messages->texts().isEmpty());

    // The same answer is accepted now that the text stays put. " ai " is trimmed and the empty tag
    // dropped.
    await(titles().refreshSuggestedTags(std::nullopt, false));
    EXPECT_EQ(state().suggestedTags, (QStringList{"ai", "ops"}));
    EXPECT_EQ(messages->texts().value(0), "Tags refreshed with AI");
    const Json body = backend.requestsTo("POST", "/tags/suggest").back().json();
    EXPECT_EQ(body["canonical_markdown"], "typed meanwhile");
    controller->setEditorText("typed meanwhile!");
    EXPECT_FALSE(state().suggestedTags) << "typing drops refreshed tags";

    messages->messages.clear();
    // A server error does not surface as one: tags from the local rules take over, and the message
    // says so.
    backend.on("POST", "/tags/suggest", FakeResponse::json(500, {}));
    await(titles().refreshSuggestedTags(std::nullopt, false));
    EXPECT_EQ(messages->texts().value(0), "Tags refreshed with backup rules");

    messages->messages.clear();
    // An empty list and a blank tag are ignored, with no message to claim that something was
    // copied.
    titles().copySuggestedTags({});
    titles().copySuggestedTag("   ");
    EXPECT_TRUE(messages->texts().isEmpty());
    titles().copySuggestedTags({"ai", "ops"});
    EXPECT_EQ(clipboard->text(), "ai, ops");
}

TEST_F(ComposeTitlesTest, TitleSuggestionsFollowTheirInputsAndRenameThePost)
{
    seed();
    open();
    const std::vector<SourceItem> sources = scopedSources();
    ASSERT_FALSE(sources.empty());
    // Kept for comparison, to show later that the local titles return once the backend's no longer
    // apply.
    const QStringList local = titles().effectiveTitleSuggestions(sources, 6);
    ASSERT_FALSE(local.isEmpty());
    EXPECT_EQ(titles().titleSuggestionOriginLabel(sources), "Backup");

    // The backend's titles apply, as sent, while the inputs stay.
    backend.on("POST", "/titles/suggest",
        FakeResponse::json(200, Json{{"titles", {" Sent one ", "", "Sent one"}}, {"llm_used", true}}));
    await(titles().refreshTitleSuggestions(sources));
    EXPECT_FALSE(state().isRefreshingTitles);
    // Titles are trimmed and blank ones dropped, but repeats stay, so three sent titles leave two
    // equal ones.
    EXPECT_EQ(titles().effectiveTitleSuggestions(sources), QStringList({"Sent one", "Sent one"}));
    EXPECT_EQ(titles().titleSuggestionOriginLabel(sources), "AI");
    EXPECT_EQ(messages->texts().last(), "Titles generated with AI");
    const Json sent = backend.requestsTo("POST", "/titles/suggest").back().json();
    EXPECT_EQ(sent["limit"], 6);
    EXPECT_EQ(sent["canonical_markdown"], "Draft text");
    EXPECT_EQ(backend.requestsTo("POST", "/titles/suggest").back().header("idempotency-key"), std::nullopt);

    // Typing makes them stop applying; the local titles are shown again.
    controller->setEditorText("Draft text, edited");
    EXPECT_EQ(titles().effectiveTitleSuggestions(sources, 6), local);
    EXPECT_EQ(titles().titleSuggestionOriginLabel(sources), "Backup");

    // A failing backend is never an error: local titles under the current inputs, the backup message.
    backend.on("POST", "/titles/suggest", FakeResponse::json(500, Json{{"detail", "down"}}));
    await(titles().refreshTitleSuggestions(sources));
    EXPECT_EQ(messages->texts().last(), "Titles generated with backup rules");
    EXPECT_EQ(state().titleSuggestionsLlmUsed, false);

    // Choosing one renames the post and keeps its other fields.
    const int shown = messages->texts().size();
    // The title is trimmed before it is compared with the current one, so the padding does not
    // count as a change.
    await(titles().applyTitleSuggestion("  Tool sprawl  "));
    EXPECT_EQ(messages->texts().size(), shown) << "the post's own title changes nothing";
    await(titles().applyTitleSuggestion(" A better title "));
    EXPECT_EQ(messages->texts().last(), "Post title updated");
    const Post renamed = *await(ref().read(postRepoProvider)->getPostById(postId));
    EXPECT_EQ(renamed.title, "A better title");
    EXPECT_EQ(renamed.projectId, projectId);

    // A rename the database refuses is told, not thrown.
    await(ref().read(appDatabaseProvider)->run([](DbTx& tx) {
        // Renaming the table makes the next update fail inside the database. It comes last because
        // nothing after it could read the posts.
        tx.customStatement(QStringLiteral("ALTER TABLE posts RENAME TO posts_gone"));
    }));
    await(titles().applyTitleSuggestion("Never stored"));
    EXPECT_TRUE(messages->texts().last().startsWith("Title update failed: ")) << messages->texts().last().toStdString();
}

TEST_F(ComposeTitlesTest, OneTitleRefreshAtATimeAndAnswersForOldInputsAreDropped)
{
    seed();
    open();
    const std::vector<SourceItem> sources = scopedSources();
    backend.on("POST", "/titles/suggest",
        FakeResponse::json(200, Json{{"titles", {"Late"}}, {"llm_used", true}})
            .withHeaderDelay(std::chrono::milliseconds(300)));
    // The call runs up to its first wait before it returns, so the flag is already set on the next
    // line.
    auto first = titles().refreshTitleSuggestions(sources);
    EXPECT_TRUE(state().isRefreshingTitles);
    // This second call ends at once and leaves the flag to the first. The request count of one
    // below confirms that it sent nothing.
    await(titles().refreshTitleSuggestions(sources));
    EXPECT_TRUE(state().isRefreshingTitles) << "a second refresh while one runs is ignored";

    controller->setEditorText("typed during the request");
    await(std::move(first));
    EXPECT_EQ(backend.requestsTo("POST", "/titles/suggest").size(), 1u);
    EXPECT_FALSE(state().isRefreshingTitles);
    // The busy flag is cleared even though the answer is thrown away; otherwise later refreshes
    // would be ignored.
    EXPECT_FALSE(state().titleSuggestions) << "the answer belongs to the old text";
    EXPECT_FALSE(messages->texts().contains("Titles generated with AI"));

    // The page closing during a request leaves nothing to touch afterwards.
    auto orphan = titles().refreshTitleSuggestions(sources);
    // The controller is destroyed while its task is still waiting for the delayed answer. Awaiting
    // the task afterwards makes it run to its end without the controller, and the count of two
    // shows that the request had been sent.
    controller.reset();
    await(std::move(orphan));
    EXPECT_EQ(backend.requestsTo("POST", "/titles/suggest").size(), 2u);
}

TEST_F(ComposeTitlesTest, TitlesDialogRefreshesForOldInputsFirstAndActsOnTheChoice)
{
    seed();
    open();
    const std::vector<SourceItem> sources = scopedSources();
    backend.on("POST", "/titles/suggest",
        FakeResponse::json(
            200, Json{{"titles", {"One", "Two", "Three", "Four", "Five", "Six", "Seven"}}, {"llm_used", true}}));
    // Opening the page may already have produced messages, so the comparison below looks only at
    // those added from here on.
    const int shownBefore = messages->texts().size();

    // Nothing stored for these inputs: a silent refresh runs before the dialog opens, and the
    // chosen title renames the post.
    titleDialogChoice = {TitleSuggestionsDialogChoice::Kind::apply, "Two"};
    await(titles().showTitleSuggestionsDialog(sources, false));
    ASSERT_EQ(titleDialogs.size(), 1u);
    EXPECT_EQ(backend.requestsTo("POST", "/titles/suggest").size(), 1u);
    // Seven titles were sent, but the dialog gets the first six.
    EXPECT_EQ(titleDialogs[0].titles, QStringList({"One", "Two", "Three", "Four", "Five", "Six"}));
    EXPECT_TRUE(titleDialogs[0].infoLine.startsWith("AI"));
    EXPECT_FALSE(titleDialogs[0].busy);
    EXPECT_EQ(messages->texts().mid(shownBefore), QStringList({"Post title updated"})) << "the refresh was silent";
    EXPECT_EQ(await(ref().read(postRepoProvider)->getPostById(postId))->title, "Two");

    // The inputs changed with the title: the next opening refreshes again. "Generate with AI"
    // asks once more, out loud; "Close" does nothing.
    EXPECT_TRUE(waitUntil([&] { return controller->activePost() && controller->activePost()->title == "Two"; }));
    titleDialogChoice = {TitleSuggestionsDialogChoice::Kind::generate, {}};
    await(titles().showTitleSuggestionsDialog(sources, false));
    // One request came from the first opening, one from the refresh for the new title and one from
    // the generate choice, which makes three.
    EXPECT_EQ(backend.requestsTo("POST", "/titles/suggest").size(), 3u);
    EXPECT_EQ(messages->texts().last(), "Titles generated with AI");
    titleDialogChoice = {};
    // The generated titles belong to the inputs as they still are, so this opening sends nothing.
    await(titles().showTitleSuggestionsDialog(sources, false));
    EXPECT_EQ(backend.requestsTo("POST", "/titles/suggest").size(), 3u) << "stored titles still apply";

    // Sources still loading: the dialog shows progress instead of titles.
    await(titles().showTitleSuggestionsDialog({}, true));
    EXPECT_TRUE(titleDialogs.back().busy);
}

} // namespace
