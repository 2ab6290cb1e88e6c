/*
 * Drives the compose page in a real window against a fake HTTP backend and checks the cards around
 * the editor: source choices, tags, titles, style and polish. The page tests share one course:
 * rows are created through the repositories, answers are registered on the backend, the compose
 * route is opened, and waits hold the test until the page has loaded a draft. Results are then
 * read from the widgets, from the requests the backend recorded and from the stored rows. Backend
 * answers have to be registered before the action that asks for them. The source row test needs
 * neither page nor backend and measures the delegate's layout directly.
 */
#include "compose/compose_controller.h"
#include "compose/views/compose_polish_cards.h"
#include "compose/views/compose_screen.h"
#include "compose/views/compose_title_card.h"
#include "compose/views/title_suggestions_dialog.h"
#include "config/app_providers.h"
#include "data/network/api_auth_client.h"
#include "data/network/api_auth_session.h"
#include "data/network/network_logging_client.h"
#include "data/network/network_providers.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "data/repos/variant_repo.h"
#include "frame/views/kestrum_shell_screen.h"
#include "platform/secure_storage.h"
#include "support/dialog_waits.h"
#include "support/fake_backend.h"
#include "writing/views/post_tag_suggestion_card.h"
#include "support/frame_fixture.h"
#include "support/platform_fakes.h"
#include "support/recording_network_log.h"
#include "ui/components/transient_message_overlay.h"
#include "ui/kestrum_theme.h"

#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QSlider>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Members are initialised in the order they are declared, and that order matters: the base address
// is read from the backend, so the backend must come first. The constructor body runs after all of
// them, when both the address and the plain client exist.
struct Network {
    FakeBackend backend;
    std::shared_ptr<NetworkLoggingClient> plain = std::make_shared<NetworkLoggingClient>(
        std::chrono::milliseconds(60000), std::make_shared<RecordingNetworkLog>());
    std::shared_ptr<ApiAuthClient> client;
    QString base = backend.baseUrl() + "/";
    Network()
    {
        // The session is given the same keychain object that the token was written to, and the
        // write is awaited first, so the token is already there when the session is built.
        auto keychain = std::make_shared<MemorySecureStorage>();
        await(keychain->write("api_auth.access_token", "a1"));
        client = std::make_shared<ApiAuthClient>(plain,
            std::make_shared<ApiAuthSession>(base, plain, keychain, std::make_shared<MemoryPreferencesStore>()), base);
    }
};

// Network is listed first among the bases, so the backend, address and client are complete when
// the FrameFixture constructor receives them as overrides. Swapping the two would pass unbuilt
// members. Destruction runs the other way: the frame goes first, while the backend still exists.
struct PolishFrame : Network, FrameFixture {
    PolishFrame()
        : FrameFixture({1280, 900},
              {appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{}),
                  apiBaseUrlProvider.overrideWithValue(base), httpClientProvider.overrideWithValue(client)})
    {}
    // Gives null when no shell screen is current or when the shell shows another page, so callers
    // check the result before using it.
    ComposeScreen* page() const
    {
        auto* shell = current<KestrumShellScreen>();
        return shell ? qobject_cast<ComposeScreen*>(shell->pageContent()) : nullptr;
    }
};

