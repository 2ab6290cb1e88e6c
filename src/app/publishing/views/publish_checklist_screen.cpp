/*
 * Shows the publish checklist page under an app bar, inside a scroll area. The controller holds
 * the state and the actions; render reads its view and builds a fresh body for the current case: a
 * spinner, an error, an empty card or the full checklist. It runs once from the constructor, again
 * after each change signal, and when a resize crosses the wide layout limit. Controls in the body
 * call back into the controller, whose change signal then leads to the next render.
 */
#include "publishing/views/publish_checklist_screen.h"

#include "core/platform_providers.h"
#include "core/transient_message_host.h"
#include "platform/clipboard.h"
#include "publishing/publish_checklist_rules.h"
#include "publishing/views/publish_checklist_views.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/kestrum_theme.h"
#include "ui/router.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// The width, in Qt's device-independent pixels, from which the checklist is shown in two columns.
constexpr int kWideLayoutMin = 1100;

// Binds the controller's outside effects to the real clipboard, message host and router, so that
// the other constructor can be given different ones. The lambdas capture a plain pointer, so the
// container must outlive the controller that holds them.
PublishChecklistController::Deps pageDeps(ProviderContainer& ref)
{
    ProviderContainer* container = &ref;
    PublishChecklistController::Deps deps;
    deps.copyText = [container](const QString& text) { requirePlatformPlugin<Clipboard>(*container).setText(text); };
    deps.showMessage = [container](const QString& text) { showTransientMessage(*container, text); };
    deps.go = [container](const QString& route) { container->read(routerProvider)->go(route); };
    return deps;
}

// Equal stretches above and below keep the child in the vertical middle, provided the caller gives
// the box spare height, as render does with a stretch factor of 1.
QWidget* centred(QWidget* child, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->addStretch();
    layout->addWidget(child, 0, Qt::AlignHCenter);
    layout->addStretch();
    return box;
}

} // namespace

PublishChecklistScreen::PublishChecklistScreen(
    ProviderContainer& ref, const std::optional<QString>& draftId, QWidget* parent)
    : PublishChecklistScreen(ref, draftId, pageDeps(ref), parent)
{}

PublishChecklistScreen::PublishChecklistScreen(ProviderContainer& ref, const std::optional<QString>& draftId,
    PublishChecklistController::Deps deps, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PublishChecklistScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildKestrumAppBar(ref, QStringLiteral("Publish checklist"), {}, this));
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll_, 1);
    controller_ = new PublishChecklistController(ref, draftId, std::move(deps), this);
    // Queued: a change often comes from a control inside the body that is about to be rebuilt.
    connect(
        controller_, &PublishChecklistController::changed, this, &PublishChecklistScreen::render, Qt::QueuedConnection);
    // The first body is built directly, without waiting for a signal. It needs both scroll_ and
    // controller_, so it stays after their creation.
    render();
}

void PublishChecklistScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Rebuilds only when the limit is crossed: going from 1099 to 1100 renders again, while 1100
    // to 1400 leaves the body and its control state alone.
    if ((event->size().width() >= kWideLayoutMin) != wide_)
        render();
}

void PublishChecklistScreen::render()
{
    using Body = PublishChecklistController::View::Body;
    const auto& v = controller_->view();
    // Stored so that resizeEvent can compare against the layout the current body was built with.
    wide_ = width() >= kWideLayoutMin;
    // Built without a parent and handed over complete at the end, so the old body stays in place
    // until the new one is ready.
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    // The callbacks below run long after render returns, so they copy this pointer and do not
    // capture the local `v`. The controller is a child of the screen and stays the same across
    // rebuilds.
    auto* c = controller_;
    const auto scopeStrip = [&] {
        return new PublishChecklistScopeStrip(
            v.project ? std::optional(v.project->name) : std::nullopt,
            v.activePost ? std::optional(v.activePost->title) : std::nullopt, v.allPosts,
            [c](bool on) { c->setAllPosts(on); }, body);
    };
    switch (v.body) {
    case Body::loadingDrafts:
    case Body::loadingProfile:
        layout->addWidget(centred(new CircularProgressIndicator(32, 3, KestrumColors::accent, body), body), 1);
        break;
    case Body::draftsError:
    case Body::profileError: {
        auto* error = new QLabel(v.error, body);
        error->setWordWrap(true);
        error->setObjectName(QStringLiteral("checklistError"));
        layout->addWidget(error);
        layout->addStretch();
        break;
    }
    case Body::noDrafts:
        layout->addWidget(scopeStrip());
        layout->addWidget(new EmptyChecklistDraftCard(
            v.allPosts, [c] { c->openCompose(); }, body));
        layout->addStretch();
        break;
    case Body::checklist: {
        layout->addWidget(scopeStrip());
        PublishChecklistDraftPanel::Actions actions{
            .selectDraft = [c](std::optional<QString> id) { c->selectDraft(id); },
            .labelOf = [](const Draft& d) { return checklistDraftLabel(d.canonicalMarkdown); },
            .openInCompose = [c] { c->openInCompose(); },
            .copyReport = [c] { c->copyReport(); },
            .copyRevisionPrompt = [c] { c->copyRevisionPrompt(); },
        };
        // Dereferences v.draft without a check, so this case relies on the controller choosing the
        // checklist body only when a draft is present.
        auto* draftPanel = new PublishChecklistDraftPanel(v.drafts, *v.draft, v.activePost, v.allPosts, v.passed,
            v.total, v.scopedSourceCount, std::move(actions), body);
        auto* rubric = new PublishChecklistPanel(v.checks, body);
        auto* flow = new AssistedPublishFlowPanel(body);
        if (wide_) {
            auto* row = new QHBoxLayout;
            // The draft panel keeps a fixed width, and the right column takes all the remaining
            // space through its stretch factor.
            draftPanel->setFixedWidth(390);
            row->addWidget(draftPanel, 0, Qt::AlignTop);
            auto* column = new QVBoxLayout;
            column->addWidget(rubric);
            column->addWidget(flow);
            column->addStretch();
            row->addLayout(column, 1);
            layout->addLayout(row);
        } else {
            layout->addWidget(draftPanel);
            layout->addWidget(rubric);
            layout->addWidget(flow);
        }
        layout->addStretch();
        break;
    }
    }
    // The scroll area deletes the body it held.
    scroll_->setWidget(body);
    body_ = body;
}

} // namespace corvanta
