/*
 * Drives the compose page inside the application frame and compares what it shows with the rows in
 * the database. A test builds a ComposeFrame, makes a post active, goes to the compose route and
 * waits until the controller holds a draft before it touches the editor, the variants or the
 * settings. Data is followed both ways: typed text is awaited in the draft row, and rows written
 * straight to the database are awaited in the widgets. Since both arrive asynchronously, such
 * checks poll with waitUntil. Going to another route closes the page, so ids and state are copied
 * out before that.
 */
#include "compose/views/compose_auto_flow_template_card.h"
#include "compose/views/compose_screen.h"
#include "compose/views/compose_variant_list.h"
#include "config/app_providers.h"
#include "data/db/database_providers.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/source_repo.h"
#include "data/repos/variant_repo.h"
#include "frame/views/kestrum_shell_screen.h"
#include "publishing/publish_checklist_controller.h"
#include "publishing/views/publish_checklist_screen.h"
#include "support/frame_fixture.h"
#include "support/wheel_events.h"
#include "ui/async_view.h"
#include "ui/components/transient_message_overlay.h"
#include "ui/confirm_action_dialog.h"
#include "ui/input_wheel_guard.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

struct ComposeFrame : FrameFixture {
    // Overriding the runtime config with a default-constructed one gives every test the same
    // configuration. Tests that depend on layout pass their own window size.
    explicit ComposeFrame(QSize size = {1280, 820})
        : FrameFixture(size, {appRuntimeConfigProvider.overrideWithValue(AppRuntimeConfig{})})
    {}

    // Looks the page up afresh on each call, because navigation replaces it. The result is null
    // when the current screen is not the shell or the shell shows some other page.
    ComposeScreen* page() const
    {
        auto* shell = current<KestrumShellScreen>();
        return shell ? qobject_cast<ComposeScreen*>(shell->pageContent()) : nullptr;
    }
    // A project with one post, made active.
    QString activePost(const QString& title = QStringLiteral("Launch notes"))
    {
        const QString project = await(ref->read(projectRepoProvider)->createProject("Launch", ""));
        const QString post =
            await(ref->read(postRepoProvider)
                      ->createPost(NewPost{.projectId = project, .title = title, .contentType = "general_post"}));
        // Comes last, since the selection names both rows. Tests call this before they navigate: a
        // route without a draft id leaves the page to find its post through this selection.
        setActivePostSelection(*ref, post, project);
        return post;
    }
    // Both row readers dereference the result unchecked, so the id must belong to an existing row.
    // Where the row may be gone, ask the repository directly and test has_value().
    Draft draftRow(const QString& id) { return *await(ref->read(draftRepoProvider)->getDraftById(id)); }
    Post postRow(const QString& id) { return *await(ref->read(postRepoProvider)->getPostById(id)); }
    QString messageText() const
    {
        // Gives an empty string while there is no overlay, so it can be polled before any message
        // has appeared.
        auto* overlay = window.findChild<TransientMessageOverlay*>();
        return overlay ? overlay->text() : QString();
    }
};

bool loaded(ComposeScreen* page)
{
    // Tests dereference draftId right after waiting for this, so an ended load is not enough: the
    // optional must hold a value too. A null page counts as not loaded.
    return page && !page->controller()->state().isLoading && page->controller()->state().draftId;
}

