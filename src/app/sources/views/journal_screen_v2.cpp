/*
 * Draws the journal page from its controller's state and forwards input to that controller. The
 * constructor gives the controller callbacks for messages, text editing and confirmation, so it
 * can ask the user without knowing the widgets. Each changed signal runs render(), which shows
 * loading, an error, the empty state or a freshly built list of rows. Clicks on rows, the add
 * button and menu entries start detached controller tasks instead of altering the page themselves.
 * The menu is filled apart from render(), once at construction and again whenever it is about to
 * open.
 */
#include "sources/views/journal_screen_v2.h"

#include "core/registry.h"
#include "sources/journal_page_texts.h"
#include "core/transient_message_host.h"
#include "ui/app_icons.h"
#include "ui/components/empty_state.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/components/transient_message_overlay.h"
#include "ui/kestrum_theme.h"
#include "ui/async_view.h"
#include "ui/dialog_request.h"
#include "ui/confirm_action_dialog.h"
#include "sources/views/journal_thought_editor_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace corvanta {

namespace {

const QString kEmptyMessage = QStringLiteral("No thoughts yet.\nTap \"Add thought\" to give the AI some context.");
const QString kSyncSubtitle = QStringLiteral("Mirror entries to your style profile");
// Leaves room below the last row for the add button, which floats over the bottom right corner of
// the page.
constexpr int kBottomMargin = 88;
constexpr int kRowSpacing = 8;

// Free coroutines: they must not live in lambda objects that the page may destroy meanwhile.
Task<std::optional<QString>> editThoughtText(QPointer<QWidget> page, QString title, QString initial)
{
    // The page may be destroyed before this runs; the result is then the same empty value as for
    // no text.
    if (!page)
        co_return std::nullopt;
    auto ask = JournalThoughtEditorDialog::ask(title, initial, page);
    std::optional<QString> text = co_await ask;
    co_return text;
}

Task<bool> confirmDestructive(QPointer<QWidget> page, QString title, QString body, QString confirmLabel)
{
    // A page that is gone counts as not confirmed.
    if (!page)
        co_return false;
    auto ask = ConfirmActionDialog::ask(page, title, body, confirmLabel, ConfirmActionDialog::Tone::destructive);
    const bool confirmed = co_await ask;
    co_return confirmed;
}

QString colorStyle(const QColor& color)
{
    return QStringLiteral("color: %1;").arg(color.name());
}

// A menu entry drawn as an icon, a title and an optional subtitle; a click triggers its action.
class MenuEntryWidget : public QWidget {
public:
    MenuEntryWidget(QAction* action, AppIcon icon, const QColor& iconColor, const QString& title,
        std::optional<QColor> titleColor, const QString& subtitle)
        : action_(action)
    {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 16, 8);
        row->setSpacing(12);
        auto* iconLabel = new QLabel(this);
        iconLabel->setPixmap(appIcon(icon, iconColor, false, 20).pixmap(20, 20));
        row->addWidget(iconLabel, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* titleLabel = new QLabel(title, this);
        titleLabel->setObjectName(QStringLiteral("MenuEntryTitle"));
        if (titleColor)
            titleLabel->setStyleSheet(colorStyle(*titleColor));
        texts->addWidget(titleLabel);
        if (!subtitle.isEmpty()) {
            auto* sub = new QLabel(subtitle, this);
            sub->setObjectName(QStringLiteral("MenuEntrySubtitle"));
            sub->setProperty("role", "muted");
            sub->setStyleSheet(QStringLiteral("font-size: 12px;"));
            texts->addWidget(sub);
        }
        row->addLayout(texts, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release and only while the pointer is still inside, so dragging off the entry
        // abandons the click. The base handler, which would ignore the event, is not called, so
        // the release does not travel on to the menu.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            action_->trigger();
    }
    void enterEvent(QEnterEvent*) override { setHighlighted(true); }
    void leaveEvent(QEvent*) override { setHighlighted(false); }

private:
    void setHighlighted(bool on)
    {
        // A plain child widget fills itself with its Window colour only while this flag is on, so
        // the flag and the palette change together.
        setAutoFillBackground(on);
        QPalette p = palette();
        p.setColor(QPalette::Window, on ? KestrumColors::accentTint : Qt::transparent);
        setPalette(p);
    }
    // Not owned: the action owns this widget through setDefaultWidget(), so the pointer stays
    // valid as long as the widget does.
    QAction* action_;
};

QWidgetAction* menuEntry(QMenu* menu, AppIcon icon, const QColor& iconColor, const QString& title,
    std::optional<QColor> titleColor, const QString& subtitle)
{
    auto* action = new QWidgetAction(menu);
    // The entry widget draws its own title; the text is set as well so that the action can be
    // identified by it.
    action->setText(title);
    action->setDefaultWidget(new MenuEntryWidget(action, icon, iconColor, title, titleColor, subtitle));
    // The entry widget handles the click and triggers the action itself, so the menu has to be
    // closed explicitly.
    QObject::connect(action, &QAction::triggered, menu, &QMenu::close);
    menu->addAction(action);
    return action;
}

} // namespace

JournalThoughtRow::JournalThoughtRow(const JournalThoughtEntry& entry, Instant now, std::function<void()> onEdit,
    std::function<void()> onDelete, QWidget* parent)
    : QFrame(parent), entry_(entry), onEdit_(std::move(onEdit))
{
    setObjectName(QStringLiteral("JournalThoughtRow"));
    setProperty("role", "card");
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 8, 8, 12);
    layout->setSpacing(4);

