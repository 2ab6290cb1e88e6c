/*
 * Builds the sources page: a search field, type chips, a list that can load more, and a floating
 * add button. User input goes to the controller; its changed signal calls render(), which copies
 * the controller's state back into the widgets. A short click activates a row, while a long press
 * or a context menu request opens the row's menu. Dialogs run as detached coroutines, so the page
 * may go away while one is open, and code that resumes must check for that. The controller is
 * created last in the constructor, once the widgets that render() touches exist.
 */
#include "sources/views/sources_screen_v2.h"

#include "core/registry.h"
#include "core/transient_message_host.h"
#include "sources/sources_screen_controller.h"
#include "sources/views/source_create_dialog.h"
#include "sources/views/source_link_content_dialog.h"
#include "sources/views/source_list_model.h"
#include "sources/views/source_row_delegate.h"
#include "sources/views/source_row_menu_sheet.h"
#include "sources/views/source_scope_dialog.h"
#include "ui/app_icons.h"
#include "ui/async_view.h"
#include "ui/components/transient_message_overlay.h"
#include "ui/confirm_action_dialog.h"
#include "ui/dialog_request.h"
#include "ui/kestrum_theme.h"
#include "ui/list_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace corvanta {

namespace {

constexpr int kFabRoom = 88;

// Room below the last row for the floating button, so that it never covers a row scrolled to
// the end. A margin of the viewport, set once: a scroll range widened from inside the list's
// own layout pass shows the scroll bar, which lays the list out again, and so on for ever.
class SourcesListView final : public QListView {
public:
    SourcesListView() { setViewportMargins(0, 0, 0, kFabRoom); }
};

// The callbacks are given by position, so their order must match the members of Deps. The dialog
// callbacks hold the page through a QPointer, which turns null instead of dangling once the page
// is gone. The message callbacks use only the container, which must outlive them.
SourcesScreenController::Deps pageDeps(ProviderContainer& ref, QWidget* page)
{
    ProviderContainer* container = &ref;
    QPointer<QWidget> owner(page);
    return {
        [owner](auto activePost, auto activeProject, auto posts, auto projects) {
            return showSourceCreateDialog(
                owner, std::move(activePost), std::move(activeProject), std::move(posts), std::move(projects));
        },
        [owner](auto activePost, auto activeProject, auto posts, auto projects, SourceItem source) {
            return showSourceScopeDialog(owner, std::move(activePost), std::move(activeProject), std::move(posts),
                std::move(projects), std::move(source));
        },
        [owner](QString title, QString text) {
            return ConfirmActionDialog::ask(
                owner, title, text, QStringLiteral("Delete"), ConfirmActionDialog::Tone::destructive);
        },
        [container](QString text) { showTransientMessage(*container, text); },
        [container](QString text) { showFailureMessage(*container, text); },
    };
}

// The tint is written with its alpha channel, since the plain name() gives only red, green and
// blue and would paint it opaque.
QString chipStyle(bool selected)
{
    return selected ? QStringLiteral("QPushButton { border: 1px solid %1; background: %2; font-weight: 600;"
                                     " border-radius: 16px; padding: 6px 14px; }")
                          .arg(KestrumColors::accent.name(), KestrumColors::accentTint.name(QColor::HexArgb))
                    : QStringLiteral("QPushButton { border: 1px solid %1; background: transparent;"
                                     " border-radius: 16px; padding: 6px 14px; }")
                          .arg(KestrumColors::border.name());
}

} // namespace

