/*
 * Runs the compose page's cover operations from call to stored result, over a real database, a
 * fake HTTP backend and scripted dialogs. SetUp starts the scope with one active post; a test then
 * calls open(), which builds the controller and installs the dialog ports, and drives
 * page.covers() through run(). The ports read their answers from fixture members at the moment
 * they are asked, so a test can change an answer between two operations. Results are read back
 * from the post row, the stored cover versions, the recorded requests and the shown messages.
 * Requests and messages pile up over a test, so later counts include earlier steps.
 */
#include "compose/compose_controller.h"

#include "config/app_providers.h"
#include "core/platform_providers.h"
#include "data/network/api_auth_client.h"
#include "data/network/api_auth_session.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "data/repos/draft_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "platform/clipboard.h"
#include "platform/platform_plugin_registry.h"
#include "platform/secure_storage.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/platform_fakes.h"
#include "support/project_scope_fixture.h"
#include "support/recording_hosts.h"
#include "support/recording_network_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace compose_covers_test {

// A tiny valid PNG (1x1), as the backend and local files hand them over.
const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
// Built from kPng, so it must stay below it: globals in one file are initialised in the order they
// are declared.
const QString kPngUri = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(kPng.toBase64());

// The compose controller's cover operations over a real database file, the fake backend
// (cover answers, image hosts, the sync store) and scripted dialogs.
class ComposeCoversTest : public ProjectScopeTest {
protected:
    // The order matters: the plugins, the stored token and the clients have to exist before
    // startScope() takes them as overrides, and the project and post need the running scope.
    void SetUp() override
    {
        plugins.add<OpenSavePanels>(panels);
        auto keychain = std::make_shared<MemorySecureStorage>();
        // This is the token that the download test expects to see as Bearer tok1.
        await(keychain->write("api_auth.access_token", "tok1"));
        base = backend.baseUrl();
        auto session =
            std::make_shared<ApiAuthSession>(base, plain, keychain, std::make_shared<MemoryPreferencesStore>());
        // The authenticated client wraps the same plain client that serves as the raw one, so both
        // kinds of request reach the fake backend through one object.
        startScope({appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{}),
            platformPluginsProvider.overrideWithValue(&plugins), apiBaseUrlProvider.overrideWithValue(base),
            rawHttpClientProvider.overrideWithValue(plain),
            httpClientProvider.overrideWithValue(std::make_shared<ApiAuthClient>(plain, session, base))});
        watchScope();
        p = project("Launch");
        postId = post("Harbour lights", p);
        activate();
    }
    void TearDown() override
    {
        // The controller was built on ref(), so it has to go before the base class takes the scope
        // down.
        controller.reset();
        ProjectScopeTest::TearDown();
    }
    void activate()
    {
        // The selection reaches the provider asynchronously. Without the wait a page could open
        // before its post is there.
        setActivePostSelection(ref(), postId, p);
        EXPECT_TRUE(waitUntil([&] { return ref().read(activePostProvider).has_value(); }));
    }

    // Opens the page on a draft with the given id (server-backed when it starts with "draft_").
    ComposeController& open(std::optional<QString> draftId = QString("draft_1"))
    {
        // With nullopt no draft is created here, and the page makes a local one with an id of its
        // own.
        if (draftId)
            await(ref().read(draftRepoProvider)->createDraft("Body text", "general_post", postId, {.id = draftId}));
        ComposeController::Deps deps;
        deps.clock = clock;
        deps.clipboard = clipboard;
        deps.linkOpener = linkOpener;
        deps.messages = messages;
        // Each confirmation is answered with yes, so a deletion in these tests goes through
        // without a scripted answer.
        deps.confirm = [](QString, QString, QString) -> Task<bool> { co_return true; };
        deps.go = [](QString) {};
        controller = std::make_unique<ComposeController>(ref(), ComposeRouteArgs{}, std::move(deps));
        // Loading has to end before a test touches the page; until then the state may lack the
        // draft that a cover request needs.
        EXPECT_TRUE(waitUntil([&] { return !controller->state().isLoading; }));
        ComposeCoversController::CoverPorts ports;
        // Records what the preview was given, lets the test act while the dialog is still open,
        // and then answers. An empty queue means the preview was closed without a revision, which
        // is what ends a chain of generations.
        ports.preview = [this](std::optional<Post> post,
                            CoverImageResult result) -> Task<std::optional<ComposeCoverRevisionRequest>> {
            previews.push_back({post, result});
            if (onPreview)
                co_await onPreview(post, result);
            if (revisions.empty())
                co_return std::nullopt;
            auto next = revisions.front();
            revisions.pop_front();
            co_return next;
        };
        // Takes its answers from the same queue as the preview, so a queued revision goes to
        // whichever of the two dialogs asks first. The prompt is recorded even when the dialog is
        // then cancelled.
        ports.revision = [this](std::optional<QString> prompt) -> Task<std::optional<ComposeCoverRevisionRequest>> {
            revisionPrompts.push_back(prompt);
            if (revisions.empty())
                co_return std::nullopt;
            auto next = revisions.front();
            revisions.pop_front();
            co_return next;
        };
        // Answers are copied: a task's co_return moves from what it is given.
        ports.reference = [this]() -> Task<std::optional<ComposeCoverReferenceRequest>> {
            auto answer = reference;
            co_return answer;
        };
        ports.imageUrl = [this]() -> Task<std::optional<QString>> {
            auto answer = urlAnswer;
            co_return answer;
        };
        // The bytes are checked right here, so a test that gets as far as this dialog must have
        // picked a file that holds kPng.
        ports.titleCover = [this](QByteArray bytes, QString title,
                               QString fileName) -> Task<std::optional<TitleCoverDialogResult>> {
            titleCoverAsked.push_back({title, fileName});
            EXPECT_EQ(bytes, kPng);
            auto answer = titleCoverAnswer;
            co_return answer;
        };
        // The search function is ignored: no library is queried, and the scripted selection stands
        // for the user's pick. What gets tested is the starting query and what is done with the
        // result.
        ports.publicImageSearch =
            [this](QString query,
                PublicImageSearchController::SearchFunction) -> Task<std::optional<PublicImageSearchSelection>> {
            searchQueries << query;
            auto answer = librarySelection;
            co_return answer;
        };
        ports.savePath = [this](QString name, QString label) -> Task<std::optional<QString>> {
            suggestedNames << name;
            EXPECT_EQ(label, "Save image");
            auto answer = savePath;
            co_return answer;
        };
        ports.reveal = [this](QString path) -> Task<void> {
            revealed << path;
            co_return;
        };
        // Must come before any cover operation that opens a dialog, as the ports are the only way
        // the tests answer one.
        controller->covers().setPorts(std::move(ports));
        return *controller;
    }

    // Reads the row anew on each call. Tests pass postRow() again to every operation so that it
    // works on the cover left by the previous one.
    Post postRow() { return ProjectScopeTest::postRow(postId); }
    // Cover versions are ordinary source items of the post, so the post's recent items are read
    // and then narrowed down to versions.
    std::vector<SourceItem> versions()
    {
        return cover_version::coverVersionsOf(
            await(ref().read(sourceRepoProvider)->getRecentSourceItemsForPost({postId, p, false, true})), postId);
    }
    // Bound to draft_1, the default id of open(). A test with another draft has to build its own
    // path.
    QString coverPath() { return "/drafts/" + QString("draft_1") + "/cover-image"; }
    // Calling this again for the same path replaces the answer, which the tests with several
    // answers in a row rely on.
    void answerCover(int status, const Json& body)
    {
        backend.on("POST", coverPath(), FakeResponse::json(status, body));
    }
    // The file is closed when f goes out of scope on return, so the bytes are on disk before the
    // caller hands the path to a panel.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Waits until the operation has finished, dialogs and database writes included, so the checks
    // after it see the end state.
    void run(Task<void> task) { await(std::move(task)); }

    // Declared first and therefore destroyed last, so it outlives the client and the controller
    // that talk to it.
    FakeBackend backend;
    QString base;
    std::shared_ptr<NetworkLoggingClient> plain = std::make_shared<NetworkLoggingClient>(
        std::chrono::milliseconds(3000), std::make_shared<RecordingNetworkLog>());
    PlatformPluginRegistry plugins;
    std::shared_ptr<ScriptedOpenSavePanels> panels = std::make_shared<ScriptedOpenSavePanels>();
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    std::shared_ptr<RecordingLinkOpener> linkOpener = std::make_shared<RecordingLinkOpener>();
    std::shared_ptr<RecordingMessageHost> messages = std::make_shared<RecordingMessageHost>();
    std::unique_ptr<ComposeController> controller;
    QTemporaryDir files;
    QString p, postId;

    std::vector<std::pair<std::optional<Post>, CoverImageResult>> previews;
    // Runs inside the preview port, before that port answers. It may capture a test's locals by
    // reference because run() returns only after the preview is done.
    std::function<Task<void>(std::optional<Post>, CoverImageResult)> onPreview;
    // An empty queue and a queued nullopt both mean a cancelled dialog.
    std::deque<std::optional<ComposeCoverRevisionRequest>> revisions;
    std::vector<std::optional<QString>> revisionPrompts;
    // This and the other optional answers below stand for a dialog closed without a choice while
    // they are empty.
    std::optional<ComposeCoverReferenceRequest> reference;
    std::optional<QString> urlAnswer;
    QStringList searchQueries;
    std::optional<PublicImageSearchSelection> librarySelection;
    std::vector<std::pair<QString, QString>> titleCoverAsked;
    std::optional<TitleCoverDialogResult> titleCoverAnswer;
    std::optional<QString> savePath;
    QStringList suggestedNames, revealed;
};

