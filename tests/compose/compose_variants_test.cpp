/*
 * Drives variant generation, regeneration, editing, publishing, export and list repair, first
 * through the plain outcome functions and then through a real ComposeController that talks to a
 * fake backend. The fixture's startWith() builds the client chain and the provider scope and
 * selects a post; open() then creates the controller and learns the draft id. Paths, stored rows
 * and added variants all hang on that id, so a test calls open() before it scripts the variants
 * route. Dialogs, pickers and frame callbacks are replaced by members that a test sets beforehand
 * and reads afterwards.
 */
#include "compose/compose_controller.h"
#include "compose/compose_variant_outcomes.h"
#include "compose/compose_variant_rules.h"
#include "compose/variant_publish_actions.h"
#include "config/app_providers.h"
#include "core/platform_providers.h"
#include "data/db/database_providers.h"
#include "data/db/tables/scheduled_posts_table.h"
#include "data/network/api_auth_client.h"
#include "core/transient_message_host.h"
#include "writing/platform_variant_policy.h"
#include "data/network/api_auth_session.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "data/repos/draft_repo.h"
#include "data/repos/publish_log_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/variant_repo.h"
#include "data/sync/sync_row_payloads.h"
#include "platform/clipboard.h"
#include "platform/secure_storage.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/platform_fakes.h"
#include "support/project_scope_fixture.h"
#include "support/recording_hosts.h"
#include "support/recording_network_log.h"

#include <atomic>
#include <thread>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// --- Plain rules ------------------------------------------------------------------------------

