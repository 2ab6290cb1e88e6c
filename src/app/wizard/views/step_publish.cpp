/*
 * Draws the publish step from the state of its controller and turns clicks into controller calls
 * or page openings. render drops the old page and builds a new one in a scroll area, with the body
 * chosen by the controller and buildVersions filling it when there are versions. Clicks start
 * controller tasks detached, and the controller's changed signal brings the result back through a
 * queued render. What is on screen is therefore a copy from the last render. The readiness sheet
 * is a separate dialog that takes its own snapshot of the checks.
 */
#include "wizard/views/step_publish.h"

#include "core/platform_providers.h"
#include "core/transient_message_host.h"
#include "platform/clipboard.h"
#include "platform/link_opener.h"
#include "publishing/social_platform.h"
#include "publishing/views/platform_chip.h"
#include "publishing/views/publish_checklist_views.h"
#include "ui/app_icons.h"
#include "ui/bottom_sheet.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/empty_state.h"
#include "ui/components/flow_layout.h"
#include "ui/components/status_pill.h"
#include "ui/dialog_request.h"
#include "ui/kestrum_theme.h"
#include "ui/router.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Binds the controller's outside actions to the app's services. The lambdas keep a bare pointer to
// the container and look services up when called, so the container has to outlive the controller;
// without a router, go does nothing.
PublishStepController::Deps stepDeps(ProviderContainer& ref)
{
    ProviderContainer* container = &ref;
    PublishStepController::Deps deps;
    deps.showMessage = [container](const QString& text) { showTransientMessage(*container, text); };
    deps.showFailure = [container](const QString& text) { showFailureMessage(*container, text); };
    deps.copyText = [container](const QString& text) { requirePlatformPlugin<Clipboard>(*container).setText(text); };
    deps.openUrl = [container](
                       const QUrl& url) { return requirePlatformPlugin<LinkOpener>(*container).openExternal(url); };
    deps.go = [container](const QString& route) {
        if (Router* router = container->read(routerProvider))
            router->go(route);
    };
    return deps;
}

QLabel* textLabel(const QString& text, QWidget* parent, const QColor& colour = QColor(), bool small = false)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    QString style;
    if (colour.isValid())
        style += QStringLiteral("color: %1;").arg(colour.name());
    if (small)
        style += QStringLiteral("font-size: 12px;");
    l->setStyleSheet(style);
    return l;
}

