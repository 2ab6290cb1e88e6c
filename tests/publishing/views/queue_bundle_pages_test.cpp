/*
 * Runs the bundle builder, the publishing queue and the bundle checklist as whole pages over a
 * seeded database, with scripted pickers, a fake backend and recorded messages and clipboard.
 * Tests seed rows, set the active project and post where the page depends on them, show the page,
 * then click or type and wait until models, dialogs or rows reach the expected state. The first
 * test carries one bundle through all three pages, each step building on the data left by the
 * last. The later ones look at single dialogs and at layout: empty states, row widths, cut text
 * and margins.
 */
#include "data/repos/bundle_repo.h"
#include "data/repos/scheduled_post_repo.h"
#include "ui/components/empty_state.h"
#include "ui/confirm_action_dialog.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"
#include "publishing/views/assisted_publish_confirm_dialog.h"
#include "publishing/views/bundle_builder_screen.h"
#include "publishing/views/bundle_publish_checklist_screen.h"
#include "publishing/views/bundle_queue_dialog.h"
#include "publishing/views/queue_publish_item_sheet.h"
#include "publishing/views/queue_screen_v2.h"
#include "publishing/views/row_click_list_view.h"
#include "../queue_bundle_fixture.h"
#include "support/list_row_checks.h"
#include "support/scope_waits.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

template <typename W>
W* openTopLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<W*>(w); found && found->isVisible())
            return found;
    }
    return nullptr;
}

// Searches all descendants and skips hidden ones, so a dialog that has closed but is not yet
// deleted counts as gone. The null result serves the waits both ways: not open yet, or closed
// again.
template <typename W>
W* visibleChild(QWidget* root)
{
    for (auto* w : root->findChildren<W*>())
        if (w->isVisible())
            return w;
    return nullptr;
}

// Compares the complete text of the action, exactly as set, and gives null when no action carries
// it.
QAction* menuAction(QMenu* menu, const char* text)
{
    for (auto* a : menu->actions())
        if (a->text() == QLatin1String(text))
            return a;
    return nullptr;
}


// Adds nothing to the base fixture; it only gives these tests a suite name of their own.
class QueueBundlePagesTest : public QueueBundleTest {};

} // namespace