TEST(ComposeVariantOutcomes, GenerateMessages)
{
    struct Case {
        GenerateOutcome outcome;
        const char* message;
    };
    // The numbers are versions, those written by AI, and those changed. A mixed result shows the
    // split, 9 - 4 = 5 from the guide. The first flag switches to the "Updated" wording only while
    // fewer than all changed, as in 9 - 3 = 6 unchanged; with 9 of 9 changed the usual sentence
    // returns. The second flag appends the backup sentence.
    const std::vector<Case> cases = {
        {{9, 0, 9, false, true},
            "Generated 9 versions using the built-in guide. Some versions used backup generation."},
        {{9, 9, 9, false, false}, "Generated 9 versions with AI."},
        {{9, 4, 9, false, false}, "Generated 9 versions (AI 4, built-in guide 5)."},
        {{9, 9, 0, true, false}, "No versions changed. Backend returned the same text. 9 came back unchanged."},
        {{9, 9, 3, true, false}, "Updated 3 of 9 versions. 6 came back unchanged."},
        {{9, 9, 9, true, false}, "Generated 9 versions with AI."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(generateOutcomeMessage(c.outcome), c.message);
}

TEST(ComposeVariantOutcomes, RegenerateMessagesCountAnswerItems)
{
    struct Case {
        RegenerateOutcome outcome;
        const char* message;
    };
    // Here the third number is compared with the first without any flag: 1 of 4 changed leaves 3
    // unchanged, and 0 changed wins over the AI wording although all 3 came from AI. The guide's
    // share is again the difference, 4 - 1 = 3.
    const std::vector<Case> cases = {
        {{3, 3, 0, false}, "No visible versions changed. Backend returned the same text. 3 came back unchanged."},
        {{4, 4, 4, false}, "Regenerated 4 versions with AI."},
        {{4, 1, 4, true}, "Regenerated 4 versions (AI 1, built-in guide 3). Some versions used backup generation."},
        {{4, 0, 4, false}, "Regenerated 4 versions using the built-in guide."},
        {{4, 4, 1, false}, "Regenerated 1 of 4 visible versions. 3 came back unchanged."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(regenerateOutcomeMessage(c.outcome), c.message);
}

// The creation time is fixed at second 1 and only the update time varies, so a test that passes no
// time gets two equal stamps for equal ids.
Variant variant(const QString& id, const QString& platform, const QString& body, qint64 updated = 10)
{
    return Variant{id, "d1", platform, body, Instant::fromSeconds(1), Instant::fromSeconds(updated), "clean"};
}

TEST(ComposeVariantOutcomes, RecoveryCountsOnlyWhatTheSyncAddedOrChanged)
{
    const VariantStamps before = variantStamps({variant("a", "x", "one"), variant("b", "reddit", "two")});
    EXPECT_EQ(countRecoveredVariants(before, {variant("a", "x", "one"), variant("b", "reddit", "two")}), 0)
        << "the variants that were there already are not a recovery";
    // Three count: b has another text although its update time is still 10, c is a new id, and a2
    // is a new id even though it repeats a's platform and text. The untouched a does not count.
    EXPECT_EQ(countRecoveredVariants(before,
                  {variant("a", "x", "one"), variant("b", "reddit", "new text"), variant("c", "medium", "three"),
                      variant("a2", "x", "one", 11)}),
        3);
    // The text is the same and only the time moved from 10 to 12. b is absent from the new list,
    // and a variant that went away adds nothing to the count.
    EXPECT_EQ(countRecoveredVariants(before, {variant("a", "x", "one", 12)}), 1) << "a newer update counts";
}

TEST(ComposeVariantOutcomes, ItemLabelsAndPostedLogs)
{
    const QString x280(280, 'a');
    struct Case {
        QString platform;
        QString body;
        std::optional<QString> label;
        bool over;
    };
    // The platform is normalized and the text trimmed before counting, so 280 letters with two
    // blanks on either side are still exactly at the limit, and the limit itself is not over.
    // Platforms without a label give no value at all, even for 9000 letters.
    const std::vector<Case> cases = {
        {"x", x280 + "b", QString("281/280"), true},
        {" X ", "  " + x280 + "  ", QString("280/280"), false},
        {"substack", QString(9000, 'a'), std::nullopt, false},
        {"medium", "short", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const auto label = variantLengthLabel(c.platform, c.body);
        ASSERT_EQ(label.has_value(), c.label.has_value()) << c.platform.toStdString();
        if (label) {
            EXPECT_EQ(label->text, *c.label);
            EXPECT_EQ(label->overLimit, c.over);
        }
    }

    const auto log = [](QString id, QString variantId, QString status, qint64 created, std::optional<QString> url) {
        return PublishLog{id, variantId, std::nullopt, "x", "assisted", status, url, std::nullopt,
            Instant::fromSeconds(created), Instant::fromSeconds(created), "clean"};
    };
    // Ids and statuses are trimmed and the status is compared without case, so l2 and l6 qualify.
    // l4 was skipped and l5 names no variant, which leaves v1 and v3. For v1, l2 at 20 beats l1 at
    // 10, and l3 with the same 20 does not replace it.
    const auto latest = latestPostedLogsByVariantId({
        log("l1", "v1", "posted", 10, QString("https://a.example/1")),
        log("l2", " v1 ", " Posted ", 20, QString("https://a.example/2")),
        log("l3", "v1", "posted", 20, QString("https://a.example/3")),
        log("l4", "v2", "skipped", 30, std::nullopt),
        log("l5", "", "posted", 40, std::nullopt),
        log("l6", "v3", "POSTED", 5, QString("  ")),
    });
    ASSERT_EQ(latest.size(), 2);
    EXPECT_EQ(latest["v1"].id, "l2") << "the later one wins; on equal times the first met stays";
    EXPECT_EQ(markedPostedTooltip(latest["v1"]), "Marked posted: https://a.example/2");
    // The address of l6 is blank, so the tooltip leaves it out along with the colon instead of
    // ending in an empty address.
    EXPECT_EQ(markedPostedTooltip(latest["v3"]), "Marked posted");
}

TEST(ComposeVariantOutcomes, MissingPlatformsAndLegacyOutlines)
{
    // threads is not among the compose platforms, so a draft holding only that variant still lacks
    // all nine of them.
    EXPECT_EQ(missingComposePlatforms({variant("t", "threads", "hi")}), composeVariantPlatforms());
    EXPECT_EQ(missingComposePlatforms({variant("a", " X ", "hi"), variant("b", "Medium", "hi")}),
        QStringList({"linkedin", "reddit", "facebook", "instagram", "xiaohongshu", "youtube", "substack"}));

    // An outline is known by its three labels behind one kind of mark; text after a label does not
    // matter. A match is what allows a variant to be overwritten, so near misses have to give
    // false.
    EXPECT_TRUE(isLegacyLinkedInOutlineVariant("- Context: a\n- Tactic: b\n- Result to watch: c"));
    EXPECT_TRUE(isLegacyLinkedInOutlineVariant("• Context\n• Tactic\n• Result to watch"));
    EXPECT_FALSE(isLegacyLinkedInOutlineVariant("- Context\n• Tactic\n- Result to watch")) << "mixed marks";
    EXPECT_FALSE(isLegacyLinkedInOutlineVariant("   "));
    // Both conditions are needed: b has the outline but the wrong platform, c the platform but
    // ordinary text. The platform is normalized, so "LinkedIn " qualifies.
    const auto targets = legacyLinkedInVariants({variant("a", "LinkedIn ", "- Context\n- Tactic\n- Result to watch"),
        variant("b", "x", "- Context\n- Tactic\n- Result to watch"), variant("c", "linkedin", "plain")});
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].id, "a");
}

TEST(ComposeVariantOutcomes, RedundantFallbacksLeaveOneVariantPerPlatform)
{
    const auto made = [](const QString& id, const QString& platform, const QString& body, qint64 created) {
        return Variant{id, "d1", platform, body, Instant::fromSeconds(created), Instant::fromSeconds(created), "clean"};
    };
    // The body comes from the production fallback function, so the recognition under test stays
    // tied to the wording that is really generated. If the two drift apart, these cases fail.
    const auto fallback = [&](const QString& id, const QString& platform, qint64 created) {
        return made(id, platform, _composeVariantFallback(platform, "First line\nmore"), created);
    };
    EXPECT_TRUE(isUneditedFallbackVariant(fallback("a", "xiaohongshu", 1)));
    // One added word makes the text the user's own. Treating it as a fallback would let the
    // cleanup delete an edit.
    EXPECT_FALSE(isUneditedFallbackVariant(made("a", "x", "First line\n\nShared summary for x. Mine.", 1)));

    struct Case {
        const char* name;
        std::vector<Variant> variants;
        QStringList dropped;
    };
    // Per platform, any variant that is not an unedited fallback pushes out all the fallbacks,
    // even those made earlier: b at 9 beats a at 1 and c at 3. Among fallbacks alone one stays,
    // the earliest made and on equal times the smallest id. Variants with their own text are not
    // dropped, not even when there are two.
    const std::vector<Case> cases = {
        {"one fallback per platform", {fallback("a", "x", 1), fallback("b", "reddit", 1)}, {}},
        {"the earlier made stays", {fallback("late", "x", 5), fallback("early", "x", 2)}, {"late"}},
        {"then the smaller id", {fallback("b", "x", 2), fallback("a", "x", 2), fallback("c", "x", 2)}, {"b", "c"}},
        {"a variant of its own wins", {fallback("a", "x", 1), made("b", "x", "Generated", 9), fallback("c", "x", 3)},
            {"a", "c"}},
        {"an edited fallback is the platform's own",
            {made("a", "x", "First line\n\nShared summary for x. Mine.", 9), fallback("b", "x", 1)}, {"b"}},
        {"two of its own stay", {made("a", "x", "One", 1), made("b", "x", "Two", 2)}, {}},
    };
    for (const Case& c : cases) {
        QStringList dropped;
        for (const Variant& v : redundantFallbackVariants(c.variants))
            dropped.append(v.id);
        EXPECT_EQ(dropped, c.dropped) << c.name;
    }
}

TEST(ComposeVariantOutcomes, RegenerationTargets)
{
    const std::vector<VariantSnapshot> saved = {
        {"old-x", "d1", "x", "first"}, {"new-x", "d1", "x", "second"}, {"li", "d1", "LinkedIn", "third"}};
    // Two x variants ask for x only once. "LinkedIn" comes first because its capital L has a
    // smaller code unit than the small x.
    EXPECT_EQ(regenerationPlatforms({variant("1", "x", ""), variant("2", "LinkedIn", ""), variant("3", "x", "")}),
        QStringList({"LinkedIn", "x"}))
        << "as stored, sorted by code units";
    EXPECT_EQ(regenerationTarget(saved, std::nullopt, "x")->id, "old-x") << "the first copy of a platform";
    EXPECT_EQ(regenerationTarget(saved, QString("li"), "x")->id, "li") << "an id wins over the platform";
    // An empty id is treated like no id, so the platform lookup takes over instead of searching
    // for a variant named "".
    EXPECT_EQ(regenerationTarget(saved, QString(""), "x")->id, "old-x");
    EXPECT_FALSE(regenerationTarget(saved, std::nullopt, "linkedin").has_value()) << "exact platform only";
    EXPECT_FALSE(regenerationTarget(saved, QString("zzz"), "reddit").has_value());
}

// --- The controller against the fake backend --------------------------------------------------

// Gives variants requests a time limit of one second (the client's own limit for them is minutes).
class ShortVariantsTimeLimit final : public HttpClient {
public:
    explicit ShortVariantsTimeLimit(std::shared_ptr<HttpClient> inner) : inner_(std::move(inner)) {}
    Task<HttpResponse> send(HttpRequest request) override
    {
        // Only paths ending in /variants get the header. Sync pushes and pulls pass through
        // unchanged, so a slow answer ends the generation request but not the recovery sync that
        // follows it.
        if (request.url.path().endsWith("/variants"))
            request.headers.set(NetworkLoggingClient::kTimeoutHeader, "1");
        return inner_->send(std::move(request));
    }

private:
    std::shared_ptr<HttpClient> inner_;
};

// Holds everything the scope and the controller point to, together with the scripted answers and
// the records of what was asked. Derived fixtures change the network setup by overriding SetUp()
// with other startWith() arguments.
class ComposeVariantsTest : public ProjectScopeTest {
protected:
    void SetUp() override { startWith(false); }
    // baseTail is appended to the configured backend base.
    void startWith(bool shortVariantsLimit, const QString& baseTail = {})
    {
        // The five second limit applies to every request that sets none of its own, so a lost
        // answer fails a test instead of stalling it for minutes.
        plain = std::make_shared<NetworkLoggingClient>(
            std::chrono::milliseconds(5000), std::make_shared<RecordingNetworkLog>());
        std::shared_ptr<HttpClient> inner = plain;
        if (shortVariantsLimit)
            inner = std::make_shared<ShortVariantsTimeLimit>(plain);
        // The session is given the plain client rather than the wrapped one, so its own requests
        // do not pass through the shortened variants limit.
        auto session =
            std::make_shared<ApiAuthSession>(backend.baseUrl(), plain, std::make_shared<MemorySecureStorage>(), prefs);
        plugins.add<DateTimePickers>(pickers);
        // Only apiBaseUrlProvider receives baseTail. The session and the authorizing client keep
        // the clean base, so a test with a tail shows how request addresses are built from a
        // configured value with extra slashes.
        startScope({
            appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{}),
            apiBaseUrlProvider.overrideWithValue(backend.baseUrl() + baseTail),
            httpClientProvider.overrideWithValue(std::make_shared<ApiAuthClient>(inner, session, backend.baseUrl())),
            platformPluginsProvider.overrideWithValue(&plugins),
            messageHostProvider.overrideWithValue(std::shared_ptr<TransientMessageHost>(messages)),
        });
        watchScope();
        variants = ref().read(variantRepoProvider);
        const QString p = project("Launch");
        postId = post("Tool sprawl", p);
        // The selection reaches activePostProvider asynchronously. Waiting here means open()
        // starts with a loaded post, which the controller's draft and the publish log belong to.
        setActivePostSelection(ref(), postId, p);
        EXPECT_TRUE(waitUntil([&] { return ref().read(activePostProvider).has_value(); }));
    }
    void TearDown() override
    {
        // The controller holds the scope's ref and callbacks into this fixture, so it has to go
        // before the base class takes the scope down.
        controller.reset();
        ProjectScopeTest::TearDown();
    }

    // Builds the controller with every dialog replaced and returns once it has loaded. It can be
    // called again after controller.reset(), as the closed-page test does; draftId is read afresh
    // each time.
    ComposeController& open(ComposeRouteArgs args = {})
    {
        ComposeController::Deps deps;
        deps.clock = clock;
        deps.clipboard = clipboard;
        deps.messages = messages;
        // The title is recorded before the answer is given, so a test can tell that a question was
        // put even when confirmAnswer refuses it.
        deps.confirm = [this](QString title, QString, QString) -> Task<bool> {
            asked.append(title);
            co_return confirmAnswer;
        };
        deps.go = [this](QString location) { locations.append(location); };
        // An unset editAnswer stands for a cancelled dialog, which differs from an empty string, a
        // saved but empty text. The edit carries the body the dialog opened with next to the new
        // one.
        deps.variants.editVariantText =
            [this](QString title, Variant variant) -> Task<std::optional<ComposeVariantsController::TextEdit>> {
            asked.append(title);
            if (!editAnswer)
                co_return std::nullopt;
            co_return ComposeVariantsController::TextEdit{variant.body, *editAnswer};
        };
        deps.variants.confirmPublish =
            [this](QString platform, QString, std::optional<QString>,
                std::optional<QString>) -> Task<std::optional<AssistedPublishConfirmResult>> {
            asked.append("confirm " + platform);
            co_return publishAnswer;
        };
        deps.variants.publishFeedback = [this]() -> Task<void> {
            ++feedbackRuns;
            co_return;
        };
        // Callbacks are only queued. The test decides when a frame has passed and can close the
        // page before the work runs.
        deps.afterFrame = [this](std::function<void()> run) { frames.push_back(std::move(run)); };
        controller = std::make_unique<ComposeController>(ref(), std::move(args), std::move(deps));
        // isLoading alone is not enough, because the next line dereferences the draft id.
        EXPECT_TRUE(waitUntil([&] { return !controller->state().isLoading && controller->state().draftId; }));
        draftId = *controller->state().draftId;
        return *controller;
    }
    // The id is inserted unencoded. Routes are scripted and looked up in this form even when the
    // request line carries the id percent-encoded, as the test with the slashed base shows.
    QString variantsPath() const { return "/drafts/" + draftId + "/variants"; }
    // Reads the repository directly, so it sees a write at once; listed() instead waits for the
    // controller's live list to catch up. A test that hands variants to the controller should take
    // them from listed().
    std::vector<Variant> stored() { return await(variants->getVariantsForDraft(draftId)); }
    const ComposeScreenState& state() { return controller->state(); }
    QString add(const QString& platform, const QString& body, std::optional<QString> id = std::nullopt)
    {
        // One second passes before each creation, so two variants do not share a creation time and
        // "older" and "newer" have a definite meaning.
        clock->advanceSeconds(1);
        return await(variants->createVariant(body, draftId, platform, id));
    }
    // Waits until the controller's live list shows `count` variants.
    std::vector<Variant> listed(std::size_t count)
    {
        // A list that has not arrived yet counts as empty here, so listed(0) can return before the
        // first delivery, while a larger count proves that the list has come.
        EXPECT_TRUE(waitUntil([&] { return controller->variants().valueOr({}).size() == count; }));
        return controller->variants().valueOr({});
    }
    // The item carries no id, so the controller has to find the variant to update by its platform.
    static Json item(const char* platform, const char* text, bool ai = true)
    {
        return Json{{"platform", platform}, {"text", text}, {"llm_used", ai}};
    }
    static Json nineItems(const char* prefix)
    {
        Json list = Json::array();
        // Items follow the order of composeVariantPlatforms(). Tests rely on this when they patch
        // by index: 0 is x, 1 is linkedin and 2 is reddit.
        for (const QString& p : composeVariantPlatforms())
            list.push_back(
                Json{{"platform", toStd(p)}, {"text", std::string(prefix) + " " + toStd(p)}, {"llm_used", true}});
        return list;
    }
    QString lastMessage() const { return messages->messages.empty() ? QString() : messages->messages.back().text; }

    FakeBackend backend;
    // Declared after backend because it is constructed from it; members are initialized in the
    // order of declaration.
    FakeSyncStore store{backend};
    std::shared_ptr<NetworkLoggingClient> plain;
    PlatformPluginRegistry plugins;
    std::shared_ptr<ScriptedDateTimePickers> pickers = std::make_shared<ScriptedDateTimePickers>();
    std::shared_ptr<VariantRepo> variants;
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<ComposeController> controller;
    std::vector<std::function<void()>> frames;
    QStringList asked;
    QStringList locations;
    bool confirmAnswer = true;
    std::optional<QString> editAnswer;
    std::optional<AssistedPublishConfirmResult> publishAnswer;
    int feedbackRuns = 0;
    QString postId;
    QString draftId;
};

TEST_F(ComposeVariantsTest, EmptyAnswerFillsNineGuideTextsAfterSavingAndPushingTheDraft)
{
    open();
    // With no draft text the fallback has no first line to quote, which is why each body below
    // starts with "Quick take".
    controller->setEditorText("");
    backend.on("POST", variantsPath(), FakeResponse::json(200, {{"variants", Json::array()}}));
    await(controller->variantActions().generate());

    const auto rows = stored();
    ASSERT_EQ(rows.size(), 9u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].platform, composeVariantPlatforms()[int(i)]);
        EXPECT_TRUE(rows[i].body.startsWith("Quick take")) << rows[i].body.toStdString();
    }
    EXPECT_EQ(lastMessage(), "Generated 9 versions using the built-in guide. Some versions used backup generation.");
    EXPECT_FALSE(state().isGeneratingVariants);
    EXPECT_FALSE(state().variantError.has_value());
    EXPECT_TRUE(state().lastVariantsGeneratedAt.has_value());
    EXPECT_EQ(store.pushCount(), 1) << "the draft is pushed before the request";
    const auto sent = backend.requestsTo("POST", variantsPath());
    ASSERT_EQ(sent.size(), 1u);
    // The key is sent on the very first request, since a repeat can only reuse a key that the
    // first one had.
    EXPECT_TRUE(sent[0].header("Idempotency-Key").has_value());
    EXPECT_EQ(sent[0].json()["platforms"].size(), 9u);
}

