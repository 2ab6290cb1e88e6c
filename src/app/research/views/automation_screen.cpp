/*
 * Connects the automation page's controller to its widgets. The constructor gives the controller
 * its dialogs, navigation and poll delay as callbacks, then links the row buttons and the four
 * page actions to controller coroutines, which run detached. The page keeps no state of its own
 * besides pointers to the controller and the delegate; fillConfigLines() reads what it shows from
 * the controller.
 */
#include "research/views/automation_screen.h"

#include "research/automation_screen_controller.h"
#include "research/views/automation_config_dialog.h"
#include "research/views/automation_run_delegate.h"
#include "research/views/job_run_dialogs.h"
#include "research/views/job_widgets.h"
#include "ui/app_icons.h"
#include "ui/dialog_request.h"
#include "ui/kestrum_theme.h"
#include "ui/router.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {
// A free coroutine: it must not live in a lambda object that the page may destroy meanwhile.
Task<std::optional<AutomationRunOutput>> askRunDetails(QPointer<QWidget> page, AutomationRunDetails details)
{
    // A page that is already destroyed gives the same answer as a dialog closed without a choice.
    if (!page)
        co_return std::nullopt;
    auto ask = askDialog(new AutomationRunDetailsDialog(details, page));
    const std::optional<AutomationRunOutput> chosen = co_await std::move(ask);
    co_return chosen;
}

QWidget* buildNoProjectView(ProviderContainer& ref, QWidget* parent)
{
    auto* view = new QWidget(parent);
    auto* column = new QVBoxLayout(view);
    // Stretch 1 above and 2 below place the content a third of the way down the spare height,
    // slightly above the middle.
    column->addStretch(1);
    auto* icon = new QLabel(view);
    icon->setPixmap(appIcon(AppIcon::bolt, KestrumColors::textSecondary, false, 64).pixmap(64, 64));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(buildHeading(QStringLiteral("No project selected"), view), 0, Qt::AlignHCenter);
    column->addWidget(
        new QLabel(QStringLiteral("Select a project to configure and monitor Auto Mode."), view), 0, Qt::AlignHCenter);
    auto* browse = new QPushButton(QStringLiteral("Browse projects"), view);
    // `ref` is captured by reference, so the container must outlive this view. With no router
    // available the click does nothing.
    QObject::connect(browse, &QPushButton::clicked, view, [&ref] {
        if (Router* router = ref.read(routerProvider))
            router->go(QStringLiteral("/projects"));
    });
    column->addWidget(browse, 0, Qt::AlignHCenter);
    column->addStretch(2);
    return view;
}
} // namespace

AutomationScreen::AutomationScreen(
    ProviderContainer& ref, QWidget* parent, std::function<Task<void>(std::chrono::milliseconds)> pollDelay)
    : JobScreenView(ref,
          {QStringLiteral("Automation"), QStringLiteral("Auto Mode"), QStringLiteral("Automation Runs"),
              QStringLiteral("No automation runs yet.")},
          parent)
{
    setObjectName(QStringLiteral("AutomationScreen"));
    // The callbacks below hold this guarded pointer instead of `this`. It turns null once the page
    // is destroyed, and the coroutines that open the dialogs check it before using the page as
    // parent.
    QPointer<QWidget> page(this);
    AutomationScreenController::Deps deps;
    // The lambda is not a coroutine itself: it returns the task of a free function whose arguments
    // are copied into its own frame, so the task does not depend on the lambda object.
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

    AutomationScreenController* c = controller_;
    delegate_ = new AutomationRunDelegate(this);
    // The controller is the context object of these connections, so they end when it is destroyed
    // and `c` is not used after that.
    connect(delegate_, &AutomationRunDelegate::detailsClicked, c,
        [c](const QString& runId) { runDetached(c->showRunDetails(runId)); });
    connect(delegate_, &AutomationRunDelegate::approveClicked, c,
        [c](const QString& runId, const QString& action) { runDetached(c->approve(runId, action)); });
    connect(delegate_, &AutomationRunDelegate::rejectClicked, c,
        [c](const QString& runId) { runDetached(c->reject(runId)); });
    // Called once controller_ and delegate_ are set, because fillConfigLines() reads controller_
    // without a check. The four callbacks are matched by position: configure, trigger a run,
    // scheduler tick, prune history. Swapping two would compile and attach the wrong action to a
    // button.
    attach(c, delegate_, buildNoProjectView(ref, this),
        {[c] { runDetached(c->upsertConfig()); }, [c] { runDetached(c->triggerRun()); },
            [c] { runDetached(c->runSchedulerTick()); }, [c] { runDetached(c->pruneHistory()); }});
}

AutomationScreen::~AutomationScreen() = default;

void AutomationScreen::fillConfigLines(QVBoxLayout* column, QWidget* card)
{
    const QStringList lines = controller_->configLines();
    const auto& config = controller_->config();
    if (!config) {
        // value(0) gives an empty text if the list is empty, where at(0) would assert.
        column->addWidget(new QLabel(lines.value(0), card));
    } else {
        auto* statusRow = new QHBoxLayout();
        statusRow->addWidget(new QLabel(lines.at(0), card));
        statusRow->addWidget(buildStatusChip(config->status, card));
        statusRow->addWidget(new QLabel(lines.at(1), card));
        statusRow->addStretch(1);
        column->addLayout(statusRow);
        for (qsizetype i = 2; i < lines.size(); ++i)
            column->addWidget(buildWrappedLabel(lines.at(i), card));
    }
    // Added with or without a configuration, below whatever was shown above.
    const QString unsupported = controller_->unsupportedLine();
    if (!unsupported.isEmpty())
        column->addWidget(buildWrappedLabel(unsupported, card));
}

} // namespace corvanta
