/*
 * Builds a page with an app bar above a body that switches between loading, error, empty and list,
 * and passes clicks on to a controller that holds the rules. The constructor makes the controller
 * before the list, because the list shows the controller's model, then connects the signals and
 * draws once. Changes come back on two paths: the controller's changed signal redraws the whole
 * page, while the model's dataChanged only decides whether the spinner timer runs. Resolutions run
 * as detached coroutines, so no click handler waits for one.
 */
#include "account/views/sync_conflicts_screen_v2.h"

#include "account/views/sync_conflict_card_delegate.h"
#include "core/transient_message_host.h"
#include "ui/app_icons.h"
#include "ui/async_view.h"
#include "ui/components/empty_state.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/confirm_action_dialog.h"
#include "ui/kestrum_theme.h"
#include "ui/list_rows.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {
// A free coroutine: it must not live in a lambda object that the page may destroy meanwhile.
Task<bool> askBulkResolve(QPointer<QWidget> page, QString title, QString text)
{
    // A page that is already destroyed counts as a refusal, and no dialog is opened for it.
    if (!page)
        co_return false;
    auto ask = ConfirmActionDialog::ask(page, title, text, QStringLiteral("Resolve"));
    const bool confirmed = co_await ask;
    co_return confirmed;
}
} // namespace

// Fixes the clock to the system one; code that needs another clock or its own resolver calls the
// constructor directly.
SyncConflictsScreenV2* buildSyncConflictsScreen(ProviderContainer& ref, QWidget* parent, std::function<void()> back)
{
    return new SyncConflictsScreenV2(ref, nullptr, systemClock(), parent, std::move(back));
}