SourcesScreenV2::SourcesScreenV2(ProviderContainer& ref, QWidget* parent) : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("SourcesScreenV2"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 0);
    root->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("Sources"), this);
    title->setProperty("role", "heading");
    root->addWidget(title);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("SourcesSearchField"));
    search_->setPlaceholderText(QStringLiteral("Search sources"));
    search_->addAction(appIcon(AppIcon::search, KestrumColors::muted, false, 18), QLineEdit::LeadingPosition);
    search_->setClearButtonEnabled(true);
    root->addWidget(search_);

    // Created without a parent; the scroll area takes ownership in setWidget().
    auto* chipStrip = new QWidget;
    auto* chipRow = new QHBoxLayout(chipStrip);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    for (const auto& option : SourcesScreenController::typeOptions()) {
        auto* chip = new QPushButton(option.label, chipStrip);
        chip->setObjectName(QStringLiteral("SourcesChip_") + option.key);
        chip->setCursor(Qt::PointingHandCursor);
        // render() compares this key with the controller's filter to find the selected chip.
        chip->setProperty("key", option.key);
        // controller_ is still unset here. The handler reads it through this at the click, when
        // the constructor has long assigned it; the key is copied because option ends with the
        // loop.
        connect(chip, &QPushButton::clicked, this, [this, key = option.key] { controller_->selectType(key); });
        chipRow->addWidget(chip);
        chips_.push_back(chip);
    }
    chipRow->addStretch(1);
    auto* chipScroll = new QScrollArea(this);
    chipScroll->setWidget(chipStrip);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The height follows the chips plus 6 pixels, for example 40 for a strip of 34, as vertical
    // scrolling has no bar.
    chipScroll->setFixedHeight(chipStrip->sizeHint().height() + 6);
    root->addWidget(chipScroll);

    model_ = new SourceListModel(this);
    list_ = new SourcesListView;
    list_->setObjectName(QStringLiteral("SourcesList"));
    list_->setModel(model_);
    list_->setItemDelegate(new SourceRowDelegate(list_));
    fitRowsToViewport(list_);
    // The view measures one row and applies its size to all, so the delegate must give every row
    // the same height.
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setMouseTracking(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Separates a click from a long press. Released after 300 ms, the timer is stopped and the
    // click activates the row; held for 700 ms, it fires at 500, opens the menu and marks the
    // press so that the click is dropped.
    longPress_ = new QTimer(this);
    longPress_->setSingleShot(true);
    longPress_->setInterval(500);
    connect(longPress_, &QTimer::timeout, this, [this] {
        if (const SourceItem* item = model_->itemAt(pressedRow_)) {
            longPressed_ = true;
            // The item is copied into the coroutine's parameter, so the menu does not depend on
            // the model keeping this row.
            runDetached(openRowMenu(*item));
        }
    });
    // Mouse events reach an item view through its viewport, so the filter has to sit there and not
    // on the list.
    list_->viewport()->installEventFilter(this);
    // Each press clears the mark. A long press released off its row may bring no click to clear
    // it, and the next real click would be lost.
    connect(list_, &QListView::pressed, this, [this](const QModelIndex& index) {
        pressedRow_ = index.row();
        longPressed_ = false;
        longPress_->start();
    });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // Reads and clears the mark in one step, so one long press swallows one click at most.
        if (!std::exchange(longPressed_, false))
            activateRow(index.row());
    });
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = list_->indexAt(at);
        // Away from the rows the index is invalid and its row is -1; the menu opens only if the
        // model returns an item.
        if (const SourceItem* item = model_->itemAt(index.row()))
            runDetached(openRowMenu(*item));
    });

    AsyncView::Options options;
    options.emptyIcon = AppIcon::book;
    options.fixedErrorMessage = SourcesScreenController::errorMessage();
    options.onRetry = [this] { controller_->retry(); };
    body_ = new AsyncView(list_, options, this);
    root->addWidget(body_, 1);

    // A child of the page but in no layout, so that it floats over the list; placeAddButton()
    // positions it.
    add_ =
        new QPushButton(appIcon(AppIcon::plus, KestrumColors::onAccent, false, 18), QStringLiteral("Add source"), this);
    add_->setObjectName(QStringLiteral("AddSourceButton"));
    keepClearOfMessages(add_);
    add_->setProperty("variant", "filled");
    add_->setCursor(Qt::PointingHandCursor);
    add_->setStyleSheet(QStringLiteral("border-radius: 16px; padding: 12px 20px;"));
    connect(add_, &QPushButton::clicked, this, [this] { runDetached(controller_->addSource()); });

    controller_ = new SourcesScreenController(ref, pageDeps(ref, this), this);
    connect(controller_, &SourcesScreenController::changed, this, &SourcesScreenV2::render);
    // Every edit is taken over at once; the controller ignores edits that change nothing.
    connect(search_, &QLineEdit::textChanged, controller_, &SourcesScreenController::setSearchText);
    // The first fill is done by hand, because a change signalled while the controller was being
    // constructed came before the connection.
    render();
}