// Inserts variants of the given platforms into the draft in one write.
void insertVariants(ComposeFrame& f, const QString& draftId, const QStringList& platforms)
{
    await(f.ref->read(appDatabaseProvider)->run([draftId, platforms](DbTx& tx) {
        int n = 0;
        for (const QString& platform : platforms) {
            // Each row is one second younger than the one before, so their order by time is never
            // a tie: v0 gets 1700000000, v1 gets 1700000001, and so on. This has to be computed
            // before n++ in the next statement moves the counter on.
            const Instant at = Instant::fromSeconds(1'700'000'000 + n);
            // Ids start again at v0 on each call, so call this once per database. The four-line
            // body gives the list more than a single line of text to lay out.
            VariantsCompanion row = VariantsCompanion::insert(QStringLiteral("v%1").arg(n++), draftId, platform,
                QStringLiteral("First line of %1\nSecond line\nThird line\nFourth line").arg(platform));
            row.createdAt = at;
            row.updatedAt = at;
            row.syncStatus = QStringLiteral("dirty");
            tx.insert(row);
        }
    }));
}

TEST(ComposeScreenTest, WizardRouteTypesSavesDeletesAndGetsAFreshDraft)
{
    ComposeFrame f;
    const QString post = f.activePost();
    f.go("/compose?wizard=1");
    ComposeScreen* page = f.page();
    ASSERT_NE(page, nullptr) << "the route shows the page, not a stand-in";
    ASSERT_TRUE(waitUntil([&] { return loaded(page); }));
    EXPECT_EQ(page->body()->state(), AsyncView::State::data);
    EXPECT_TRUE(page->section(ComposeSection::quickStart)->isVisible());
    const QString first = *page->controller()->state().draftId;
    // The route names no draft, so the page had to make one, and it must belong to the active
    // post.
    EXPECT_EQ(f.draftRow(first).postId, post);
    EXPECT_EQ(page->editor()->toPlainText(), f.draftRow(first).canonicalMarkdown) << "the new draft's skeleton";
    EXPECT_EQ(page->draftLabel()->text(), "Draft " + first.left(8));
    EXPECT_TRUE(page->draftLabel()->isVisible());
    EXPECT_FALSE(page->statusErrorIcon()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return page->canonicalStatusLabel()->text().startsWith("Canonical updated "); }));

    page->editor()->setFocus();
    // The caret goes to the end so that the typed text is appended; the endsWith check on the
    // stored row depends on it.
    page->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(page->editor(), " typed");
    // Read without any wait after the keys, so the label has to change while the typing is
    // handled, not once the save is done.
    EXPECT_EQ(page->canonicalStatusLabel()->text(), "Canonical editing now") << "at once";
    ASSERT_TRUE(waitUntil([&] { return f.draftRow(first).canonicalMarkdown.endsWith(" typed"); }));
    EXPECT_TRUE(waitUntil([&] { return page->canonicalStatusLabel()->text().startsWith("Canonical updated "); }))
        << "the saved row comes back";

    page->runAction(ComposeAction::deleteDraft);
    ConfirmActionDialog* confirm = nullptr;
    // The action returns no dialog, so the search is repeated until one turns up. The assignment
    // inside the condition keeps the pointer for the click.
    ASSERT_TRUE(waitUntil([&] { return (confirm = page->findChild<ConfirmActionDialog*>()) != nullptr; }));
    confirm->confirmButton()->click();
    // Comparing with the first id is essential: loaded() was already true for the old draft and
    // would let the test run on before the deletion.
    ASSERT_TRUE(waitUntil([&] { return loaded(page) && page->controller()->state().draftId != first; }));
    EXPECT_TRUE(waitUntil([&] { return f.messageText() == "Draft deleted"; }));
    // Asks the repository rather than draftRow, which would dereference the missing row.
    EXPECT_FALSE(await(f.ref->read(draftRepoProvider)->getDraftById(first)).has_value());
    const QString second = *page->controller()->state().draftId;
    EXPECT_EQ(page->editor()->toPlainText(), f.draftRow(second).canonicalMarkdown);
}