// Follows an image that can be named but not fetched: the host answers 403, so there is no data to
// keep and both the version and the post must fall back to the address.
TEST_F(ComposeCoversTest, GeneratedUrlWithRefusingHostIsStoredByAddressAndAppliedUrlOnly)
{
    auto& page = open();
    const QString image = backend.baseUrl() + "/img/gone.png";
    backend.on("GET", "/img/gone.png", FakeResponse::text(403, "no"));
    // The spaces are deliberate. The address must arrive trimmed, and the blank prompt must count
    // as missing, so that the stored note becomes the model name.
    answerCover(
        200, Json{{"image_url", toStd(" " + image + " ")}, {"prompt", " "}, {"model", "m2"}, {"llm_used", true}});
    page.setEditorText("Fresh words");
    // Applying happens while the preview is open, as a user would do it. The post is dereferenced
    // without a check, so the preview has to receive one.
    onPreview = [&](std::optional<Post> post, CoverImageResult) -> Task<void> {
        EXPECT_TRUE(page.state().isGeneratingCoverImage) << "the flag holds while the preview is open";
        page.covers().openImageUrl("javascript:alert(1)");
        auto apply = page.covers().applyToPost(std::nullopt, image, *post, QString("p"));
        co_await apply;
    };
    run(page.covers().generate());

    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].second.imageUrl, image) << "texts are trimmed as read";
    EXPECT_TRUE(linkOpener->opened.empty()) << "a non-web address is never opened";
    const auto stored = versions();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].url, image);
    EXPECT_EQ(stored[0].userNote, QString("model: m2"));
    EXPECT_EQ(stored[0].tags, QStringList({"cover_version", "cover_generated"}));
    EXPECT_TRUE(stored[0].title->startsWith("Cover version "));
    EXPECT_EQ(postRow().coverImageUrl, image);
    // An empty data URI shows that the refused download left nothing half stored beside the
    // address.
    EXPECT_EQ(postRow().coverImageDataUri, std::nullopt);
    EXPECT_TRUE(messages->texts().contains("Cover applied with URL only (image host may expire)"));
    EXPECT_FALSE(page.state().isGeneratingCoverImage);
    EXPECT_TRUE(page.state().lastCoverGeneratedAt);
    EXPECT_EQ(await(ref().read(draftRepoProvider)->getDraftById("draft_1"))->canonicalMarkdown, "Fresh words")
        << "the editor text is saved before the request";
    // Reads the body of the first request: it must carry the text typed just before, not the Body
    // text the draft was created with. The style hint equals the type the draft was created with.
    const Json sent = Json::parse(backend.requestsTo("POST", coverPath()).at(0).body.toStdString());
    EXPECT_EQ(sent["canonical_markdown"], "Fresh words");
    EXPECT_EQ(sent["style_hint"], "general_post");
}

