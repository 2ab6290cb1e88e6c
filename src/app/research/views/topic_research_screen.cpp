#include "research/views/topic_research_screen.h"

#include "frame/views/router.h"
#include "research/topic_research_screen_controller.h"
#include "research/views/job_run_dialogs.h"
#include "research/views/job_widgets.h"
#include "research/views/topic_research_config_dialog.h"
#include "ui/app_icons.h"
#include "ui/circular_progress_indicator.h"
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
// A free coroutine: it must not live in a lambda object that the page may destroy meanwhile.
Task<void> showRunDialog(QPointer<QWidget> page, TopicResearchRunModel run)
{
    if (!page)
        co_return;
    auto ask = askAccepted(new TopicResearchRunDialog(run, page));
    co_await std::move(ask);
}

QPushButton* actionButton(const QString& text, bool enabled, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setEnabled(enabled);
    return button;
}
} // namespace

TopicResearchScreen::TopicResearchScreen(ProviderContainer& ref, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TopicResearchScreen"));
    QPointer<QWidget> page(this);
    TopicResearchScreenController::Deps deps;
    deps.askConfig = [page](TopicResearchConfigDraft draft, QString projectName) {
        return showTopicResearchConfigDialog(page, std::move(draft), std::move(projectName));
    };
    deps.showRun = [page](TopicResearchRunModel run) { return showRunDialog(page, std::move(run)); };
    controller_ = new TopicResearchScreenController(ref, std::move(deps), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    refresh_ = new QToolButton(this);
    refresh_->setIcon(appIcon(AppIcon::sync, KestrumColors::appBarForeground));
    refresh_->setToolTip(QStringLiteral("Refresh"));
    connect(refresh_, &QToolButton::clicked, this, [this] { runDetached(controller_->refresh()); });
    appBar_ = buildKestrumAppBar(ref, QStringLiteral("Topics Research"), {refresh_}, this);
    layout->addWidget(appBar_);

    body_ = new QStackedWidget(this);
    empty_ = new QWidget(body_);
    auto* emptyColumn = new QVBoxLayout(empty_);
    auto* browse = new QPushButton(
        appIcon(AppIcon::folder, KestrumColors::textPrimary), QStringLiteral("Browse projects"), empty_);
    connect(browse, &QPushButton::clicked, this, [&ref] {
        if (Router* router = ref.read(routerProvider))
            router->go(QStringLiteral("/projects"));
    });
    emptyColumn->addWidget(browse, 0, Qt::AlignCenter);
    body_->addWidget(empty_);
    scroll_ = new QScrollArea(body_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    body_->addWidget(scroll_);
    layout->addWidget(body_, 1);

    connect(controller_, &TopicResearchScreenController::changed, this, &TopicResearchScreen::render);
    render();
}

TopicResearchScreen::~TopicResearchScreen() = default;

void TopicResearchScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (loaded_)
        return;
    loaded_ = true;
    QPointer<TopicResearchScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            runDetached(self->controller_->refresh());
    });
}

QPushButton* TopicResearchScreen::button(const QString& text) const
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(const_cast<TopicResearchScreen*>(this)))
            return b;
    return nullptr;
}

QStringList TopicResearchScreen::shownTexts() const
{
    QStringList texts;
    if (content_)
        for (QLabel* label : content_->findChildren<QLabel*>())
            texts << label->text();
    return texts;
}

void TopicResearchScreen::render()
{
    TopicResearchScreenController* c = controller_;
    refresh_->setEnabled(c->canRefresh());
    if (!c->hasProject()) {
        body_->setCurrentWidget(empty_);
        return;
    }
    body_->setCurrentWidget(scroll_);
    const int scrollY = scroll_->verticalScrollBar()->value();
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    if (!c->message().value_or(QString()).trimmed().isEmpty())
        column->addWidget(buildErrorCard(*c->message(), content));

    QVBoxLayout* cardColumn = nullptr;
    column->addWidget(buildJobCard(content, &cardColumn));
    QWidget* card = cardColumn->parentWidget();
    cardColumn->addWidget(buildHeading(QStringLiteral("Research Config"), card));
    for (const QString& line : c->configLines())
        cardColumn->addWidget(buildWrappedLabel(line, card));
    auto* buttons = new QHBoxLayout();
    auto* configure = actionButton(c->configureLabel(), c->canConfigure(), card);
    connect(configure, &QPushButton::clicked, c, [c] { runDetached(c->upsertConfig()); });
    auto* runNow = actionButton(QStringLiteral("Run Now"), c->canRunNow(), card);
    connect(runNow, &QPushButton::clicked, c, [c] { runDetached(c->triggerRun()); });
    auto* tick = actionButton(QStringLiteral("Scheduler Tick"), c->canUseRuns(), card);
    connect(tick, &QPushButton::clicked, c, [c] { runDetached(c->schedulerTick()); });
    auto* prune = actionButton(QStringLiteral("Prune 180d"), c->canUseRuns(), card);
    connect(prune, &QPushButton::clicked, c, [c] { runDetached(c->prune()); });
    for (QPushButton* b : {configure, runNow, tick, prune})
        buttons->addWidget(b);
    buttons->addStretch(1);
    cardColumn->addLayout(buttons);

    column->addWidget(buildHeading(QStringLiteral("Research Runs"), content));
    if (c->isBusy() && c->runs().empty()) {
        column->addWidget(new CircularProgressIndicator(32, 3, KestrumColors::accent, content), 0, Qt::AlignHCenter);
    } else if (c->runs().empty()) {
        QVBoxLayout* none = nullptr;
        column->addWidget(buildJobCard(content, &none));
        none->addWidget(new QLabel(QStringLiteral("No research runs yet."), none->parentWidget()));
    }
    for (const TopicResearchRunModel& run : c->runs()) {
        auto* runCard = new QPushButton(content);
        runCard->setObjectName(QStringLiteral("TopicResearchRunCard"));
        runCard->setText(TopicResearchScreenController::runTitle(run) + QStringLiteral("\n") +
            TopicResearchScreenController::runSubtitle(run) + QStringLiteral("   ›"));
        runCard->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 12px 16px; }"));
        runCard->setEnabled(!c->isBusy());
        const QString runId = run.id;
        connect(runCard, &QPushButton::clicked, c, [c, runId] { runDetached(c->showRunDetails(runId)); });
        column->addWidget(runCard);
    }
    column->addStretch(1);

    if (content_)
        content_->deleteLater();
    scroll_->takeWidget();
    scroll_->setWidget(content);
    content_ = content;
    scroll_->verticalScrollBar()->setValue(scrollY);
}

} // namespace corvanta
