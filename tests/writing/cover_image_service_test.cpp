/*
 * Exercises the cover service from request to stored result, using real repositories on the
 * fixture's database and a fake backend. A generated, title or imported cover is stored as a
 * version among the post's source items and may also be applied to the post, so the tests read
 * both places back. Other tests cover the request body, the recovery steps after a 404 or 413, and
 * the failures that must leave the database unchanged. The last ones check the helpers for visual
 * styles and saved preferences, including a store that answers late or throws.
 */
#include "writing/cover_image_service.h"

#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/source_repo.h"
#include "writing/cover_image_generation_preferences.h"
#include "writing/cover_visual_style.h"
#include "support/diagnostic_capture.h"
#include "writing/backend_answer.h"
#include "writing_service_fixture.h"

#include <QCoroTimer>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

class CoverImageServiceTest : public WritingServiceTest {
protected:
    // Members are initialised in the order they are declared, so the repositories must stay above
    // the service that receives them. They share one database and one clock with it, which lets
    // the tests see what it wrote and predict its timestamps.
    std::shared_ptr<SourceRepo> sources = std::make_shared<SourceRepo>(db.db(), clock);
    std::shared_ptr<PostRepo> posts = std::make_shared<PostRepo>(db.db(), clock);
    std::shared_ptr<DraftRepo> drafts = std::make_shared<DraftRepo>(db.db(), clock);
    CoverImageService service{client, backend.baseUrl(), sources, posts, clock};

    // Creates the row and reads it back, so the test holds the post as stored. The "how_to" type
    // matters later: it is the style hint expected in the request body.
    Post makePost(const QString& title = QStringLiteral("Harbour lights"))
    {
        NewPost p;
        p.title = title;
        p.contentType = QStringLiteral("how_to");
        const QString id = await(posts->createPost(p));
        return *await(posts->getPostById(id));
    }
    Draft makeDraft(const Post& post, const QString& text)
    {
        const QString id = await(drafts->createDraft(text, QStringLiteral("how_to"), post.id));
        return *await(drafts->getDraftById(id));
    }
    // The service works on the database and leaves the caller's Post as it was, so a test has to
    // read the row again to see an applied cover.
    Post reread(const Post& post) { return *await(posts->getPostById(post.id)); }
    // Loads the post's recent source items and keeps those that count as cover versions. The tests
    // rely on the newest coming first: front() is taken as the latest one.
    std::vector<SourceItem> versions(const Post& post)
    {
        SourceScope scope;
        scope.postId = post.id;
        scope.projectId = post.projectId;
        return cover_version::coverVersionsOf(await(sources->getRecentSourceItemsForPost(scope)), post.id);
    }
    void answerCover(const Draft& draft, int status, const Json& body)
    {
        backend.on(QStringLiteral("POST"), QStringLiteral("/drafts/") + draft.id + QStringLiteral("/cover-image"),
            FakeResponse::json(status, body));
    }
    Json sentCoverBody(const Draft& draft)
    {
        return onlyRequestBody(QStringLiteral("/drafts/") + draft.id + QStringLiteral("/cover-image"));
    }
};