TEST_F(ComposeCoversTest, DataUriAnswerIsRevisedFromThePreviewWithTheSameReferences)
{
    auto& page = open();
    // The first answer has a revised prompt, which wins over the plain one and is trimmed for the
    // note. The second has none, so its prompt is used. A null llm_used is accepted like a missing
    // one.
    backend.onSequence("POST", coverPath(),
        {FakeResponse::json(200,
             Json{{"image_data_uri", toStd(kPngUri)}, {"prompt", "a harbour"}, {"revised_prompt", " a calm harbour "},
                 {"llm_used", nullptr}}),
            FakeResponse::json(200, Json{{"image_data_uri", toStd(kPngUri)}, {"prompt", "second"}})});
    // One queued revision gives exactly two generations: the first preview takes it, the second
    // finds the queue empty and ends the chain.
    revisions.push_back(ComposeCoverRevisionRequest::of("a calm harbour", "", ""));
    run(page.covers().generate({.referenceImageUrl = QString("https://r.example/a.jpg"), .size = QString("AUTO")}));

    ASSERT_EQ(previews.size(), 2u) << "the revision ran a second generation";
    const auto requests = backend.requestsTo("POST", coverPath());
    ASSERT_EQ(requests.size(), 2u);
    const Json second = Json::parse(requests[1].body.toStdString());
    // The second request mixes two sources: the prompt comes from the revision dialog, while size
    // and reference are carried over from the first call. AUTO is sent in lower case, and the
    // empty instruction is left out instead of being sent blank.
    EXPECT_EQ(second["base_prompt"], "a calm harbour");
    EXPECT_EQ(second["size"], "auto");
    EXPECT_EQ(second["reference_image_url"], "https://r.example/a.jpg");
    EXPECT_FALSE(second.contains("revision_instruction"));
    const auto stored = versions();
    ASSERT_EQ(stored.size(), 2u);
    QStringList notes;
    for (const SourceItem& v : stored) {
        notes << v.userNote.value_or("");
        EXPECT_EQ(v.url, kPngUri);
    }
    // Sorted because nothing here moves the clock between the two versions, so their stored order
    // is not a thing to check.
    notes.sort();
    EXPECT_EQ(notes, QStringList({"a calm harbour", "second"})) << "the revised prompt is the first one's note";
}

