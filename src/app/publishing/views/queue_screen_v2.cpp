/*
 * Draws the queue's three tabs and turns clicks into actions on posts and logs. The controller
 * holds the view state, and its `changed` signal leads to render(), which fills the model or shows
 * a loading, error or empty state. Rows are painted by a delegate without child widgets, so clicks
 * are resolved by geometry: boxesFor() gives the boxes for painting and for clickRow() alike.
 * Actions on scheduled posts run as detached tasks with effects bound to this page, while actions
 * on logs go back to the controller.
 */
#include "publishing/views/queue_screen_v2.h"

#include "core/keyed_list_model.h"
#include "publishing/views/publish_console_screen.h"
#include "publishing/views/publish_log_page_deps.h"
#include "publishing/views/queue_publish_item_sheet.h"
#include "publishing/views/row_click_list_view.h"
#include "ui/app_icons.h"
#include "ui/async_view.h"
#include "ui/components/empty_state.h"
#include "ui/components/status_pill.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"
#include "ui/list_rows.h"
#include "ui/router.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace corvanta {

namespace {

constexpr int kHeadingHeight = 34;
constexpr int kQueueRowHeight = 64;
constexpr int kSide = 16;
constexpr int kButton = 32;

// The parts of one row, in the same coordinates as the row rectangle they were computed from.
// `record` stays a null rectangle for logs.
struct RowBoxes {
    QRect card, chip, text, pill, record, menu;
};

// Lays the row out from both ends, and the text gets what is left. For a scheduled row 400 wide
// and 64 high at the origin, right() is 399 and the middle is 31: the chip spans x 12 to 47, the
// menu starts at 359 and the record button at 323. A pill 80 wide then starts at 235, leaving text
// from 59 with a width of 164. In a log row there is no record button, so the same pill starts at
// 275.
RowBoxes boxesFor(const QRect& row, const QueueListEntry& entry, const QFont& font, Instant now)
{
    RowBoxes b;
    b.card = row;
    const int mid = row.center().y();
    b.chip = QRect(b.card.left() + 12, mid - 18, 36, 36);
    b.menu = QRect(b.card.right() - 8 - kButton, mid - kButton / 2, kButton, kButton);
    int right = b.menu.left() - 4;
    if (entry.kind == QueueListEntry::Kind::scheduled) {
        b.record = QRect(right - kButton, mid - kButton / 2, kButton, kButton);
        right = b.record.left() - 8;
    }
    QString pillText;
    if (entry.kind == QueueListEntry::Kind::scheduled)
        pillText = queueScheduledPill(entry.item.scheduledFor, now).label;
    else
        pillText = entry.failed ? QStringLiteral("Failed") : QStringLiteral("Posted");
    // The width follows the label, so a longer pill text narrows the title. The menu and record
    // boxes are already fixed at this point and do not depend on it.
    const QSize pill = StatusPill::sizeFor(font, pillText, true);
    b.pill = QRect(right - pill.width(), mid - pill.height() / 2, pill.width(), pill.height());
    b.text = QRect(b.chip.right() + 12, row.top() + 10, b.pill.left() - 12 - (b.chip.right() + 12), row.height() - 20);
    return b;
}

// Paints from the model's entries directly rather than through item roles. Neither pointer is
// owned, so both objects must live as long as the list can paint. The buttons drawn here react
// only through the hit test in QueueScreenV2::clickRow().
class QueueRowDelegate : public QStyledItemDelegate {
public:
    QueueRowDelegate(QueueListModel* model, QueueScreenController* controller, QObject* parent)
        : QStyledItemDelegate(parent), model_(model), controller_(controller)
    {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QueueListEntry* e = model_->rowAt(index.row());
        const int h = e && e->kind == QueueListEntry::Kind::heading ? kHeadingHeight : kQueueRowHeight;
        return {listRowWidth(option), h};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QueueListEntry* e = model_->rowAt(index.row());
        if (!e)
            return;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        if (e->kind == QueueListEntry::Kind::heading) {
            QFont f = option.font;
            f = scaledFont(f, 0.85);
            f.setWeight(QFont::DemiBold);
            p->setFont(f);
            p->setPen(KestrumColors::muted);
            p->drawText(r.adjusted(4, 10, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, e->heading);
            p->restore();
            return;
        }
        // Pills are worked out now, at draw time; nothing redraws them as time passes.
        const Instant now = controller_->now();
        const RowBoxes b = boxesFor(r, *e, option.font, now);
        // One rounded card per day: rows square off the corners they share with a neighbour.
        const bool first = index.row() > 0 && model_->rowAt(index.row() - 1)->kind == QueueListEntry::Kind::heading;
        QPainterPath card;
        card.addRoundedRect(b.card, 12, 12);
        // Uniting the rounded card with a plain strip as high as the corner radius fills in the
        // two upper corners.
        if (!first) {
            QPainterPath top;
            top.addRect(QRect(b.card.left(), b.card.top(), b.card.width(), 12));
            card = card.united(top);
        }
        if (!e->lastInGroup) {
            QPainterPath bottom;
            // QRect::bottom() is top + height - 1, hence 13 and not 12: in a row 64 high at y 0
            // the strip starts at 51 and reaches the full edge at 64.
            bottom.addRect(QRect(b.card.left(), b.card.bottom() - 12, b.card.width(), 13));
            card = card.united(bottom);
        }
        p->fillPath(card, KestrumColors::card);
        // The divider starts under the text, not the chip, and is left out below the last row of a
        // group.
        if (!e->lastInGroup) {
            p->setPen(KestrumColors::border);
            p->drawLine(b.text.left(), r.bottom(), b.card.right() - 12, r.bottom());
        }
        const QString platform = e->kind == QueueListEntry::Kind::scheduled ? e->item.platform : e->log.platform;
        paintPublishConsolePlatformChip(*p, QRectF(b.chip), option.font, platform);

        QFont titleFont = option.font;
        titleFont.setWeight(QFont::DemiBold);
        p->setFont(titleFont);
        p->setPen(KestrumColors::textPrimary);
        // Title and time each get half of the text box: 22 of 44 pixels in a row 64 high.
        const QRect titleRect(b.text.left(), b.text.top(), b.text.width(), b.text.height() / 2);
        p->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(titleFont).elidedText(e->title, Qt::ElideRight, titleRect.width()));
        p->setFont(option.font);
        p->setPen(KestrumColors::textSecondary);
        const Instant time =
            e->kind == QueueListEntry::Kind::scheduled ? e->item.scheduledFor : queueLogTime(e->log, e->failed);
        p->drawText(QRect(b.text.left(), titleRect.bottom(), b.text.width(), b.text.height() / 2),
            Qt::AlignLeft | Qt::AlignVCenter, queueRowTimeLabel(time));

        if (e->kind == QueueListEntry::Kind::scheduled) {
            // Uses the same `now` as boxesFor(), so the label drawn is the one the pill was
            // measured for, even if a minute boundary passes in between.
            const QueuePill pill = queueScheduledPill(e->item.scheduledFor, now);
            StatusPill::paint(
                *p, b.pill, option.font, pill.label, pill.tone, pill.overdue ? AppIcon::warning : AppIcon::history);
            paintAppIcon(
                *p, QRectF(b.record).adjusted(6, 6, -6, -6), AppIcon::checkCircle, KestrumColors::textSecondary);
        } else if (e->failed) {
            StatusPill::paint(*p, b.pill, option.font, QStringLiteral("Failed"), PillTone::danger, AppIcon::error);
        } else {
            StatusPill::paint(*p, b.pill, option.font, QStringLiteral("Posted"), PillTone::success, AppIcon::check);
        }
        paintAppIcon(*p, QRectF(b.menu).adjusted(6, 6, -6, -6), AppIcon::moreDots, KestrumColors::textSecondary);
        p->restore();
    }

private:
    QueueListModel* model_;
    QueueScreenController* controller_;
};

AppIcon queueEmptyIcon(QueueTab tab)
{
    return tab == QueueTab::failed ? AppIcon::checkCircle : AppIcon::history;
}

// Over the queue; a log opened in history leads back to the console.
void pushPublishConsole(ProviderContainer& ref)
{
    // The second argument calls this function again, so a return builds a new console instead of
    // keeping the old one alive. It captures `ref` by reference, so the container must outlive the
    // router's use of it.
    if (Router* router = ref.read(routerProvider))
        router->push(new PublishConsoleScreen(ref, std::nullopt), [&ref] { pushPublishConsole(ref); });
}

} // namespace

