#include "account/views/sync_conflicts_screen_v2.h"

#include "data/repos/sync_conflict_repo.h"
#include "data/sync/sync_conflict_resolver.h"
#include "data/db/database_providers.h"
#include "data/sync/sync_providers.h"
#include "account/views/sync_conflict_card_delegate.h"
#include "account/views/sync_conflict_list_model.h"
#include "frame/transient_message_host.h"
#include "ui/app_icons.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/empty_state.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/kestrum_theme.h"
#include "account/sync_conflict_labels.h"
#include "ui/confirm_action_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvanta {

namespace {

QWidget* buildLoadingPage(CircularProgressIndicator*& indicator, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    indicator = new CircularProgressIndicator(32, 3.5, KestrumColors::accent, page);
    layout->addStretch(1);
    layout->addWidget(indicator, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return page;
}

QWidget* centered(QWidget* content, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(content, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return page;
}

// Reaches the sync engine when a resolution is asked for, so the page opens without it.
class RegistrySyncConflictResolver final : public SyncConflictResolver {
public:
    explicit RegistrySyncConflictResolver(ProviderContainer& ref) : ref_(&ref) {}
    Task<void> resolveConflictUseLocal(QString conflictId) override
    {
        return ref_->read(syncServiceProvider)->resolveConflictUseLocal(std::move(conflictId));
    }
    Task<void> resolveConflictKeepRemote(QString conflictId) override
    {
        return ref_->read(syncServiceProvider)->resolveConflictKeepRemote(std::move(conflictId));
    }

private:
    ProviderContainer* ref_;
};

} // namespace

SyncConflictsScreenV2* buildSyncConflictsScreen(ProviderContainer& ref, QWidget* parent)
{
    const auto database = ref.read(appDatabaseProvider);
    return new SyncConflictsScreenV2(ref, SyncConflictRepo(*database).watchOpenConflicts(),
        std::make_shared<RegistrySyncConflictResolver>(ref), systemClock(), parent);
}

SyncConflictsScreenV2::SyncConflictsScreenV2(ProviderContainer& ref, LiveQuery<std::vector<SyncConflict>> openConflicts,
    std::shared_ptr<SyncConflictResolver> resolver, std::shared_ptr<const Clock> clock, QWidget* parent)
    : QWidget(parent), ref_(ref), query_(std::move(openConflicts)), resolver_(std::move(resolver)),
      clock_(std::move(clock))
{
    setObjectName(QStringLiteral("SyncConflictsScreenV2"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildKestrumAppBar(ref_, QStringLiteral("Sync conflicts"), {}, this));

    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_, 1);

    stack_->addWidget(buildLoadingPage(loading_, stack_));
    error_ = new EmptyState(
        AppIcon::error, QStringLiteral("Couldn't load conflicts."), QStringLiteral("Retry"), [this] { retry(); });
    stack_->addWidget(centered(error_, stack_));
    empty_ = new EmptyState(AppIcon::check, QStringLiteral("No sync conflicts. All clean."));
    stack_->addWidget(centered(empty_, stack_));

    listPage_ = new QWidget(stack_);
    auto* listLayout = new QVBoxLayout(listPage_);
    listLayout->setContentsMargins(0, 16, 0, 0);
    listLayout->setSpacing(12);

    auto* summary = new QFrame(listPage_);
    summary->setObjectName(QStringLiteral("SyncConflictsSummary"));
    QColor ground = KestrumColors::danger;
    ground.setAlpha(0x1A);
    QColor edge = KestrumColors::danger;
    edge.setAlpha(0x59);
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

    auto* summaryRow = new QHBoxLayout();
    summaryRow->setContentsMargins(16, 0, 16, 0);
    summaryRow->addWidget(summary);
    listLayout->addLayout(summaryRow);

    model_ = new SyncConflictListModel(this);
    delegate_ = new SyncConflictCardDelegate(clock_, this);
    list_ = new QListView(listPage_);
    list_->setObjectName(QStringLiteral("SyncConflictsList"));
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    list_->setUniformItemSizes(false);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setStyleSheet(QStringLiteral("QListView#SyncConflictsList { background: transparent; border: none; }"));
    listLayout->addWidget(list_, 1);
    stack_->addWidget(listPage_);

    connect(allMine_, &QPushButton::clicked, this, [this] { runGuarded([this] { resolveAll(true); }); });
    connect(allTheirs_, &QPushButton::clicked, this, [this] { runGuarded([this] { resolveAll(false); }); });
    connect(delegate_, &SyncConflictCardDelegate::keepMineClicked, this, &SyncConflictsScreenV2::keepMine);
    connect(delegate_, &SyncConflictCardDelegate::keepTheirsClicked, this, &SyncConflictsScreenV2::keepTheirs);
    connect(delegate_, &SyncConflictCardDelegate::togglePayloadsClicked, this, &SyncConflictsScreenV2::togglePayloads);
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] { updateSpinner(); });
    spinTimer_.setInterval(33);
    connect(&spinTimer_, &QTimer::timeout, list_->viewport(), qOverload<>(&QWidget::update));