TEST_F(ComposeCoversTest, RefusedRequestsRepeatOnlyWhereAllowed)
{
    auto& page = open();
    // 413 with a reference image: one repeat without it, under the same key.
    backend.onSequence("POST", coverPath(),
        {FakeResponse::json(413, Json{{"detail", "too big"}}), FakeResponse::json(413, Json::object())});
    run(page.covers().generate({.referenceImageDataUri = kPngUri}));
    auto requests = backend.requestsTo("POST", coverPath());
    ASSERT_EQ(requests.size(), 2u);
    // Header names are compared without case. A missing key gives an empty string, so the
    // emptiness check below has to stand beside the comparison; two missing keys would otherwise
    // count as equal.
    const auto key = [](const RecordedRequest& r) {
        for (const auto& [name, value] : r.headers)
            if (name.compare("Idempotency-Key", Qt::CaseInsensitive) == 0)
                return value;
        return QString();
    };
    // The same key on both requests lets the backend see the repeat as the same operation, even
    // though the second body no longer has the image.
    EXPECT_FALSE(key(requests[0]).isEmpty());
    EXPECT_EQ(key(requests[0]), key(requests[1]));
    EXPECT_TRUE(Json::parse(requests[0].body.toStdString()).contains("reference_image_data_uri"));
    EXPECT_FALSE(Json::parse(requests[1].body.toStdString()).contains("reference_image_data_uri"));
    EXPECT_TRUE(messages->texts().last().startsWith("Cover image failed: "));
    EXPECT_TRUE(messages->texts().last().endsWith("Cover image failed: 413 (reference image payload too large)"));
    EXPECT_FALSE(page.state().isGeneratingCoverImage);

    // 413 without a reference: not repeated.
    backend.on("POST", coverPath(), FakeResponse::json(413, Json::object()));
    run(page.covers().generate());
    // The count runs over the whole test: two requests from the first case and one from this. A
    // repeat would make it four.
    EXPECT_EQ(backend.requestsTo("POST", coverPath()).size(), 3u);

    // 404 "Draft not found" on a server-backed draft: one sync, one repeat with the same key.
    FakeSyncStore store(backend);
    backend.onSequence("POST", coverPath(),
        {FakeResponse::json(404, Json{{"detail", "Draft not found"}}),
            FakeResponse::json(200, Json{{"image_data_uri", toStd(kPngUri)}})});
    run(page.covers().generate());
    requests = backend.requestsTo("POST", coverPath());
    // Three earlier requests plus the refused one and its repeat make five, so the last pair sits
    // at index 3 and 4.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(key(requests[3]), key(requests[4]));
    EXPECT_FALSE(backend.requestsTo("POST", "/sync/push").empty()) << "a full sync ran between the two";
    // The 413 cases stored nothing, so the single version comes from the repeated request after
    // the sync.
    EXPECT_EQ(versions().size(), 1u);
}

// A local draft is unknown to the backend, so it is synced before the first request. A 404 after
// that is final: another sync could not add anything, and the message goes to the user.
TEST_F(ComposeCoversTest, LocalDraftSyncsFirstAndIsNotRetriedAfterwards)
{
    FakeSyncStore store(backend);
    auto& page = open(std::nullopt); // the page makes a local draft
    ASSERT_TRUE(page.state().draftId);
    const QString path = "/drafts/" + *page.state().draftId + "/cover-image";
    // Answers each request on this path with 404, so an unwanted repeat would also be served and
    // would show up in the count.
    backend.on("POST", path, FakeResponse::json(404, Json{{"detail", "Draft not found"}}));
    run(page.covers().generate());
    EXPECT_EQ(backend.requestsTo("POST", path).size(), 1u);
    EXPECT_FALSE(backend.requestsTo("POST", "/sync/push").empty());
    EXPECT_TRUE(messages->texts().last().endsWith("Cover image failed: 404 (Draft not found)"))
        << messages->texts().join(" / ").toStdString();
}

TEST_F(ComposeCoversTest, AnswersWithoutAUsableImageOrOfTheWrongTypeStoreNothing)
{
    auto& page = open();
    struct Case {
        Json answer;
        QString message;
    };
    // Two kinds of answer are told apart. Broken base64 or a blank address is a valid reply
    // without an image and gets the backup message; a field of the wrong JSON type, such as a text
    // for llm_used or a number for image_url, is a failure.
    const std::vector<Case> cases = {
        {Json{{"image_data_uri", "data:image/png;base64,@@@"}, {"prompt", "x"}},
            "Cover image generated with backup mode."},
        {Json{{"image_url", " "}}, "Cover image generated with backup mode."},
        {Json{{"image_url", "https://x.example/a.png"}, {"llm_used", "yes"}}, "Cover image failed: "},
        {Json{{"image_url", 12}}, "Cover image failed: "},
    };
    for (const Case& c : cases) {
        answerCover(200, c.answer);
        run(page.covers().generate());
        EXPECT_TRUE(messages->texts().last().startsWith(c.message)) << c.answer.dump();
        // The flag has to fall on each of these paths, or the page would stay busy after a bad
        // answer.
        EXPECT_FALSE(page.state().isGeneratingCoverImage);
    }
    // Checked once after the loop, which covers all four answers: without a usable image there is
    // neither a version nor a preview.
    EXPECT_TRUE(versions().empty());
    EXPECT_TRUE(previews.empty());
}

// A failed request changes nothing of a draft whose text it did not change: no new stamp, no
// push of an unchanged row.
TEST_F(ComposeCoversTest, AFailedRequestLeavesAnUnchangedDraftAlone)
{
    auto& page = open();
    // Puts the row into a state that no ordinary save would leave, stamp 0 and clean, so that any
    // write to the draft shows in the read below.
    await(ref().read(appDatabaseProvider)
              ->customStatement("UPDATE drafts SET sync_status = 'clean', updated_at = 0 WHERE id = 'draft_1'"));
    answerCover(500, Json{{"detail", "boom"}});
    run(page.covers().generate());
    ASSERT_TRUE(messages->texts().last().startsWith("Cover image failed: "));
    const Row row = await(ref().read(appDatabaseProvider)
                              ->customSelect("SELECT updated_at, sync_status FROM drafts WHERE id = 'draft_1'"))
                        .front();
    EXPECT_EQ(row.at(0).toInt(), 0);
    EXPECT_EQ(row.at(1).toText(), "clean");
}