// On a draft above a million characters the editor's text is read once typing pauses, not at
// each key: the words typed reach the row after a pause, and those typed just before the page
// closes are saved as it closes.
TEST(ComposeScreenTest, WordsTypedOnAVeryLargeDraftReachTheRowAfterAPauseAndAsThePageCloses)
{
    ComposeFrame f;
    f.activePost();
    f.go("/compose?wizard=1");
    ComposeScreen* page = f.page();
    ASSERT_TRUE(waitUntil([&] { return loaded(page); }));
    const QString draft = *page->controller()->state().draftId;
    // 1,100,000 characters, above the million from which the delayed reading applies, and without
    // a line break.
    const QString large = QString(1'100'000, QLatin1Char('w'));
    await(f.ref->read(draftRepoProvider)->updateCanonicalMarkdown(large, draft));
    // characterCount() includes the final paragraph separator, hence 1,100,001 for this text.
    // Typing before the stored text has reached the editor would add the words to the old skeleton
    // instead.
    ASSERT_TRUE(waitUntil([&] { return page->editor()->document()->characterCount() == large.size() + 1; }));

    page->editor()->setFocus();
    page->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(page->editor(), " first");
    ASSERT_TRUE(waitUntil([&] { return f.draftRow(draft).canonicalMarkdown == large + " first"; }));

    // Nothing waits between the last key and the navigation, so these words can only reach the row
    // through the save made on closing.
    QTest::keyClicks(page->editor(), " last");
    // Becomes null when the page is destroyed, which lets the test see the closing; the plain
    // pointer must not be used after the navigation.
    const QPointer<ComposeScreen> open(page);
    f.go("/");
    ASSERT_TRUE(open.isNull()) << "the page closed at once";
    // Still polled, because the write may finish after the page itself is gone.
    EXPECT_TRUE(waitUntil([&] { return f.draftRow(draft).canonicalMarkdown == large + " first last"; }));
}

TEST(ComposeScreenTest, NarrowWindowMovesTheActionsIntoTheMenu)
{
    ComposeFrame f({900, 820});
    f.activePost();
    f.go("/compose?wizard=1");
    ComposeScreen* page = f.page();
    ASSERT_TRUE(waitUntil([&] { return loaded(page); }));

    // The two widths lie on either side of the breakpoint: 429 is compact, 430 is not.
    for (const int width : {429, 430}) {
        f.resizeContent(width);
        const bool compact = width < 430;
        // A window can refuse to go below its minimum size, and then the checks below would test
        // the wrong width. The minimum is printed to explain such a failure.
        ASSERT_EQ(f.window.width(), width) << f.window.minimumSizeHint().width();
        EXPECT_EQ(page->overflowButton()->isVisible(), compact) << width;
        EXPECT_EQ(page->draftLabel()->isVisible(), !compact) << width;
        // Asks whether the button would show if the page did, so nothing above the page affects
        // the answer.
        EXPECT_EQ(page->actionButton(ComposeAction::deleteDraft)->isVisibleTo(page), !compact) << width;
        EXPECT_TRUE(page->actionButton(ComposeAction::polishDraft)->isVisibleTo(page)) << width;
    }
    // The loop ended at 430, so the window has to go back to the compact width before the menu is
    // read. Its first entry carries the draft label that the header no longer shows.
    f.resizeContent(429);
    const auto entries = page->overflowEntries();
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_TRUE(entries[0].label.startsWith("Draft "));

    // The checklist entry replaces the route with the id.
    const QString draftId = *page->controller()->state().draftId;
    page->runAction(ComposeAction::openPublishChecklist);
    FrameFixture::settle();
    auto* checklist = qobject_cast<PublishChecklistScreen*>(f.current<KestrumShellScreen>()->pageContent());
    ASSERT_NE(checklist, nullptr);
    EXPECT_EQ(checklist->controller()->selectedDraftId(), std::optional<QString>(draftId));
}