    auto* top = new QHBoxLayout();
    stamp_ = new QLabel(journalTimeStamp(entry.createdAt, now), this);
    stamp_->setProperty("role", "muted");
    stamp_->setStyleSheet(QStringLiteral("font-size: 12px;"));
    top->addWidget(stamp_, 1);
    delete_ = new QToolButton(this);
    delete_->setIcon(appIcon(AppIcon::trash, KestrumColors::muted, false, 16));
    delete_->setIconSize(QSize(16, 16));
    delete_->setToolTip(QStringLiteral("Delete"));
    // The button accepts its own left clicks, so deleting does not also reach the row's release
    // handler and open the editor.
    connect(delete_, &QToolButton::clicked, this, [onDelete] { runGuarded(onDelete); });
    top->addWidget(delete_);
    layout->addLayout(top);

    text_ = new QLabel(entry.text, this);
    text_->setWordWrap(true);
    // With no text interaction the label ignores mouse events, which lets a click on the text
    // reach the row and start editing.
    text_->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(text_);
}

void JournalThoughtRow::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // The row may be built without an edit action; the empty function is then skipped.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onEdit_)
        runGuarded(onEdit_);
}

JournalScreenV2::JournalScreenV2(ProviderContainer& ref, std::shared_ptr<const Clock> clock, QWidget* parent)
    : QWidget(parent), ref_(ref), clock_(std::move(clock))
{
    setObjectName(QStringLiteral("JournalScreenV2"));
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);

    JournalScreenController::Deps deps;
    const QPointer<QWidget> page(this);
    // Captures the registry by reference, as the page itself does with ref_, so the registry must
    // outlive both the page and its controller.
    deps.showMessage = [&ref](const QString& text) { showTransientMessage(ref, text); };
    // This lambda and the next only start a coroutine and return its task. The arguments are
    // copied into the coroutine's own frame, so it does not depend on the captures once started.
    deps.editText = [page](QString title, QString initial) { return editThoughtText(page, title, initial); };
    deps.confirm = [page](QString title, QString body, QString confirmLabel) {
        return confirmDestructive(page, title, body, confirmLabel);
    };
    controller_ = new JournalScreenController(ref_, std::move(deps), this);

    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName(QStringLiteral("JournalMenuButton"));
    menuButton_->setIcon(appIcon(AppIcon::moreDots, KestrumColors::appBarForeground, false, 22));
    menuButton_->setIconSize(QSize(22, 22));
    menuButton_->setToolTip(QStringLiteral("More"));
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    menu_ = new QMenu(menuButton_);
    menuButton_->setMenu(menu_);
    connect(menu_, &QMenu::aboutToShow, this, &JournalScreenV2::rebuildMenu);

    list_ = new QScrollArea();
    list_->setObjectName(QStringLiteral("JournalList"));
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    // The callbacks below capture the controller pointer by value. The controller is a child of
    // the page and is set only once, in this constructor.
    auto* controller = controller_;
    body_ = new AsyncView(list_,
        {AppIcon::book, kEmptyMessage, std::nullopt, [controller] { runDetached(controller->reload()); }, 36}, this);
    root_->addWidget(body_, 1);

    add_ = new QPushButton(
        appIcon(AppIcon::plus, KestrumColors::onAccent, false, 18), QStringLiteral("Add thought"), this);
    add_->setObjectName(QStringLiteral("AddThoughtButton"));
    keepClearOfMessages(add_);
    add_->setProperty("variant", "filled");
    add_->setCursor(Qt::PointingHandCursor);
    add_->setStyleSheet(QStringLiteral("border-radius: 16px; padding: 12px 20px;"));
    connect(add_, &QPushButton::clicked, this, [controller] { runDetached(controller->add()); });
    connect(controller_, &JournalScreenController::changed, this, &JournalScreenV2::render);

    // Both run once here so that syncAction() and the body reflect the controller before the first
    // signal or menu opening. This constructor does not itself start a read; load() does.
    rebuildMenu();
    render();
}

Task<void> JournalScreenV2::load()
{
    return controller_->reload();
}

EmptyState* JournalScreenV2::emptyState() const
{
    return body_->shownEmptyState();
}