TEST_F(ComposeCoversTest, ReferenceUrlMessageFollowsOnlyAProducedImage)
{
    auto& page = open();
    // The empty last field is the negative prompt. The answer stays set for both runs, so only the
    // backend's reply differs between them.
    reference = ComposeCoverReferenceRequest::of("https://r.example/a.jpg", "warmer", "");
    answerCover(500, Json{{"detail", "boom"}});
    run(page.covers().generateFromReferenceUrl());
    // The failing run has to come first: messages are kept, and after a success this check could
    // no longer tell the two runs apart.
    EXPECT_FALSE(messages->texts().contains("Generated cover using reference image URL context"));

    answerCover(200, Json{{"image_data_uri", toStd(kPngUri)}});
    run(page.covers().generateFromReferenceUrl());
    EXPECT_EQ(messages->texts().last(), "Generated cover using reference image URL context");
    // Looks at the newest request, since the failed run has already sent one to the same path.
    const Json sent = Json::parse(backend.requestsTo("POST", coverPath()).back().body.toStdString());
    EXPECT_EQ(sent["reference_image_url"], "https://r.example/a.jpg");
    EXPECT_EQ(sent["revision_instruction"], "warmer");
}

// Covers the life of a version: two are stored, one as data and one by address, then each is
// applied, one is edited and finally deleted. The address answers 404, so that version can never
// turn into data.
TEST_F(ComposeCoversTest, VersionsApplyEditAndDelete)
{
    auto& page = open();
    backend.on("GET", "/img/gone.png", FakeResponse::text(404, "no"));
    const QString gone = backend.baseUrl() + "/img/gone.png";
    run(page.covers().saveImportedVersion("older", postRow(), kPngUri));
    // Gives the second version a later stamp than the first.
    clock->advanceSeconds(1);
    run(page.covers().saveGeneratedVersion(std::nullopt, gone, QString("m"), postRow(), QString("by address")));
    // The list is fed by the database and lags behind the writes, so its size is waited for before
    // it is copied.
    EXPECT_TRUE(waitUntil([&] {
        return page.covers().versions().hasValue() && page.covers().versions().valueOrNull()->size() == 2;
    })) << "the live list follows the writes";

    // A copy, so later writes do not move its entries. From here on index 0 is the version by
    // address and index 1 the one with data.
    auto list = *page.covers().versions().valueOrNull();
    if (list[0].userNote == QString("older"))
        std::swap(list[0], list[1]); // same stamp: the order between them is the database's
    // Applying copies the version's note into the post as its prompt, and a version that is
    // already a data URI needs no download.
    run(page.covers().applyVersion(postRow(), list[1]));
    EXPECT_EQ(postRow().coverImageDataUri, kPngUri);
    EXPECT_EQ(postRow().coverImagePrompt, QString("older"));
    EXPECT_EQ(coverVersionLabel(postRow(), list[1], 1), "ACTIVE");

    run(page.covers().applyVersion(postRow(), list[0]));
    EXPECT_EQ(postRow().coverImageUrl, gone);
    // The data URI of the cover applied before must be cleared, otherwise the post would show the
    // old image beside the new address.
    EXPECT_EQ(postRow().coverImageDataUri, std::nullopt);
    EXPECT_EQ(messages->texts().last(), "Cover applied with URL only (image host may expire)");
    EXPECT_EQ(coverVersionLabel(postRow(), list[0], 0), "ACTIVE");

    // Editing a generated version sends its address as the reference.
    answerCover(200, Json{{"image_data_uri", toStd(kPngUri)}});
    revisions.push_back(ComposeCoverRevisionRequest::of("", "brighter", ""));
    run(page.covers().editVersion(list[0]));
    ASSERT_EQ(revisionPrompts.size(), 1u);
    // The dialog starts from the version's note, here by address, not from the prompt of the post.
    EXPECT_EQ(revisionPrompts[0], QString("by address"));
    const Json sent = Json::parse(backend.requestsTo("POST", coverPath()).back().body.toStdString());
    EXPECT_EQ(sent["reference_image_url"], toStd(gone));
    EXPECT_EQ(sent["revision_instruction"], "brighter");

    const SourceItem active = list[0];
    // Deleting removes the stored version only. The post has its own copy of the address, so its
    // cover stays.
    run(page.covers().deleteVersion(active));
    EXPECT_EQ(messages->texts().last(), "Cover version deleted");
    EXPECT_EQ(postRow().coverImageUrl, gone) << "deleting the active version keeps the post's cover";
}