TEST(ComposeScreenTest, VariantsAreaFollowsTheListAndTheFilter)
{
    ComposeFrame f;
    f.activePost("   ");
    f.go("/compose?wizard=1");
    ComposeScreen* page = f.page();
    ASSERT_TRUE(waitUntil([&] { return loaded(page); }));
    // Index 2 of the stack is the plain label with the empty message; the cast below relies on
    // that.
    ASSERT_TRUE(waitUntil([&] { return page->variantsArea()->currentIndex() == 2; }));
    EXPECT_EQ(qobject_cast<QLabel*>(page->variantsArea()->currentWidget())->text(),
        "No versions yet. Use Generate to create them.");

    const QString draftId = *page->controller()->state().draftId;
    // Three variants in one write; the list then fills in the six compose platforms they lack.
    insertVariants(f, draftId, {"x", "linkedin", "reddit"});
    ASSERT_TRUE(waitUntil([&] { return page->variantList()->model()->rowCount() == 9; }));
    // A chip that is not found is left out, so the comparison fails with the names that were found
    // instead of crashing on a null pointer. Only these four keys are looked up.
    QStringList chips;
    for (const char* key : {"all", "linkedin", "reddit", "x"})
        if (auto* chip = page->findChild<QPushButton*>(QStringLiteral("chip_") + key))
            chips.append(chip->text());
    EXPECT_EQ(chips, (QStringList{"ALL", "LINKEDIN", "REDDIT", "X"}));

    // The count shares the buttons' line from 680 pixels up.
    QWidget* header = page->variantsHeader();
    auto* humanize = header->findChild<QPushButton*>();
    ASSERT_NE(humanize, nullptr);
    for (const int width : {679, 680}) {
        // Resizes the header alone, not the window, and activates its layout at once, since the
        // geometry would otherwise be updated only when later events are handled.
        header->resize(width, header->height());
        header->layout()->activate();
        const QLabel* count = header->findChild<QLabel*>();
        // The button shares the line when its top lies above the bottom edge of the count. With a
        // count ending at 19, a button at 0 is beside it and one at 28 is below it.
        const bool sameLine = humanize->mapTo(header, QPoint()).y() < count->geometry().bottom();
        EXPECT_EQ(sameLine, width >= 680) << width;
    }
    EXPECT_EQ(header->findChild<QLabel*>()->text(), "Visible variants: 9");

    // The chosen chip shows that it is chosen.
    QPushButton* reddit = page->findChild<QPushButton*>("chip_reddit");
    // Taken before the click, to be compared with the chosen look: a chip that is checked but
    // drawn the same would fail.
    const QImage unchosen = reddit->grab().toImage();
    reddit->click();
    ASSERT_TRUE(waitUntil([&] { return page->variantList()->model()->rowCount() == 1; }));
    // Looked up again because a change of filter may rebuild the chips, which would leave the
    // earlier pointer dangling.
    reddit = page->findChild<QPushButton*>("chip_reddit");
    EXPECT_TRUE(reddit->isChecked());
    EXPECT_NE(reddit->grab().toImage(), unchosen);
}

TEST(ComposeScreenTest, VariantsBoxShowsWholeItemsWithTheirButtons)
{
    struct Case {
        QSize window;
        int items; // whole items with their buttons in view at least
    };
    for (const Case& c : {Case{{1280, 800}, 3}, Case{{800, 600}, 1}}) {
        SCOPED_TRACE(c.window.width());
        ComposeFrame f(c.window);
        f.activePost();
        f.go("/compose?wizard=1");
        ComposeScreen* page = f.page();
        ASSERT_TRUE(waitUntil([&] { return loaded(page); }));
        insertVariants(f, *page->controller()->state().draftId, {"x", "linkedin", "reddit"});
        ASSERT_TRUE(waitUntil([&] { return page->variantList()->model()->rowCount() == 9; }));

        QWidget* box = page->section(ComposeSection::variants);
        QScrollArea* scroll = nullptr;
        // Only the scroll area whose content holds the box will do; scrollers elsewhere on the
        // page, or inside the box, are passed over.
        for (QScrollArea* area : page->findChildren<QScrollArea*>())
            if (area->widget() && area->widget()->isAncestorOf(box))
                scroll = area;
        ASSERT_NE(scroll, nullptr);
        scroll->ensureWidgetVisible(box, 0, 0);
        FrameFixture::settle();
        const QRect shown = scroll->viewport()->rect();
        // The box is mapped into the viewport's coordinates and must fit entirely, so it may not
        // grow taller than the viewport, even in the 800 by 600 window.
        EXPECT_TRUE(shown.contains(QRect(box->mapTo(scroll->viewport(), QPoint()), box->size())))
            << "the whole box is in view at once";

        QListView* list = page->variantList();
        for (int row = 0; row < c.items; ++row) {
            // The buttons are areas that the delegate works out from the item's rectangle, not
            // child widgets, so they are checked by geometry. Both rectangles are in the list
            // viewport's coordinates.
            const QRect item = list->visualRect(list->model()->index(row, 0));
            for (const auto action : {ComposeVariantAction::copy, ComposeVariantAction::humanize}) {
                const QRect button = ComposeVariantDelegate::actionRect(item, action);
                EXPECT_TRUE(list->viewport()->rect().contains(button))
                    << "row " << row << " button " << static_cast<int>(action);
            }
        }

        // The batch buttons stand side by side.
        QPushButton* humanize = nullptr;
        QPushButton* regenerate = nullptr;
        // Any button with another text is taken as the regenerate one, so this holds only while
        // the header has these two push buttons.
        for (QPushButton* b : page->variantsHeader()->findChildren<QPushButton*>())
            (b->text() == "Humanize visible" ? humanize : regenerate) = b;
        ASSERT_TRUE(humanize && regenerate);
        EXPECT_EQ(humanize->mapTo(page, QPoint()).y(), regenerate->mapTo(page, QPoint()).y());
    }
}