TEST_F(ComposeVariantsTest, GenerateAndRegenerateStoreTheEditorTextFirst)
{
    open();
    // Reads the draft row from the repository rather than the controller's state, which would hold
    // the typed text even if nothing had been stored.
    const auto draftText = [&] {
        return await(ref().read(draftRepoProvider)->getDraftById(draftId))->canonicalMarkdown;
    };
    backend.on("POST", variantsPath(), FakeResponse::json(200, {{"variants", nineItems("First")}}));
    controller->setEditorText("Typed before generating");
    controller->cancelTimer(ComposeTimer::editor); // only the generation itself may store the text
    await(controller->variantActions().generate());
    EXPECT_EQ(draftText(), "Typed before generating");

    controller->setEditorText("Typed before regenerating");
    controller->cancelTimer(ComposeTimer::editor);
    // listed(9) waits until the generated variants have reached the live list, so the regeneration
    // works on the variants a user would see.
    await(controller->variantActions().regenerateVisible(listed(9)));
    EXPECT_EQ(draftText(), "Typed before regenerating");
}

// The user deletes a variant while its new text is on its way: the answer does not bring it
// back, and the message says that text was not applied.
TEST_F(ComposeVariantsTest, AVariantDeletedWhileGenerateRunsStaysDeleted)
{
    open();
    controller->setEditorText("Draft body");
    const QString x = add("x", "old x");
    listed(1);
    // Both flags are shared between the handler and the test body, which run at the same time,
    // hence atomics. This asked hides the fixture's list of dialog titles inside the test.
    std::atomic<bool> asked{false};
    std::atomic<bool> answer{false};
    backend.on("POST", variantsPath(), [&](const RecordedRequest&) {
        asked = true;
        // The answer is held back until the test has deleted the variant. The loop is bounded, so
        // a test that fails before setting answer still lets the handler finish.
        for (int i = 0; i < 30000 && !answer; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Json list = nineItems("Fresh");
        // The item names the deleted variant by its id. That is the hard case: the id no longer
        // finds a row, and falling back to the platform or creating a new one would bring x back.
        list[0]["id"] = toStd(x);
        return FakeResponse::json(200, {{"variants", list}});
    });
    // Started detached because awaiting it here would block the deletion that has to happen while
    // the request is open.
    runDetached(controller->variantActions().generate());
    ASSERT_TRUE(waitUntil([&] { return asked.load(); }));
    await(variants->deleteVariantById(x));
    answer = true;
    ASSERT_TRUE(waitUntil([&] { return !state().isGeneratingVariants; }));

    EXPECT_FALSE(await(variants->getVariantById(x)).has_value()) << "the deleted variant stays deleted";
    const auto rows = stored();
    // Nine items came and the one for x was refused, so 9 - 1 = 8 are stored.
    EXPECT_EQ(rows.size(), 8u);
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const Variant& v) { return v.platform == "x"; }));
    EXPECT_TRUE(lastMessage().endsWith("The X variant changed while it was being rewritten; your newer text was kept."))
        << lastMessage().toStdString();
}