TEST_F(CoverImageServiceTest, GenerateSendsTheBodyStoresTheVersionAndAppliesBothLocations)
{
    const Post post = makePost();
    const Draft draft = makeDraft(post, QStringLiteral("  \n "));
    // Spaces around the URL and the prompt are deliberate. The URL is trimmed in the result, while
    // the prompt is returned as it came and trimmed only when stored.
    answerCover(draft, 200,
        {{"image_url", " https://cdn.example/c.png "}, {"image_data_uri", "data:image/png;base64,iVBORw0K"},
            {"prompt", "  a harbour  "}, {"model", "m1"}});

    CoverGenerationOptions options;
    options.size = QStringLiteral("1536x1024");
    options.visualStyle = QStringLiteral("Three-D Illustration");
    options.basePrompt = QStringLiteral("  base ");
    options.negativePrompt = QStringLiteral("   ");
    options.referenceImageUrl = QStringLiteral(" https://ref.example/r.jpg ");
    const CoverImageResult result = await(service.generate(draft, post, options));
    EXPECT_EQ(result.imageUrl, QStringLiteral("https://cdn.example/c.png"));
    EXPECT_EQ(result.prompt, QStringLiteral("  a harbour  "));

    // A blank draft sends the post's title; blank options are left out; keys keep their order.
    const Json body = sentCoverBody(draft);
    // Comparing the dumped text makes the key order count, which an equality check on the parsed
    // values might not do. The padded base prompt arrives trimmed, and the blank negative prompt
    // has no key.
    EXPECT_EQ(body.dump(),
        Json({{"canonical_markdown", "Harbour lights"}, {"size", "1536x1024"}, {"style_hint", "how_to"},
                 {"visual_style", "3d_illustration"}, {"base_prompt", "base"},
                 {"reference_image_url", "https://ref.example/r.jpg"}})
            .dump());
    const auto request =
        backend.requestsTo(QStringLiteral("POST"), QStringLiteral("/drafts/") + draft.id + "/cover-image");
    EXPECT_TRUE(request.front().header(QStringLiteral("Idempotency-Key")).has_value());

    const auto stored = versions(post);
    ASSERT_EQ(stored.size(), 1u);
    // When the answer holds both forms, the version keeps the data URI, while the post below
    // receives the URL and the data URI.
    EXPECT_EQ(stored[0].url, QStringLiteral("data:image/png;base64,iVBORw0K"));
    EXPECT_EQ(stored[0].tags, QStringList({"cover_version", "cover_generated"}));
    // The title carries the time of the fixture's clock. With the real clock this exact comparison
    // could not hold.
    EXPECT_EQ(stored[0].title, QStringLiteral("Cover version 2025-03-14T09:26:53.000Z"));
    EXPECT_EQ(stored[0].userNote, QStringLiteral("a harbour"));
    EXPECT_EQ(stored[0].category, QStringLiteral("standard"));
    EXPECT_EQ(stored[0].syncStatus, QStringLiteral("dirty"));

    const Post after = reread(post);
    EXPECT_EQ(after.coverImageUrl, QStringLiteral("https://cdn.example/c.png"));
    EXPECT_EQ(after.coverImageDataUri, QStringLiteral("data:image/png;base64,iVBORw0K"));
    EXPECT_EQ(after.coverImagePrompt, QStringLiteral("a harbour"));
}

TEST_F(CoverImageServiceTest, GenerateDefaultsToAutoStyleAndAnEmptyRevisedPromptClearsTheCoverPrompt)
{
    Post post = makePost();
    const Draft draft = makeDraft(post, QStringLiteral("# Real text"));
    // Puts a prompt on the post first. Without it, the empty prompt expected at the end would
    // prove nothing, since a new post could have none anyway.
    await(service.applyToPost(post, std::nullopt, std::nullopt, QStringLiteral("old prompt")));
    // The blank revised prompt takes precedence over "kept?" and then counts as no prompt, so it
    // clears the old one instead of falling back. The 201 status also shows that success is not
    // limited to 200.
    answerCover(
        draft, 201, {{"image_url", "https://cdn.example/x.png"}, {"prompt", "kept?"}, {"revised_prompt", "  "}});
    await(service.generate(draft, post));

    const Json body = sentCoverBody(draft);
    EXPECT_EQ(body["canonical_markdown"], "# Real text");
    EXPECT_EQ(body["size"], "1024x1024");
    EXPECT_EQ(body["visual_style"], "auto");
    EXPECT_EQ(versions(post).front().userNote, std::nullopt);
    EXPECT_EQ(reread(post).coverImagePrompt, std::nullopt);
    EXPECT_EQ(versions(post).front().url, QStringLiteral("https://cdn.example/x.png"));
}