void JournalScreenV2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Built once the page is on the navigator, so that it offers Back rather than Home.
    if (!appBar_) {
        // appBar() stays null until the first show. The body is already in the layout by then, so
        // the bar is inserted at index 0 to sit above it.
        appBar_ = buildKestrumAppBar(ref_, QStringLiteral("Journal"), {menuButton_}, this);
        root_->insertWidget(0, appBar_);
    }
    placeAddButton();
}

void JournalScreenV2::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

// The button is in no layout, so its place must be worked out again after each resize. On a page
// of 400 by 600 a button of 140 by 44 goes to x = 400 - 140 - 16 = 244 and y = 600 - 44 - 16 =
// 540.
void JournalScreenV2::placeAddButton()
{
    // Comes first because the position below depends on the button's final size.
    add_->adjustSize();
    add_->move(width() - add_->width() - 16, height() - add_->height() - 16);
    add_->raise();
}

std::vector<JournalThoughtRow*> JournalScreenV2::rows() const
{
    std::vector<JournalThoughtRow*> out;
    // The previous list stays in the scroll area while loading, an error or the empty state is
    // shown, so the state is checked to avoid returning rows that are not on view.
    if (body_->state() != AsyncView::State::data || !list_->widget())
        return out;
    const auto found = list_->widget()->findChildren<JournalThoughtRow*>();
    out.assign(found.begin(), found.end());
    return out;
}

void JournalScreenV2::rebuildMenu()
{
    // Deletes the actions the menu owns, which leaves syncAction_ and clearAction_ dangling until
    // they are set again below. Callers must not keep either pointer across an opening of the
    // menu.
    menu_->clear();
    const bool syncOn = controller_->isSyncEnabled();
    syncAction_ = menuEntry(menu_, syncOn ? AppIcon::cloudDone : AppIcon::cloudOff,
        syncOn ? KestrumColors::accent : KestrumColors::muted,
        syncOn ? QStringLiteral("Sync: on") : QStringLiteral("Sync: off"), std::nullopt, kSyncSubtitle);
    auto* controller = controller_;
    connect(syncAction_, &QAction::triggered, this, [controller] { runDetached(controller->toggleSync()); });
    // Stays null when there is nothing to clear, so clearAction() also tells whether the entry
    // exists.
    clearAction_ = nullptr;
    if (controller_->canClear()) {
        clearAction_ = menuEntry(menu_, AppIcon::sweep, KestrumColors::danger, QStringLiteral("Clear all"),
            KestrumColors::danger, QString());
        connect(clearAction_, &QAction::triggered, this, [controller] { runDetached(controller->clearAll()); });
    }
}

void JournalScreenV2::render()
{
    // Loading is checked first and so takes precedence over an error or a listing. countLine_ is
    // kept here, since the old list it belongs to is still in the scroll area.
    if (controller_->isLoading()) {
        body_->showLoading();
        return;
    }
    if (const auto& error = controller_->error()) {
        countLine_ = nullptr;
        body_->showError(*error);
        return;
    }
    const auto& thoughts = controller_->thoughts();
    // A listing that was never read and one that is empty look the same on the page.
    if (!thoughts || thoughts->empty()) {
        countLine_ = nullptr;
        body_->showEmpty();
        return;
    }
    // At most 40 short rows: rebuilt whole, which keeps the page simple.
    auto* list = new QWidget();
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(16, 16, 16, kBottomMargin);
    layout->setSpacing(kRowSpacing);
    countLine_ = new QLabel(journalSavedCountLine(int(thoughts->size())), list);
    countLine_->setObjectName(QStringLiteral("JournalCountLine"));
    countLine_->setProperty("role", "muted");
    countLine_->setWordWrap(true);
    layout->addWidget(countLine_);
    // Read once, so that the time stamps of all rows are worked out against the same moment.
    const Instant now = clock_->now();
    auto* controller = controller_;
    for (const JournalThoughtEntry& entry : *thoughts) {
        // The callbacks copy the entry, because the controller's list may change while the row
        // still exists.
        layout->addWidget(new JournalThoughtRow(
            entry, now, [controller, entry] { runDetached(controller->edit(entry)); },
            [controller, entry] { runDetached(controller->remove(entry)); }, list));
    }
    layout->addStretch(1);
    // Read before the swap, since replacing the widget can move the scroll bar.
    const int scroll = list_->verticalScrollBar()->value();
    // takeWidget() hands the old list over to this code; setWidget() alone would delete it at
    // once. Deletion waits for the event loop, as one of its rows may still be handling the click
    // that led here.
    if (QWidget* old = list_->takeWidget())
        old->deleteLater();
    list_->setWidget(list);
    // The scroll bar limits the value to its range: a position of 300 in a list that now scrolls
    // only to 180 becomes 180.
    list_->verticalScrollBar()->setValue(scroll);
    body_->showData();
    add_->raise();
}

} // namespace corvanta