// One long path whose order can't be changed: the queue page needs the items that the builder
// scheduled, and the checklist needs the bundle that the builder saved.
TEST_F(QueueBundlePagesTest, BundleIsCreatedQueuedRecordedAndRepaired)
{
    // Seeded from the top down, since each row names its parent: the post its project, the draft
    // its post, the variants their draft.
    seedProject("proj");
    seedPost("p1", "Launch post", "general_post", "proj");
    seedDraft("d1", "p1");
    seedVariant("vx", "x", "X text", "d1");
    seedVariant("vl", "linkedin", "LinkedIn text", "d1");
    ref().set(activeProjectIdProvider, std::optional<QString>(QStringLiteral("proj")));
    ref().set(activePostIdProvider, std::optional<QString>(QStringLiteral("p1")));

    // Create the bundle from both variants.
    auto builder = std::make_unique<BundleBuilderScreen>(ref());
    builder->resize(900, 1200);
    builder->show();
    // The variants can be listed before the active post is read; until then a bundle is refused.
    ASSERT_TRUE(waitForActivePost(ref(), QStringLiteral("p1")));
    // Ticking starts only when both rows are there. It goes through the model's check state role,
    // the same role the row test further down reads after a click.
    ASSERT_TRUE(waitUntil([&] { return builder->variantModel()->rowCount() == 2; }));
    for (int row = 0; row < 2; ++row)
        builder->variantModel()->setData(builder->variantModel()->index(row), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(builder->selectedLabel()->text(), "2 variants selected");
    QTest::keyClicks(builder->nameField(), "Launch wave");
    builder->createButton()->click();
    // The new bundle turning up in the model shows that it was stored and read back. An emptied
    // name field and the message are the other signs of success.
    ASSERT_TRUE(waitUntil([&] { return builder->bundleModel()->rowCount() == 1; }));
    EXPECT_TRUE(builder->nameField()->text().isEmpty());
    EXPECT_TRUE(host->texts().contains("Bundle created"));

    // Queue it: scripted pickers, then the spacing dialog refuses text and takes " 20 ".
    pickers->dates = {QDate(2026, 3, 10)};
    pickers->times = {QTime(10, 0)};
    // The picker answers are in place before the menu is triggered, because queueing asks for the
    // date and time at once and only then for the spacing.
    QMenu* menu = builder->openBundleMenu(0);
    ASSERT_NE(menu, nullptr);
    menuAction(menu, "Queue bundle")->trigger();
    BundleQueueSpacingDialog* spacingDialog = nullptr;
    // The assignment inside the condition keeps the dialog found by the last poll for the lines
    // after it.
    ASSERT_TRUE(waitUntil([&] { return (spacingDialog = visibleChild<BundleQueueSpacingDialog>(builder.get())); }));
    EXPECT_EQ(spacingDialog->minutesField()->text(), "15");
    // Text that isn't a number must neither close the dialog nor queue anything. The field can
    // then be corrected, and blanks around the number are accepted.
    spacingDialog->minutesField()->setText("abc");
    spacingDialog->queueButton()->click();
    EXPECT_TRUE(spacingDialog->isVisible());
    spacingDialog->minutesField()->setText(" 20 ");
    spacingDialog->queueButton()->click();
    // Two variants give two scheduled rows. With a start at 10:00 and a spacing of 20 minutes they
    // are due at 10:00 and 10:20 on the same day.
    ASSERT_TRUE(waitUntil([&] { return await(db().select<ScheduledPost>()).size() == 2; }));
    // The message can come after the rows, so it has its own wait. The action is what sets it
    // apart from the earlier "Bundle created", which would otherwise satisfy a plain check for a
    // message.
    ASSERT_TRUE(waitUntil([&] { return !host->messages.empty() && host->messages.back().action.has_value(); }));
    EXPECT_EQ(host->messages.back().text, "Queued 2 bundle variants (20 min apart)");
    EXPECT_EQ(host->messages.back().action->label, "Open queue");
    EXPECT_EQ(host->messages.back().durationMs, TransientMessage::kUntilDismissed);
    // The accepted spacing is stored as the number 20, without the blanks that were typed.
    EXPECT_EQ(prefs->getInt(kBundleQueueIntervalKey), 20);
    builder.reset();

    // The queue shows both under Scheduled; record one as posted from its sheet.
    auto queue = std::make_unique<QueueScreenV2>(ref());
    queue->resize(900, 800);
    queue->show();
    // The page reads the real clock, so the day heading is whatever Mar 10 is today.
    ASSERT_TRUE(waitUntil([&] { return queue->model()->rowCount() == 3; }));
    // Three rows are one day heading plus two items: both fall on Mar 10 and share the heading.
    // Row 1 is therefore the earlier item, the one at 10:00.
    EXPECT_EQ(queue->model()->rowAt(0)->kind, QueueListEntry::Kind::heading);
    const int row = 1;
    // The key is kept because row numbers shift as soon as the item leaves the list.
    const QString itemKey = queue->model()->keyAt(row);
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
    // list. The point lies 80 pixels in and halfway down the row.
    const QRect rect = queue->list()->visualRect(queue->model()->index(row));
    QTest::mouseClick(queue->list()->viewport(), Qt::LeftButton, {}, rect.topLeft() + QPoint(80, rect.height() / 2));
    QueuePublishItemSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = visibleChild<QueuePublishItemSheet>(queue->window())); }));
    EXPECT_EQ(sheet->timeStatusLabel()->text(), "Mar 10, 10:00 - Queued");
    // The note shows up some time after the sheet itself; waiting for it lets the sheet finish
    // loading before a button is pressed.
    ASSERT_TRUE(waitUntil([&] { return sheet->latestNote()->isVisible(); }));
    sheet->button(QueuePublishItemAction::recordResult)->click();
    AssistedPublishConfirmDialog* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (confirm = visibleChild<AssistedPublishConfirmDialog>(queue.get())); }));
    confirm->button("Posted without URL")->click();
    // Recording moves the item out of Scheduled. The heading and the 10:20 item remain, hence two
    // rows, and the sheet closes without another click.
    ASSERT_TRUE(waitUntil([&] { return queue->rowOf(itemKey) < 0 && queue->model()->rowCount() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return visibleChild<QueuePublishItemSheet>(queue->window()) == nullptr; }));
    queue->tabButton(QueueTab::posted)->click();
    // Two rows again, this time a heading and the log entry of the recorded item. Its mode tells
    // that it came from the schedule and was posted by hand.
    ASSERT_TRUE(waitUntil([&] { return queue->model()->rowCount() == 2; }));
    EXPECT_EQ(queue->model()->rowAt(0)->kind, QueueListEntry::Kind::heading);
    EXPECT_EQ(queue->model()->rowAt(1)->log.mode, "scheduled_assisted");
    queue.reset();

    // The checklist: backfill the seven missing platforms (backend down), then clean a stale ref.
    backend.on("POST", "/drafts/d1/variants", FakeResponse::json(500, Json::object()));
    // The backend answers the request for variants of d1 with 500, so the backfill below has to
    // produce its texts another way, and its message has to say so.
    BundlePublishChecklistScreen checklist(ref());
    checklist.resize(900, 1400);
    checklist.show();
    ASSERT_TRUE(waitUntil([&] { return checklist.controller()->reports().size() == 1; }));
    EXPECT_TRUE(checklist.summaryLabel()->text().contains("Missing platforms: 7"));
    // Finds the box of one fix button in the first report, or nothing when the report doesn't
    // offer that fix. It is asked again before each click because the buttons offered follow the
    // state of the report.
    auto fixAt = [&](BundleFix wanted) -> std::optional<QRect> {
        for (const auto& [fix, box] : checklist.fixButtons(0))
            if (fix == wanted)
                return box;
        return std::nullopt;
    };
    const auto backfill = fixAt(BundleFix::backfill);
    ASSERT_TRUE(backfill);
    // Button boxes are relative to their row, so the row's top left corner is added to get a point
    // in the viewport.
    const QRect reportRect = checklist.reportList()->visualRect(checklist.reportModel()->index(0));
    QTest::mouseClick(
        checklist.reportList()->viewport(), Qt::LeftButton, {}, reportRect.topLeft() + backfill->center());
    ASSERT_TRUE(waitUntil([&] { return checklist.controller()->reports()[0].missingPlatforms.isEmpty(); }));
    EXPECT_TRUE(host->texts().contains("Backfilled 7 variants (using backup generation)"));

    const QString bundleId = checklist.controller()->reports()[0].bundle.id;
    // Neither id belongs to a stored variant, which makes both of them dead links. The report is
    // expected to pick them up without the page being reopened.
    await(ref().read(bundleRepoProvider)->addRelatedVariantIds(bundleId, {"gone1", "gone2"}));
    ASSERT_TRUE(waitUntil([&] { return checklist.controller()->reports()[0].missingVariantIds.size() == 2; }));
    const auto clean = fixAt(BundleFix::cleanRefs);
    ASSERT_TRUE(clean);
    // The row's rectangle is worked out anew: the report has changed since the backfill, and its
    // row may have another height now.
    QTest::mouseClick(checklist.reportList()->viewport(), Qt::LeftButton, {},
        checklist.reportList()->visualRect(checklist.reportModel()->index(0)).topLeft() + clean->center());
    ASSERT_TRUE(waitUntil([&] { return checklist.controller()->reports()[0].missingVariantIds.isEmpty(); }));
    EXPECT_TRUE(host->texts().contains("Removed 2 missing version links"));
    EXPECT_EQ(boundaryErrors, 0);
}