TEST_F(CoverImageServiceTest, FailedOrEmptyOrMalformedAnswersStoreNothing)
{
    const Post post = makePost();
    const Draft draft = makeDraft(post, QStringLiteral("text"));
    struct Case {
        int status;
        Json body;
        QString expected; // empty: a format error
    };
    // The first two cases must raise the service's own exception: a 422 quotes the backend's
    // detail, and a 200 with blank image fields is still a failure. The last two have the wrong
    // JSON shape, a number as URL and an array as body, and must raise a format error.
    const std::vector<Case> cases = {
        {422, {{"detail", "Prompt rejected"}}, QStringLiteral("Cover generate failed: 422 (Prompt rejected)")},
        {200, {{"image_url", "  "}, {"image_data_uri", ""}},
            QStringLiteral("Cover generate failed: 200 (Empty image payload)")},
        {200, {{"image_url", 5}}, QString()},
        {200, Json::array({1}), QString()},
    };
    for (const Case& c : cases) {
        // Registers the answer again on the same route, so one draft serves the whole loop.
        answerCover(draft, c.status, c.body);
        try {
            await(service.generate(draft, post));
            ADD_FAILURE() << "expected a failure for " << c.body.dump();
        } catch (const CoverImageException& e) {
            // A shape case that wrongly raised this exception would fail here as well, because its
            // expected message is empty.
            EXPECT_EQ(e.message(), c.expected);
            EXPECT_EQ(e.status(), c.status);
        } catch (const FormatException&) {
            EXPECT_TRUE(c.expected.isEmpty()) << c.body.dump();
        }
    }
    // Checked after the whole loop: none of the four failures may have left a version or changed
    // the post.
    EXPECT_TRUE(versions(post).empty());
    EXPECT_EQ(reread(post).coverImageUrl, std::nullopt);
}

TEST(CoverImageRequestBody, KeepsItsKeyOrderAndLeavesOutAnOverlongReference)
{
    // The fields are filled by position, so adding or reordering a member of the request changes
    // what these values mean. The last one is exactly as long as the limit.
    CoverImageRequest request{QStringLiteral("d1"), QStringLiteral("  text "), QStringLiteral("1536x1024"),
        std::nullopt, QStringLiteral("Three-D Illustration"), QStringLiteral(" "), QStringLiteral(" warmer "),
        std::nullopt, QStringLiteral(" https://r.example/a.jpg "), QString(850000, QChar('a'))};
    const Json body = coverImageRequestBody(request, 850000);
    QStringList keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys,
        QStringList({"canonical_markdown", "size", "style_hint", "visual_style", "revision_instruction",
            "reference_image_url", "reference_image_data_uri"}));
    EXPECT_EQ(body["canonical_markdown"], "  text ");
    // A missing style hint is sent as an explicit null, whereas the other optional fields lose
    // their key when blank or absent. The markdown above also keeps its spaces, while the revision
    // instruction is trimmed.
    EXPECT_TRUE(body["style_hint"].is_null());
    EXPECT_EQ(body["visual_style"], "3d_illustration");
    EXPECT_EQ(body["revision_instruction"], "warmer");
    EXPECT_FALSE(coverReferenceDataUriOmitted(request.referenceImageDataUri, 850000)) << "exactly the limit is sent";

    // One character over the limit drops the data URI but leaves the rest of the body intact.
    // Called without a limit, the same request sends it in full.
    request.referenceImageDataUri = QString(850001, QChar('a'));
    EXPECT_TRUE(coverReferenceDataUriOmitted(request.referenceImageDataUri, 850000));
    EXPECT_FALSE(coverImageRequestBody(request, 850000).contains("reference_image_data_uri"));
    EXPECT_TRUE(coverImageRequestBody(request).contains("reference_image_data_uri")) << "no limit sends it";
}

