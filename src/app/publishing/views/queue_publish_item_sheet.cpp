/*
 * Shows one scheduled post in a bottom sheet and runs the chosen action on it. The constructor
 * builds the widgets from the stored item, then starts a detached task that replaces the text with
 * the resolved one. A button press goes through run(), which builds fresh effects for the page and
 * hands them to a second detached task. The tasks hold the sheet and the page through QPointers,
 * since either may be destroyed while they wait.
 */
#include "publishing/views/queue_publish_item_sheet.h"

#include "core/platform_providers.h"
#include "core/registry.h"
#include "core/transient_message_host.h"
#include "data/repos/repository_providers.h"
#include "platform/clipboard.h"
#include "platform/link_opener.h"
#include "publishing/assisted_publish_policy.h"
#include "publishing/assisted_publish_service.h"
#include "publishing/views/assisted_publish_confirm_dialog.h"
#include "publishing/views/post_publish_feedback_flow.h"
#include "ui/app_icons.h"
#include "ui/confirm_action_dialog.h"
#include "ui/dialog_request.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Without a page there is nothing to ask over, so the answer is nullopt and no result is given.
Task<std::optional<AssistedPublishConfirmResult>> askResult(
    QPointer<QWidget> page, Clipboard* clipboard, QString platform, QString text)
{
    if (!page)
        co_return std::nullopt;
    auto ask = showAssistedPublishConfirmDialog(page, clipboard, platform, text);
    co_return co_await ask;
}

// A vanished page answers false, the same as choosing "Keep", so nothing is cancelled without a
// yes.
Task<bool> askCancel(QPointer<QWidget> page)
{
    if (!page)
        co_return false;
    auto ask = ConfirmActionDialog::ask(page, QStringLiteral("Cancel queue item?"),
        QStringLiteral("This removes it from Scheduled."), QStringLiteral("Cancel item"),
        ConfirmActionDialog::Tone::normal, QStringLiteral("Keep"));
    co_return co_await ask;
}

Task<void> feedback(QPointer<QWidget> page, ProviderContainer* ref)
{
    if (!page)
        co_return;
    auto flow = maybeShowPostPublishFeedbackFlow(page, *ref, QStringLiteral("/queue"));
    co_await flow;
}

// Owns copies of the item and the effects, so the action can finish even if the sheet is destroyed
// while it waits.
Task<void> runSheetAction(QPointer<QueuePublishItemSheet> sheet, ProviderContainer* ref, QueueItemActionDeps deps,
    ScheduledPost item, QueuePublishItemAction action, bool closesSheet)
{
    auto run = handleQueuePublishItemAction(*ref, std::move(deps), std::move(item), action);
    // A failure leaves the sheet open and goes on to the error boundary.
    co_await run;
    // Only the end of the action counts here, not its outcome, so an action that returns normally
    // after the user backs out also closes the sheet. The QPointer is tested after the wait
    // because the sheet may be gone by then.
    if (closesSheet && sheet)
        sheet->accept();
}

// The shared pointer keeps the service alive for the whole wait, whatever happens to the sheet.
Task<void> resolveInto(QPointer<QueuePublishItemSheet> sheet, std::shared_ptr<AssistedPublishService> service,
    ScheduledPost item, std::function<void(const AssistedPublishText&)> show)
{
    auto resolve = service->resolveText(item.content, item.variantId);
    const AssistedPublishText text = co_await resolve;
    // `show` captures the sheet as a raw pointer, so this test must come right before the call.
    if (sheet)
        show(text);
}

// Text of nothing but whitespace, such as two spaces, gets the placeholder; other text is returned
// untrimmed.
QString shownText(const QString& text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("(empty post text)") : text;
}

} // namespace

// The guard follows the page and not the sheet, so the same effects serve the sheet and the row
// menu of the queue screen. Plugins are fetched on each call; `ref` must outlive the returned
// callbacks.
QueueItemActionDeps queueItemActionDeps(ProviderContainer& ref, QWidget* page)
{
    QueueItemActionDeps deps;
    ProviderContainer* container = &ref;
    const QPointer<QWidget> guard(page);
    deps.copyText = [container](const QString& text) { requirePlatformPlugin<Clipboard>(*container).setText(text); };
    deps.openUrl = [container](
                       const QUrl& url) { return requirePlatformPlugin<LinkOpener>(*container).openExternal(url); };
    deps.showMessage = [container](const QString& text) { showTransientMessage(*container, text); };
    deps.showFailure = [container](const QString& text) { showFailureMessage(*container, text); };
    deps.shown = [guard] { return !guard.isNull(); };
    deps.confirmResult = [guard, container](QString platform, QString text) {
        return askResult(guard, &requirePlatformPlugin<Clipboard>(*container), platform, text);
    };
    deps.confirmCancel = [guard] { return askCancel(guard); };
    deps.pickers = platformDateTimePickers(ref);
    deps.feedbackFlow = [guard, container] { return feedback(guard, container); };
    return deps;
}