TEST_F(ComposeVariantsTest, AnswersAreStoredWithRepairsAndCountedAgainstPreviousTexts)
{
    open();
    controller->setEditorText("Draft body");
    backend.on("POST", variantsPath(), FakeResponse::json(200, {{"variants", nineItems("First")}}));
    await(controller->variantActions().generate());
    EXPECT_EQ(lastMessage(), "Generated 9 versions with AI.");

    // Three change, one is an old LinkedIn outline under a loosely written platform.
    Json second = nineItems("First");
    second[0]["text"] = "Second x";
    second[2]["text"] = "Second reddit";
    second[1] = Json{{"platform", "LINKEDIN "}, {"text", "- Context\n- Tactic\n- Result to watch"}, {"llm_used", true}};
    backend.on("POST", variantsPath(), FakeResponse::json(200, {{"variants", second}}));
    await(controller->variantActions().generate());
    EXPECT_EQ(lastMessage(), "Updated 3 of 9 versions. 6 came back unchanged.");
    const auto rows = stored();
    const auto linkedin =
        std::find_if(rows.begin(), rows.end(), [](const Variant& v) { return v.platform == "LINKEDIN "; });
    ASSERT_NE(linkedin, rows.end()) << "the answer's platform form is kept";
    EXPECT_EQ(linkedin->body, "Draft body\n\nCurious how others handle this?");
    // The texts stored by the first run are sent as previous ones, which is also what the changed
    // count is measured against.
    const Json request = backend.requestsTo("POST", variantsPath()).back().json();
    EXPECT_EQ(request["previous_variants"]["x"], "First x");

    backend.on(
        "POST", variantsPath(), FakeResponse::json(200, {{"variants", nineItems("First")}, {"server_issue_count", 2}}));
    controller->setEditorText("Draft body");
    // This answer repeats exactly what is stored. The outline is rewritten from the same draft
    // text into the same LinkedIn body, so nothing changes, and together with the reported issues
    // the run ends in an error instead of a count.
    Json same = nineItems("First");
    same[0]["text"] = "Second x";
    same[2]["text"] = "Second reddit";
    same[1] = second[1];
    backend.on("POST", variantsPath(), FakeResponse::json(200, {{"variants", same}, {"server_issue_count", 2}}));
    await(controller->variantActions().generate());
    ASSERT_TRUE(state().variantError.has_value());
    EXPECT_TRUE(state().variantError->endsWith(" Variants were not regenerated."))
        << state().variantError->toStdString();
    EXPECT_EQ(lastMessage(), *state().variantError);
}