QueueScreenV2::QueueScreenV2(ProviderContainer& ref, QWidget* parent) : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("QueueScreenV2"));
    // Created before the list, because the delegate stores this pointer and render() reads its
    // view.
    controller_ = new QueueScreenController(
        ref, publishLogPageDeps(ref, this), [] { return systemClock()->now(); }, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(kSide, 0, kSide, 0);
    auto* title = new QLabel(QStringLiteral("Queue"));
    QFont big = title->font();
    big = scaledFont(big, 1.5);
    big.setWeight(QFont::DemiBold);
    title->setFont(big);
    header->addWidget(title, 1);
    logs_ = new QPushButton(appIcon(AppIcon::layers, KestrumColors::accent, false, 18), QStringLiteral("Logs"));
    logs_->setProperty("variant", "text");
    connect(logs_, &QPushButton::clicked, this, [this] {
        runGuarded([&] {
            pushPublishConsole(ref_);
        });
    });
    header->addWidget(logs_);
    column->addLayout(header);

    auto* segments = new QHBoxLayout;
    segments->setContentsMargins(kSide, 0, kSide, 0);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(this);
    // The order must match the values of QueueTab: the index is cast to a tab on a click, and
    // tabs_ is indexed by tab elsewhere.
    const QString labels[] = {QStringLiteral("Scheduled"), QStringLiteral("Posted"), QStringLiteral("Failed")};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(labels[i]);
        button->setCheckable(true);
        button->setChecked(i == 0);
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; padding: 6px; }"
                           "QPushButton:checked { background: %4; color: %5; }")
                .arg(KestrumColors::surface.name(), KestrumColors::textSecondary.name(), KestrumColors::border.name(),
                    KestrumColors::accent.name(), KestrumColors::onAccent.name()));
        group->addButton(button, i);
        segments->addWidget(button, 1);
        tabs_[i] = button;
        // Listens to clicked and not toggled, because setChecked() in render() emits only the
        // latter and so cannot call setTab() again.
        connect(button, &QPushButton::clicked, this, [this, i] { controller_->setTab(QueueTab(i)); });
    }
    column->addLayout(segments);

    list_ = new RowClickListView;
    model_ = new QueueListModel(this);
    list_->setModel(model_);
    list_->setItemDelegate(new QueueRowDelegate(model_, controller_, list_));
    fitRowsToViewport(list_);
    connect(list_, &RowClickListView::rowClicked, this,
        [this](const QModelIndex& index, const QPoint& inRow) { runGuarded([&] { clickRow(index.row(), inRow); }); });
    // The icon and message of the empty state are only a start; render() sets both for the current
    // tab before showing it. The retry callback goes to the controller.
    body_ = new AsyncView(list_, {AppIcon::history, {}, std::nullopt, [this] { controller_->retry(); }}, this);
    // The list keeps the side margin of the header and the tabs; its scroll bar too.
    auto* bodyRow = new QHBoxLayout;
    bodyRow->setContentsMargins(kSide, 0, kSide, 0);
    bodyRow->addWidget(body_);
    column->addLayout(bodyRow, 1);

    connect(controller_, &QueueScreenController::changed, this, &QueueScreenV2::render);
    // The signal reports later changes only, so the state the controller already has is drawn once
    // by hand.
    render();
}