// Follows one post through four choices: a source left out, a polish, a humanized variant and a
// tone. It then leaves the page and reads the database, so a choice that lived only in the widgets
// would fail at the end.
TEST(ComposePolishCardsTest, ChoicesMadeOnThePageAreStoredWhenItCloses)
{
    PolishFrame f;
    const QString project = await(f.ref->read(projectRepoProvider)->createProject("Launch", ""));
    const QString post =
        await(f.ref->read(postRepoProvider)
                  ->createPost(NewPost{.projectId = project, .title = "Notes", .contentType = "general_post"}));
    auto sources = f.ref->read(sourceRepoProvider);
    const QString kept = await(sources->createSourceItem({.type = "note", .title = QString("Kept"), .postId = post}));
    const QString left =
        await(sources->createSourceItem({.type = "url", .title = QString("Left out"), .postId = post}));
    setActivePostSelection(*f.ref, post, project);
    // Registered before the page opens, because the page asks for tags by itself after loading,
    // without any click.
    f.backend.on("POST", "/tags/suggest", FakeResponse::json(200, {{"tags", {"launch"}}}));
    f.backend.on("POST", "/drafts/polish_preview",
        FakeResponse::json(200, {{"canonical_markdown", "Polished body"}, {"llm_used", true}}));

    f.go("/compose?wizard=1");
    ComposeScreen* page = f.page();
    ASSERT_NE(page, nullptr);
    // Both conditions are needed: the draft id is an optional that is dereferenced right below.
    ASSERT_TRUE(
        waitUntil([&] { return !page->controller()->state().isLoading && page->controller()->state().draftId; }));
    const QString draftId = *page->controller()->state().draftId;

    ComposePolishContextCard* context = page->polishContextCard();
    ASSERT_NE(context, nullptr);
    // The sources reach the card asynchronously. Both rows must be there before a row is picked by
    // index.
    ASSERT_TRUE(waitUntil([&] { return context->list()->model()->rowCount() == 2; }));
    EXPECT_TRUE(context->isVisible());
    EXPECT_FALSE(context->useAllButton()->isVisible());
    EXPECT_NE(dynamic_cast<ComposePolishSourceDelegate*>(context->list()->itemDelegate()), nullptr);
    // The test does not rely on the order of the sources. With two rows, if row 0 is not the "Left
    // out" one, it must be row 1.
    const int leftRow = context->list()->model()->index(0, 0).data().toString().startsWith("Left out") ? 0 : 1;
    EXPECT_EQ(context->list()->model()->index(leftRow, 0).data(ComposePolishSourceDelegate::StateRole), "included");
    // Leaving out one of two sources turns the count into "1 / 2", and the button for using all of
    // them appears only now that something is excluded.
    context->activateRow(leftRow, false);
    EXPECT_TRUE(context->countLine()->text().startsWith("Included in polish: 1 / 2."));
    EXPECT_TRUE(context->useAllButton()->isVisible());
    EXPECT_EQ(context->list()->model()->index(leftRow, 0).data(ComposePolishSourceDelegate::StateRole), "excluded");

    ASSERT_NE(page->tagCard(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return page->tagCard()->shownTags() == QStringList{"launch"}; }))
        << "the silent refresh after the load";

    page->runAction(ComposeAction::polishDraft);
    ASSERT_TRUE(waitUntil([&] { return page->editor()->toPlainText() == "Polished body"; }));
    // Looks at what was really sent: only the kept source may be in the request, so the exclusion
    // has to reach the payload and not just the card.
    const Json sent = f.backend.requestsTo("POST", "/drafts/polish_preview").at(0).json();
    ASSERT_EQ(sent["source_materials"].size(), 1u);
    EXPECT_EQ(sent["source_materials"][0]["id"], toStd(kept));

    // The variant is written straight to the repository, behind the page's back. The controller
    // learns of it through its own data, which is why the test waits for it below.
    const QString variantId =
        await(f.ref->read(variantRepoProvider)->createVariant("Plain variant", draftId, "linkedin"));
    // The path contains the variant's id, so this answer can only be registered once the variant
    // exists.
    f.backend.on(
        "POST", QString("/variants/%1/humanize").arg(variantId), FakeResponse::json(200, {{"text", "Human variant"}}));
    // The new variant reaches the backend before the backend is asked to rewrite it (after a
    // pull, which brings nothing new).
    f.backend.on("GET", "/sync/changes", FakeResponse::json(200, {{"cursor", 0}}));
    f.backend.on("POST", "/sync/push", FakeResponse::json(200, {{"cursor", 1}}));
    // The value is checked first, because the variants may still be loading and there would be no
    // list to search.
    ASSERT_TRUE(waitUntil([&] {
        const auto v = page->controller()->variants();
        return v.hasValue() && std::any_of(v.valueOrNull()->begin(), v.valueOrNull()->end(), [&](const Variant& row) {
            return row.id == variantId;
        });
    }));
    // Only this platform is listed, so the batch humanizes this one variant.
    page->controller()->setVariantPlatformFilter("linkedin");
    QPushButton* humanizeVisible = nullptr;
    // The button is found by its label. If several carried the same text, the last one found would
    // be used.
    for (QPushButton* button : page->findChildren<QPushButton*>())
        if (button->text() == "Humanize visible")
            humanizeVisible = button;
    ASSERT_NE(humanizeVisible, nullptr);
    // A click on a disabled button does nothing in Qt, so clicking too early would leave the next
    // wait to run out.
    ASSERT_TRUE(waitUntil([&] { return humanizeVisible->isEnabled(); }));
    humanizeVisible->click();
    // The repository is polled instead of the page, so this passes only when the rewritten text
    // has been stored.
    ASSERT_TRUE(waitUntil(
        [&] { return await(f.ref->read(variantRepoProvider)->getVariantById(variantId))->body == "Human variant"; }));

    ComposeStyleOverrideCard* style = page->styleOverrideCard();
    ASSERT_NE(style, nullptr);
    ASSERT_TRUE(waitUntil([&] { return style->isVisible(); })) << "shown once the profile is known";
    // The slider is locked until the override toggle is on, so the click on the toggle must come
    // before a value is set.
    EXPECT_FALSE(style->tone()->isEnabled());
    style->toggle()->click();
    ASSERT_TRUE(style->tone()->isEnabled());
    // The slider works in whole steps of a hundredth: 33 becomes 0.33 in the state. The exact
    // comparison holds because 33 / 100.0 and the literal 0.33 round to the same double.
    style->tone()->setValue(33);
    EXPECT_EQ(page->controller()->state().toneOverride, 0.33);

    // Navigates away straight after the slider moved, without waiting for the tone to be saved
    // first.
    f.go("/");
    EXPECT_TRUE(waitUntil([&] {
        const Post stored = *await(f.ref->read(postRepoProvider)->getPostById(post));
        return stored.toneOverride == 0.33;
    })) << "the pending tone is flushed on close";
    // Read once, without polling: by the time the tone is stored, the excluded source and the
    // polished text must already be in the draft.
    const Draft stored = *await(f.ref->read(draftRepoProvider)->getDraftById(draftId));
    EXPECT_EQ(stored.polishExcludedSourceIds, QStringList{left});
    EXPECT_EQ(stored.canonicalMarkdown, "Polished body");
}