TEST_F(ComposeVariantsTest, DraftNotFoundIsAskedOnceMoreWithTheSameKeyAfterAFullSync)
{
    open();
    // It is the detail "Draft not found" that earns the second request; the failure test below
    // shows a 404 with another detail ending after one.
    backend.onSequence("POST", variantsPath(),
        {FakeResponse::json(404, {{"detail", "Draft not found"}}),
            FakeResponse::json(200, {{"variants", nineItems("A")}})});
    await(controller->variantActions().generate());

    const auto sent = backend.requestsTo("POST", variantsPath());
    ASSERT_EQ(sent.size(), 2u);
    // The same key and an identical body let the backend recognize the second request as a repeat
    // of the first instead of a new generation.
    EXPECT_EQ(sent[0].header("Idempotency-Key"), sent[1].header("Idempotency-Key"));
    EXPECT_EQ(sent[0].body, sent[1].body);
    EXPECT_GE(backend.count("GET", "/sync/changes"), 1) << "a full sync ran between the two";
    EXPECT_EQ(lastMessage(), "Generated 9 versions with AI.");
}

// A base configured with trailing slashes and a draft id holding URL characters still reach
// the draft's own route: the id travels as one encoded path segment.
class ComposeVariantsSlashedBaseTest : public ComposeVariantsTest {
protected:
    // The two slashes go onto the configured base only; see startWith().
    void SetUp() override { startWith(false, "//"); }
};

TEST_F(ComposeVariantsSlashedBaseTest, TheDraftIdIsOnePathSegmentBelowTheBase)
{
    DraftOptions options;
    // A space, slash, question mark, hash and percent sign each break an unescaped address in a
    // different way: by splitting the path, starting a query or a fragment, or reading as an
    // escape.
    options.id = QString("draft 7/a?b#c%");
    await(ref().read(draftRepoProvider)->createDraft("Typed", std::nullopt, postId, options));
    ComposeRouteArgs args;
    args.draftId = options.id;
    open(args);
    ASSERT_EQ(draftId, *options.id);
    backend.on("POST", variantsPath(), FakeResponse::json(200, {{"variants", nineItems("A")}}));
    await(controller->variantActions().generate());

    const auto sent = backend.requestsTo("POST", variantsPath());
    ASSERT_EQ(sent.size(), 1u) << backend.requests().back().target.toStdString();
    // The blank becomes %20, the slash %2F, the question mark %3F, the hash %23 and the percent
    // sign %25, each encoded once. The extra slashes of the base have disappeared.
    EXPECT_EQ(sent[0].target, "/brellow/drafts/draft%207%2Fa%3Fb%23c%25/variants");
    EXPECT_EQ(store.pushCount(), 1) << "the draft was pushed below the same base first";
    EXPECT_EQ(lastMessage(), "Generated 9 versions with AI.");
}

TEST_F(ComposeVariantsTest, FailedAnswersEndInTheVariantError)
{
    open();
    struct Case {
        FakeResponse response;
        const char* error;
        int requests;
    };
    // A detail is shown in parentheses and an empty body leaves them out. A 200 still fails when
    // it is not JSON or has no variants list, which is different from an empty list: that one is
    // filled with guide texts.
    const std::vector<Case> cases = {
        {FakeResponse::json(500, {{"detail", "Model busy"}}),
            "Variant generation failed: Exception: Generate failed: 500 (Model busy)", 1},
        {FakeResponse::json(404, {{"detail", "Gone"}}),
            "Variant generation failed: Exception: Generate failed: 404 (Gone)", 1},
        {FakeResponse::text(502, "", "text/plain"), "Variant generation failed: Exception: Generate failed: 502", 1},
        {FakeResponse::text(200, "<html>", "text/html"),
            "Variant generation failed: The server sent an answer that could not be read.", 1},
        {FakeResponse::json(200, {{"items", Json::array()}}),
            "Variant generation failed: The server sent an answer that could not be read.", 1},
    };
    for (const Case& c : cases) {
        // Without this the request count would add up over the cases, and a repeated request could
        // not be told from the earlier ones.
        backend.clearRequests();
        backend.on("POST", variantsPath(), c.response);
        await(controller->variantActions().generate());
        EXPECT_EQ(state().variantError, QString(c.error));
        EXPECT_FALSE(state().isGeneratingVariants);
        EXPECT_EQ(backend.count("POST", variantsPath()), c.requests) << c.error;
    }
    EXPECT_TRUE(stored().empty()) << "nothing stored from a failed answer";
}

