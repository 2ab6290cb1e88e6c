/*
 * Shows a draft's variants as a card with four stacked pages: blank, loading, message and list.
 * refresh() reads the controller's state, picks the page and, for the list, rebuilds the chips
 * when needed, the count and the rows. The pages are chosen by index, so the order in which the
 * constructor adds them and the numbers in refresh() must agree. Clicks go the other way: the
 * delegate sends a variant id and an action, runVariantAction() finds the variant again and starts
 * the controller's task. boxHeight() measures the same widgets to tell how tall the card should
 * be.
 */
#include "compose/views/compose_variants_section.h"

#include "compose/compose_controller.h"
#include "compose/compose_screen_rules.h"
#include "compose/views/compose_view_parts.h"
#include "ui/chip_button.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/flow_layout.h"
#include "ui/kestrum_theme.h"
#include "ui/list_rows.h"
#include "writing/variant_polish_instruction.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Whole variant items the variants box holds in view.
constexpr int kVariantsInView = 3;

// The count of visible variants with the two batch buttons: one line when wide, else the count
// above the buttons.
class VariantsHeaderRow final : public QWidget {
public:
    // Takes over widgets made elsewhere: the label becomes a child of this row and the buttons
    // children of the flow's box, so they are destroyed with it.
    VariantsHeaderRow(QLabel* count, QPushButton* humanize, QPushButton* regenerate, QWidget* parent) : QWidget(parent)
    {
        outer_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
        outer_->setContentsMargins(0, 0, 0, 0);
        count->setParent(this);
        outer_->addWidget(count);
        spacer_ = new QWidget(this);
        // Takes up the free width, which pushes the buttons to the right edge. In a column it is
        // hidden, or it would sit as an extra item between count and buttons.
        spacer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        outer_->addWidget(spacer_);
        buttons_ = new QWidget(this);
        auto* flow = new FlowLayout(buttons_, kButtonGap, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        humanize->setParent(buttons_);
        regenerate->setParent(buttons_);
        flow->addWidget(humanize);
        flow->addWidget(regenerate);
        outer_->addWidget(buttons_);
        humanize_ = humanize;
        regenerate_ = regenerate;
        // Comes last because arrange() reads the spacer, the box and both buttons. Later widths
        // arrive through resizeEvent().
        arrange(width());
    }
    bool inOneRow() const { return outer_->direction() == QBoxLayout::LeftToRight; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        arrange(event->size().width());
    }

private:
    // Switches one layout between row and column instead of building two. In a column the minimum
    // width goes back to 0, so that the buttons can wrap below each other on a narrow card. On one
    // line, buttons of 120 and 130 pixels ask for 120 + 8 + 130 = 258.
    void arrange(int width)
    {
        const bool oneRow = composeVariantsHeaderInOneRow(width);
        outer_->setDirection(oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        spacer_->setVisible(oneRow);
        // A flow asks only for its widest button, so beside the count it would be squeezed into
        // a column; on one line both buttons keep their full width.
        buttons_->setMinimumWidth(
            oneRow ? humanize_->sizeHint().width() + kButtonGap + regenerate_->sizeHint().width() : 0);
    }

    static constexpr int kButtonGap = 8;
    QBoxLayout* outer_ = nullptr;
    QWidget* spacer_ = nullptr;
    QWidget* buttons_ = nullptr;
    QPushButton* humanize_ = nullptr;
    QPushButton* regenerate_ = nullptr;
};

} // namespace

// Builds all pages once; refresh() later only fills and switches them. Nothing is loaded here, and
// page 0 stays in front until the first refresh().
ComposeVariantsSection::ComposeVariantsSection(ComposeController* controller, QWidget* parent)
    : QFrame(parent), controller_(controller)
{
    styleComposeCard(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    stack_ = new QStackedWidget(this);
    message_ = new QLabel(stack_);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    // The order of the addWidget() calls gives the page numbers: 0 blank, 1 loading, 2 message, 3
    // list. The order of creation does not count; message_ is made first and still is page 2.
    stack_->addWidget(new QWidget(stack_)); // no draft
    auto* loading = new QWidget(stack_);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(
        new CircularProgressIndicator(28, 3.0, KestrumColors::accent, loading), 0, Qt::AlignCenter);
    stack_->addWidget(loading);
    // One label serves both the error and the empty list, so refresh() sets its text each time
    // before showing it.
    stack_->addWidget(message_);

    listPage_ = new QWidget(stack_);
    auto* column = new QVBoxLayout(listPage_);
    column->setContentsMargins(8, 8, 8, 0);
    column->setSpacing(6);
    auto* strip = new QScrollArea(listPage_);
    strip->setFrameShape(QFrame::NoFrame);
    // The strip's widget follows the size its chips need, which change with each rebuild. Many
    // chips scroll sideways; the height is fixed, so boxHeight() can count on it.
    strip->setWidgetResizable(true);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipStrip_ = new QWidget(strip);
    auto* chipRow = new QHBoxLayout(chipStrip_);
    chipRow->setContentsMargins(0, 2, 0, 2);
    chipRow->setSpacing(6);
    strip->setWidget(chipStrip_);
    strip->setFixedHeight(44);
    chipScroll_ = strip;
    column->addWidget(strip);

    visibleCount_ = new QLabel(listPage_);
    humanizeVisible_ = new QPushButton(QStringLiteral("Humanize visible"), listPage_);
    regenerateVisible_ = new QPushButton(QStringLiteral("Regenerate visible"), listPage_);
    header_ = new VariantsHeaderRow(visibleCount_, humanizeVisible_, regenerateVisible_, listPage_);
    column->addWidget(header_);

    list_ = new QListView(listPage_);
    model_ = new ComposeVariantListModel(list_);
    list_->setModel(model_);
    auto* delegate = new ComposeVariantDelegate(list_);
    list_->setItemDelegate(delegate);
    fitRowsToViewport(list_);
    // Without tracking the view gets mouse moves only while a button is held down.
    list_->setMouseTracking(true);
    connect(delegate, &ComposeVariantDelegate::actionRequested, this, &ComposeVariantsSection::runVariantAction);
    // The visible variants are asked for at the click, so the batch covers what the filter shows
    // then and not what it showed when the card was built.
    connect(regenerateVisible_, &QPushButton::clicked, this, [this] {
        runDetached(controller_->variantActions().regenerateVisible(controller_->variantActions().visibleVariants()));
    });
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    column->addWidget(list_, 1);
    stack_->addWidget(listPage_);
    layout->addWidget(stack_);

    // A row carries its posted log, so new logs need new rows. This is the one signal tied to
    // refresh() here; for other state changes the card's user has to call it.
    connect(&controller_->variantActions(), &ComposeVariantsController::postedLogsChanged, this,
        &ComposeVariantsSection::refresh);
    // Applies the platform filter again at the click, with the same function as refresh(), so the
    // batch matches the listed variants. Without a loaded list the click does nothing.
    connect(humanizeVisible_, &QPushButton::clicked, this, [this] {
        const auto list = controller_->variants();
        if (!list.hasValue())
            return;
        runDetached(controller_->polish().humanizeVisible(
            composeVariantFilter(*list.valueOrNull(), controller_->state().variantPlatformFilter).visible));
    });
}

// The checks run from the most general state to the list: no draft, error, still loading, empty,
// then rows. Each early return leaves the chips and rows of the hidden list page as they were;
// they are brought up to date before that page shows again.
void ComposeVariantsSection::refresh()
{
    if (!controller_->state().draftId) {
        stack_->setCurrentIndex(0);
        return;
    }
    const AsyncValue<std::vector<Variant>>& value = controller_->variants();
    const std::vector<Variant>* list = value.valueOrNull();
    // Tested before the missing list, since an error without a value would otherwise show as
    // endless loading. An error also wins over a list that is still held.
    if (value.hasError()) {
        message_->setText(QStringLiteral("Variant error: ") + value.errorText());
        stack_->setCurrentIndex(2);
        return;
    }
    if (!list) {
        stack_->setCurrentIndex(1);
        return;
    }
    if (list->empty()) {
        message_->setText(QStringLiteral("No versions yet. Use Generate to create them."));
        stack_->setCurrentIndex(2);
        return;
    }
    const ComposeVariantFilter filter = composeVariantFilter(*list, controller_->state().variantPlatformFilter);
    // Chips are rebuilt only when the keys or the current one change. Other refreshes, such as a
    // new posted log, keep the buttons and with them their focus and the strip's scroll position.
    if (filter.keys != shownChipKeys_ || filter.current != shownChipCurrent_) {
        shownChipKeys_ = filter.keys;
        shownChipCurrent_ = filter.current;
        QLayout* chips = chipStrip_->layout();
        // takeAt() hands over the item but not its widget, so both are deleted. The stretch at the
        // end has no widget, and deleting null does nothing.
        while (QLayoutItem* item = chips->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QString& key : filter.keys) {
            QPushButton* chip = makeChipButton(composeFilterChipLabel(key), chipStrip_);
            chip->setObjectName(QStringLiteral("chip_") + key);
            chip->setChecked(key == filter.current);
            connect(chip, &QPushButton::clicked, this, [this, key, chip] {
                // A click on the chip that is already current would uncheck it, and with the
                // filter unchanged no rebuild would check it again.
                chip->setChecked(true);
                controller_->setVariantPlatformFilter(key);
            });
            chips->addWidget(chip);
        }
        // Keeps the chips at the left. The stretch is an item of the layout too, so the loop above
        // removes it at the next rebuild and stretches don't pile up.
        static_cast<QHBoxLayout*>(chips)->addStretch(1);
    }
    const bool anyVisible = !filter.visible.empty();
    visibleCount_->setText(QStringLiteral("Visible variants: %1").arg(filter.visible.size()));
    // Both batch buttons are off when the filter leaves no variant and while a batch regenerate
    // runs, so neither batch can be started from here during it.
    focusKeeper_.setEnabled(humanizeVisible_, anyVisible && !controller_->state().isRegeneratingVisibleVariants);
    focusKeeper_.setEnabled(regenerateVisible_, anyVisible && !controller_->state().isRegeneratingVisibleVariants);
    const QHash<QString, PublishLog>& posted = controller_->variantActions().postedLogs();
    std::vector<ComposeVariantRow> rows;
    rows.reserve(filter.visible.size());
    for (const Variant& v : filter.visible) {
        ComposeVariantRow row;
        row.variant = v;
        // A variant without a log keeps an empty optional, which is how the row tells "not posted"
        // from a log with empty fields.
        if (auto it = posted.constFind(v.id); it != posted.constEnd())
            row.posted = *it;
        // A note of spaces only counts as no note: it is trimmed before the test, so no preview is
        // made for it.
        const QString note = controller_->state().variantPolishInstructions.value(v.id).trimmed();
        row.polishNote = note.isEmpty() ? QString() : variantPolishInstructionPreview(note);
        row.busy = controller_->state().busyVariantIds.contains(v.id);
        rows.push_back(std::move(row));
    }
    model_->setRows(std::move(rows));
    stack_->setCurrentIndex(3);
}

// The delegate knows only the id, so the variant is looked up in the current list. The action then
// works with the present text and platform, and a click on a variant that has gone meanwhile does
// nothing.
void ComposeVariantsSection::runVariantAction(const QString& variantId, ComposeVariantAction action)
{
    const std::vector<Variant> list = controller_->variants().valueOr({});
    const auto it = std::find_if(list.begin(), list.end(), [&](const Variant& v) { return v.id == variantId; });
    if (it == list.end())
        return;
    const Variant variant = *it;
    switch (action) {
    case ComposeVariantAction::copy:
        runDetached(controller_->variantActions().copyText(variant.body));
        break;
    case ComposeVariantAction::openComposer:
        runDetached(controller_->variantActions().openComposer(variant.platform, variant.body));
        break;
    case ComposeVariantAction::confirmPosted: {
        const QHash<QString, PublishLog>& posted = controller_->variantActions().postedLogs();
        // Stays empty without a log or without an address in it. An address of only spaces is
        // passed on as an empty string, not as a missing one.
        std::optional<QString> url;
        if (auto log = posted.constFind(variant.id); log != posted.constEnd() && log->externalUrl)
            url = log->externalUrl->trimmed();
        runDetached(controller_->variantActions().confirmPosted(variant.id, variant.platform, variant.body, url));
        break;
    }
    case ComposeVariantAction::queue:
        runDetached(controller_->variantActions().queue(variant.body, variant.platform, variant.id));
        break;
    case ComposeVariantAction::edit:
        runDetached(controller_->variantActions().edit(variant));
        break;
    case ComposeVariantAction::remove:
        runDetached(controller_->variantActions().remove(variant));
        break;
    case ComposeVariantAction::polish:
        runDetached(controller_->polish().polishVariant(variant));
        break;
    case ComposeVariantAction::humanize:
        runDetached(controller_->polish().humanizeVariant(variant));
        break;
    }
}

// Takes the larger of the card's share and the wanted height, the latter capped at the body. With
// chrome 120, items of 180, a share of 400 and 600 available, 120 + 3 * 180 = 660 is cut to 600.
// If just one row of 150 is listed, the result drops to 120 + 150 = 270.
int ComposeVariantsSection::boxHeight(int available, int width) const
{
    // The box's share of the body leaves room for less than one item on a laptop screen: it
    // grows to hold the chips, the header and three whole items with their buttons, as far as
    // the body's height allows, so that all three are in view together.
    QStyleOptionViewItem option;
    option.font = list_->font();
    option.rect = QRect(0, 0, width, 0);
    // The invalid index asks for the height of an item that belongs to no row, so the wanted
    // height can be worked out before any rows are set.
    const int item = list_->itemDelegate()->sizeHint(option, QModelIndex()).height();
    const QMargins outer = layout()->contentsMargins();
    const auto* column = static_cast<QVBoxLayout*>(listPage_->layout());
    const QMargins inner = column->contentsMargins();
    // The header gets the card's width less the margins of the card and of the list page, and its
    // height may depend on that width.
    const int headerWidth = width - outer.left() - outer.right() - inner.left() - inner.right();
    const int header =
        header_->hasHeightForWidth() ? header_->heightForWidth(headerWidth) : header_->sizeHint().height();
    // Everything in the card that is not a row. The spacing counts twice because the column holds
    // three items: strip, header and list. A widget added to the column must be added here as
    // well, or the last row is cut off.
    const int chrome = 2 * frameWidth() + outer.top() + outer.bottom() + inner.top() + inner.bottom() +
        chipScroll_->height() + header + 2 * column->spacing() + 2 * list_->frameWidth();
    const int wanted = chrome + kVariantsInView * item;
    const int box = std::max(composeVariantsBoxHeight(available), std::min(wanted, available));
    // Fewer rows than that (one platform filtered): the box ends below its last row.
    if (stack_->currentWidget() != listPage_ || model_->rowCount() >= kVariantsInView)
        return box;
    // At most two rows get here, so measuring each one is cheap. With no rows the sum is 0 and the
    // box ends below the header.
    int rows = 0;
    for (int row = 0; row < model_->rowCount(); ++row)
        rows += list_->itemDelegate()->sizeHint(option, model_->index(row)).height();
    return std::min(box, chrome + rows);
}

} // namespace corvanta