// The plain request (the wizard's) takes no recovery; the compose page asks for each by option.
TEST_F(CoverImageServiceTest, RequestRecoversOnlyAsItsOptionsAsk)
{
    DiagnosticCapture console;
    int syncs = 0;
    // Builds the options with the recoveries switched on. The sync callback only counts its calls,
    // so a test can tell a sync from a plain repeat. It refers to the local counter, which
    // therefore has to outlive the options.
    const auto options = [&syncs](bool draftOnBackend) {
        CoverRequestOptions o;
        o.sync = [&syncs]() -> Task<void> {
            ++syncs;
            co_return;
        };
        o.draftOnBackend = draftOnBackend;
        o.referenceDataUriLimit = 30;
        o.retryWithoutReferenceDataAfter413 = true;
        o.consolePrefix = QStringLiteral("page.cover");
        return o;
    };
    const QString path = QStringLiteral("/drafts/draft_9/cover-image");
    // Varies nothing but the reference data, since that decides whether a 413 leaves anything to
    // remove before a second try.
    const auto request = [&](std::optional<QString> referenceData) {
        return CoverImageRequest{QStringLiteral("draft_9"), QStringLiteral("text"), QStringLiteral("auto"),
            QStringLiteral("how_to"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::move(referenceData)};
    };
    const Json notFound{{"detail", "Draft not found"}};
    const Json image{{"image_url", "https://cdn.example/c.png"}};
    // This text is 24 characters long, below the limit of 30 set above. It is therefore sent the
    // first time, and the 413 case can show it being removed.
    const QString smallData = QStringLiteral("data:image/png;base64,AA");
    struct Case {
        const char* name;
        std::optional<CoverRequestOptions> options;
        std::optional<QString> referenceData;
        std::vector<FakeResponse> answers;
        int expectedStatus;
        int expectedRequests;
        int expectedSyncs;
    };
    // The first two cases pass no options, and a 404 or 413 is returned after one request. A draft
    // believed to be on the backend syncs after the 404 and repeats. A new one syncs before the
    // request, so a 404 afterwards is final. A 413 is repeated only if there was reference data to
    // leave out. Where a second answer is listed but one request is expected, the spare 200 would
    // expose an unwanted repeat.
    const std::vector<Case> cases = {
        {"plain: not found stays", std::nullopt, std::nullopt, {FakeResponse::json(404, notFound)}, 404, 1, 0},
        {"plain: 413 stays", std::nullopt, smallData, {FakeResponse::json(413, Json::object())}, 413, 1, 0},
        {"known draft: not found syncs and repeats", options(true), std::nullopt,
            {FakeResponse::json(404, notFound), FakeResponse::json(200, image)}, 200, 2, 1},
        {"new draft: synced first, not found stays", options(false), std::nullopt,
            {FakeResponse::json(404, notFound), FakeResponse::json(200, image)}, 404, 1, 1},
        {"413 with reference data repeats without it", options(true), smallData,
            {FakeResponse::json(413, Json::object()), FakeResponse::json(200, image)}, 200, 2, 0},
        {"413 without reference data stays", options(true), std::nullopt,
            {FakeResponse::json(413, Json::object()), FakeResponse::json(200, image)}, 413, 1, 0},
    };
    for (const Case& c : cases) {
        // Recorded requests and the sync count carry over between cases, so both are reset before
        // the next one runs.
        backend.clearRequests();
        backend.onSequence(QStringLiteral("POST"), path, c.answers);
        syncs = 0;
        // Without options the call goes through the shorter form, which is what the two plain
        // cases are about.
        auto sent = c.options ? service.request(request(c.referenceData), *c.options)
                              : service.request(request(c.referenceData));
        EXPECT_EQ(await(std::move(sent)).status, c.expectedStatus) << c.name;
        const auto requests = backend.requestsTo(QStringLiteral("POST"), path);
        // Must hold before front() and back() are used below, because calling them on an empty
        // list is undefined behaviour.
        ASSERT_EQ(int(requests.size()), c.expectedRequests) << c.name;
        EXPECT_EQ(syncs, c.expectedSyncs) << c.name;
        EXPECT_EQ(requests.front().header(QStringLiteral("Idempotency-Key")),
            requests.back().header(QStringLiteral("Idempotency-Key")))
            << c.name << ": a repeat keeps the key";
        // Applies only to the 413 case that repeats. The first body holds the reference data and
        // the second does not, under the same idempotency key.
        if (c.expectedRequests == 2 && c.referenceData) {
            EXPECT_TRUE(requests.front().json().contains("reference_image_data_uri")) << c.name;
            EXPECT_FALSE(requests.back().json().contains("reference_image_data_uri")) << c.name;
        }
    }

    // The steps show on the cover console under the caller's prefix; an overlong reference is not sent.
    const QStringList lines = console.lines(kCoverConsoleName);
    EXPECT_TRUE(lines.contains(QStringLiteral("page.cover.sync_before_request draft_id=draft_9")));
    EXPECT_TRUE(
        lines.filter(QStringLiteral("page.cover.request_retry_without_reference_data_uri payload_bytes=")).size() == 1);
    // The four cases with options send six requests in total, but a repeat does not print this
    // line again. The retry line checked above has a different text after "request", so the filter
    // does not pick it up.
    EXPECT_EQ(lines.filter(QStringLiteral("page.cover.request url=") + backend.url(path).toString()).size(), 4)
        << "one line per call of the four with options";
    backend.clearRequests();
    backend.on(QStringLiteral("POST"), path, FakeResponse::json(200, image));
    // At 31 characters the reference is one over the limit, so it is left out from the start and
    // no 413 is needed.
    await(service.request(request(QString(31, QChar('a'))), options(true)));
    EXPECT_FALSE(backend.requestsTo(QStringLiteral("POST"), path).front().json().contains("reference_image_data_uri"));
    // The byte count must equal the size of the body that was really sent, so it has to be taken
    // after the reference was removed.
    EXPECT_EQ(console.lines(kCoverConsoleName).last(),
        QStringLiteral("page.cover.request url=%1 payload_bytes=%2 has_reference_data_uri=false")
            .arg(backend.url(path).toString())
            .arg(backend.requestsTo(QStringLiteral("POST"), path).front().body.size()));
    EXPECT_TRUE(console.lines(kCoverConsoleName)
                    .contains(QStringLiteral("page.cover.reference_data_uri_omitted chars=31 limit=30")));
}

TEST_F(CoverImageServiceTest, TitleCoversAndImportsStoreTheirKindAndApplyAsAsked)
{
    const Post post = makePost();
    // With the last argument false the version is stored but the post keeps its cover, which the
    // next check confirms. The blank text becomes the note "Title cover", and the data URI is
    // trimmed.
    await(
        service.saveTitleCoverImage(QStringLiteral(" data:image/png;base64,AAAA "), QStringLiteral("  "), post, false));
    EXPECT_EQ(reread(post).coverImageDataUri, std::nullopt);
    // Moves the clock so that the two versions get different times. The order checked below,
    // newest first, would otherwise depend on a tie.
    clock->advanceSeconds(5);
    // An import is applied to the post without a flag. The blank file name is replaced by
    // "selected image" in the note, which also becomes the post's cover prompt.
    await(service.importLocalImage(QStringLiteral("data:image/jpeg;base64,BBBB"), QStringLiteral("  "), post));

    const auto stored = versions(post);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].tags, QStringList({"cover_version", "cover_imported"}));
    EXPECT_EQ(stored[0].userNote, QStringLiteral("Imported local image: selected image"));
    EXPECT_TRUE(stored[0].title->startsWith(QStringLiteral("Cover import 2025-")));
    EXPECT_EQ(stored[1].tags, QStringList({"cover_version", "cover_title_overlay"}));
    EXPECT_EQ(stored[1].userNote, QStringLiteral("Title cover"));
    EXPECT_EQ(stored[1].url, QStringLiteral("data:image/png;base64,AAAA"));
    const Post after = reread(post);
    EXPECT_EQ(after.coverImageDataUri, QStringLiteral("data:image/jpeg;base64,BBBB"));
    EXPECT_EQ(after.coverImagePrompt, QStringLiteral("Imported local image: selected image"));

    await(
        service.saveTitleCoverImage(QStringLiteral("data:image/png;base64,CCCC"), QStringLiteral("Bold"), post, true));
    EXPECT_EQ(reread(post).coverImageDataUri, QStringLiteral("data:image/png;base64,CCCC"));
    EXPECT_EQ(reread(post).coverImagePrompt, QStringLiteral("Bold"));

    // The first round saves a blank title cover and the second imports an empty string. Both must
    // name the same argument and give the same message.
    for (int i = 0; i < 2; ++i) {
        try {
            if (i == 0)
                await(service.saveTitleCoverImage(QStringLiteral("  "), QStringLiteral("x"), post, true));
            else
                await(service.importLocalImage(QString(), QStringLiteral("a.png"), post));
            ADD_FAILURE() << "empty data must fail";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.name(), QStringLiteral("dataUri"));
            EXPECT_EQ(e.message(), QStringLiteral("Image data is empty"));
        }
    }
    // Three versions come from the three successful calls above: the first title cover, the import
    // and the second title cover. The two rejected calls added none.
    EXPECT_EQ(versions(post).size(), 3u);
}