// Every text of a source row either shows whole or ends with an ellipsis, stays inside its
// box and inside the row's height.
// A polish answers the text it was sent; words typed while it runs are kept, and the user is
// told that the answer was left out.
TEST(ComposePolishCardsTest, KeystrokesDuringAPolishReachTheText)
{
    PolishFrame f;
    const QString project = await(f.ref->read(projectRepoProvider)->createProject("Launch", ""));
    const QString post =
        await(f.ref->read(postRepoProvider)
                  ->createPost(NewPost{.projectId = project, .title = "Notes", .contentType = "general_post"}));
    await(
        f.ref->read(sourceRepoProvider)->createSourceItem({.type = "note", .title = QString("Kept"), .postId = post}));
    setActivePostSelection(*f.ref, post, project);
    f.backend.on("POST", "/tags/suggest", FakeResponse::json(200, {{"tags", {"launch"}}}));
    // Holds the backend's answer back until the test has typed. The handler sleeps while the test
    // goes on, so the two run on different threads and the flag must be atomic.
    std::atomic<bool> answer{false};
    f.backend.on("POST", "/drafts/polish_preview", [&](const RecordedRequest&) {
        // Checks the flag every 10 ms, at most 6000 times, which is about 60 seconds. A test that
        // stops early therefore cannot hold the handler forever.
        for (int i = 0; i < 6000 && !answer; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return FakeResponse::json(200, {{"canonical_markdown", "Polished body"}, {"llm_used", true}});
    });

    f.go("/compose?wizard=1");
    ComposeScreen* page = f.page();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return !page->controller()->state().isLoading && page->controller()->state().draftId; }));
    const QString draftId = *page->controller()->state().draftId;
    QPlainTextEdit* editor = page->editor();
    editor->setPlainText("Sent body");
    page->runAction(ComposeAction::polishDraft);
    // Typing may start only after the request has arrived. Words typed earlier could be part of
    // the sent text, and the answer would then rightly be applied.
    ASSERT_TRUE(waitUntil([&] { return !f.backend.requestsTo("POST", "/drafts/polish_preview").empty(); }));
    ASSERT_TRUE(page->controller()->state().isPolishingDraft);

    // A running polish must not lock anything: the editor and the instruction field stay writable
    // and no hold line is shown.
    EXPECT_FALSE(editor->isReadOnly());
    EXPECT_FALSE(page->editorHoldLine()->isVisible());
    EXPECT_FALSE(page->instructionField()->isReadOnly());
    editor->setFocus();
    // setPlainText leaves the cursor at the start, so without this move the typed words would land
    // in front of "Sent body".
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, " and more");
    EXPECT_EQ(editor->toPlainText(), "Sent body and more");
    // The controller must follow each keystroke too, since its copy of the text is separate from
    // the widget's.
    EXPECT_EQ(page->controller()->state().editorText, "Sent body and more");

    answer = true;
    ASSERT_TRUE(waitUntil([&] { return !page->controller()->state().isPolishingDraft; }));
    // "Polished body" has arrived by now and must not have replaced the newer text.
    EXPECT_EQ(editor->toPlainText(), "Sent body and more");
    auto* overlay = f.window.findChild<TransientMessageOverlay*>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->text(), "The draft changed while it was being rewritten; your newer text was kept.");
    // Saving the typed text happens in the background, so the draft is polled until it holds the
    // full sentence.
    EXPECT_TRUE(waitUntil([&] {
        return await(f.ref->read(draftRepoProvider)->getDraftById(draftId))->canonicalMarkdown == "Sent body and more";
    }));
}