// `page` must not be null, because its window becomes the sheet's parent. The item is moved into
// item_, so the body reads item_ and never the emptied parameter.
QueuePublishItemSheet::QueuePublishItemSheet(ProviderContainer& ref, QWidget* page, ScheduledPost item)
    : BottomSheet(page->window(), Heights{0.7, 0.35, 0.92}), ref_(ref), page_(page), item_(std::move(item))
{
    setObjectName(QStringLiteral("QueuePublishItemSheet"));
    setProperty("scheduledPostId", item_.id);
    panel()->setStyleSheet(QStringLiteral("background: #15171F;"));
    const AssistedPublishPolicy policy = assistedPublishPolicyForPlatform(item_.platform);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    title_ = new QLabel(policy.label);
    QFont big = title_->font();
    big = scaledFont(big, 1.35);
    big.setWeight(QFont::DemiBold);
    title_->setFont(big);
    header->addWidget(title_, 1);
    close_ = new QToolButton;
    close_->setIcon(appIcon(AppIcon::close, KestrumColors::textSecondary));
    close_->setToolTip(QStringLiteral("Close"));
    connect(close_, &QToolButton::clicked, this, &BottomSheet::reject);
    header->addWidget(close_);
    column->addLayout(header);

    timeStatus_ = new QLabel(
        queueSheetTimeLabel(item_.scheduledFor) + QStringLiteral(" - ") + queueSheetStatusLabel(item_.status));
    timeStatus_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::textSecondary.name()));
    column->addWidget(timeStatus_);

    latest_ = new QLabel(QStringLiteral("✦ Using latest version text"));
    latest_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::accent.name()));
    // Stays hidden until showResolved() learns that the text comes from the latest variant.
    latest_->hide();
    column->addWidget(latest_);

    // The stored content stands in until the resolved text arrives, so the box is filled from the
    // start.
    text_ = new QPlainTextEdit(shownText(item_.content));
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Longer posts scroll inside the box instead of pushing the buttons far down.
    text_->setMaximumHeight(260);
    text_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 10px; }")
                             .arg(KestrumColors::card.name(), KestrumColors::border.name()));
    column->addWidget(text_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Two labels come from the platform's policy and three are fixed. The order here is the order
    // of the buttons on screen.
    const struct {
        QueuePublishItemAction action;
        QString label;
        AppIcon icon;
    } entries[] = {
        {QueuePublishItemAction::copy, QStringLiteral("Copy"), AppIcon::copy},
        {QueuePublishItemAction::openComposer, policy.openActionLabel, AppIcon::link},
        {QueuePublishItemAction::recordResult, policy.confirmActionLabel, AppIcon::checkCircle},
        {QueuePublishItemAction::reschedule, QStringLiteral("Reschedule"), AppIcon::sync},
        {QueuePublishItemAction::cancel, QStringLiteral("Cancel"), AppIcon::close},
    };
    for (const auto& entry : entries) {
        auto* button = new QPushButton(appIcon(entry.icon, KestrumColors::textPrimary, false, 18), entry.label);
        button->setProperty("variant", "tonal");
        // Copied out of the entry because the click handler lives on after the local array is
        // gone.
        const QueuePublishItemAction action = entry.action;
        connect(button, &QPushButton::clicked, this, [this, action] { runGuarded([&] { run(action); }); });
        // The enum value is the index, so each action needs a value within the bounds of buttons_.
        buttons_[int(entry.action)] = button;
        row->addWidget(button);
    }
    row->addStretch(1);
    column->addLayout(row);
    // Takes up the spare height, so the content stays at the top when the sheet is taller than it
    // needs.
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    body()->addWidget(scroll);

    // Started last because showResolved() writes to latest_ and text_, which must exist even if
    // the task finishes without waiting.
    runDetached(resolveInto(this, ref.read(assistedPublishServiceProvider), item_,
        [this](const AssistedPublishText& text) { showResolved(text); }));
}

QPushButton* QueuePublishItemSheet::button(QueuePublishItemAction action) const
{
    return buttons_[int(action)];
}

void QueuePublishItemSheet::showResolved(const AssistedPublishText& text)
{
    latest_->setVisible(text.fromLatestVariant);
    text_->setPlainText(shownText(text.text));
}

// Passes on a copy of the stored item, not the text now in the box. If the page is gone the press
// does nothing, as the effects would have nowhere to show.
void QueuePublishItemSheet::run(QueuePublishItemAction action)
{
    if (!page_)
        return;
    const bool closes = action == QueuePublishItemAction::recordResult || action == QueuePublishItemAction::cancel;
    runDetached(runSheetAction(this, &ref_, queueItemActionDeps(ref_, page_), item_, action, closes));
}

Task<void> showQueuePublishItemSheet(QWidget* context, ProviderContainer& ref, ScheduledPost item)
{
    if (!context || !context->window())
        co_return;
    // The sheet gives no answer of its own; the 0 only satisfies askDialog, and the caller just
    // waits for the end.
    auto ask =
        askDialog(new QueuePublishItemSheet(ref, context, std::move(item)), [](QueuePublishItemSheet&) { return 0; });
    co_await ask;
}

} // namespace corvanta
