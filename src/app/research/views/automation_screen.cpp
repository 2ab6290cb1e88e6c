#include "research/views/automation_screen.h"

#include "frame/views/router.h"
#include "research/automation_screen_controller.h"
#include "research/job_display.h"
#include "research/views/automation_config_dialog.h"
#include "research/views/job_run_dialogs.h"
#include "research/views/job_widgets.h"
#include "ui/app_icons.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/empty_state.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/dialog_request.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {
// Free coroutines: they must not live in a lambda object that the page may destroy meanwhile.
Task<std::optional<AutomationRunOutput>> askRunDetails(QPointer<QWidget> page, AutomationRunDetails details)
{
    if (!page)
        co_return std::nullopt;
    auto ask = askDialog(new AutomationRunDetailsDialog(details, page));
    const std::optional<AutomationRunOutput> chosen = co_await std::move(ask);
    co_return chosen;
}

QPushButton* actionButton(const QString& text, bool enabled, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setEnabled(enabled);
    return button;
}
} // namespace

AutomationScreen::AutomationScreen(
    ProviderContainer& ref, QWidget* parent, std::function<Task<void>(std::chrono::milliseconds)> pollDelay)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AutomationScreen"));
    QPointer<QWidget> page(this);
    AutomationScreenController::Deps deps;
    deps.askConfig = [page](AutomationConfigDraft draft, std::optional<QString> postTitle, QString projectName) {
        return showAutomationConfigDialog(page, std::move(draft), std::move(postTitle), std::move(projectName));
    };
    deps.showRunDetails = [page](AutomationRunDetails details) { return askRunDetails(page, std::move(details)); };
    deps.navigate = [&ref](const QString& location) {
        if (Router* router = ref.read(routerProvider))
            router->go(location);
    };
    deps.delay = std::move(pollDelay);
    controller_ = new AutomationScreenController(ref, std::move(deps), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    refresh_ = new QToolButton(this);
    refresh_->setIcon(appIcon(AppIcon::sync, KestrumColors::appBarForeground));
    refresh_->setToolTip(QStringLiteral("Refresh"));
    connect(refresh_, &QToolButton::clicked, this, [this] { runDetached(controller_->refresh()); });
    appBar_ = buildKestrumAppBar(ref, QStringLiteral("Automation"), {refresh_}, this);
    layout->addWidget(appBar_);

    body_ = new QStackedWidget(this);
    empty_ = new QWidget(body_);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->addStretch(1);
    auto* icon = new QLabel(empty_);
    icon->setPixmap(appIcon(AppIcon::bolt, KestrumColors::textSecondary, false, 64).pixmap(64, 64));
    emptyColumn->addWidget(icon, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(buildHeading(QStringLiteral("No project selected"), empty_), 0, Qt::AlignHCenter);
    emptyColumn->addWidget(new QLabel(QStringLiteral("Select a project to configure and monitor Auto Mode."), empty_),
        0, Qt::AlignHCenter);
    auto* browse = new QPushButton(QStringLiteral("Browse projects"), empty_);
    connect(browse, &QPushButton::clicked, this, [&ref] {
        if (Router* router = ref.read(routerProvider))
            router->go(QStringLiteral("/projects"));
    });
    emptyColumn->addWidget(browse, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(2);
    body_->addWidget(empty_);
    scroll_ = new QScrollArea(body_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    body_->addWidget(scroll_);
    layout->addWidget(body_, 1);

    connect(controller_, &AutomationScreenController::changed, this, &AutomationScreen::render);
    render();
}

AutomationScreen::~AutomationScreen() = default;

void AutomationScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (loaded_)
        return;
    loaded_ = true;
    // After the first frame.
    QPointer<AutomationScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            runDetached(self->controller_->refresh());
    });
}

QPushButton* AutomationScreen::button(const QString& text) const
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(const_cast<AutomationScreen*>(this)))
            return b;
    return nullptr;
}

QStringList AutomationScreen::shownTexts() const
{
    QStringList texts;
    if (content_)
        for (QLabel* label : content_->findChildren<QLabel*>())
            texts << label->text();
    return texts;
}