// Copy must leave the sheet open, whereas the cancel question closes it even when the answer is to
// keep the item.
TEST_F(QueueBundlePagesTest, SheetKeepsOpenForCopyAndClosesAfterKeepInTheCancelQuestion)
{
    seedVariant("v1", "x", "Latest body");
    // The stored text and the variant's text differ on purpose: copying must deliver "Latest
    // body", the variant's, and not the text saved with the scheduled post.
    const QString id = await(ref().read(scheduledPostRepoProvider)
            ->createScheduledPost("Stored body", "x", now().plusSeconds(3600), QStringLiteral("v1")));
    // Blanks the status directly in the table. The sheet has to show such a row as queued, and the
    // end of the test checks that it never wrote a status of its own.
    await(db().customStatement("UPDATE scheduled_posts SET status = '' WHERE id = ?", {id}));
    QWidget page;
    page.resize(800, 700);
    page.show();
    // Runs detached because the sheet stays open until the user is done with it; waiting for it
    // here would keep the test from pressing its buttons.
    runDetached(showQueuePublishItemSheet(&page, ref(), queued(id)));
    QueuePublishItemSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = visibleChild<QueuePublishItemSheet>(&page)); }));
    // Only the ending is compared, since the time in front of it depends on the moment the test
    // runs.
    EXPECT_TRUE(sheet->timeStatusLabel()->text().endsWith(" - Queued"));
    EXPECT_EQ(sheet->closeButton()->toolTip(), "Close");

    sheet->button(QueuePublishItemAction::copy)->click();
    ASSERT_TRUE(waitUntil([&] { return clipboard->text() == "Latest body"; }));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(host->texts().contains("Copied latest version text"));

    sheet->button(QueuePublishItemAction::cancel)->click();
    ConfirmActionDialog* question = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (question = visibleChild<ConfirmActionDialog>(&page)); }));
    EXPECT_EQ(question->cancelButton()->text(), "Keep");
    EXPECT_EQ(question->confirmButton()->text(), "Cancel item");
    // This is the question's own cancel button, labelled "Keep": it turns down the cancelling, not
    // the item.
    question->cancelButton()->click();
    // Answering closes the question and the sheet beneath it, while the row stays as it was, blank
    // status included.
    ASSERT_TRUE(waitUntil([&] { return visibleChild<QueuePublishItemSheet>(&page) == nullptr; }));
    EXPECT_EQ(queued(id).status, "");
    EXPECT_EQ(boundaryErrors, 0);
}