// Writes the page while a polish runs and words are typed meanwhile, at both window sizes, to
// CORVANTA_SCREENSHOT_DIR when it is set.
TEST(ComposePolishCardsTest, ScreenshotsOfTypingDuringAPolish)
{
    const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVANTA_SCREENSHOT_DIR not set";
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        // Built anew for each size, so the second picture starts from a fresh backend and post.
        // The frame opens at its own default size and is resized before the page is shown.
        PolishFrame f;
        f.resizeContent(size.width(), size.height());
        const QString project = await(f.ref->read(projectRepoProvider)->createProject("Launch", ""));
        const QString post =
            await(f.ref->read(postRepoProvider)
                      ->createPost(NewPost{.projectId = project, .title = "Notes", .contentType = "general_post"}));
        await(f.ref->read(sourceRepoProvider)
                  ->createSourceItem({.type = "note", .title = QString("Kept"), .postId = post}));
        setActivePostSelection(*f.ref, post, project);
        f.backend.on("POST", "/tags/suggest", FakeResponse::json(200, {{"tags", {"launch"}}}));
        // Lives inside the loop, so each size starts with the answer held back again.
        std::atomic<bool> answer{false};
        f.backend.on("POST", "/drafts/polish_preview", [&](const RecordedRequest&) {
            for (int i = 0; i < 6000 && !answer; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return FakeResponse::json(200, {{"canonical_markdown", "Polished body"}, {"llm_used", true}});
        });
        f.go("/compose?wizard=1");
        ComposeScreen* page = f.page();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(
            waitUntil([&] { return !page->controller()->state().isLoading && page->controller()->state().draftId; }));
        QPlainTextEdit* editor = page->editor();
        editor->setPlainText("We cut our build time from 14 minutes to 6.");
        page->runAction(ComposeAction::polishDraft);
        ASSERT_TRUE(waitUntil([&] { return !f.backend.requestsTo("POST", "/drafts/polish_preview").empty(); }));
        // In a small window the editor may lie outside the visible part of the page, and a grab
        // shows only what is scrolled into view.
        if (auto* scroll = page->findChild<QScrollArea*>())
            scroll->ensureWidgetVisible(editor);
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, " Typed while the polish runs.");
        // Runs the event loop for a moment so that the typed words and the busy state are painted
        // before the grab.
        QTest::qWait(100);
        // The first picture is taken while the answer is still held back, for example as
        // compose_typing_during_polish_800x600.png. The second follows once the polish has ended.
        EXPECT_TRUE(f.window.grab().save(
            QStringLiteral("%1/compose_typing_during_polish_%2x%3.png").arg(dir).arg(size.width()).arg(size.height())));
        answer = true;
        ASSERT_TRUE(waitUntil([&] { return !page->controller()->state().isPolishingDraft; }));
        QTest::qWait(100);
        EXPECT_TRUE(f.window.grab().save(
            QStringLiteral("%1/compose_after_polish_%2x%3.png").arg(dir).arg(size.width()).arg(size.height())));
    }
}