TEST_F(CoverImageServiceTest, ApplyingAVersionSwitchesBetweenUrlAndDataAndFallsBackToTheTitle)
{
    const Post post = makePost();
    await(service.saveTitleCoverImage(QStringLiteral("data:image/png;base64,AAAA"), QStringLiteral("T"), post, true));
    // This is a changed copy that is never saved. Applying it shows that the service uses the item
    // it is handed and does not load the stored version again.
    SourceItem web = versions(post).front();
    web.url = QStringLiteral(" https://cdn.example/v.png ");
    web.userNote = QStringLiteral("  ");
    web.title = QStringLiteral("Cover version 2025-03-14T09:26:53.000Z");
    await(service.applyVersionToPost(post, web));
    Post after = reread(post);
    EXPECT_EQ(after.coverImageUrl, QStringLiteral("https://cdn.example/v.png"));
    // Applying a web address clears the data URI left by the title cover, so the post does not
    // keep two different images. With a blank note, the version's title serves as the prompt.
    EXPECT_EQ(after.coverImageDataUri, std::nullopt);
    EXPECT_EQ(after.coverImagePrompt, QStringLiteral("Cover version 2025-03-14T09:26:53.000Z"));

    // The stored version still holds the original data URI, so this switches back the other way:
    // the data URI is set and the web address is cleared.
    await(service.applyVersionToPost(post, versions(post).front()));
    after = reread(post);
    EXPECT_EQ(after.coverImageUrl, std::nullopt);
    EXPECT_EQ(after.coverImageDataUri, QStringLiteral("data:image/png;base64,AAAA"));
    EXPECT_EQ(after.coverImagePrompt, QStringLiteral("T"));

    // A version without an address has nothing to show. Applying it must leave the current cover
    // in place and not clear it.
    SourceItem blank = web;
    blank.url = QStringLiteral("   ");
    await(service.applyVersionToPost(post, blank));
    EXPECT_EQ(reread(post).coverImageDataUri, QStringLiteral("data:image/png;base64,AAAA"));
}