// Letting go or leaving the list ends the wait for a long press. The event is passed on, not
// consumed, so the view still sees the release and can emit clicked.
bool SourcesScreenV2::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_->viewport() && (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Leave))
        longPress_->stop();
    return QWidget::eventFilter(watched, event);
}

void SourcesScreenV2::activateRow(int row)
{
    // Tested first, because this row asks for more items instead of opening one.
    if (model_->isLoadMoreRow(row)) {
        controller_->loadMore();
        return;
    }
    if (const SourceItem* item = model_->itemAt(row))
        runDetached(showSourceLinkContentDialog(ref_, this, *item));
}

// The sheet belongs to the window, so it can outlast the page. After the await, self is checked
// before any member is used; a sheet closed without a choice ends here too.
Task<void> SourcesScreenV2::openRowMenu(SourceItem item)
{
    QPointer<SourcesScreenV2> self(this);
    auto ask = askDialog(new SourceRowMenuSheet(SourcesScreenController::sourceTitle(item), window()));
    const std::optional<SourceRowMenuSheet::Choice> choice = co_await ask;
    if (!self || !choice)
        co_return;
    if (*choice == SourceRowMenuSheet::Choice::assignScope)
        co_await controller_->assignScope(std::move(item));
    else
        co_await controller_->confirmDelete(std::move(item));
}

void SourcesScreenV2::render()
{
    const SourcesScreenController& c = *controller_;
    // A style sheet repolishes its widget: set it only when the selection moved.
    if (shownFilter_ != c.typeFilter()) {
        shownFilter_ = c.typeFilter();
        for (QPushButton* chip : chips_)
            chip->setStyleSheet(chipStyle(chip->property("key").toString() == shownFilter_));
    }
    // setText() moves the cursor to the end and clears the undo history, so writing the same text
    // back would disturb someone typing in the middle.
    if (search_->text() != c.searchText())
        search_->setText(c.searchText());
    body_->setEmptyMessage(c.emptyMessage());
    // The model gets a page only once per delivery: with 3 shown and 3 delivered nothing happens,
    // with 4 delivered the rows are replaced. Renders set off by other changes thus leave the list
    // alone, and on an error the earlier rows stay in the model.
    const SourceItemsPage* page = c.page().valueOrNull();
    if (page && !c.page().hasError() && shownDeliveries_ != c.deliveries()) {
        shownDeliveries_ = c.deliveries();
        model_->setPage(page->items, page->hasMore);
    }
    switch (c.listState()) {
    case SourcesScreenController::ListState::loading:
        body_->showLoading();
        break;
    case SourcesScreenController::ListState::error:
        body_->showError(SourcesScreenController::errorMessage());
        break;
    case SourcesScreenController::ListState::empty:
        body_->showEmpty();
        break;
    case SourcesScreenController::ListState::data:
        body_->showData();
        break;
    }
    // The button overlaps the body as its sibling, so it is put back on top after the switch.
    add_->raise();
}

// Placed again on showing, as the button's size depends on fonts and style that may not be settled
// earlier.
void SourcesScreenV2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placeAddButton();
}

void SourcesScreenV2::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

void SourcesScreenV2::placeAddButton()
{
    // Sized first, since the position below is counted back from the button's width and height.
    add_->adjustSize();
    // Beside the list's scroll bar, not over its bottom end; the room is kept while the bar is
    // hidden too, so the button stays put when the list grows.
    const int barRoom = list_->verticalScrollBar()->sizeHint().width() + 8;
    // QRect::right() is one less than left plus width, hence the + 1. With a body from x 16 and
    // 400 wide, a 14 pixel bar and a 140 pixel button, x is 415 + 1 - 22 - 140 = 254. On a page
    // 600 high, a 44 pixel button gets y 540, which leaves 16 below it.
    add_->move(body_->geometry().right() + 1 - barRoom - add_->width(), height() - add_->height() - 16);
    add_->raise();
}

} // namespace corvanta