// Asks the delegate for the layout of each row and measures the returned strings with font
// metrics, so a cut is found by numbers and not by comparing pictures.
TEST(ComposePolishSourceRowsTest, NoTextIsCutWithoutAnEllipsis)
{
    // There is no frame in this test, so the theme is applied by hand, before the list is created
    // and its font is measured.
    applyKestrumTheme(*qApp);
    const QString words = QString("We tried three tools during launch planning and the team got stuck on tool "
                                  "sprawl; matching the workflow matters more than any benchmark. ")
                              .repeated(3);
    // The name only labels failures. Title and preview go both into the model, which gives the row
    // its size, and into the layout call that is checked.
    struct Case {
        const char* name;
        QString title;
        QString preview;
    };
    // Each case strains another part of the layout: a preview of over 400 characters without a
    // space to break at, line breaks inside a note, and characters that take two QChars each,
    // where a cut must not be judged by QChar count alone.
    const Case cases[] = {
        {"short", "Interview notes", "#pricing #launch"},
        {"long title", QString("Small teams and the cost of coordination ").repeated(4), "https://example.org/a"},
        {"long preview", "Notes", words},
        {"one long word", "Link", "https://example.org/" + QString("segment").repeated(60)},
        {"lines of a note", "Note", "first line\nsecond line\n\nthird line\nfourth line"},
        {"surrogate pairs", QString::fromUtf8("\xF0\x9F\x9A\x80").repeated(80),
            QString::fromUtf8("\xF0\x9F\x8E\x89 ").repeated(90)},
    };
    QListView list;
    // A view does not take ownership of its model or delegate, so both get the list as parent and
    // are deleted with it.
    auto* model = new QStandardItemModel(&list);
    list.setModel(model);
    auto* delegate = new ComposePolishSourceDelegate(&list);
    list.setItemDelegate(delegate);
    // Rows are appended in the order of the array, so row r always belongs to cases[r] in the loop
    // below.
    for (const Case& c : cases) {
        auto* item = new QStandardItem(c.title);
        item->setData(c.preview, ComposePolishSourceDelegate::PreviewRole);
        model->appendRow(item);
    }
    list.show();
    for (const int width : {760, 300}) {
        list.resize(width, 400);
        // The resize has to be worked through before visualRect is asked, or the rows would still
        // have the rectangles of the previous width.
        FrameFixture::settle();
        for (int r = 0; r < model->rowCount(); ++r) {
            const Case& c = cases[r];
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            const QModelIndex index = model->index(r, 0);
            QStyleOptionViewItem option;
            option.font = list.font();
            option.widget = &list;
            option.rect = list.visualRect(index);
            const auto row = ComposePolishSourceDelegate::layoutRow(option.rect, option.font, c.title, c.preview);
            const QFontMetrics titleMetrics(option.font);
            // The preview is drawn in a font derived from the row's own, so its lines need their
            // own metrics. Measuring them with the title's would give wrong widths.
            const QFontMetrics previewMetrics(ComposePolishSourceDelegate::previewFont(option.font));
            EXPECT_LE(titleMetrics.horizontalAdvance(row.titleText), row.title.width());
            EXPECT_TRUE(row.titleText == c.title || row.titleText.endsWith(QChar(0x2026)))
                << row.titleText.toStdString();

            // Stops the test here if there are no lines, because last() below needs at least one.
            ASSERT_FALSE(row.previewLines.isEmpty());
            EXPECT_LE(row.previewLines.size(), ComposePolishSourceDelegate::kPreviewLines);
            for (const QString& line : row.previewLines)
                EXPECT_LE(previewMetrics.horizontalAdvance(line), row.preview.width()) << line.toStdString();
            // Line breaks in a note become single spaces, as in "first line second line".
            const QString flat = c.preview.simplified();
            const QString shown = row.previewLines.join(QString());
            // Joining the lines drops the space at each break: "first line" and "second line" give
            // "first linesecond line". Spaces are therefore removed on both sides before
            // comparing. Copies are used because remove() changes the string it is called on.
            const bool whole = QString(shown).remove(QLatin1Char(' ')) == QString(flat).remove(QLatin1Char(' '));
            EXPECT_TRUE(whole || row.previewLines.last().endsWith(QChar(0x2026)))
                << row.previewLines.join(" | ").toStdString();
            // The preview rectangle describes one line, so the lines are stacked by its height: a
            // top of 30 with two lines of 16 gives 62, one past the last pixel used.
            // QRect::bottom() is the last pixel inside the row, so the check also demands one
            // spare pixel.
            const int bottom = row.preview.top() + row.previewLines.size() * row.preview.height();
            EXPECT_LE(bottom, option.rect.bottom()) << "the preview stays inside its row";
        }
    }
}

} // namespace

