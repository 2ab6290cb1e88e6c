/*
 * Builds the guided compose page and keeps it in step with a ComposeWizardController, which holds
 * the state and decides what is shown. Button clicks go to the controller; its changed() runs
 * render(), which sets header, notice, body, stepper and bottom bar anew, while stepRequested()
 * swaps the step page. The controller reaches dialogs, messages and other pages through callbacks
 * given at construction. Only one step page is current, and the setters kept for it pass on newer
 * posts and titles. The free coroutines hold guarded pointers, as the page may close while a
 * dialog is open.
 */
#include "wizard/views/compose_screen_v2.h"

#include "core/transient_message_host.h"
#include "compose/views/compose_screen.h"
#include "compose/views/compose_view_parts.h"
#include "frame/views/pushed_page.h"
#include "ui/router.h"
#include "ui/app_icons.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/elided_label.h"
#include "ui/components/empty_state.h"
#include "ui/components/flow_stepper.h"
#include "ui/components/notice_banner.h"
#include "ui/components/transient_message_overlay.h"
#include "ui/confirm_action_dialog.h"
#include "ui/dialog_request.h"
#include "ui/kestrum_theme.h"
#include "wizard/views/compose_overflow_sheet.h"
#include "wizard/views/platform_drill_in.h"
#include "wizard/views/cover_tune_content.h"
#include "wizard/views/step_cover.h"
#include "wizard/views/step_publish.h"
#include "wizard/views/step_source.h"
#include "wizard/views/step_style.h"
#include "wizard/views/step_topic.h"
#include "wizard/views/tune_content.h"
#include "wizard/views/tune_sheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

Task<bool> askDeleteDraft(QPointer<QWidget> page)
{
    // A page that is already gone counts as a no, so nothing is deleted without an answer.
    if (!page)
        co_return false;
    auto ask = ConfirmActionDialog::ask(page, QStringLiteral("Delete draft?"),
        QStringLiteral("This permanently removes the draft, linked variants, and syncs the deletion."),
        QStringLiteral("Delete"), ConfirmActionDialog::Tone::destructive);
    const bool confirmed = co_await ask;
    co_return confirmed;
}

// The sheet only returns a choice; the action starts after it has closed. A dismissed sheet gives
// no choice and ends here.
Task<void> runOverflow(QPointer<ComposeScreenV2> page)
{
    if (!page)
        co_return;
    auto ask = askDialog(new ComposeOverflowSheet(page->window()));
    const auto choice = co_await ask;
    // The page may have closed while the sheet was open, so it is tested again before its
    // controller is used.
    if (!page || !choice)
        co_return;
    if (*choice == ComposeOverflowSheet::Choice::classicView) {
        auto open = page->controller()->openInClassicView();
        co_await open;
    } else {
        auto remove = page->controller()->confirmAndDeleteDraft();
        co_await remove;
    }
}