TEST(CoverVisualStyle, NormalisesFreeTextAndLabelsIt)
{
    // Case, spaces and hyphens do not matter, and "three d" is read as "3d": "Three-D
    // Illustration" becomes "3d_illustration". Missing, blank or unknown text gives "auto", so a
    // caller gets a usable id in these cases.
    const std::vector<std::pair<std::optional<QString>, QString>> cases = {
        {std::nullopt, "auto"},
        {QStringLiteral("   "), "auto"},
        {QStringLiteral("Three-D Illustration"), "3d_illustration"},
        {QStringLiteral(" three d illustration "), "3d_illustration"},
        {QStringLiteral("Cinematic-Photo"), "cinematic_photo"},
        {QStringLiteral("watercolour"), "auto"},
    };
    for (const auto& [input, id] : cases)
        EXPECT_EQ(normalizeCoverVisualStyle(input), id) << input.value_or("<none>").toStdString();
    EXPECT_EQ(coverVisualStyleIds().size(), 16);
    // Labels accept the same loose spelling as ids, and an unknown style gets the label of "auto".
    EXPECT_EQ(coverVisualStyleLabel(QStringLiteral("3D-illustration")), QStringLiteral("3D Illustration"));
    EXPECT_EQ(coverVisualStyleLabel(QStringLiteral("nope")), QStringLiteral("Auto"));
}

