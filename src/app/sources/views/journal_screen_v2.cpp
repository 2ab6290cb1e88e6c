#include "sources/views/journal_screen_v2.h"

#include "core/registry.h"
#include "sources/journal_providers.h"
#include "sources/journal_context_service.h"
#include "sources/journal_page_texts.h"
#include "frame/transient_message_host.h"
#include "ui/app_icons.h"
#include "ui/components/empty_state.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/kestrum_theme.h"
#include "ui/circular_progress_indicator.h"
#include "ui/confirm_action_dialog.h"
#include "sources/views/journal_thought_editor_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace corvanta {

namespace {

const QString kEmptyMessage = QStringLiteral("No thoughts yet.\nTap \"Add thought\" to give the AI some context.");
const QString kSyncSubtitle = QStringLiteral("Mirror entries to your style profile");
const QString kSyncOnMessage = QString::fromUtf8("Sync on — entries now sync across devices via your style profile.");
const QString kSyncOffMessage = QString::fromUtf8("Sync off — entries stay on this device.");
constexpr int kBottomMargin = 88;
constexpr int kRowSpacing = 8;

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
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            action_->trigger();
    }
    void enterEvent(QEnterEvent*) override { setHighlighted(true); }
    void leaveEvent(QEvent*) override { setHighlighted(false); }

private:
    void setHighlighted(bool on)
    {
        setAutoFillBackground(on);
        QPalette p = palette();
        p.setColor(QPalette::Window, on ? KestrumColors::accentTint : Qt::transparent);
        setPalette(p);
    }
    QAction* action_;
};

QWidgetAction* menuEntry(QMenu* menu, AppIcon icon, const QColor& iconColor, const QString& title,
    std::optional<QColor> titleColor, const QString& subtitle)
{
    auto* action = new QWidgetAction(menu);
    action->setText(title);
    action->setDefaultWidget(new MenuEntryWidget(action, icon, iconColor, title, titleColor, subtitle));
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
    connect(delete_, &QToolButton::clicked, this, [onDelete] { runGuarded(onDelete); });
    top->addWidget(delete_);
    layout->addLayout(top);

    text_ = new QLabel(entry.text, this);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(text_);
}

void JournalThoughtRow::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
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

    body_ = new QStackedWidget(this);
    auto* progressPage = new QWidget(body_);
    auto* progressLayout = new QVBoxLayout(progressPage);
    progressLayout->addStretch(1);
    progressLayout->addWidget(
        new CircularProgressIndicator(36, 3.5, KestrumColors::accent, progressPage), 0, Qt::AlignCenter);
    progressLayout->addStretch(1);
    progress_ = progressPage;
    body_->addWidget(progress_);
    root_->addWidget(body_, 1);

    add_ = new QPushButton(
        appIcon(AppIcon::plus, KestrumColors::onAccent, false, 18), QStringLiteral("Add thought"), this);
    add_->setObjectName(QStringLiteral("AddThoughtButton"));
    add_->setProperty("variant", "filled");
    add_->setCursor(Qt::PointingHandCursor);
    add_->setStyleSheet(QStringLiteral("border-radius: 16px; padding: 12px 20px;"));
    connect(add_, &QPushButton::clicked, this, [this] { runDetached(add()); });

    rebuildMenu();
    render();
    runDetached(load());
}

std::shared_ptr<JournalContextService> JournalScreenV2::journal() const
{
    return ref_.read(journalContextServiceProvider);
}