// Nothing is seeded, so each tab has only its empty state to show.
TEST_F(QueueBundlePagesTest, EmptyTabsShowTheKitsCompactEmptyState)
{
    applyKestrumTheme(*qApp);
    auto queue = std::make_unique<QueueScreenV2>(ref());
    queue->resize(1280, 800);
    queue->show();
    struct Case {
        QueueTab tab;
        const char* message;
    };
    for (const Case& c : {Case{QueueTab::scheduled, "Nothing scheduled yet."},
             Case{QueueTab::posted, "No posts shipped yet."}, Case{QueueTab::failed, "No failures \u2014 nice."}}) {
        SCOPED_TRACE(c.message);
        queue->tabButton(c.tab)->click();
        EmptyState* empty = nullptr;
        // The empty state may appear only after the tab's data has been read, hence the wait
        // before its message is compared.
        ASSERT_TRUE(waitUntil([&] { return (empty = queue->shownEmptyState()) != nullptr; }));
        EXPECT_EQ(empty->message(), QString::fromUtf8(c.message));
        // Lets pending layout work run first; sizes read before that could still be those from
        // before the tab changed.
        QCoreApplication::processEvents();
        // Icon and text stay together in the middle of the page, not spread over its height.
        EXPECT_LE(empty->height(), empty->sizeHint().height() + 2);
        // Mapped into the page's coordinates, so it can be compared with the middle of the page:
        // 640 for a width of 1280, give or take 40.
        const QPoint centre = empty->mapTo(queue.get(), empty->rect().center());
        EXPECT_NEAR(centre.x(), queue->width() / 2, 40);
    }
}

