/*
 * Builds the page by wiring three parts: a controller that does the work, a delegate that paints
 * the runs, and the base view that shows both. User actions become detached controller tasks, and
 * the controller asks for dialogs back through the callbacks in its Deps. Those callbacks hold a
 * QPointer instead of the page itself, since a task can outlast the page. The controller must
 * exist before the delegate's signal and the base view are connected to it.
 */
#include "research/views/topic_research_screen.h"

#include "research/topic_research_screen_controller.h"
#include "research/views/job_run_dialogs.h"
#include "research/views/job_widgets.h"
#include "research/views/topic_research_config_dialog.h"
#include "research/views/topic_research_run_delegate.h"
#include "ui/app_icons.h"
#include "ui/dialog_request.h"
#include "ui/kestrum_theme.h"
#include "ui/router.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {
// A free coroutine: it must not live in a lambda object that the page may destroy meanwhile.
Task<void> showRunDialog(QPointer<QWidget> page, TopicResearchRunModel run)
{
    // The page may be gone by the time this runs; without the test the dialog would be created
    // with no parent.
    if (!page)
        co_return;
    auto ask = askAccepted(new TopicResearchRunDialog(run, page));
    co_await std::move(ask);
}

QWidget* buildNoProjectView(ProviderContainer& ref, QWidget* parent)
{
    auto* view = new QWidget(parent);
    auto* column = new QVBoxLayout(view);
    auto* browse =
        new QPushButton(appIcon(AppIcon::folder, KestrumColors::textPrimary), QStringLiteral("Browse projects"), view);
    // The view is the context object, so the connection ends with it. The container is captured by
    // reference and must outlive the view; the router is looked up on each click and may be null.
    QObject::connect(browse, &QPushButton::clicked, view, [&ref] {
        if (Router* router = ref.read(routerProvider))
            router->go(QStringLiteral("/projects"));
    });
    column->addWidget(browse, 0, Qt::AlignCenter);
    return view;
}
} // namespace

TopicResearchScreen::TopicResearchScreen(ProviderContainer& ref, QWidget* parent)
    : JobScreenView(ref,
          {QStringLiteral("Topics Research"), QStringLiteral("Research Config"), QStringLiteral("Research Runs"),
              QStringLiteral("No research runs yet.")},
          parent)
{
    setObjectName(QStringLiteral("TopicResearchScreen"));
    QPointer<QWidget> page(this);
    TopicResearchScreenController::Deps deps;
    deps.askConfig = [page](TopicResearchConfigDraft draft, QString projectName) {
        return showTopicResearchConfigDialog(page, std::move(draft), std::move(projectName));
    };
    deps.showRun = [page](TopicResearchRunModel run) { return showRunDialog(page, std::move(run)); };
    controller_ = new TopicResearchScreenController(ref, std::move(deps), this);

    // The lambdas below capture this local pointer, so they depend on the controller and not on
    // the page's members.
    TopicResearchScreenController* c = controller_;
    delegate_ = new TopicResearchRunDelegate(this);
    connect(delegate_, &TopicResearchRunDelegate::runClicked, c,
        [c](const QString& runId) { runDetached(c->showRunDetails(runId)); });
    // The four actions are matched by position: edit config, trigger run, scheduler tick, prune.
    // Swapping two would still compile.
    attach(c, delegate_, buildNoProjectView(ref, this),
        {[c] { runDetached(c->upsertConfig()); }, [c] { runDetached(c->triggerRun()); },
            [c] { runDetached(c->schedulerTick()); }, [c] { runDetached(c->prune()); }});
}

TopicResearchScreen::~TopicResearchScreen() = default;

// Appends one label per line and removes nothing, so a column that is filled again must be emptied
// first. It needs controller_ to be set.
void TopicResearchScreen::fillConfigLines(QVBoxLayout* column, QWidget* card)
{
    for (const QString& line : controller_->configLines())
        column->addWidget(buildWrappedLabel(line, card));
}

} // namespace corvanta