void JournalScreenV2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Built once the page is on the navigator, so that it offers Back rather than Home.
    if (!appBar_) {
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

void JournalScreenV2::placeAddButton()
{
    add_->adjustSize();
    add_->move(width() - add_->width() - 16, height() - add_->height() - 16);
    add_->raise();
}

std::vector<JournalThoughtRow*> JournalScreenV2::rows() const
{
    std::vector<JournalThoughtRow*> out;
    if (!content_)
        return out;
    const auto found = content_->findChildren<JournalThoughtRow*>();
    out.assign(found.begin(), found.end());
    return out;
}

void JournalScreenV2::rebuildMenu()
{
    menu_->clear();
    syncAction_ = menuEntry(menu_, syncEnabled_ ? AppIcon::cloudDone : AppIcon::cloudOff,
        syncEnabled_ ? KestrumColors::accent : KestrumColors::muted,
        syncEnabled_ ? QStringLiteral("Sync: on") : QStringLiteral("Sync: off"), std::nullopt, kSyncSubtitle);
    connect(syncAction_, &QAction::triggered, this, [this] { runDetached(toggleSync()); });
    clearAction_ = nullptr;
    if (thoughts_ && !thoughts_->empty()) {
        clearAction_ = menuEntry(menu_, AppIcon::sweep, KestrumColors::danger, QStringLiteral("Clear all"),
            KestrumColors::danger, QString());
        connect(clearAction_, &QAction::triggered, this, [this] { runDetached(clearAll()); });
    }
}

void JournalScreenV2::render()
{
    if (loading_) {
        body_->setCurrentWidget(progress_);
        return;
    }
    QWidget* next = nullptr;
    countLine_ = nullptr;
    emptyState_ = nullptr;
    if (error_) {
        auto* holder = new QWidget(body_);
        auto* layout = new QVBoxLayout(holder);
        emptyState_ = new EmptyState(
            AppIcon::error, *error_, QStringLiteral("Retry"), [this] { runDetached(load()); }, holder);
        layout->addWidget(emptyState_, 0, Qt::AlignCenter);
        next = holder;
    } else if (!thoughts_ || thoughts_->empty()) {
        auto* holder = new QWidget(body_);
        auto* layout = new QVBoxLayout(holder);
        emptyState_ = new EmptyState(AppIcon::book, kEmptyMessage, std::nullopt, {}, holder);
        layout->addWidget(emptyState_, 0, Qt::AlignCenter);
        next = holder;
    } else {
        auto* scroll = new QScrollArea(body_);
        scroll->setObjectName(QStringLiteral("JournalList"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* list = new QWidget(scroll);
        auto* layout = new QVBoxLayout(list);
        layout->setContentsMargins(16, 16, 16, kBottomMargin);
        layout->setSpacing(kRowSpacing);
        countLine_ = new QLabel(journalSavedCountLine(int(thoughts_->size())), list);
        countLine_->setObjectName(QStringLiteral("JournalCountLine"));
        countLine_->setProperty("role", "muted");
        countLine_->setWordWrap(true);
        layout->addWidget(countLine_);
        const Instant now = clock_->now();
        for (const JournalThoughtEntry& entry : *thoughts_) {
            layout->addWidget(new JournalThoughtRow(
                entry, now, [this, entry] { runDetached(edit(entry)); }, [this, entry] { runDetached(remove(entry)); },
                list));
        }
        layout->addStretch(1);
        scroll->setWidget(list);
        next = scroll;
    }
    if (content_) {
        body_->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = next;
    body_->addWidget(content_);
    body_->setCurrentWidget(content_);
    add_->raise();
}

Task<void> JournalScreenV2::load()
{
    QPointer<JournalScreenV2> self(this);
    loading_ = true;
    error_.reset();
    render();
    const std::shared_ptr<JournalContextService> service = journal();
    std::exception_ptr failure;
    bool sync = false;
    std::vector<JournalThoughtEntry> list;
    try {
        auto readSync = service->isSyncEnabled();
        sync = co_await readSync;
        auto readList = service->listThoughts(kListLimit);
        list = co_await readList;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    loading_ = false;
    if (failure) {
        error_ = describeException(failure);
    } else {
        thoughts_ = std::move(list);
        syncEnabled_ = sync;
    }
    render();
}

Task<void> JournalScreenV2::add()
{
    QPointer<JournalScreenV2> self(this);
    auto ask = JournalThoughtEditorDialog::ask(QStringLiteral("New thought"), QString(), this);
    const std::optional<QString> text = co_await ask;
    if (!self || !text || text->isEmpty())
        co_return;
    const std::shared_ptr<JournalContextService> service = journal();
    auto save = service->saveThought(*text);
    co_await save;
    if (!self)
        co_return;
    auto reload = load();
    co_await reload;
    if (!self)
        co_return;
    showTransientMessage(ref_, QStringLiteral("Thought saved."));
}

Task<void> JournalScreenV2::edit(JournalThoughtEntry entry)
{
    QPointer<JournalScreenV2> self(this);
    auto ask = JournalThoughtEditorDialog::ask(QStringLiteral("Edit thought"), entry.text, this);
    const std::optional<QString> text = co_await ask;
    if (!self || !text)
        co_return;
    const std::shared_ptr<JournalContextService> service = journal();
    if (text->isEmpty()) {
        auto drop = service->deleteThought(entry);
        co_await drop;
    } else {
        auto update = service->updateThought(*text, entry);
        co_await update;
    }
    if (!self)
        co_return;
    auto reload = load();
    co_await reload;
}

Task<void> JournalScreenV2::remove(JournalThoughtEntry entry)
{
    QPointer<JournalScreenV2> self(this);
    auto ask = ConfirmActionDialog::ask(this, QStringLiteral("Delete thought?"), journalDeletePreview(entry.text),
        QStringLiteral("Delete"), ConfirmActionDialog::Tone::destructive);
    const bool confirmed = co_await ask;
    if (!self || !confirmed)
        co_return;
    const std::shared_ptr<JournalContextService> service = journal();
    auto drop = service->deleteThought(entry);
    co_await drop;
    if (!self)
        co_return;
    auto reload = load();
    co_await reload;
}

Task<void> JournalScreenV2::toggleSync()
{
    QPointer<JournalScreenV2> self(this);
    const bool next = !syncEnabled_;
    const std::shared_ptr<JournalContextService> service = journal();
    auto write = service->setSyncEnabled(next);
    co_await write;
    if (!self)
        co_return;
    syncEnabled_ = next;
    showTransientMessage(ref_, next ? kSyncOnMessage : kSyncOffMessage);
    auto reload = load();
    co_await reload;
}

Task<void> JournalScreenV2::clearAll()
{
    QPointer<JournalScreenV2> self(this);
    auto ask = ConfirmActionDialog::ask(this, QStringLiteral("Clear all thoughts?"),
        QStringLiteral("Removes every saved entry. This cannot be undone."), QStringLiteral("Clear"),
        ConfirmActionDialog::Tone::destructive);
    const bool confirmed = co_await ask;
    if (!self || !confirmed)
        co_return;
    const std::shared_ptr<JournalContextService> service = journal();
    auto clear = service->clearThoughts();
    co_await clear;
    if (!self)
        co_return;
    auto reload = load();
    co_await reload;
}

} // namespace corvanta
