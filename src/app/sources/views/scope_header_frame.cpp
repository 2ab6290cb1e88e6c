/*
 * Switches one stack between a progress bar, a failure label and a card as the controller's view
 * changes. showCard() only raises a flag and asks for a repaint; paintEvent() takes the flag and
 * queues settleScope() on the event loop, so the scope is not written in the middle of painting.
 */
#include "sources/views/scope_header_frame.h"

#include "core/task.h"
#include "sources/post_scope_header_controller.h"
#include "ui/components/thin_progress_bar.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace corvanta {

ScopeHeaderFrame::ScopeHeaderFrame(ProviderContainer& ref, const QString& objectName, QWidget* parent)
    : QFrame(parent), ref_(ref)
{
    setObjectName(objectName);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    progress_ = newThinProgressBar(stack_);
    failure_ = new QLabel(stack_);
    failure_->setWordWrap(true);
    card_ = new QFrame(stack_);
    card_->setProperty("role", "card");
    stack_->addWidget(progress_);
    stack_->addWidget(failure_);
    stack_->addWidget(card_);
    root->addWidget(stack_);
    controller_ = new PostScopeHeaderController(ref, this);
    // render() is pure virtual here, so this constructor cannot call it for the first fill.
    connect(controller_, &PostScopeHeaderController::changed, this, [this] { render(); });
}

bool ScopeHeaderFrame::showLoadingOrFailure()
{
    const PostScopeView& view = controller_->view();
    // Failure is tested first, so it wins over a view that is also loading.
    if (view.failure) {
        failure_->setText(*view.failure);
        stack_->setCurrentWidget(failure_);
        stack_->setFixedHeight(failure_->sizeHint().height());
        return true;
    }
    if (view.loading) {
        stack_->setCurrentWidget(progress_);
        stack_->setFixedHeight(3);
        return true;
    }
    return false;
}

void ScopeHeaderFrame::showCard()
{
    stack_->setCurrentWidget(card_);
    // Lifts the fixed height the other two states set; otherwise the card would stay 3 pixels high
    // after loading.
    stack_->setMinimumHeight(0);
    stack_->setMaximumHeight(QWIDGETSIZE_MAX);
    settlePending_ = true;
    update();
}

void ScopeHeaderFrame::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    // Clearing the flag here gives one settle per showCard(), not one per repaint.
    if (!std::exchange(settlePending_, false))
        return;
    QPointer<PostScopeHeaderController> controller(controller_);
    QTimer::singleShot(0, this, [controller] {
        if (controller)
            runGuarded([&] { controller->settleScope(); });
    });
}

} // namespace corvanta