TEST_F(ComposeCoversTest, ImportsFromAFileAndAnAddress)
{
    auto& page = open();
    // The bytes are a PNG but the name says JPEG. The expected URI starts with image/jpeg, because
    // the type is taken from the file name and not from the content.
    panels->answerPath(writeFile("Photo.JPEG", kPng));
    run(page.covers().importFromLocalFile(postRow()));
    const QString jpeg = "data:image/jpeg;base64," + QString::fromLatin1(kPng.toBase64());
    EXPECT_EQ(postRow().coverImageDataUri, jpeg);
    EXPECT_EQ(postRow().coverImagePrompt, QString("Imported local image: Photo.JPEG"));
    ASSERT_EQ(versions().size(), 1u);
    EXPECT_EQ(versions()[0].tags, QStringList({"cover_version", "cover_imported"}));
    // The order of the last two messages is part of the check: applying reports first, the import
    // after it.
    EXPECT_EQ(messages->texts().mid(messages->texts().size() - 2),
        QStringList({"Cover image applied to current post", "Cover image imported from Photo.JPEG"}));
    EXPECT_EQ(panels->requests.back().at(0).extensions, QStringList({"png", "jpg", "jpeg", "webp", "gif"}));

    panels->answerPath(writeFile("empty.png", {}));
    run(page.covers().importFromLocalFile(postRow()));
    EXPECT_EQ(messages->texts().last(), "Selected image file is empty");
    EXPECT_EQ(messages->messages.back().tone, std::optional<MessageTone>(MessageTone::failure));
    panels->answerCancel();
    // A cancelled panel must stay silent. The number of messages is compared because the last text
    // alone would look the same after a repeated message.
    const int before = messages->messages.size();
    run(page.covers().importFromLocalFile(postRow()));
    EXPECT_EQ(int(messages->messages.size()), before);

    // One address has the wrong scheme and the other is no address at all; both are turned down
    // with the same text before anything is stored.
    for (const QString bad : {"ftp://x.example/a.png", "not an address"}) {
        urlAnswer = bad;
        run(page.covers().importFromUrl(postRow()));
        EXPECT_EQ(messages->texts().last(), "Enter a valid http/https image URL");
    }
    urlAnswer = QString("");
    run(page.covers().importFromUrl(postRow()));
    EXPECT_EQ(versions().size(), 1u) << "an empty answer writes nothing";

    // The content type carries a parameter, which must not end up in the data URI: image/webp; q=1
    // becomes image/webp.
    backend.on("GET", "/img/a.webp", FakeResponse::text(200, kPng, "image/webp; q=1"));
    urlAnswer = backend.baseUrl() + "/img/a.webp";
    run(page.covers().importFromUrl(postRow()));
    EXPECT_EQ(postRow().coverImageDataUri, "data:image/webp;base64," + QString::fromLatin1(kPng.toBase64()));
    // An import by address keeps both forms, the downloaded data and the address it came from.
    EXPECT_EQ(postRow().coverImageUrl, urlAnswer);
    EXPECT_EQ(messages->texts().last(), "Cover image set from URL");
    EXPECT_EQ(versions().size(), 2u);
}

TEST_F(ComposeCoversTest, PublicLibraryImportsKeepHotlinkOnlyImagesByAddress)
{
    auto& page = open();
    // All three addresses would answer, so when one is not requested later, that was the
    // controller's decision and not a failed fetch.
    backend.on("GET", "/lib/a.jpg", FakeResponse::text(200, kPng, "image/jpeg"));
    backend.on("GET", "/lib/track", FakeResponse::text(200, "ok"));
    backend.on("GET", "/lib/hot.jpg", FakeResponse::text(200, kPng, "image/jpeg"));
    PublicImageSearchResult found;
    found.provider = PublicImageSearchProvider::openverse;
    found.title = "Harbour at dusk";
    found.imageUrl = backend.baseUrl() + "/lib/a.jpg";
    found.pageUrl = "https://openverse.example/a";
    found.trackingUrl = backend.baseUrl() + "/lib/track";
    // The spaces around the query check that it is trimmed before it goes into the prompt and the
    // note.
    librarySelection = PublicImageSearchSelection{" harbour ", found};
    run(page.covers().importFromPublicLibrary(postRow()));

    EXPECT_EQ(searchQueries, QStringList({"Harbour lights"})) << "the search starts from the title's words";
    EXPECT_EQ(backend.requestsTo("GET", "/lib/track").size(), 1u) << "the library hears of the use";
    const QString jpeg = "data:image/jpeg;base64," + QString::fromLatin1(kPng.toBase64());
    EXPECT_EQ(postRow().coverImageDataUri, jpeg);
    EXPECT_EQ(postRow().coverImageUrl, found.imageUrl);
    EXPECT_EQ(postRow().coverImagePrompt, QString("Public image search: harbour"));
    ASSERT_EQ(versions().size(), 1u);
    EXPECT_EQ(versions()[0].url, jpeg);
    // The note joins three parts with bullets: the query, the attribution and the page address. It
    // keeps the origin of the image with the version, while the post's prompt holds just the
    // query.
    EXPECT_EQ(versions()[0].userNote,
        "Public image search: harbour \u2022 Imported public image: " + found.attributionLine() + " \u2022 " +
            found.pageUrl);
    EXPECT_EQ(messages->texts().last(), "Cover image set from Openverse");

    // A hotlink-only image is neither downloaded nor stored as data; without a query the
    // attribution is the prompt.
    found.imageUrl = backend.baseUrl() + "/lib/hot.jpg";
    found.trackingUrl.reset();
    found.hotlinkOnly = true;
    librarySelection = PublicImageSearchSelection{"", found};
    run(page.covers().importFromPublicLibrary(postRow()));
    // The backend would have served this image, so an empty list proves that no download was
    // tried.
    EXPECT_TRUE(backend.requestsTo("GET", "/lib/hot.jpg").empty());
    EXPECT_EQ(postRow().coverImageDataUri, std::nullopt);
    EXPECT_EQ(postRow().coverImageUrl, found.imageUrl);
    EXPECT_EQ(postRow().coverImagePrompt, "Imported public image: " + found.attributionLine());
    const auto stored = versions();
    EXPECT_EQ(stored.size(), 2u);
    // Searched by address instead of by position, because the clock has not moved between the two
    // versions.
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [&](const SourceItem& v) { return v.url == found.imageUrl; }))
        << "the version keeps the address";

    librarySelection.reset();
    run(page.covers().importFromPublicLibrary(postRow()));
    EXPECT_EQ(versions().size(), 2u) << "a closed search writes nothing";
}