TEST(ComposeScreenTest, AWheelOverItsSettingsScrollsThePageAndStoresNothing)
{
    ComposeFrame f({1280, 800});
    const QString post = f.activePost();
    f.go("/compose?wizard=1");
    ComposeScreen* page = f.page();
    ASSERT_TRUE(waitUntil([&] { return loaded(page); }));
    FrameFixture::settle();
    const QString draft = *page->controller()->state().draftId;
    // Whole rows are kept, so the comparison after closing also catches a changed field that no
    // check here names.
    const Post postBefore = f.postRow(post);
    const Draft draftBefore = f.draftRow(draft);
    const ComposeScreenState stateBefore = page->controller()->state();
    QComboBox* templateType = page->autoFlowTemplateCard()->templateField();
    QScrollArea* scroll = nullptr; // the page's body
    // Climbs from the template field to the nearest enclosing scroll area; the cast stays null
    // until one is reached.
    for (QWidget* w = templateType; w && !scroll; w = w->parentWidget())
        scroll = qobject_cast<QScrollArea*>(w);
    ASSERT_NE(scroll, nullptr);
    // With the focus in the editor, an input that takes it on a wheel turn is caught by the
    // hasFocus check.
    page->editor()->setFocus();

    // Every value input the page shows in its scrolling body: template type, humanize strength,
    // the style sliders, the voice choices, the cover size and style.
    std::vector<QWidget*> inputs;
    // Keeps a widget only when the guard names it as the input itself, so inner parts that belong
    // to another widget drop out. Hidden and disabled ones are skipped.
    for (QWidget* w : scroll->widget()->findChildren<QWidget*>())
        if (wheelInputOf(w) == w && w->isVisible() && w->isEnabled())
            inputs.push_back(w);
    // Without this the loop below would pass on an empty list.
    ASSERT_GE(inputs.size(), 2u);
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), templateType), inputs.end());
    QScrollBar* bar = scroll->verticalScrollBar();
    for (QWidget* input : inputs) {
        SCOPED_TRACE(input->metaObject()->className() + (" " + input->objectName().toStdString()));
        scroll->ensureWidgetVisible(input, 0, 0);
        const int at = bar->value();
        // At the bottom the page has no room left to scroll down, so the wheel is turned the other
        // way there. In both cases the bar has to move.
        turnWheelOver(input, at < bar->maximum() ? 2 : -2);
        EXPECT_NE(bar->value(), at) << "the page scrolled";
        EXPECT_FALSE(input->hasFocus());
    }
    const ComposeScreenState& state = page->controller()->state();
    EXPECT_EQ(state.draftTemplateType, stateBefore.draftTemplateType);
    EXPECT_EQ(state.humanizeStrictness, stateBefore.humanizeStrictness);

    f.go("/"); // the page closes and flushes whatever it holds
    // Closing stores the page's default polish instruction; every other value is as it was.
    Post postAfter = f.postRow(post);
    Draft draftAfter = f.draftRow(draft);
    // The two fields that closing may change are set back to their earlier values, so that the
    // equality below covers all the others.
    postAfter.polishInstruction = postBefore.polishInstruction;
    postAfter.updatedAt = postBefore.updatedAt;
    draftAfter.polishInstruction = draftBefore.polishInstruction;
    draftAfter.updatedAt = draftBefore.updatedAt;
    EXPECT_EQ(postAfter, postBefore);
    EXPECT_EQ(draftAfter, draftBefore);
}

} // namespace