// Once the vertical bar shows (or where the page grows the list instead), a row is as wide as
// what is left of the list: nothing drawn under the bar, nothing to scroll sideways.
TEST_F(QueueBundlePagesTest, ListRowsFitBesideTheVerticalBar)
{
    seedProject("proj");
    seedPost("p1", "Launch post", "general_post", "proj");
    seedDraft("d1", "p1");
    // The counts are chosen so that the lists outgrow their pages: 16 long variants, 6 bundles
    // holding all of them, and 24 queued items due one hour apart, the first an hour from now.
    QStringList variantIds;
    for (int i = 0; i < 16; ++i) {
        const QByteArray id = "v" + QByteArray::number(i);
        seedVariant(id.constData(), i % 2 ? "x" : "linkedin",
            "A version long enough to wrap over more than one line in the picker of related variants, "
            "so that the list needs its whole width and then some more.");
        variantIds << QString::fromLatin1(id);
    }
    for (int i = 0; i < 6; ++i)
        seedBundle(("b" + QByteArray::number(i)).constData(), variantIds, "p1");
    for (int i = 0; i < 24; ++i)
        await(db().insert(ScheduledPostsCompanion::insert(QStringLiteral("q%1").arg(i), QStringLiteral("x"),
            QStringLiteral("Queued text %1").arg(i), Instant::fromSeconds(now().seconds() + 3600 * (i + 1)))));
    ref().set(activeProjectIdProvider, std::optional<QString>(QStringLiteral("proj")));
    ref().set(activePostIdProvider, std::optional<QString>(QStringLiteral("p1")));

    // All three pages live at once on the same data. The builder appears in two of the entries
    // below because it holds two lists.
    QueueScreenV2 queue(ref());
    BundleBuilderScreen builder(ref());
    BundlePublishChecklistScreen checklist(ref());
    // Each entry hands over its list through a function, so it is fetched when the check asks for
    // it. The number is what was seeded for that list: 24 items, 16 variants, 6 bundles, and 6
    // reports, one for each bundle.
    expectRowsFitViewport({
        {"queue", &queue, [&] { return queue.list(); }, 24},
        {"bundle builder variants", &builder, [&] { return builder.variantList(); }, 16},
        {"saved bundles", &builder, [&] { return builder.bundleList(); }, 6},
        {"bundle reports", &checklist, [&] { return checklist.reportList(); }, 6},
    });
}

// A related-variant row: its box, then the platform and at most two lines of the body cut with
// "…", a thin divider before the next row; a click on the text ticks it.
TEST_F(QueueBundlePagesTest, RelatedVariantRowsShowTwoLinesCutWithAnEllipsis)
{
    // The theme is applied before the page is built, since the divider is later compared with a
    // theme colour.
    applyKestrumTheme(*qApp);
    seedProject("proj");
    seedPost("p1", "Launch post", "general_post", "proj");
    seedDraft("d1", "p1");
    // 120 words, far more than two lines hold, with a line break after "word3" instead of a space.
    // The break must not reach the row, where it would use up a line early.
    QByteArray longBody;
    for (int i = 0; i < 120; ++i)
        longBody += "word" + QByteArray::number(i) + (i == 3 ? "\n" : " ");
    seedVariant("va", "x", longBody.constData());
    seedVariant("vb", "linkedin", "Short body");
    ref().set(activeProjectIdProvider, std::optional<QString>(QStringLiteral("proj")));
    ref().set(activePostIdProvider, std::optional<QString>(QStringLiteral("p1")));

    BundleBuilderScreen builder(ref());
    builder.resize(800, 900);
    builder.show();
    ASSERT_TRUE(waitUntil([&] { return builder.variantModel()->rowCount() == 2; }));
    QListView* list = builder.variantList();
    QCoreApplication::processEvents();

    auto* delegate = dynamic_cast<VariantPickRowDelegate*>(list->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const QFont body = scaledFont(list->font(), 0.92);
    // The order of the rows is not taken for granted: the long one is found by its platform title.
    // With two rows the other is 1 - longRow, so 0 gives 1 and 1 gives 0.
    int longRow = -1;
    for (int row = 0; row < 2; ++row)
        if (builder.variantModel()->index(row).data(VariantPickerModel::TitleRole).toString() == "X")
            longRow = row;
    ASSERT_GE(longRow, 0);
    const QModelIndex longIndex = builder.variantModel()->index(longRow);
    const QModelIndex shortIndex = builder.variantModel()->index(1 - longRow);
    const QRect longRect = list->visualRect(longIndex);
    // The delegate's static helpers take a style option, so one is filled from the list itself to
    // give them its font and state.
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.font = list->font();
    option.widget = list;
    const int textLeft = VariantPickRowDelegate::textLeft(longRect, option);
    // The room left for text: from where it starts to the row's right edge, less the padding
    // there.
    const int width = longRect.right() - VariantPickRowDelegate::kPadding - textLeft;

    const QString shown = longIndex.data(VariantPickerModel::BodyRole).toString();
    EXPECT_FALSE(shown.contains('\n'));
    const QStringList lines = VariantPickRowDelegate::bodyLines(shown, body, width);
    // Exactly two, checked before the second line is indexed. The ellipsis belongs to the last
    // line only and counts towards its width, as the loop below checks.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    for (const QString& line : lines)
        EXPECT_LE(QFontMetrics(body).horizontalAdvance(line), width);
    // Text that fits comes back as it is, on one line and without an ellipsis.
    EXPECT_EQ(VariantPickRowDelegate::bodyLines("Short body", body, width), QStringList{"Short body"});
    // One word wider than the row is cut on its line too.
    const QStringList word = VariantPickRowDelegate::bodyLines(QString(400, 'w'), body, width);
    // 400 letters without a blank offer no place to wrap, so they give one cut line and don't
    // spill onto a second.
    ASSERT_EQ(word.size(), 1);
    EXPECT_TRUE(word[0].endsWith(QChar(0x2026)));
    // A row is as tall as its lines: two for the long body, one for the short one.
    EXPECT_GT(longRect.height(), list->visualRect(shortIndex).height());

    // The text keeps its distance from the box.
    const QRect box = VariantPickRowDelegate::boxRect(longRect, option);
    // QRect::right() is the last pixel inside the box, so a difference of 8 leaves 7 free pixels
    // between box and text.
    EXPECT_GE(textLeft - box.right(), 8);

    // A divider between the rows, none after the last.
    const QImage shot = list->viewport()->grab().toImage();
    // The divider is the last pixel line of the first row, and bottom() names just that line. It
    // is sampled at half the width, away from the ends.
    const int firstBottom = list->visualRect(builder.variantModel()->index(0)).bottom();
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, firstBottom), KestrumColors::border);

    // A click on the text ticks the row, a second one unticks it.
    const QPoint onText(textLeft + 20, longRect.center().y());
    // Lands 20 pixels into the text, clear of the box, so the tick can't come from hitting the box
    // itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onText);
    EXPECT_EQ(builder.selectedLabel()->text(), "1 variants selected");
    // The label and the model are both checked: the count could be right with the wrong row
    // ticked.
    EXPECT_EQ(longIndex.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onText);
    EXPECT_EQ(builder.selectedLabel()->text(), "0 variants selected");
}