QToolButton* headerButton(AppIcon icon, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(appIcon(icon, KestrumColors::textPrimary, false, 22));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

QWidget* buildComposeScreenV2(ProviderContainer& ref, const std::optional<QString>& draftId, QWidget* parent)
{
    // The empty timer factory is handed on unchanged to the controller and to the steps that take
    // one.
    return new ComposeScreenV2(ref, draftId, {}, parent);
}

// Builds the widgets, then the controller, then the connections, and renders last, because
// render() uses all of them. The empty state's button is made before the controller exists; that
// works because its callback reads controller_ only when clicked.
ComposeScreenV2::ComposeScreenV2(
    ProviderContainer& ref, std::optional<QString> draftId, OneShotTimerFactory timers, QWidget* parent)
    : QWidget(parent), ref_(ref), timers_(std::move(timers))
{
    setObjectName(QStringLiteral("ComposeScreenV2"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 10, 12, 10);
    close_ = headerButton(AppIcon::close, QStringLiteral("Close"), header);
    headerRow->addWidget(close_);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    title_ = new ElidedLabel(header);
    title_->setObjectName(QStringLiteral("ComposeHeaderTitle"));
    title_->setProperty("role", "title");
    caption_ = new QLabel(header);
    caption_->setObjectName(QStringLiteral("ComposeHeaderCaption"));
    caption_->setProperty("role", "muted");
    titles->addWidget(title_);
    titles->addWidget(caption_);
    headerRow->addLayout(titles, 1);
    titleUnsaved_ = makeComposeIconLabel(AppIcon::warning, KestrumColors::amber, 20, header);
    titleUnsaved_->setObjectName(QStringLiteral("ComposeTitleUnsaved"));
    titleUnsaved_->setToolTip(QStringLiteral("Failed saving title"));
    titleUnsaved_->setVisible(false);
    headerRow->addWidget(titleUnsaved_);
    more_ = headerButton(AppIcon::moreDots, QStringLiteral("More"), header);
    headerRow->addWidget(more_);
    layout->addWidget(header);

    auto* noticeRow = new QWidget(this);
    auto* noticeLayout = new QVBoxLayout(noticeRow);
    noticeLayout->setContentsMargins(16, 0, 16, 8);
    notice_ = new NoticeBanner(noticeRow);
    noticeLayout->addWidget(notice_);
    // The whole row is hidden, not just the banner, so its margins leave no gap under the header.
    // render() shows and hides the same row.
    noticeRow->hide();
    layout->addWidget(noticeRow);

    // Holds three bodies: waiting, no post, and the post with its steps. Loading and creating
    // share the first and differ only in the label under the spinner.
    body_ = new QStackedWidget(this);
    waiting_ = new QWidget(body_);
    auto* waitingLayout = new QVBoxLayout(waiting_);
    waitingLayout->addStretch(1);
    waitingLayout->addWidget(
        new CircularProgressIndicator(20, 2.5, KestrumColors::accent, waiting_), 0, Qt::AlignHCenter);
    creating_ = new QLabel(QStringLiteral("Creating your post…"), waiting_);
    creating_->setProperty("role", "muted");
    waitingLayout->addWidget(creating_, 0, Qt::AlignHCenter);
    waitingLayout->addStretch(1);
    body_->addWidget(waiting_);
    // The way on from an empty account: the same blank post "Start a post" and Create make.
    noPost_ = new EmptyState(AppIcon::pencil,
        QStringLiteral("Pick or create a post to start.\nUse the Sources tab to capture material."),
        QStringLiteral("Start a post"), [this] { runDetached(controller_->startPost()); }, body_);
    body_->addWidget(noPost_);

    postBody_ = new QWidget(body_);
    auto* postLayout = new QVBoxLayout(postBody_);
    postLayout->setContentsMargins(0, 0, 0, 0);
    postLayout->setSpacing(0);
    // A fixed place for the stepper, which is replaced as the user moves on; the slot keeps its
    // position and margins.
    stepperSlot_ = new QWidget(postBody_);
    auto* slotLayout = new QVBoxLayout(stepperSlot_);
    slotLayout->setContentsMargins(16, 4, 16, 8);
    postLayout->addWidget(stepperSlot_);
    auto* divider = new QFrame(postBody_);
    divider->setProperty("role", "hairline");
    divider->setFixedHeight(1);
    postLayout->addWidget(divider);
    pager_ = new StepPager(postBody_);
    postLayout->addWidget(pager_, 1);
    auto* bar = new QWidget(postBody_);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 10, 16, 14);
    tune_ =
        new QPushButton(appIcon(AppIcon::palette, KestrumColors::textPrimary, false, 18), QStringLiteral("Tune"), bar);
    tune_->setObjectName(QStringLiteral("ComposeTuneButton"));
    main_ = new QPushButton(bar);
    main_->setObjectName(QStringLiteral("ComposeMainButton"));
    main_->setProperty("variant", "filled");
    // Puts the chevron after the text instead of before it.
    main_->setLayoutDirection(Qt::RightToLeft);
    main_->setIcon(appIcon(AppIcon::chevronRight, KestrumColors::onAccent, false, 18));
    barRow->addWidget(tune_);
    barRow->addWidget(main_, 1);
    postLayout->addWidget(bar);
    bar->setObjectName(QStringLiteral("ComposeBottomBar"));
    keepClearOfMessages(bar);
    body_->addWidget(postBody_);
    layout->addWidget(body_, 1);

    ComposeWizardController::Deps deps;
    // Callbacks that need this page as a parent hold it guarded. Messages and pushed pages go
    // through the container instead, so they still work when the page has closed before a task
    // finishes.
    QPointer<ComposeScreenV2> page(this);
    QPointer<ProviderContainer> container(&ref);
    deps.timers = timers_;
    deps.showMessage = [container](const QString& text) {
        if (container)
            showTransientMessage(*container, text);
    };
    deps.showFailure = [container](const QString& text) {
        if (container)
            showFailureMessage(*container, text);
    };
    deps.confirmDeleteDraft = [page] { return askDeleteDraft(QPointer<QWidget>(page.data())); };
    deps.openClassic = [container](std::optional<QString> draftId) {
        if (!container)
            return;
        // Reopenable: a page it goes to (its checklist) leads back to it, not to this one.
        pushReopenablePage(*container, [draftId](ProviderContainer& ref, QWidget* host) {
            return buildComposeScreen(ref, ComposeRouteArgs{draftId, false, false, std::nullopt, std::nullopt}, host);
        });
    };
    deps.openTune = [page](int step, const Post& post) {
        if (page)
            page->openTune(step, post);
    };
    deps.openPlatform = [container](const Variant& variant, const QString& title) {
        if (!container)
            return;
        Router* router = container->read(routerProvider);
        const QPointer<Router> guard(router);
        // This builder captures by reference, which holds only while pushPage() calls it before
        // returning. The back action lives on with the new page, so it takes its router guard by
        // value; the classic page's builder, which may run again later, also copies what it needs.
        pushPage(*container, [&](QWidget* host) {
            auto* page = new PlatformDrillIn(
                *container, variant, title,
                [guard] {
                    if (guard && guard->canPop())
                        guard->pop();
                },
                host);
            return page;
        });
    };
    // A child of the page, so Qt deletes it with the page; the step callbacks that hold it as a
    // plain pointer rely on that.
    controller_ = new ComposeWizardController(ref, std::move(draftId), std::move(deps), this);
    controller_->flushWhenHidden(this);

    connect(close_, &QToolButton::clicked, this, [container] {
        if (!container)
            return;
        Router* router = container->read(routerProvider);
        // With no page beneath, as when this one was opened directly, it goes to the start route
        // rather than leaving the button without effect.
        if (router->canPop())
            router->pop();
        else
            router->go(QStringLiteral("/"));
    });
    connect(more_, &QToolButton::clicked, this, &ComposeScreenV2::showOverflow);
    connect(tune_, &QPushButton::clicked, controller_, &ComposeWizardController::openTune);
    connect(main_, &QPushButton::clicked, controller_, &ComposeWizardController::next);
    connect(controller_, &ComposeWizardController::changed, this, &ComposeScreenV2::render);
    // For a step to slide in, this signal must come before changed(). render() would otherwise
    // have placed the step without animation, and showStep() would find it there and return.
    connect(controller_, &ComposeWizardController::stepRequested, this, &ComposeScreenV2::showStep);
    connect(controller_, &ComposeWizardController::titleReset, this, [this](const QString& text) {
        // Only the Topic step sets this callback; on the other steps a reset title reaches the
        // header through render() alone.
        if (stepSetTitle_)
            stepSetTitle_(text);
    });
    render();
}

QWidget* ComposeScreenV2::shownBody() const
{
    return body_->currentWidget();
}

void ComposeScreenV2::showOverflow()
{
    runDetached(runOverflow(QPointer<ComposeScreenV2>(this)));
}

// The builder owns copies of the post and the timer factory, because the sheet is shown by a
// detached task that may use them after this call has returned. The cover sheet is given no post.
void ComposeScreenV2::openTune(int step, const Post& post)
{
    ProviderContainer* ref = &ref_;
    std::function<QWidget*(QWidget*)> builder;
    if (step == stepCover)
        builder = [ref](QWidget* parent) -> QWidget* { return new CoverTuneContent(*ref, parent); };
    else
        builder = [ref, post, timers = timers_](
                      QWidget* parent) -> QWidget* { return new TuneContent(*ref, post, timers, parent); };
    runDetached(showTuneSheet(QPointer<QWidget>(this), tuneSheetTitle(step), tuneSheetSubtitle(step), builder));
}

// Makes the page for one step without a parent; showStep() hands it straight to the pager. It also
// fills the setters through which later posts and titles reach that page.
QWidget* ComposeScreenV2::buildStep(int step)
{
    // Cleared first, since both callbacks hold a plain pointer to the previous page. For Publish
    // they stay empty, which is how stepShowsPost() recognises a page bound to one post.
    stepSetPost_ = nullptr;
    stepSetTitle_ = nullptr;
    const auto& post = controller_->post();
    // Remembers which post the page was built for; it decides about reuse only where no setter
    // exists.
    stepPostId_ = post ? std::optional<QString>(post->id) : std::nullopt;
    switch (step) {
    case stepTopic: {
        auto* c = controller_;
        auto* page = new StepTopic(ref_, c->titleText(), [c](const QString& text) { c->onTitleChanged(text); });
        stepSetPost_ = [page](const Post& p) { page->setPost(p); };
        stepSetTitle_ = [page](const QString& text) { page->setTitleText(text); };
        if (post)
            page->setPost(*post);
        return page;
    }
    case stepSource: {
        auto* page = new StepSource(ref_);
        stepSetPost_ = [page](const Post& p) { page->setPost(p); };
        if (post)
            page->setPost(*post);
        return page;
    }
    case stepStyle: {
        auto* page = new StepStyle(ref_, timers_);
        stepSetPost_ = [page](const Post& p) { page->setPost(p); };
        if (post)
            page->setPost(*post);
        return page;
    }
    case stepCover: {
        auto* page = new StepCover(ref_);
        stepSetPost_ = [page](const Post& p) { page->setPost(p); };
        if (post)
            page->setPost(*post);
        return page;
    }
    // Publish is also what a step number without a case of its own gets.
    default: {
        QPointer<ComposeWizardController> c(controller_);
        return new StepPublish(ref_, post.value_or(Post()), [c](const Variant& v) {
            if (c)
                c->openPlatform(v);
        });
    }
    }
}

// True when the current page can go on serving the controller's post. A Topic page built for post
// "a" still fits when "b" is shown, because it can be given "b"; a Publish page built for "a" does
// not and must be rebuilt.
bool ComposeScreenV2::stepShowsPost() const
{
    // A step that takes a newer post keeps its page; one built for a single post (Publish) is
    // built again when the page shows another post.
    return pager_->page() && (stepSetPost_ || (controller_->post() && stepPostId_ == controller_->post()->id));
}

void ComposeScreenV2::showStep(int step, bool animate)
{
    // Steps are built from a post, so a request that comes before there is one is dropped;
    // render() shows the current step once the post is there.
    if (!controller_->post())
        return;
    // Keeps the existing page, and with it the state of its fields, when it already fits. This
    // also makes it harmless that render() and stepRequested() may both ask for the same step.
    if (pager_->index() == step && stepShowsPost())
        return;
    // The first page appears without sliding, as there is nothing to slide away from.
    pager_->showPage(step, buildStep(step), animate && pager_->page() != nullptr);
}

// Runs on every changed(), so it sets each widget from the controller's present state and builds
// again only what no longer fits. The branch without a post returns early, before the code that
// reads the post.
void ComposeScreenV2::render()
{
    title_->setText(controller_->headerTitle());
    using Body = ComposeWizardController::Body;
    const Body body = controller_->body();
    const bool withPost = body == Body::post;
    close_->setVisible(withPost);
    more_->setVisible(withPost);
    caption_->setVisible(withPost);
    titleUnsaved_->setVisible(withPost && controller_->titleUnsaved());
    // The deleted post stays on screen, its steps greyed and deaf to keys (the focus is held on
    // the page, never handed to a field); the banner says why and leads on.
    const bool deleted = withPost && controller_->postDeleted();
    if (deleted) {
        QPointer<ComposeWizardController> c(controller_);
        // The banner's action holds the controller guarded, because the banner keeps it until the
        // next setNotice().
        notice_->setNotice(ComposeWizardController::kPostDeletedText, QStringLiteral("Show the selected post"), [c] {
            if (c)
                c->leaveDeletedPost();
        });
    } else {
        notice_->setNotice(std::nullopt);
    }
    notice_->parentWidget()->setVisible(deleted);
    focusKeeper_.setEnabled(postBody_, !deleted);
    if (!withPost) {
        // Replaces the controller's title set at the top, since there is no post to name.
        title_->setText(QStringLiteral("New post"));
        // Disabled while a post is being started, so a second click cannot start another.
        focusKeeper_.setEnabled(noPost_->actionButton(), !controller_->startingPost());
        creating_->setVisible(body == Body::creatingPost);
        // Only an account without posts gets the start button; while loading or creating, the
        // spinner is shown.
        body_->setCurrentWidget(body == Body::noPost ? static_cast<QWidget*>(noPost_) : waiting_);
        return;
    }
    body_->setCurrentWidget(postBody_);
    caption_->setText(controller_->stepCaption());
    const int current = controller_->currentStep();
    // A stepper keeps the steps it was built with, so it is replaced when either number changes.
    // Going from step 1 to 2 replaces it; typing a title changes neither number and leaves it
    // alone.
    if (current != stepperShown_ || controller_->highestStep() != stepperHighest_) {
        stepperShown_ = current;
        stepperHighest_ = controller_->highestStep();
        if (stepper_) {
            // A tap on the stepper lands here: it goes once its own handler has returned.
            stepper_->hide();
            stepper_->deleteLater();
        }
        auto* c = controller_;
        stepper_ = new FlowStepper(
            composeFlowSteps(), current, [c](int i) { c->go(i); }, stepperHighest_, stepperSlot_);
        stepperSlot_->layout()->addWidget(stepper_);
    }
    // A wrong step or a page bound to another post is rebuilt without animation. A fitting page
    // with a setter just receives the newer post. Publish for the same post has no setter and is
    // left as it is.
    if (pager_->index() != current || !stepShowsPost())
        showStep(current, false);
    else if (stepSetPost_)
        stepSetPost_(*controller_->post());
    const BottomActions actions = controller_->bottomActions();
    tune_->setVisible(actions.tune);
    main_->setVisible(actions.mainShown);
    // Goes through the keeper because Qt moves the focus to another widget when a focused button
    // is disabled directly, and typing could then land in a field.
    focusKeeper_.setEnabled(main_, actions.mainEnabled);
    main_->setText(actions.mainLabel);
}

} // namespace corvanta