EmptyState* QueueScreenV2::shownEmptyState() const
{
    return body_->shownEmptyState();
}

int QueueScreenV2::rowOf(const QString& key) const
{
    return model_->rowOf(key);
}

void QueueScreenV2::render()
{
    const QueueTabView& view = controller_->view();
    // The button group is exclusive, so unchecking the current button has no effect by itself.
    // Going from Scheduled to Failed, the step for index 0 is ignored, and checking index 2 is
    // what clears it.
    for (int i = 0; i < 3; ++i)
        tabs_[i]->setChecked(int(controller_->tab()) == i);
    switch (view.state) {
    case QueueTabView::State::loading:
        // Leaves the rows in the model, unlike the error and empty cases, which clear them so that
        // lookups by row or key no longer find entries of the former view.
        body_->showLoading();
        return;
    case QueueTabView::State::error:
        body_->showError(view.message);
        model_->setRows({});
        return;
    case QueueTabView::State::empty:
        body_->setEmptyState(queueEmptyIcon(controller_->tab()), view.message);
        body_->showEmpty();
        model_->setRows({});
        return;
    case QueueTabView::State::data:
        model_->setRows(view.entries);
        body_->showData();
        // Pill labels depend on the time of painting, so the whole list is repainted even where no
        // entry has changed.
        list_->viewport()->update();
        return;
    }
}