TEST_F(ComposeCoversTest, ReviseCoverAsksWithThePostsPromptAndGeneratesWithoutReferences)
{
    auto& page = open();
    // Sets a cover with data and a padded prompt straight through the repository, so that no
    // version and no generation request exists yet.
    await(ref().read(postRepoProvider)->updatePostCover(postId, std::nullopt, kPngUri, QString(" old prompt ")));
    // The revision queue is empty, so this first call is a cancelled dialog. It must still have
    // asked with the trimmed prompt of the post.
    run(page.covers().revise(postRow()));
    ASSERT_EQ(revisionPrompts.size(), 1u);
    EXPECT_EQ(revisionPrompts[0], QString("old prompt"));
    EXPECT_TRUE(backend.requestsTo("POST", coverPath()).empty()) << "a cancelled dialog generates nothing";

    answerCover(200, Json{{"image_data_uri", toStd(kPngUri)}});
    revisions.push_back(ComposeCoverRevisionRequest::of("calmer", "", "no people"));
    run(page.covers().revise(postRow()));
    const Json sent = Json::parse(backend.requestsTo("POST", coverPath()).at(0).body.toStdString());
    EXPECT_EQ(sent["base_prompt"], "calmer");
    EXPECT_EQ(sent["negative_prompt"], "no people");
    // The post does have a cover image, yet neither reference field may be sent: revising a post's
    // cover works from the words alone, unlike editing a version.
    EXPECT_FALSE(sent.contains("reference_image_url"));
    EXPECT_FALSE(sent.contains("reference_image_data_uri"));
    EXPECT_EQ(previews.size(), 1u);
}

TEST_F(ComposeCoversTest, DownloadsSendTheBearerOnlyToCoverAssets)
{
    auto& page = open();
    QStringList authHeaders;
    // Plays a host that guards its cover assets: without the right bearer they answer 401, so the
    // first download below succeeds only if the token was sent. Other paths accept anything, and
    // the header is recorded to show what arrived.
    const auto handler = [&authHeaders](const RecordedRequest& r) {
        QString auth;
        for (const auto& [name, value] : r.headers)
            if (name.compare("authorization", Qt::CaseInsensitive) == 0)
                auth = value;
        authHeaders << auth;
        if (r.path.startsWith("/blog/assets/covers/") && auth != "Bearer tok1")
            return FakeResponse::text(401, "no");
        return FakeResponse::text(200, kPng, "image/png");
    };
    backend.on("GET", "/blog/assets/covers/a.png", handler);
    backend.on("GET", "/elsewhere/a.png", handler);
    EXPECT_EQ(await(page.covers().downloadAsDataUri(base + "/blog/assets/covers/a.png")), kPngUri);
    // Same host, other path. The path alone has to keep the token back here, which the empty
    // second entry below confirms.
    EXPECT_EQ(await(page.covers().downloadAsDataUri(backend.baseUrl() + "/elsewhere/a.png")), kPngUri);
    EXPECT_EQ(authHeaders, QStringList({"Bearer tok1", ""}));
    // A text that is no address gives nullopt instead of an error, and the caller has to handle
    // that case.
    EXPECT_EQ(await(page.covers().downloadAsDataUri("::not a url")), std::nullopt);
}

TEST_F(ComposeCoversTest, SavingWritesThePickedFileCopiesAndRevealsIt)
{
    auto& page = open();
    savePath = files.filePath("Downloads-not/out.png");
    // The folder is created by the test because saving into a missing one fails, as the last part
    // of this test shows.
    QDir().mkpath(files.filePath("Downloads-not"));
    run(page.covers().saveAndReveal(kPngUri, std::nullopt, QString("Launch Day!")));
    QFile saved(*savePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), kPng);
    EXPECT_TRUE(suggestedNames.last().startsWith("launch-day-"));
    EXPECT_TRUE(suggestedNames.last().endsWith(".png"));
    // Saving has three effects that are checked together: the file holds the decoded bytes, its
    // path is on the clipboard, and the same path is revealed.
    EXPECT_EQ(clipboard->text(), *savePath);
    EXPECT_EQ(revealed, QStringList({*savePath}));
    EXPECT_EQ(messages->texts().last(), "Saved cover image: " + *savePath + " (path copied)");

    // Neither the data, which is broken base64, nor an address gives an image, so the save ends
    // with its own message although a save path is still set.
    run(page.covers().saveAndReveal(QString("data:image/png;base64,@@"), std::nullopt, std::nullopt));
    EXPECT_EQ(messages->texts().last(), "Unable to load image for saving");

    // Writing must fail now. Both entry points meet the same error but name it differently, so the
    // user can tell which action failed.
    savePath = files.filePath("no-such-dir/x.png");
    run(page.covers().saveFromLightbox(kPngUri, std::nullopt, QString("t")));
    EXPECT_TRUE(messages->texts().last().startsWith("Save image failed: "));
    run(page.covers().saveAndReveal(kPngUri, std::nullopt, QString("t")));
    EXPECT_TRUE(messages->texts().last().startsWith("Save + reveal failed: "));
}