// A version's card: the whole card opens the version's page.
class PlatformRowCard : public QFrame {
public:
    PlatformRowCard(std::function<void()> onTap, QWidget* parent) : QFrame(parent), onTap_(std::move(onTap))
    {
        setProperty("role", "card");
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The tap counts on release of the left button, and the pointer must still be inside the card:
    // pressing it and dragging off before letting go cancels the tap. An empty onTap_ is accepted
    // and makes the card inert.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_)
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

QWidget* genericChip(const QString& letter, QWidget* parent)
{
    auto* chip = new QLabel(letter, parent);
    chip->setFixedSize(36, 36);
    chip->setAlignment(Qt::AlignCenter);
    chip->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 9px; font-weight: 700;").arg(KestrumColors::cardRaised.name()));
    return chip;
}

// The readiness sheet: the rubric with the two copy and open actions.
class ReadinessSheet : public BottomSheet {
public:
    // The checks are read once here and feed both the subtitle and the panel, so count and list
    // agree: 5 passed out of 7 gives readinessSheetSubtitle(5, 7) above those same 7 checks.
    // Changes made while the sheet is open do not reach it.
    ReadinessSheet(QWidget* window, PublishStepController* controller) : BottomSheet(window, Heights{0.88, 0.5, 1.0})
    {
        const auto checks = controller->checks();
        int passed = 0;
        for (const auto& c : checks)
            passed += c.passed ? 1 : 0;
        auto* head = new QHBoxLayout;
        auto* titles = new QVBoxLayout;
        auto* title = new QLabel(QStringLiteral("Post readiness"), panel());
        title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 600;"));
        titles->addWidget(title);
        titles->addWidget(
            textLabel(readinessSheetSubtitle(passed, int(checks.size())), panel(), KestrumColors::textSecondary));
        head->addLayout(titles, 1);
        auto* close = new QToolButton(panel());
        close->setIcon(appIcon(AppIcon::close, KestrumColors::textPrimary));
        close->setToolTip(QStringLiteral("Close"));
        connect(close, &QToolButton::clicked, this, [this] { reject(); });
        head->addWidget(close, 0, Qt::AlignTop);
        body()->addLayout(head);
        auto* actions = new QWidget(panel());
        auto* flow = new FlowLayout(actions, 8, 8);
        auto* prompt = new QPushButton(
            appIcon(AppIcon::wand, KestrumColors::textPrimary), QStringLiteral("Copy revision prompt"), actions);
        // The sheet is built on the window rather than the step, so the controller may be gone
        // when a button is pressed; the weak pointer turns its part of that press into a no-op.
        QPointer<PublishStepController> c(controller);
        connect(prompt, &QPushButton::clicked, this, [c] {
            if (c)
                c->copyRevisionPrompt();
        });
        auto* full = new QPushButton(QStringLiteral("Open full checklist"), actions);
        full->setProperty("variant", "outlined");
        connect(full, &QPushButton::clicked, this, [this, c] {
            accept();
            if (c)
                c->openFullChecklist();
        });
        flow->addWidget(prompt);
        flow->addWidget(full);
        body()->addWidget(actions);
        auto* scroll = new QScrollArea(panel());
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(new PublishChecklistPanel(checks));
        body()->addWidget(scroll, 1);
    }
    bool answer() const { return true; }
};

// The parameters are taken by value, so the weak pointers live on in the coroutine's frame after
// the caller has returned. Both are checked before the window is asked for. The dialog's answer is
// ignored, since its closing is all that is awaited.
Task<void> showReadinessSheet(QPointer<QWidget> page, QPointer<PublishStepController> controller)
{
    if (!page || !controller)
        co_return;
    auto asked = askDialog(new ReadinessSheet(page->window(), controller));
    co_await asked;
}

} // namespace

// Delegates with the app's own services; the other constructor takes them from the caller, so the
// step can run against different ones.
StepPublish::StepPublish(
    ProviderContainer& ref, Post post, std::function<void(const Variant&)> openPlatform, QWidget* parent)
    : StepPublish(ref, std::move(post), std::move(openPlatform), stepDeps(ref), parent)
{}

StepPublish::StepPublish(ProviderContainer& ref, Post post, std::function<void(const Variant&)> openPlatform,
    PublishStepController::Deps deps, QWidget* parent)
    : QWidget(parent), ref_(ref), openPlatform_(std::move(openPlatform))
{
    setObjectName(QStringLiteral("StepPublish"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    controller_ = new PublishStepController(ref, std::move(post), std::move(deps), this);
    // Coalesced and after the current event: a change often comes from a button being rebuilt.
    connect(controller_, &PublishStepController::changed, this, [this] {
        if (renderQueued_)
            return;
        renderQueued_ = true;
        // Two changes before the event loop turns give one render. The flag is cleared before
        // rendering, so a change raised during render queues another one instead of being lost.
        // With the step as context, the call is dropped if the step is destroyed first.
        QTimer::singleShot(0, this, [this] {
            renderQueued_ = false;
            render();
        });
    });
    render();
}

// Version cards carry the object name "version:" plus the id, so id 42 is found as "version:42". A
// body without cards gives null.
QWidget* StepPublish::row(const QString& variantId) const
{
    // Only the rows shown now: a replaced page lingers as a child until its deferred delete.
    return content_ ? content_->findChild<QWidget*>(QStringLiteral("version:") + variantId) : nullptr;
}

// Compares the exact label, so the result depends on state: a generating button drawn while busy
// reads "Generating…" and is not matched by its idle text. The icon-only tool buttons are outside
// the search.
QPushButton* StepPublish::button(const QString& text) const
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

void StepPublish::openReadinessSheet()
{
    runDetached(showReadinessSheet(this, controller_));
}

// Rebuilds the page from scratch for the controller's current body. Nothing is updated in place,
// so the scroll position and pointers to the old widgets do not carry over.
void StepPublish::render()
{
    using Body = PublishStepController::Body;
    auto* c = controller_;
    if (content_) {
        // Hiding the focused control hands the focus on to the next one in the window (the
        // rail's first entry), where the next Space would act: the step keeps it instead.
        if (QWidget* focused = window()->focusWidget(); focused && content_->isAncestorOf(focused))
            setFocus(Qt::OtherFocusReason);
        layout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);
    // This lambda captures by reference and must stay inside render. The action given to it is
    // copied into the click handler, because the button outlives this call.
    const auto generateButton = [&](bool enabled, std::function<Task<void>()> action) {
        auto* b = new QPushButton(appIcon(AppIcon::sparkles, KestrumColors::onAccent),
            c->isBusy() ? QStringLiteral("Generating…") : QStringLiteral("Generate versions"), inner);
        b->setProperty("variant", "filled");
        // Both conditions count: a post that is ready to generate still gets a disabled button
        // while a run is under way, so a second run cannot be started from here.
        b->setEnabled(enabled && !c->isBusy());
        connect(b, &QPushButton::clicked, this, [action] { runDetached(action()); });
        return b;
    };
    const auto errorLine = [&] {
        if (c->error())
            layout->addWidget(textLabel(*c->error(), inner, KestrumColors::danger, true));
    };
    switch (c->body()) {
    case Body::noDraft:
    case Body::noVersions: {
        const bool noDraft = c->body() == Body::noDraft;
        // Without a draft the title decides, and blanks do not count: a title of three spaces
        // trims to nothing and leaves the button off. With a draft, the controller's canGenerate
        // decides.
        const bool enabled = noDraft ? !c->post().title.trimmed().isEmpty() : c->canGenerate();
        layout->addStretch();
        auto* icon = new QLabel(inner);
        icon->setPixmap(appIcon(AppIcon::sparkles, KestrumColors::muted).pixmap(48, 48));
        layout->addWidget(icon, 0, Qt::AlignHCenter);
        auto* message = textLabel(noDraft ? noDraftMessage(c->post()) : noVariantsMessage(c->canGenerate()), inner);
        message->setAlignment(Qt::AlignCenter);
        layout->addWidget(message);
        layout->addWidget(
            generateButton(enabled, [c, noDraft] { return noDraft ? c->generateForNewDraft() : c->generate(); }), 0,
            Qt::AlignHCenter);
        errorLine();
        layout->addStretch();
        break;
    }
    case Body::loadingVersions:
        layout->addStretch();
        layout->addWidget(new CircularProgressIndicator(32, 3, KestrumColors::accent, inner), 0, Qt::AlignHCenter);
        layout->addStretch();
        break;
    case Body::versionsError:
        layout->addWidget(new EmptyState(
                              AppIcon::error, QStringLiteral("Couldn't generate. Tap to retry."),
                              QStringLiteral("Retry"), [c] { c->retryVersions(); }, inner),
            1);
        break;
    case Body::versions:
        layout->addWidget(buildVersions(inner));
        layout->addStretch();
        break;
    }
    // The scroll area takes ownership of inner, which was made without a parent, so deleting
    // content_ later takes the whole page with it.
    scroll->setWidget(inner);
    layout_->addWidget(scroll);
    content_ = scroll;
}

QWidget* StepPublish::buildVersions(QWidget* parent)
{
    auto* c = controller_;
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    const auto checks = c->checks();
    int passed = 0;
    for (const auto& check : checks)
        passed += check.passed ? 1 : 0;
    layout->addWidget(new PublishReadinessSummaryCard(
        passed, int(checks.size()), c->readinessLoading(), [this] { openReadinessSheet(); }, box));
    auto* where = new QLabel(QStringLiteral("Where to post"), box);
    where->setStyleSheet(QStringLiteral("font-weight: 600;"));
    layout->addWidget(where);

    for (const Variant& v : c->versions()) {
        const PlatformRowView view = platformRowView(v, c->isPublished(v));
        // The version is copied into the handlers, because the controller's list may have changed
        // by the time of a click. The page or composer then opens with the version as it was
        // drawn.
        auto* card = new PlatformRowCard(
            [this, v] {
                if (openPlatform_)
                    openPlatform_(v);
            },
            box);
        card->setObjectName(QStringLiteral("version:") + v.id);
        auto* row = new QHBoxLayout(card);
        // A platform string that socialPlatformFromString does not know still gets a full row,
        // with a lettered chip in place of the platform's own.
        if (const auto platform = socialPlatformFromString(v.platform))
            row->addWidget(new PlatformChip(*platform, 36, card));
        else
            row->addWidget(genericChip(view.genericChipLetter, card));
        auto* texts = new QVBoxLayout;
        auto* name = new QLabel(view.name, card);
        name->setStyleSheet(QStringLiteral("font-weight: 600;"));
        texts->addWidget(name);
        texts->addWidget(
            textLabel(view.lengthLine, card, view.tooLong ? KestrumColors::danger : KestrumColors::muted, true));
        row->addLayout(texts, 1);
        auto* open = new QToolButton(card);
        open->setIcon(appIcon(AppIcon::link, KestrumColors::textSecondary));
        open->setToolTip(view.composerTooltip);
        // Without text there is nothing to hand to the composer, so this button is off while the
        // card itself still opens the version's page.
        open->setEnabled(view.hasText);
        connect(open, &QToolButton::clicked, this, [c, v] { runDetached(c->openInComposer(v)); });
        row->addWidget(open);
        auto* pill = new StatusPill(view.pillLabel, view.pillTone, std::nullopt, card);
        pill->setToolTip(view.pillTooltip);
        pill->setObjectName(QStringLiteral("pill"));
        row->addWidget(pill);
        auto* chevron = new QLabel(card);
        chevron->setPixmap(appIcon(AppIcon::chevronRight, KestrumColors::muted).pixmap(18, 18));
        row->addWidget(chevron);
        layout->addWidget(card);
    }

    auto* regenerate = new QPushButton(appIcon(AppIcon::sparkles, KestrumColors::textPrimary),
        c->isBusy() ? QStringLiteral("Generating…") : QStringLiteral("Regenerate all"), box);
    regenerate->setProperty("variant", "outlined");
    regenerate->setEnabled(!c->isBusy());
    connect(regenerate, &QPushButton::clicked, this, [c] { runDetached(c->generate()); });
    layout->addWidget(regenerate);
    if (c->error())
        layout->addWidget(textLabel(*c->error(), box, KestrumColors::danger, true));

    auto* divider = new QFrame(box);
    divider->setProperty("role", "hairline");
    divider->setFixedHeight(1);
    layout->addWidget(divider);

    // The split is taken once, so both buttons and the note below them agree. Two unpublished
    // versions with no text anywhere leave "Schedule" on and "Post now" off.
    const PublishStepVersions split = c->split();
    auto* actions = new QHBoxLayout;
    auto* schedule =
        new QPushButton(appIcon(AppIcon::history, KestrumColors::textPrimary), QStringLiteral("Schedule"), box);
    schedule->setProperty("variant", "outlined");
    schedule->setEnabled(!split.unpublished.empty());
    connect(schedule, &QPushButton::clicked, this, [c] { runDetached(c->scheduleAll()); });
    auto* postNow =
        new QPushButton(appIcon(AppIcon::paperPlane, KestrumColors::textPrimary), QStringLiteral("Post now"), box);
    postNow->setProperty("variant", "outlined");
    postNow->setEnabled(!split.withText.empty());
    // "Post now" publishes nothing by itself: it opens the page of the first version with text.
    // Calling front() on an empty list is undefined, so the list is tested first and the handler
    // gets an empty optional.
    const std::optional<Variant> first = split.withText.empty() ? std::nullopt : std::optional(split.withText.front());
    connect(postNow, &QPushButton::clicked, this, [this, first] {
        if (first && openPlatform_)
            openPlatform_(*first);
    });
    actions->addWidget(schedule, 1);
    actions->addWidget(postNow, 1);
    layout->addLayout(actions);
    auto* note = textLabel(publishStepNote(split), box, KestrumColors::muted, true);
    note->setObjectName(QStringLiteral("publishNote"));
    layout->addWidget(note);
    return box;
}

} // namespace corvanta