// Covers the three sources of titles in turn: those made locally, those the card fetches on
// "Generate" and those the dialog fetches. A pick from either fetched set must end up as the
// stored title of the post.
TEST(ComposeTitleCardTest, ChipsRenameThePostAndGenerateAsksTheBackend)
{
    PolishFrame f;
    const QString project = await(f.ref->read(projectRepoProvider)->createProject("Launch", ""));
    const QString post =
        await(f.ref->read(postRepoProvider)
                  ->createPost(NewPost{.projectId = project, .title = "Notes", .contentType = "general_post"}));
    // This note is what the first local title is built from: "Edge caching" becomes "Edge caching:
    // the useful part".
    await(f.ref->read(sourceRepoProvider)
              ->createSourceItem({.type = "note", .title = QString("Edge caching"), .postId = post}));
    setActivePostSelection(*f.ref, post, project);
    f.backend.on("POST", "/tags/suggest", FakeResponse::json(200, {{"tags", Json::array()}}));
    f.backend.on(
        "POST", "/titles/suggest", FakeResponse::json(200, {{"titles", {"From the model"}}, {"llm_used", true}}));

    f.go("/compose?wizard=1");
    ComposeScreen* page = f.page();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return !page->controller()->state().isLoading && page->controller()->state().draftId; }));
    // The silent tag refresh after the load is over, so nothing changes the inputs meanwhile.
    ASSERT_TRUE(waitUntil([&] { return !page->controller()->state().isRefreshingTags; }));
    auto* card = page->findChild<ComposeTitleSuggestionsCard*>();
    ASSERT_NE(card, nullptr);
    // Local titles once the post's sources have arrived.
    ASSERT_TRUE(waitUntil([&] {
        // The chips are fetched anew on every try, since the card replaces them when titles
        // change, and front() is only reached when there is one.
        const auto chips = card->chips();
        return !chips.isEmpty() && chips.front()->property("title").toString() == "Edge caching: the useful part";
    }));
    // The prefix tells local titles from the backend's, which are marked "AI" further down.
    EXPECT_TRUE(card->infoText().startsWith("Backup • ")) << card->infoText().toStdString();

    card->generateButton()->click();
    ASSERT_TRUE(waitUntil([&] {
        // Exactly one chip means that the model's title replaced the local ones instead of being
        // added to them.
        const auto chips = card->chips();
        return chips.size() == 1 && chips.front()->property("title").toString() == "From the model";
    })) << f.backend.requestsTo("POST", "/titles/suggest").size() << " " << card->infoText().toStdString();
    EXPECT_TRUE(card->infoText().startsWith("AI • Default draft template (v1) • 1 sources"));
    card->chips().front()->click();
    ASSERT_TRUE(
        waitUntil([&] { return await(f.ref->read(postRepoProvider)->getPostById(post))->title == "From the model"; }));

    // The title row's "Suggest": the renamed post's titles are fetched first, then a chip of the
    // dialog renames the post again.
    ASSERT_TRUE(waitUntil([&] {
        // The stored title and the controller's copy of the post change at different moments.
        // Without this wait the next request could still be made for the old title.
        return page->controller()->activePost() && page->controller()->activePost()->title == "From the model";
    }));
    // Takes the place of the earlier answer for this path, so the two chips expected in the dialog
    // can only come from a new request.
    f.backend.on("POST", "/titles/suggest",
        FakeResponse::json(200, {{"titles", {"Second pick", "Third pick"}}, {"llm_used", true}}));
    page->suggestTitleButton()->click();
    auto* dialog = visibleChild<TitleSuggestionsDialog>(page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->width(), 560);
    // The last chip is used, so a dialog that applied its first title whatever was clicked would
    // be noticed.
    ASSERT_EQ(dialog->chips().size(), 2);
    dialog->chips().back()->click();
    ASSERT_TRUE(
        waitUntil([&] { return await(f.ref->read(postRepoProvider)->getPostById(post))->title == "Third pick"; }));
}