    showBody(Body::loading);
    subscribe();
}

SyncConflictsScreenV2::~SyncConflictsScreenV2()
{
    subscription_.close();
}

SyncConflictsScreenV2::Body SyncConflictsScreenV2::body() const
{
    return Body(stack_->currentIndex());
}

void SyncConflictsScreenV2::showBody(Body body)
{
    stack_->setCurrentIndex(int(body));
}

void SyncConflictsScreenV2::subscribe()
{
    QPointer<SyncConflictsScreenV2> self(this);
    subscription_ = query_.subscribe([self](const AsyncValue<std::vector<SyncConflict>>& value) {
        if (self)
            self->onConflicts(value);
    });
}

void SyncConflictsScreenV2::retry()
{
    subscription_.close();
    showBody(Body::loading);
    subscribe();
}

void SyncConflictsScreenV2::onConflicts(const AsyncValue<std::vector<SyncConflict>>& value)
{
    if (value.hasError()) {
        showBody(Body::failed);
        return;
    }
    const auto* conflicts = value.valueOrNull();
    if (!conflicts) {
        showBody(Body::loading);
        return;
    }
    model_->setConflicts(*conflicts);
    summaryCount_->setText(openSyncConflictsSummary(qsizetype(conflicts->size())));
    showBody(conflicts->empty() ? Body::empty : Body::list);
    updateSpinner();
}

void SyncConflictsScreenV2::updateSpinner()
{
    if (model_->anyBusy()) {
        if (!spinTimer_.isActive())
            spinTimer_.start();
    } else {
        spinTimer_.stop();
    }
}

void SyncConflictsScreenV2::keepMine(const QString& conflictId)
{
    runDetached(resolveOne(conflictId, true));
}

void SyncConflictsScreenV2::keepTheirs(const QString& conflictId)
{
    runDetached(resolveOne(conflictId, false));
}

void SyncConflictsScreenV2::togglePayloads(const QString& conflictId)
{
    model_->togglePayloads(conflictId);
    const int row = model_->rowOf(conflictId);
    if (row >= 0)
        emit delegate_->sizeHintChanged(model_->index(row));
}

Task<void> SyncConflictsScreenV2::resolveOne(QString conflictId, bool keepLocal)
{
    if (model_->cardState(conflictId).busy)
        co_return;
    model_->setBusy(conflictId, true);
    QPointer<SyncConflictsScreenV2> self(this);
    std::shared_ptr<SyncConflictResolver> resolver = resolver_;
    std::exception_ptr failure;
    try {
        Task<void> call =
            keepLocal ? resolver->resolveConflictUseLocal(conflictId) : resolver->resolveConflictKeepRemote(conflictId);
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        model_->setBusy(conflictId, false);
        showTransientMessage(ref_, QStringLiteral("Resolve failed: ") + describeException(failure));
        co_return;
    }
    // The card stays busy until the conflict leaves the live list.
    showTransientMessage(ref_, keepLocal ? QStringLiteral("Kept mine.") : QStringLiteral("Kept theirs."));
}

void SyncConflictsScreenV2::resolveAll(bool keepLocal)
{
    std::vector<QString> ids;
    for (const SyncConflict& conflict : model_->conflicts())
        ids.push_back(conflict.id);
    runDetached([](QPointer<SyncConflictsScreenV2> self, std::vector<QString> ids, bool keepLocal) -> Task<void> {
        auto ask = ConfirmActionDialog::ask(self, bulkResolveTitle(qsizetype(ids.size()), keepLocal),
            bulkResolveText(keepLocal), QStringLiteral("Resolve"));
        const bool confirmed = co_await ask;
        if (!confirmed || !self)
            co_return;
        auto run = self->resolveMany(std::move(ids), keepLocal);
        co_await run;
    }(this, std::move(ids), keepLocal));
}

Task<void> SyncConflictsScreenV2::resolveMany(std::vector<QString> conflictIds, bool keepLocal)
{
    QPointer<SyncConflictsScreenV2> self(this);
    std::shared_ptr<SyncConflictResolver> resolver = resolver_;
    int resolved = 0;
    bool anyFailed = false;
    QString lastError;
    for (const QString& id : conflictIds) {
        std::exception_ptr failure;
        try {
            Task<void> call =
                keepLocal ? resolver->resolveConflictUseLocal(id) : resolver->resolveConflictKeepRemote(id);
            co_await std::move(call);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            anyFailed = true;
            lastError = describeException(failure);
        } else {
            ++resolved;
        }
    }
    if (!self)
        co_return;
    showTransientMessage(ref_, bulkResolveOutcome(resolved, lastError, anyFailed));
}

} // namespace corvanta