// A failed request changes nothing of a draft whose text it did not change: no new stamp, no
// push of an unchanged row.
TEST_F(ComposeVariantsTest, AFailedRequestLeavesAnUnchangedDraftAlone)
{
    open();
    add("x", "Existing");
    const std::vector<Variant> visible = listed(1);
    backend.on("POST", variantsPath(), FakeResponse::json(500, {{"detail", "Model busy"}}));
    const auto row = [&] {
        return await(ref().read(appDatabaseProvider)
                         ->customSelect("SELECT updated_at, sync_status FROM drafts WHERE id = ?", {SqlValue(draftId)}))
            .front();
    };
    for (const bool regenerate : {false, true}) {
        SCOPED_TRACE(regenerate ? "regenerate" : "generate");
        // The row is put into a known clean state with time 0 before each round, so any write that
        // marks it for sync or stamps it shows up. The reset also keeps the second round from
        // inheriting something from the first.
        await(ref().read(appDatabaseProvider)
                  ->customStatement(
                      "UPDATE drafts SET sync_status = 'clean', updated_at = 0 WHERE id = ?", {SqlValue(draftId)}));
        await(regenerate ? controller->variantActions().regenerateVisible(visible)
                         : controller->variantActions().generate());
        ASSERT_TRUE(state().variantError);
        EXPECT_EQ(row().at(0).toInt(), 0);
        EXPECT_EQ(row().at(1).toText(), "clean");
    }
}

// The page closes while the editor text is being stored: the write stays, and nothing further
// runs for the gone page (no push of the draft, no request).
TEST_F(ComposeVariantsTest, APageClosedWhileTheTextIsStoredGoesNoFurther)
{
    open();
    add("x", "Existing");
    const std::vector<Variant> visible = listed(1);
    const auto draftText = [&] {
        return await(ref().read(draftRepoProvider)->getDraftById(draftId))->canonicalMarkdown;
    };
    backend.on("POST", variantsPath(), FakeResponse::json(200, {{"variants", nineItems("A")}}));
    for (const bool regenerate : {false, true}) {
        // The first round ends with the page closed, so the second needs a new controller. The
        // variants in visible are plain values and remain usable with it.
        if (!controller)
            open();
        const QString typed = regenerate ? "Typed, then regenerate" : "Typed, then generate";
        controller->setEditorText(typed);
        controller->cancelTimer(ComposeTimer::editor);
        const int pushes = store.pushCount();
        auto run = regenerate ? controller->variantActions().regenerateVisible(visible) : controller->variantActions().generate();
        // The controller is destroyed after the action was started and before it is awaited, so
        // the rest of the run has to notice the closed page and must not touch the controller's
        // state.
        controller.reset();
        await(std::move(run));
        EXPECT_EQ(draftText(), typed);
        EXPECT_EQ(store.pushCount(), pushes) << "regenerate " << regenerate;
        // Requests are not cleared between the rounds, so zero here covers the generate round as
        // well as the regenerate round.
        EXPECT_EQ(backend.count("POST", variantsPath()), 0) << "regenerate " << regenerate;
    }
}

class ComposeVariantsTimeoutTest : public ComposeVariantsTest {
protected:
    void SetUp() override { startWith(true); }
};

TEST_F(ComposeVariantsTimeoutTest, TimeOutRecoversOnlyVariantsTheSyncBrought)
{
    open();
    add("x", "kept x");
    add("reddit", "kept reddit");
    // The answer is held for three seconds against a limit of one, so the client gives up first
    // and the nine late texts are not stored.
    backend.on("POST", variantsPath(),
        FakeResponse::json(200, {{"variants", nineItems("Late")}}).withHeaderDelay(std::chrono::seconds(3)));

    // Nothing new on the backend: the failure path, not a "recovered 2".
    await(controller->variantActions().generate());
    ASSERT_TRUE(state().variantError.has_value());
    EXPECT_EQ(*state().variantError, "Variant generation failed: The server did not answer in time. Try again.");
    EXPECT_FALSE(messages->texts().join("|").contains("recovered"));

    // The backend finishes while the request waits for its answer, and its rows arrive with the
    // recovery sync (not with the pull ahead of the draft's push, which went before).
    const Instant stamp = clock->now().plusSeconds(100);
    // The rows are put into the store before the delayed answer, so they exist by the time the
    // client gives up and syncs. Both are for medium: recovery counts variants by id, not
    // platforms.
    backend.on("POST", variantsPath(), [this, stamp](const RecordedRequest&) {
        for (const QString id : {"srv-1", "srv-2"})
            store.putRow("variants", variantToPayload(Variant{id, draftId, "medium", "server " + id, stamp, stamp, {}}));
        return FakeResponse::json(200, {{"variants", nineItems("Late")}}).withHeaderDelay(std::chrono::seconds(3));
    });
    await(controller->variantActions().generate());
    EXPECT_FALSE(state().variantError.has_value());
    EXPECT_FALSE(state().isGeneratingVariants);
    EXPECT_EQ(lastMessage(), "Generate timed out locally, recovered 2 server variants via sync.");
}