// "Generate" is disabled while the titles load. The focus stays on the card instead of moving on
// to the next control ("Override style controls for this post"), so a Space typed meanwhile
// turns nothing on; once the titles are in, the focus is back on "Generate".
TEST(ComposeTitleCardTest, GenerateKeepsTheFocusOnTheCardWhileTheTitlesLoad)
{
    PolishFrame f;
    const QString project = await(f.ref->read(projectRepoProvider)->createProject("Launch", ""));
    const QString post =
        await(f.ref->read(postRepoProvider)
                  ->createPost(NewPost{.projectId = project, .title = "Notes", .contentType = "general_post"}));
    setActivePostSelection(*f.ref, post, project);
    f.backend.on("POST", "/tags/suggest", FakeResponse::json(200, {{"tags", Json::array()}}));
    std::atomic<bool> answer{false};
    // Keeps the titles loading until the flag is set, which leaves time to look at the focus while
    // "Generate" is disabled.
    f.backend.on("POST", "/titles/suggest", [&answer](const RecordedRequest&) {
        for (int i = 0; i < 6000 && !answer; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return FakeResponse::json(200, {{"titles", {"From the model"}}, {"llm_used", true}});
    });

    f.go("/compose?wizard=1");
    ComposeScreen* page = f.page();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return !page->controller()->state().isLoading && page->controller()->state().draftId; }));
    ASSERT_TRUE(waitUntil([&] { return !page->controller()->state().isRefreshingTags; }));
    auto* card = page->findChild<ComposeTitleSuggestionsCard*>();
    ASSERT_NE(card, nullptr);
    // Qt reports a focus widget only while one of the application's windows is active, so the
    // checks below need this.
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));

    QPushButton* generate = card->generateButton();
    // A simulated mouse press goes through the button's event handling and can give it the focus,
    // which calling click() would not do.
    QTest::mouseClick(generate, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->controller()->state().isRefreshingTitles; }));
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // Qt moves the focus on to the next control when the focused widget is disabled. The card
    // itself must hold it here.
    EXPECT_EQ(focused, card) << focused->metaObject()->className() << " " << focused->accessibleName().toStdString();
    // The key goes to whatever has the focus, not to the card by name, so a focus that had slipped
    // to the style toggle would switch it on.
    QTest::keyClick(focused, Qt::Key_Space);
    FrameFixture::settle();
    EXPECT_FALSE(page->controller()->state().styleControlOverridesEnabled);

    answer = true;
    ASSERT_TRUE(waitUntil([&] { return !page->controller()->state().isRefreshingTitles; }));
    // Read without a further wait: the focus must already be back when the state says that loading
    // is over.
    EXPECT_EQ(QApplication::focusWidget(), generate);
    EXPECT_FALSE(page->controller()->state().styleControlOverridesEnabled);
}