// visualRect() is in viewport coordinates, and taking off the row's corner makes the result
// relative to the row, as clickRow() expects. In a row 400 wide at y 98, the button is at (323,
// 15), not (323, 113). An unknown row gives an empty rectangle.
QRect QueueScreenV2::recordButtonRect(int row) const
{
    const QueueListEntry* e = model_->rowAt(row);
    if (!e)
        return {};
    const QRect r = list_->visualRect(model_->index(row));
    return boxesFor(r, *e, list_->font(), controller_->now()).record.translated(-r.topLeft());
}

// Computes a box for a heading as well, so callers must turn headings away first, as clickRow()
// and openRowMenu() do.
QRect QueueScreenV2::menuButtonRect(int row) const
{
    const QueueListEntry* e = model_->rowAt(row);
    if (!e)
        return {};
    const QRect r = list_->visualRect(model_->index(row));
    return boxesFor(r, *e, list_->font(), controller_->now()).menu.translated(-r.topLeft());
}

void QueueScreenV2::clickRow(int row, const QPoint& inRow)
{
    const QueueListEntry* entry = model_->rowAt(row);
    if (!entry || entry->kind == QueueListEntry::Kind::heading)
        return;
    // Works on a copy, because an action started below may lead to new rows in the model and leave
    // the pointer dangling.
    const QueueListEntry e = *entry;
    if (menuButtonRect(row).contains(inRow)) {
        openRowMenu(row);
        return;
    }
    // The kind is tested first, since logs have no record button. A click elsewhere opens the
    // sheet for a scheduled post and does nothing for a log.
    if (e.kind == QueueListEntry::Kind::scheduled && recordButtonRect(row).contains(inRow)) {
        runItemAction(e.item, QueuePublishItemAction::recordResult);
        return;
    }
    if (e.kind == QueueListEntry::Kind::scheduled)
        runDetached(showQueuePublishItemSheet(this, ref_, e.item));
}

// Returns null for headings and unknown rows. The menu deletes itself on closing, so callers must
// not keep the pointer beyond that.
QMenu* QueueScreenV2::openRowMenu(int row)
{
    const QueueListEntry* entry = model_->rowAt(row);
    if (!entry || entry->kind == QueueListEntry::Kind::heading)
        return nullptr;
    const QueueListEntry e = *entry;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (e.kind == QueueListEntry::Kind::scheduled) {
        menu->setObjectName(QStringLiteral("MoreActions"));
        menu->setToolTip(QStringLiteral("More actions"));
        const std::pair<const char*, QueuePublishItemAction> items[] = {
            {"Copy text", QueuePublishItemAction::copy},
            {"Open composer", QueuePublishItemAction::openComposer},
            {"Record result", QueuePublishItemAction::recordResult},
            {"Reschedule", QueuePublishItemAction::reschedule},
            {"Cancel item", QueuePublishItemAction::cancel},
        };
        for (const auto& [label, action] : items) {
            // A structured binding cannot be captured by a lambda before C++20, hence the plain
            // copy.
            const QueuePublishItemAction a = action;
            // The item is captured by value, so the menu acts on the post it was opened for even
            // if the list is refreshed while it is open.
            menu->addAction(QString::fromLatin1(label), this,
                [this, item = e.item, a] { runGuarded([&] { runItemAction(item, a); }); });
        }
    } else {
        menu->setObjectName(QStringLiteral("LogActions"));
        menu->setToolTip(QStringLiteral("Log actions"));
        for (const QueueLogAction action : consoleLogActions(e.log)) {
            // The last label is the fallback for whatever is not matched above, so a new
            // QueueLogAction needs its own branch here.
            const QString label = action == QueueLogAction::openHistory ? QStringLiteral("Open in history")
                : action == QueueLogAction::openExternal                ? QStringLiteral("Open external URL")
                                                                        : QStringLiteral("Delete log");
            menu->addAction(label, this,
                [this, log = e.log, action] { runGuarded([&] { controller_->handleLogAction(log, action); }); });
        }
    }
    const QRect r = list_->visualRect(model_->index(row));
    // Adding the row's corner turns the row-relative box back into viewport coordinates, which are
    // then mapped to the screen; the menu opens under the button's lower left corner. popup()
    // returns at once, without waiting for a choice.
    menu->popup(list_->viewport()->mapToGlobal(menuButtonRect(row).translated(r.topLeft()).bottomLeft()));
    return menu;
}

// Shared by the row menu and the painted record button. The effects are built anew on each call
// and guard this page, so they can tell when it has gone.
void QueueScreenV2::runItemAction(const ScheduledPost& item, QueuePublishItemAction action)
{
    runDetached(handleQueuePublishItemAction(ref_, queueItemActionDeps(ref_, this), item, action));
}

} // namespace corvanta