SyncConflictsScreenV2::SyncConflictsScreenV2(ProviderContainer& ref, std::shared_ptr<SyncConflictResolver> resolver,
    std::shared_ptr<const Clock> clock, QWidget* parent, std::function<void()> back)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SyncConflictsScreenV2"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildKestrumAppBar(ref, QStringLiteral("Sync conflicts"), {}, this, std::move(back)));

    // The summary card and the list share this one widget, which the AsyncView below takes as a
    // single piece of content.
    auto* listPage = new QWidget();
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 16, 0, 0);
    listLayout->setSpacing(12);

    auto* summary = new QFrame(listPage);
    summary->setObjectName(QStringLiteral("SyncConflictsSummary"));
    // Both colours come from the danger colour and differ in opacity: alpha 0x1A is 26 of 255,
    // about 10 %, for the ground, and 0x59 is 89, about 35 %, for the edge. HexArgb carries that
    // alpha into the style sheet; the plain colour name would drop it.
    QColor ground = KestrumColors::danger;
    ground.setAlpha(0x1A);
    QColor edge = KestrumColors::danger;
    edge.setAlpha(0x59);
    // The object name limits the rule to this frame. A bare QFrame selector would also draw the
    // border around the labels inside, since QLabel derives from QFrame.
    summary->setStyleSheet(
        QStringLiteral("QFrame#SyncConflictsSummary { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(ground.name(QColor::HexArgb), edge.name(QColor::HexArgb)));
    auto* summaryLayout = new QHBoxLayout(summary);
    summaryLayout->setContentsMargins(16, 14, 16, 14);
    summaryLayout->setSpacing(12);
    auto* warning = new QLabel(summary);
    warning->setPixmap(appIcon(AppIcon::warning, KestrumColors::danger, false, 24).pixmap(24, 24));
    summaryLayout->addWidget(warning, 0, Qt::AlignTop);
    auto* summaryText = new QVBoxLayout();
    summaryText->setSpacing(4);
    summaryCount_ = new QLabel(summary);
    summaryCount_->setObjectName(QStringLiteral("SyncConflictsSummaryCount"));
    summaryCount_->setProperty("role", "heading");
    summaryText->addWidget(summaryCount_);
    auto* hint = new QLabel(QStringLiteral("Pick a side per conflict, or resolve them all at once."), summary);
    hint->setProperty("role", "secondary");
    hint->setWordWrap(true);
    summaryText->addWidget(hint);
    auto* bulk = new QHBoxLayout();
    bulk->setSpacing(10);
    allMine_ = new QPushButton(QStringLiteral("All mine"), summary);
    allTheirs_ = new QPushButton(QStringLiteral("All theirs"), summary);
    bulk->addWidget(allMine_);
    bulk->addWidget(allTheirs_);
    bulk->addStretch(1);
    summaryText->addSpacing(6);
    summaryText->addLayout(bulk);
    summaryLayout->addLayout(summaryText, 1);

    // The side margins sit on this row rather than on the page layout, so the card is inset by 16
    // while the list keeps the full width.
    auto* summaryRow = new QHBoxLayout();
    summaryRow->setContentsMargins(16, 0, 16, 0);
    summaryRow->addWidget(summary);
    listLayout->addLayout(summaryRow);

    // The message callbacks hold the container by reference, so it has to outlive the controller.
    // The confirm callback holds a guarded pointer that turns null with the page.
    SyncConflictsScreenController::Deps deps;
    deps.resolver = std::move(resolver);
    deps.showMessage = [&ref](const QString& text) { showTransientMessage(ref, text); };
    deps.showFailure = [&ref](const QString& text) { showFailureMessage(ref, text); };
    deps.confirm = [page = QPointer<QWidget>(this)](
                       QString title, QString text) { return askBulkResolve(page, title, text); };
    controller_ = new SyncConflictsScreenController(ref, std::move(deps), this);

    // A view does not take ownership of its model or delegate; the delegate therefore gets the
    // page as parent.
    delegate_ = new SyncConflictCardDelegate(std::move(clock), this);
    list_ = new QListView(listPage);
    list_->setObjectName(QStringLiteral("SyncConflictsList"));
    list_->setModel(controller_->model());
    list_->setItemDelegate(delegate_);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    // Cards can be tall with their payloads open, and scrolling by item would jump a whole card at
    // a time.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    fitRowsToViewport(list_);
    list_->setResizeMode(QListView::Adjust);
    // Row heights differ with the payload panels, so the view must ask for each size instead of
    // reusing the first one.
    list_->setUniformItemSizes(false);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setStyleSheet(QStringLiteral("QListView#SyncConflictsList { background: transparent; border: none; }"));
    listLayout->addWidget(list_, 1);

    body_ = new AsyncView(listPage,
        {AppIcon::check, QStringLiteral("No sync conflicts. All clean."), QStringLiteral("Couldn't load conflicts."),
            [this] { controller_->retry(); }},
        this);
    layout->addWidget(body_, 1);

    // In the connections below, true keeps the local side and false the remote one.
    auto* controller = controller_;
    connect(allMine_, &QPushButton::clicked, this, [controller] { runDetached(controller->resolveAll(true)); });
    connect(allTheirs_, &QPushButton::clicked, this, [controller] { runDetached(controller->resolveAll(false)); });
    connect(delegate_, &SyncConflictCardDelegate::keepMineClicked, this,
        [controller](const QString& id) { runDetached(controller->resolveOne(id, true)); });
    connect(delegate_, &SyncConflictCardDelegate::keepTheirsClicked, this,
        [controller](const QString& id) { runDetached(controller->resolveOne(id, false)); });
    // Opening or closing the payloads changes the card's height, which the view learns only from
    // sizeHintChanged. The row is looked up by id after the toggle, and a negative one means there
    // is nothing to lay out again.
    connect(delegate_, &SyncConflictCardDelegate::togglePayloadsClicked, this, [this](const QString& id) {
        controller_->togglePayloads(id);
        const int row = model()->rowOf(id);
        if (row >= 0)
            emit delegate_->sizeHintChanged(model()->index(row));
    });
    connect(controller_, &SyncConflictsScreenController::changed, this, &SyncConflictsScreenV2::render);
    connect(model(), &QAbstractItemModel::dataChanged, this, &SyncConflictsScreenV2::updateSpinner);
    // About 30 repaints a second. The timer changes no data; it just makes the visible cards paint
    // again.
    spinTimer_.setInterval(33);
    connect(&spinTimer_, &QTimer::timeout, list_->viewport(), qOverload<>(&QWidget::update));
    render();
}

EmptyState* SyncConflictsScreenV2::emptyState() const
{
    return body_->emptyState();
}

EmptyState* SyncConflictsScreenV2::errorState() const
{
    return body_->errorState();
}

// The summary text and the spinner are refreshed in every state, so they are current when the list
// comes back.
void SyncConflictsScreenV2::render()
{
    switch (controller_->body()) {
    case Body::loading:
        body_->showLoading();
        break;
    case Body::failed:
        body_->showError(QString());
        break;
    case Body::empty:
        body_->showEmpty();
        break;
    case Body::list:
        body_->showData();
        break;
    }
    summaryCount_->setText(controller_->summary());
    updateSpinner();
}

// Calling start() on a running timer restarts its interval, so changes arriving faster than every
// 33 ms would keep it from firing; hence the check. With no busy card the timer stops and the page
// causes no idle repaints.
void SyncConflictsScreenV2::updateSpinner()
{
    if (model()->anyBusy()) {
        if (!spinTimer_.isActive())
            spinTimer_.start();
    } else {
        spinTimer_.stop();
    }
}

} // namespace corvanta