TEST(CoverImageGenerationPreferences, LoadsSavesAndNormalises)
{
    EXPECT_EQ(CoverImageGenerationPreferences::normalizeSize(QStringLiteral("  AUTO ")), QStringLiteral("auto"));
    EXPECT_EQ(CoverImageGenerationPreferences::normalizeSize(QStringLiteral("2048x2048")), QStringLiteral("1024x1024"));

    auto store = std::make_shared<MemoryPreferencesStore>();
    CoverImageGenerationPreferences prefs(store);
    // The store is still empty, so the size passed by the caller is returned. Once a size has been
    // saved, it wins over that argument, as the second load below shows.
    EXPECT_EQ(await(prefs.load(QStringLiteral("1536x1024"))),
        (CoverImageGenerationPreferenceSnapshot{QStringLiteral("1536x1024"), QStringLiteral("auto")}));
    // Values are normalised before they are written: the capital X and the spaces are gone in the
    // stored text, and the style is kept as its id.
    await(prefs.saveSize(QStringLiteral(" 1024X1536 ")));
    await(prefs.saveVisualStyle(QStringLiteral("Flat Vector")));
    EXPECT_EQ(store->getString(CoverImageGenerationPreferences::kSizeKey), QStringLiteral("1024x1536"));
    EXPECT_EQ(store->getString(CoverImageGenerationPreferences::kVisualStyleKey), QStringLiteral("flat_vector"));
    EXPECT_EQ(await(prefs.load(QStringLiteral("auto"))),
        (CoverImageGenerationPreferenceSnapshot{QStringLiteral("1024x1536"), QStringLiteral("flat_vector")}));
}

TEST(CoverImageGenerationPreferences, ASlowOrFailingStoreGivesTheDefaultsAndDropsSaves)
{
    auto store = std::make_shared<MemoryPreferencesStore>();
    // The stored size differs from the default passed to load and from the size saved later. The
    // checks can therefore tell a late read, a late write and a proper timeout apart.
    store->setString(CoverImageGenerationPreferences::kSizeKey, QStringLiteral("auto"));
    auto lateAnswers = std::make_shared<int>(0);
    // Fetching the store takes 400 ms against a limit of 50 ms, so both calls below give up long
    // before it answers.
    CoverImageGenerationPreferences slow(
        [store, lateAnswers]() -> Task<std::shared_ptr<PreferencesStore>> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(400));
            ++*lateAnswers;
            co_return store;
        },
        std::chrono::milliseconds(50));
    // The caller's size is returned instead of the stored "auto", since the store did not arrive
    // in time.
    EXPECT_EQ(await(slow.load(QStringLiteral("1536x1024"))).size, QStringLiteral("1536x1024"));
    await(slow.saveSize(QStringLiteral("1024x1536")));
    EXPECT_EQ(store->getString(CoverImageGenerationPreferences::kSizeKey), QStringLiteral("auto"));
    // The store arriving after the limit writes nothing either, and no fetch is left waiting.
    ASSERT_TRUE(waitUntil([&] { return *lateAnswers == 2; }));
    EXPECT_EQ(store->getString(CoverImageGenerationPreferences::kSizeKey), QStringLiteral("auto"));

    // The co_return after the throw is never reached, but it makes the lambda a coroutine. Without
    // it the lambda would be a plain function that throws when called, not a task that can carry
    // the error to whoever awaits it.
    CoverImageGenerationPreferences failing([]() -> Task<std::shared_ptr<PreferencesStore>> {
        throw StateError(QStringLiteral("no settings"));
        co_return std::shared_ptr<PreferencesStore>();
    });
    EXPECT_EQ(await(failing.load(QStringLiteral("auto"))),
        (CoverImageGenerationPreferenceSnapshot{QStringLiteral("auto"), QStringLiteral("auto")}));
    // There is no expectation here because finishing is the check: an exception escaping from the
    // save would make the test fail.
    await(failing.saveVisualStyle(QStringLiteral("cartoon")));
}

} // namespace