namespace {

// The page's scroll area: the one whose content holds the editor.
QScrollArea* composeScroll(ComposeScreen* page)
{
    // The content must contain the editor, which rules out smaller scrollers on the page. Callers
    // have to check for null.
    for (QScrollArea* area : page->findChildren<QScrollArea*>())
        if (area->widget() && area->widget()->isAncestorOf(page->editor()))
            return area;
    return nullptr;
}

// Inside a scroller of its own (a strip of chips), which may scroll as it likes.
bool insideInnerScroller(QWidget* w, QScrollArea* page)
{
    // Starts at the parent, so a scroller does not count as inside itself: a chip in a strip gives
    // true, the strip gives false and is still measured against the page.
    for (QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
        if (qobject_cast<QAbstractScrollArea*>(p))
            return true;
    return false;
}

} // namespace

// One word wider than the window (a long address does the same) in the title, the draft, a
// version and a source: each wraps or is cut within the page, which never scrolls sideways.
TEST(ComposeScreenTest, ALongUnbrokenWordStaysWithinThePageWidth)
{
    // 280 characters without a space: a prefix of 20, then 260 times the same letter, which offers
    // no place to break a line between words.
    const QString word = "https://example.org/" + QString(260, 'w');
    ComposeFrame f({800, 600});
    const QString post = f.activePost(word);
    await(f.ref->read(sourceRepoProvider)
            ->createSourceItem({.type = "url", .url = word, .title = word, .userNote = word, .postId = post}));
    const QString draft = await(f.ref->read(draftRepoProvider)
            ->createDraft("Intro " + word + " outro", QString("general_post"), post));
    f.go("/compose?wizard=1&draftId=" + draft);
    ComposeScreen* page = f.page();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return loaded(page); }));
    insertVariants(f, draft, {"x"});
    await(f.ref->read(appDatabaseProvider)->run([word](DbTx& tx) {
        // The companion carries just the new body and is aimed at v0, the id insertVariants gives
        // its first row.
        VariantsCompanion row;
        row.body = word;
        tx.update(row, Where::eq(QStringLiteral("id"), QStringLiteral("v0")));
    }));
    ASSERT_TRUE(waitUntil([&] { return page->variantList()->model()->rowCount() == 1; }));
    QScrollArea* scroll = composeScroll(page);
    ASSERT_NE(scroll, nullptr);
    // The word typed into every field of the page as well.
    for (QPlainTextEdit* edit : scroll->widget()->findChildren<QPlainTextEdit*>())
        if (edit->isVisible() && edit != page->editor())
            edit->setPlainText(word);
    // The same page is resized from small to large, so its layout has to adapt with the long words
    // already in place.
    for (const QSize size : {QSize(800, 600), QSize(1280, 800)}) {
        SCOPED_TRACE(size.width());
        f.window.resize(size);
        FrameFixture::settle();
        // Pictures are an extra for when the directory is set; the checks below run either way.
        if (const QString dir = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
            EXPECT_TRUE(f.window.grab().save(
                QDir(dir).filePath(QStringLiteral("compose-long-word-%1x%2.png").arg(size.width()).arg(size.height()))));
        }
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        // A hidden bar can still have a range to scroll through, so the range itself must be empty
        // too.
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
        for (QPlainTextEdit* edit : scroll->widget()->findChildren<QPlainTextEdit*>()) {
            if (edit->isVisible()) {
                EXPECT_EQ(edit->horizontalScrollBar()->maximum(), 0) << edit->objectName().toStdString();
            }
        }
        for (QWidget* w : scroll->widget()->findChildren<QWidget*>()) {
            // Hidden widgets may keep an outdated geometry, and content of an inner scroller may
            // rightly reach past the page.
            if (!w->isVisible() || insideInnerScroller(w, scroll))
                continue;
            // Measured in the content's coordinates. QRect::right() is left plus width minus one,
            // so a widget filling an 800-pixel viewport ends at 799.
            const QRect box(w->mapTo(scroll->widget(), QPoint(0, 0)), w->size());
            EXPECT_LE(box.right(), scroll->viewport()->width()) << w->metaObject()->className() << " "
                                                                   << w->objectName().toStdString();
        }
    }
}