TEST_F(ComposeVariantsTest, RegenerateVisibleWritesInPlaceAndUndoRestores)
{
    open();
    controller->setEditorText("Draft body");
    const QString olderX = add("x", "older x");
    const QString newerX = add("x", "newer x");
    const QString reddit = add("reddit", "reddit text");
    listed(3);
    // The filter leaves the two x variants out of three, so reddit must neither be requested nor
    // changed.
    controller->setVariantPlatformFilter("x");
    const auto visible = controller->variantActions().visibleVariants();
    ASSERT_EQ(visible.size(), 2u);

    backend.on("POST", variantsPath(),
        FakeResponse::json(200, {{"variants", Json::array({item("x", "fresh x"), item("threads", "fresh threads")})}}));
    await(controller->variantActions().regenerateVisible(visible));

    const Json request = backend.requestsTo("POST", variantsPath()).back().json();
    // Two visible variants of one platform make a single request entry, and the later of them
    // supplies the previous text.
    EXPECT_EQ(request["platforms"], Json::array({"x"}));
    EXPECT_EQ(request["previous_variants"]["x"], "newer x");
    const auto byId = [&](const QString& id) { return await(variants->getVariantById(id)); };
    EXPECT_EQ(byId(olderX)->body, "fresh x") << "an item without id updates the first of its platform";
    EXPECT_EQ(byId(newerX)->body, "newer x");
    ASSERT_EQ(stored().size(), 4u) << "the unknown platform became a new variant";

    ASSERT_FALSE(messages->messages.empty());
    // Taken as a copy, because pressing Undo adds another message and a reference into the growing
    // vector could become invalid.
    const TransientMessage shown = messages->messages.back();
    EXPECT_EQ(shown.text, "Regenerated 2 versions with AI.");
    // The message that carries Undo stays until it is dismissed, unlike the one without an action
    // in the next test, which lasts 6000 ms. Otherwise the only way back could vanish unseen.
    EXPECT_EQ(shown.durationMs, TransientMessage::kUntilDismissed);
    ASSERT_TRUE(shown.action.has_value());
    EXPECT_EQ(shown.action->label, "Undo");

    // The user deletes a visible variant before pressing Undo.
    await(variants->deleteVariantById(newerX));
    shown.action->onPressed();
    // The callback returns at once while the restoring goes on, so the final message marks the
    // moment when the rows can be checked.
    EXPECT_TRUE(waitUntil([&] { return lastMessage() == "Reverted regenerated variants (2)."; }));
    EXPECT_EQ(byId(olderX)->body, "older x");
    ASSERT_TRUE(byId(newerX).has_value()) << "a deleted variant comes back with its id";
    EXPECT_EQ(byId(newerX)->body, "newer x");
    EXPECT_EQ(byId(reddit)->body, "reddit text");
    // Four rows became three by the deletion, four again when newerX was restored, and three once
    // the threads variant made by the regeneration was removed.
    EXPECT_EQ(stored().size(), 3u) << "the created variant is deleted again";
}

TEST_F(ComposeVariantsTest, RegenerateWithSameTextsOffersNoUndoAndFailuresShowTheirText)
{
    open();
    const QString x = add("x", "same x");
    add("reddit", "same reddit");
    const auto visible = listed(2);

    // An empty selection ends with a message before any request; no route has been scripted at
    // this point.
    await(controller->variantActions().regenerateVisible({}));
    EXPECT_EQ(lastMessage(), "No visible platforms to regenerate");

    // One item is matched by id and the other by platform. Both ways have to compare with the
    // stored text, or a rewrite of the same text would count as a change.
    backend.on("POST", variantsPath(),
        FakeResponse::json(200,
            {{"variants",
                Json::array(
                    {Json{{"id", toStd(x)}, {"platform", "x"}, {"text", "same x"}}, item("reddit", "same reddit")})}}));
    await(controller->variantActions().regenerateVisible(visible));
    const TransientMessage shown = messages->messages.back();
    EXPECT_EQ(shown.text, "No visible versions changed. Backend returned the same text. 2 came back unchanged.");
    EXPECT_EQ(shown.durationMs, 6000);
    EXPECT_FALSE(shown.action.has_value());

    backend.on("POST", variantsPath(), FakeResponse::json(500, {{"detail", "Model busy"}}));
    await(controller->variantActions().regenerateVisible(visible));
    // A regeneration shows only the status code. The detail "Model busy", which a failed
    // generation puts in parentheses, is not part of this text.
    EXPECT_EQ(state().variantError, QString("Variant regeneration failed: Exception: Regenerate failed: 500"));
    EXPECT_FALSE(state().isRegeneratingVisibleVariants);
}

TEST_F(ComposeVariantsTest, EditAndDeleteAskFirstAndKeepToTheLimit)
{
    open();
    const QString x = add("x", "old");
    const Variant row = *await(variants->getVariantById(x));
    // The dialog opens on the variant as the list shows it then.
    const auto current = [&] { return *await(variants->getVariantById(x)); };

    // 300 is over the limit of 280 for x, so the saved text is cut and the message says so. The
    // check allows less than 280, because it does not fix where the cut falls.
    editAnswer = QString(300, 'w');
    await(controller->variantActions().edit(row));
    EXPECT_EQ(asked.last(), "Edit X variant");
    EXPECT_LE(await(variants->getVariantById(x))->body.size(), 280);
    EXPECT_EQ(lastMessage(), "Updated X variant (trimmed to 280 chars)");

    editAnswer = QString(200, 'v');
    await(controller->variantActions().edit(current()));
    EXPECT_EQ(await(variants->getVariantById(x))->body, QString(200, 'v'));
    EXPECT_EQ(lastMessage(), "Updated X variant");

    editAnswer = QString(200, 'v');
    const Variant unchanged = current();
    const auto said = messages->messages.size();
    await(controller->variantActions().edit(unchanged));
    EXPECT_EQ(messages->messages.size(), said) << "saved unchanged: nothing said";
    EXPECT_EQ(current().updatedAt, unchanged.updatedAt) << "and nothing written";

    // A saved empty text is refused with a message, whereas the reset below makes the dialog
    // return nothing, which ends the edit silently. Neither may touch the stored 200 letters.
    editAnswer = QString("");
    await(controller->variantActions().edit(current()));
    EXPECT_EQ(lastMessage(), "Variant text cannot be empty");
    editAnswer.reset();
    const auto before = messages->messages.size();
    await(controller->variantActions().edit(current()));
    EXPECT_EQ(messages->messages.size(), before) << "a cancelled edit says nothing";
    EXPECT_EQ(await(variants->getVariantById(x))->body, QString(200, 'v'));

    confirmAnswer = false;
    // The row is older than the two edits above. Removal still finds the variant, so it goes by
    // the id and not by a matching text.
    await(controller->variantActions().remove(row));
    EXPECT_EQ(asked.last(), "Delete X variant?");
    EXPECT_TRUE(await(variants->getVariantById(x)).has_value());
    confirmAnswer = true;
    await(controller->variantActions().remove(row));
    EXPECT_FALSE(await(variants->getVariantById(x)).has_value());
    EXPECT_EQ(lastMessage(), "Deleted X variant");
}

