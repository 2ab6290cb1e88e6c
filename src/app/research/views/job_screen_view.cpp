/*
 * Builds a page's widgets once, then keeps them in step with a controller. A derived page
 * constructs this view, creates its controller and delegate, and calls attach, which connects the
 * buttons and draws the first state. From then on each change signal runs render, which reads the
 * whole state again, so no widget has an update path of its own. The first show after attach
 * starts one refresh.
 */
#include "research/views/job_screen_view.h"

#include "research/job_screen_controller.h"
#include "research/views/job_run_delegate.h"
#include "research/views/job_run_list_view.h"
#include "research/views/job_widgets.h"
#include "sources/views/post_scope_header.h"
#include "ui/app_icons.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

JobScreenView::JobScreenView(ProviderContainer& ref, Texts texts, QWidget* parent)
    : QWidget(parent), ref_(ref), texts_(std::move(texts))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    refresh_ = new QToolButton(this);
    refresh_->setIcon(appIcon(AppIcon::sync, KestrumColors::appBarForeground));
    refresh_->setToolTip(QStringLiteral("Refresh"));
    appBar_ = buildKestrumAppBar(ref, texts_.title, {refresh_}, this);
    layout->addWidget(appBar_);
    // The whole page below the bar scrolls, the scope card with it, so a small window still has
    // room for the configuration and the runs.
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll_, 1);
    page_ = new QWidget();
    pageColumn_ = new QVBoxLayout(page_);
    pageColumn_->setContentsMargins(0, 0, 0, 0);
    pageColumn_->setSpacing(0);
    // The scope card keeps the page's margin on both sides, as on the other pages.
    auto* scope = new PostScopeHeader(ref, page_);
    // No bottom margin here: the content below brings its own 16 px at the top, and both together
    // would double the gap.
    scope->setContentsMargins(16, 16, 16, 0);
    pageColumn_->addWidget(scope);

    content_ = new QWidget(page_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    messageCard_ = buildErrorCard(QString(), content_);
    // Found by the object name that buildErrorCard gives its label. If the name changes there,
    // this pointer is null and render would dereference it.
    messageText_ = messageCard_->findChild<QLabel*>(QStringLiteral("JobErrorText"));
    column->addWidget(messageCard_);

    QFrame* card = buildJobCard(content_, &configColumn_);
    configColumn_->addWidget(buildHeading(texts_.configHeading, card));
    // An empty placeholder that render replaces. The lines come from the pure virtual
    // fillConfigLines, which cannot be called while this base constructor runs.
    configLines_ = new QWidget(card);
    configColumn_->addWidget(configLines_);
    auto* buttons = new QHBoxLayout();
    configure_ = new QPushButton(card);
    runNow_ = new QPushButton(QStringLiteral("Run Now"), card);
    tick_ = new QPushButton(QStringLiteral("Scheduler Tick"), card);
    prune_ = new QPushButton(QStringLiteral("Prune 180d"), card);
    for (QPushButton* b : {configure_, runNow_, tick_, prune_})
        buttons->addWidget(b);
    buttons->addStretch(1);
    configColumn_->addLayout(buttons);
    column->addWidget(card);

    column->addWidget(buildHeading(texts_.runsHeading, content_));
    runsProgress_ = new CircularProgressIndicator(32, 3, KestrumColors::accent, content_);
    column->addWidget(runsProgress_, 0, Qt::AlignHCenter);
    QVBoxLayout* noRunsColumn = nullptr;
    noRuns_ = buildJobCard(content_, &noRunsColumn);
    noRunsColumn->addWidget(new QLabel(texts_.noRuns, noRuns_));
    column->addWidget(noRuns_);
    runList_ = new JobRunListView(content_);
    column->addWidget(runList_);
    column->addStretch(1);
    pageColumn_->addWidget(content_, 1);
    scroll_->setWidget(page_);
}