TEST_F(ComposeCoversTest, TitleCoverIsStoredAndAppliedWithoutDownload)
{
    auto& page = open();
    // Cancelling the file panel must end the operation before the title dialog opens, and so must
    // the empty file further down.
    panels->answerCancel();
    run(page.covers().createTitleCover(postRow()));
    EXPECT_TRUE(titleCoverAsked.empty());
    panels->answerPath(writeFile("bare.png", {}));
    run(page.covers().createTitleCover(postRow()));
    EXPECT_EQ(messages->texts().last(), "Selected image file is empty");
    EXPECT_EQ(messages->messages.back().tone, std::optional<MessageTone>(MessageTone::failure));
    EXPECT_TRUE(titleCoverAsked.empty());
    // Narrower than the import panel's list: gif is not offered for a title cover.
    EXPECT_EQ(panels->requests.back().at(0).extensions, QStringList({"png", "jpg", "jpeg", "webp"}));

    panels->answerPath(writeFile("sea.png", kPng));
    // The last field is applyAsCover, false at first: the result becomes a version while the
    // post's cover stays empty. It is switched on for the second round below.
    titleCoverAnswer =
        TitleCoverDialogResult{kPngUri, "Title cover Instagram Story: \"Harbour lights\" from sea.png", false};
    run(page.covers().createTitleCover(postRow()));
    ASSERT_EQ(titleCoverAsked.size(), 1u);
    EXPECT_EQ(titleCoverAsked[0], std::make_pair(QString("Harbour lights"), QString("sea.png")));
    EXPECT_EQ(messages->texts().last(), "Title cover saved as a cover version");
    EXPECT_EQ(postRow().coverImageDataUri, std::nullopt);

    panels->answerPath(writeFile("sea.png", kPng));
    titleCoverAnswer->applyAsCover = true;
    run(page.covers().createTitleCover(postRow()));
    EXPECT_EQ(messages->texts().mid(messages->texts().size() - 2),
        QStringList({"Cover image applied to current post", "Title cover saved and applied"}));
    EXPECT_EQ(postRow().coverImageDataUri, kPngUri);
    // The dialog's description serves as the post's prompt, so the post tells how the image was
    // made.
    EXPECT_EQ(postRow().coverImagePrompt, titleCoverAnswer->description);
    const auto stored = versions();
    ASSERT_EQ(stored.size(), 2u);
    // Both versions come from the same operation and carry the same tags, so it does not matter
    // which of them is first.
    EXPECT_EQ(stored[0].tags, QStringList({"cover_version", "cover_title_overlay"}));
    EXPECT_TRUE(stored[0].title->startsWith("Title cover "));
    EXPECT_TRUE(page.state().lastCoverGeneratedAt);
}

TEST_F(ComposeCoversTest, GenerationChoicesAreNormalisedAndRemembered)
{
    // The stored choices have to be in place before open(), since the page reads them as it
    // starts. The size is not an offered one and the style is written in free form.
    prefs->setString("compose.cover_image.size", "2048x2048");
    prefs->setString("compose.cover_image.visual_style", "Three-D Illustration");
    auto& page = open();
    EXPECT_TRUE(waitUntil([&] { return page.state().coverImageVisualStyle == "3d_illustration"; }));
    // Checked only after the style has arrived, so that the stored choices have been read:
    // 2048x2048 is then replaced by 1024x1024.
    EXPECT_EQ(page.state().coverImageSize, "1024x1024");
    page.covers().setImageSize(" 1536X1024 ");
    EXPECT_TRUE(waitUntil([&] { return prefs->getString("compose.cover_image.size") == "1536x1024"; }));
    // Changes the stored value behind the controller's back. If choosing the current size again
    // wrote anything, the marker would be gone.
    prefs->setString("compose.cover_image.size", "marker");
    page.covers().setImageSize("1536x1024");
    // Gives a write that was only queued the chance to run; otherwise the check could pass too
    // early.
    QCoreApplication::processEvents();
    EXPECT_EQ(prefs->getString("compose.cover_image.size"), "marker") << "picking the chosen size writes nothing";

    // Fills in address, data and prompt together, since clearing has to remove both image forms:
    // either one left over would still count as a cover.
    await(ref()
              .read(postRepoProvider)
              ->updatePostCover(postId, QString("https://x.example/a.png"), kPngUri, QString("p")));
    run(page.covers().clearPostCover(postRow()));
    EXPECT_FALSE(composePostHasCover(postRow()));
    EXPECT_EQ(messages->texts().last(), "Post cover cleared");
}

} // namespace