TEST_F(ComposeVariantsTest, ConfirmPostedChecksLengthAndRecordsLocallyWhenTheBackendFails)
{
    open();
    // The length is checked before the dialog and before any lookup: the id belongs to no stored
    // variant, and still the answer is about 281 against 280.
    await(controller->variantActions().confirmPosted("v-long", "x", QString(281, 'a'), std::nullopt));
    EXPECT_EQ(lastMessage(), platformVariantLimitMessage(281, 280, "x"));
    EXPECT_TRUE(asked.isEmpty()) << "no dialog for a text over its limit";

    const QString x = add("x", QString(280, 'a'));
    // The backend refuses the confirmation, yet the user may already have posted. The result
    // therefore has to survive as a local log row, and a second request could record the same post
    // twice.
    backend.on("POST", "/publish/confirm", FakeResponse::json(500, {{"detail", "down"}}));
    publishAnswer = AssistedPublishConfirmResult{"posted", QString("https://x.example/1")};
    await(controller->variantActions().confirmPosted(x, "x", QString(280, 'a'), std::nullopt));
    EXPECT_EQ(asked, QStringList{"confirm x"});
    EXPECT_EQ(backend.count("POST", "/publish/confirm"), 1) << "never repeated";
    EXPECT_EQ(lastMessage(), "Publish confirmation unavailable (saved locally). Saved locally as posted.");
    EXPECT_EQ(feedbackRuns, 1);
    auto recorded = await(ref().read(appDatabaseProvider)->select<PublishLog>());
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].status, "posted");
    EXPECT_EQ(recorded[0].externalUrl, QString("https://x.example/1"));
    EXPECT_EQ(recorded[0].postId, postId);

    // A skip is logged locally only. The request count and feedbackRuns both stay at 1 from the
    // posted case, so neither the backend nor the feedback step is involved.
    publishAnswer = AssistedPublishConfirmResult{"skipped", std::nullopt};
    await(controller->variantActions().confirmPosted(x, "x", "short", std::nullopt));
    EXPECT_EQ(backend.count("POST", "/publish/confirm"), 1) << "no request for a skip";
    EXPECT_EQ(lastMessage(), "Publish skipped and logged");
    EXPECT_EQ(feedbackRuns, 1);
}

TEST_F(ComposeVariantsTest, ExportCopiesTheListedVariantsAndQueueStoresOne)
{
    open();
    listed(0);
    await(controller->variantActions().exportCsv());
    EXPECT_EQ(lastMessage(), "No variants to export");

    // The text holds quotes and a line break, the two things that need care in CSV: the field is
    // wrapped in quotes and each inner quote is doubled, so "hi" appears as ""hi"".
    const QString x = add("x", "He said \"hi\"\nthen left");
    add("reddit", "plain");
    const auto rows = listed(2);
    await(controller->variantActions().exportCsv());
    EXPECT_EQ(clipboard->text(), variantsCsv(rows));
    EXPECT_TRUE(clipboard->text().contains("\"He said \"\"hi\"\"\nthen left\""));
    EXPECT_EQ(lastMessage(), "Copied 2 variants as CSV");

    // The pickers hand out these prepared answers. Tomorrow is used so that the chosen time lies
    // ahead whatever hour the test runs at.
    pickers->dates.push_back(QDate::currentDate().addDays(1));
    pickers->times.push_back(QTime(9, 0));
    await(controller->variantActions().queue("queued text", "x", x));
    const auto queued = await(ref().read(appDatabaseProvider)->select<ScheduledPost>());
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].variantId, x);
}

TEST_F(ComposeVariantsTest, ListRepairsStartWhenTheListArrivesRunAfterTheFrameAndOnlyOnce)
{
    open();
    controller->setEditorText("Draft body");
    // threads is no compose platform, so all but linkedin are missing, and the linkedin text is an
    // old outline. This one list therefore needs both kinds of repair, which gives the two
    // callbacks below.
    add("threads", "threads text");
    add("linkedin", "• Context\n• Tactic\n• Result to watch");
    listed(2);
    // No view draws here: the controller that receives the list starts its repairs.
    ASSERT_EQ(frames.size(), 2u) << "one of each kind at a time";
    EXPECT_TRUE(stored().size() == 2u) << "nothing before the frame";
    // Runs what waits for the frame until the list needs nothing more; a delivery of the list
    // from the middle of a pass may ask again, and such a pass finds nothing left to do.
    const auto settle = [&] {
        return waitUntil([&] {
            // The queue is swapped for an empty one before it is run, because a repair may queue
            // another callback and growing the vector during the loop would invalidate it.
            for (auto& run : std::exchange(frames, {}))
                run();
            return frames.empty() && !state().isBackfillingMissingVariants && !state().isRepairingLegacyLinkedIn;
        });
    };
    EXPECT_TRUE(settle());

    auto rows = stored();
    QStringList platforms;
    for (const Variant& v : rows)
        platforms.append(v.platform);
    // The two variants added by hand come first, followed by the eight missing platforms in
    // compose order, which makes ten.
    EXPECT_EQ(platforms,
        QStringList({"threads", "linkedin", "x", "reddit", "facebook", "instagram", "xiaohongshu", "youtube",
            "substack", "medium"}))
        << "the existing linkedin counts as present";
    // The outline was replaced in its own row: linkedin keeps its place and no second linkedin
    // variant appears.
    EXPECT_EQ(rows[1].body, "Draft body\n\nCurious how others handle this?");
    listed(10);
    EXPECT_TRUE(settle());
    EXPECT_EQ(stored().size(), 10u);

    // A pass scheduled before the page closed does nothing once it runs.
    await(variants->deleteVariantById(rows.back().id));
    listed(9);
    ASSERT_EQ(frames.size(), 1u);
    controller.reset();
    // The callback outlives the controller it was made for, so it has to check that the page is
    // still there before using it. The count staying at 9 shows that medium was not filled in
    // again.
    frames[0]();
    EXPECT_EQ(stored().size(), 9u);
}

} // namespace