// Must run before anything calls render, which uses the controller, the delegate and the
// no-project view without null checks.
void JobScreenView::attach(
    JobScreenController* controller, JobRunDelegate* delegate, QWidget* noProject, Actions actions)
{
    controller_ = controller;
    delegate_ = delegate;
    noProject_ = noProject;
    noProject_->setParent(page_);
    noProject_->hide();
    // Goes between the scope card at index 0 and the content, which moves to index 2. Both have
    // stretch 1 and render shows one at a time, so the visible one takes the remaining height.
    pageColumn_->insertWidget(1, noProject_, 1);
    // The list view takes ownership of neither the model nor the delegate, so both must be kept
    // alive elsewhere for as long as the list uses them.
    runList_->setModel(controller->runRows());
    runList_->setItemDelegate(delegate);
    connect(refresh_, &QToolButton::clicked, controller, [controller] { runDetached(controller->refresh()); });
    connect(configure_, &QPushButton::clicked, this, actions.configure);
    connect(runNow_, &QPushButton::clicked, this, actions.runNow);
    connect(tick_, &QPushButton::clicked, this, actions.tick);
    connect(prune_, &QPushButton::clicked, this, actions.prune);
    connect(controller, &JobScreenController::changed, this, &JobScreenView::render);
    // The signal reports only later changes, so the current state is drawn once by hand.
    render();
}

void JobScreenView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Showing the page again does not reload it. A show before attach leaves the flag unset, so a
    // later show can still load.
    if (loaded_ || !controller_)
        return;
    loaded_ = true;
    // After the first frame.
    QPointer<JobScreenView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            runDetached(self->controller_->refresh());
    });
}

// isVisibleTo ignores whether the page itself is on screen and leaves out only buttons hidden
// within it. The first match wins; the result is null when there is none.
QPushButton* JobScreenView::button(const QString& text) const
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(this))
            return b;
    return nullptr;
}

QStringList JobScreenView::shownTexts() const
{
    QStringList texts;
    for (QLabel* label : content_->findChildren<QLabel*>())
        if (label->isVisibleTo(content_))
            texts << label->text();
    return texts;
}

void JobScreenView::render()
{
    JobScreenController* c = controller_;
    // Set before the early return below, so Refresh follows the controller without a project too.
    focusKeeper_.setEnabled(refresh_, c->canRefresh());
    noProject_->setVisible(!c->hasProject());
    content_->setVisible(c->hasProject());
    if (!c->hasProject())
        return;

    const QString message = c->message().value_or(QString());
    messageText_->setText(message);
    messageCard_->setVisible(!message.trimmed().isEmpty());

    // The lines hold no buttons, so replacing them cannot delete the sender of a click.
    auto* lines = new QWidget(configLines_->parentWidget());
    auto* linesColumn = new QVBoxLayout(lines);
    linesColumn->setContentsMargins(0, 0, 0, 0);
    linesColumn->setSpacing(6);
    fillConfigLines(linesColumn, lines);
    // replaceWidget hands back the old layout item, which the caller must delete; the old widget
    // itself stays a child of the card.
    delete configColumn_->replaceWidget(configLines_, lines);
    // Deletion waits for the event loop, so the old lines are hidden at once. Otherwise they would
    // linger on the card and shownTexts would list them beside the new ones.
    configLines_->hide();
    configLines_->deleteLater();
    configLines_ = lines;

    configure_->setText(c->configureLabel());
    focusKeeper_.setEnabled(configure_, c->canConfigure());
    focusKeeper_.setEnabled(runNow_, c->canRunNow());
    focusKeeper_.setEnabled(tick_, c->canUseRuns());
    focusKeeper_.setEnabled(prune_, c->canUseRuns());

    // One of three is shown: the progress ring with no rows while busy, the empty card with no
    // rows while idle, or the list once it has rows, even during a refresh.
    const bool noRows = c->runRows()->rowCount() == 0;
    runsProgress_->setVisible(noRows && c->isBusy());
    noRuns_->setVisible(noRows && !c->isBusy());
    runList_->setVisible(!noRows);
    delegate_->setEnabled(!c->isBusy());
    // The delegate's setEnabled only stores a flag, so the rows need a repaint to show it.
    runList_->viewport()->update();
}

} // namespace corvanta