// The list lines up with the header and the tabs: the same side margin, its scroll bar inside it.
TEST_F(QueueBundlePagesTest, QueueListKeepsTheSideMarginOfTheTabs)
{
    applyKestrumTheme(*qApp);
    // Twelve items an hour apart are meant to fill a page 600 high, so that the scroll bar has a
    // part in the check.
    for (int i = 0; i < 12; ++i)
        await(db().insert(ScheduledPostsCompanion::insert(QStringLiteral("q%1").arg(i), QStringLiteral("x"),
            QStringLiteral("Queued text %1").arg(i), Instant::fromSeconds(now().seconds() + 3600 * (i + 1)))));
    QueueScreenV2 queue(ref());
    queue.resize(800, 600);
    queue.show();
    ASSERT_TRUE(waitUntil([&] { return queue.list()->isVisible() && queue.list()->model()->rowCount() > 0; }));
    QCoreApplication::processEvents();
    // Gives the left and right edges of a widget in page coordinates. The right edge is the first
    // pixel past the widget: one at 16 with a width of 768 gives 16 and 784.
    const auto span = [&](QWidget* w) {
        const int left = w->mapTo(&queue, QPoint(0, 0)).x();
        return std::pair{left, left + w->width()};
    };
    // The outer edges of the tab row are taken from its first and last tab, which relies on
    // Scheduled standing at the left end and Failed at the right.
    const int leftTab = span(queue.tabButton(QueueTab::scheduled)).first;
    const int rightTab = span(queue.tabButton(QueueTab::failed)).second;
    EXPECT_EQ(leftTab, 16);
    // The list widget contains its own scroll bar, so equal edges mean that the bar too stays
    // within the margin.
    EXPECT_EQ(span(queue.list()), (std::pair{leftTab, rightTab}));
}