void AutomationScreen::render()
{
    AutomationScreenController* c = controller_;
    refresh_->setEnabled(c->canRefresh());
    if (!c->hasProject()) {
        body_->setCurrentWidget(empty_);
        return;
    }
    body_->setCurrentWidget(scroll_);
    const int scrollY = scroll_->verticalScrollBar() ? scroll_->verticalScrollBar()->value() : 0;
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    if (!c->errorText().value_or(QString()).trimmed().isEmpty())
        column->addWidget(buildErrorCard(*c->errorText(), content));

    QVBoxLayout* cardColumn = nullptr;
    column->addWidget(buildJobCard(content, &cardColumn));
    QWidget* card = cardColumn->parentWidget();
    cardColumn->addWidget(buildHeading(QStringLiteral("Auto Mode"), card));
    const QStringList lines = c->configLines();
    if (const auto& config = c->config()) {
        auto* statusRow = new QHBoxLayout();
        statusRow->addWidget(new QLabel(lines.at(0), card));
        statusRow->addWidget(buildStatusChip(config->status, card));
        statusRow->addWidget(new QLabel(lines.at(1), card));
        statusRow->addStretch(1);
        cardColumn->addLayout(statusRow);
        for (qsizetype i = 2; i < lines.size(); ++i)
            cardColumn->addWidget(buildWrappedLabel(lines.at(i), card));
    } else {
        cardColumn->addWidget(new QLabel(lines.value(0), card));
    }
    if (!c->unsupportedLine().isEmpty())
        cardColumn->addWidget(buildWrappedLabel(c->unsupportedLine(), card));
    auto* buttons = new QHBoxLayout();
    auto* configure = actionButton(c->configureLabel(), c->canConfigure(), card);
    connect(configure, &QPushButton::clicked, c, [c] { runDetached(c->upsertConfig()); });
    auto* runNow = actionButton(QStringLiteral("Run Now"), c->canRunNow(), card);
    connect(runNow, &QPushButton::clicked, c, [c] { runDetached(c->triggerRun()); });
    auto* tick = actionButton(QStringLiteral("Scheduler Tick"), c->canUseRuns(), card);
    connect(tick, &QPushButton::clicked, c, [c] { runDetached(c->runSchedulerTick()); });
    auto* prune = actionButton(QStringLiteral("Prune 180d"), c->canUseRuns(), card);
    connect(prune, &QPushButton::clicked, c, [c] { runDetached(c->pruneHistory()); });
    for (QPushButton* b : {configure, runNow, tick, prune})
        buttons->addWidget(b);
    buttons->addStretch(1);
    cardColumn->addLayout(buttons);

    column->addWidget(buildHeading(QStringLiteral("Automation Runs"), content));
    if (c->isBusy() && c->runs().empty()) {
        column->addWidget(new CircularProgressIndicator(32, 3, KestrumColors::accent, content), 0, Qt::AlignHCenter);
    } else if (c->runs().empty()) {
        QVBoxLayout* none = nullptr;
        column->addWidget(buildJobCard(content, &none));
        none->addWidget(new QLabel(QStringLiteral("No automation runs yet."), none->parentWidget()));
    }
    for (const AutomationRunModel& run : c->runs()) {
        QVBoxLayout* runColumn = nullptr;
        column->addWidget(buildJobCard(content, &runColumn));
        QWidget* runCard = runColumn->parentWidget();
        auto* head = new QHBoxLayout();
        auto* id = new QLabel(run.id, runCard);
        QFont bold = id->font();
        bold.setWeight(QFont::DemiBold);
        id->setFont(bold);
        head->addWidget(id);
        head->addWidget(buildStatusChip(run.status, runCard));
        head->addStretch(1);
        runColumn->addLayout(head);
        runColumn->addWidget(
            new QLabel(QStringLiteral("trigger=%1 · spend=$%2 · updated=%3")
                           .arg(run.triggerType, QString::number(run.spendUsd, 'f', 2), formatJobTime(run.updatedAt)),
                runCard));
        const QString summary = run.summary.value_or(QString()).trimmed();
        if (!summary.isEmpty())
            runColumn->addWidget(buildWrappedLabel(summary, runCard));
        auto* actions = new QHBoxLayout();
        const QString runId = run.id;
        auto* details = actionButton(QStringLiteral("Details"), !c->isBusy(), runCard);
        connect(details, &QPushButton::clicked, c, [c, runId] { runDetached(c->showRunDetails(runId)); });
        actions->addWidget(details);
        if (run.status == QLatin1String("awaiting_review")) {
            auto* queue = actionButton(QStringLiteral("Approve + Queue"), !c->isBusy(), runCard);
            connect(queue, &QPushButton::clicked, c,
                [c, runId] { runDetached(c->approve(runId, QStringLiteral("queue"))); });
            auto* publish = actionButton(QStringLiteral("Approve + Publish"), !c->isBusy(), runCard);
            connect(publish, &QPushButton::clicked, c,
                [c, runId] { runDetached(c->approve(runId, QStringLiteral("publish"))); });
            auto* reject = actionButton(QStringLiteral("Reject"), !c->isBusy(), runCard);
            connect(reject, &QPushButton::clicked, c, [c, runId] { runDetached(c->reject(runId)); });
            for (QPushButton* b : {queue, publish, reject})
                actions->addWidget(b);
        }
        actions->addStretch(1);
        runColumn->addLayout(actions);
    }
    column->addStretch(1);

    // The old content may be the sender of the click that led here.
    if (content_)
        content_->deleteLater();
    scroll_->takeWidget();
    scroll_->setWidget(content);
    content_ = content;
    scroll_->verticalScrollBar()->setValue(scrollY);
}

} // namespace corvanta
