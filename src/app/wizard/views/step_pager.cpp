/*
 * Swaps the wizard page shown in this widget, tracking at most two: the current one and the one
 * sliding out. showPage ends a move still running, then either places the new page at once or
 * slides both together. finishMove cleans up after both paths and may run with nothing to clean.
 */
#include "wizard/views/step_pager.h"

#include <QEasingCurve>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QResizeEvent>

namespace corvanta {

StepPager::StepPager(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WizardStepPager"));
}

bool StepPager::moving() const
{
    return move_ && move_->state() == QAbstractAnimation::Running;
}

void StepPager::showPage(int index, QWidget* page, bool animate)
{
    if (moving())
        move_->stop();
    // Stopping a group before its end does not emit finished, so the clean-up is called by hand;
    // otherwise leaving_ would be overwritten and the page sliding out would stay behind.
    finishMove();
    const int from = index_;
    index_ = index;
    leaving_ = current_;
    current_ = page;
    page->setParent(this);
    page->resize(size());
    if (!animate || !leaving_ || from == index) {
        page->move(0, 0);
        page->show();
        finishMove();
        return;
    }
    // From step 1 to 2 at width 800, the new page starts at x 800 and the old one ends at -800;
    // going back mirrors both.
    const int direction = index > from ? 1 : -1;
    page->move(direction * width(), 0);
    page->show();
    move_ = new QParallelAnimationGroup(this);
    auto* in = new QPropertyAnimation(page, "pos", move_);
    in->setDuration(kMoveMs);
    in->setEasingCurve(QEasingCurve::OutCubic);
    in->setEndValue(QPoint(0, 0));
    auto* out = new QPropertyAnimation(leaving_.data(), "pos", move_);
    out->setDuration(kMoveMs);
    out->setEasingCurve(QEasingCurve::OutCubic);
    out->setEndValue(QPoint(-direction * width(), 0));
    connect(move_, &QAbstractAnimation::finished, this, &StepPager::finishMove);
    move_->start();
}

void StepPager::finishMove()
{
    if (move_) {
        move_->deleteLater();
        move_ = nullptr;
    }
    if (current_)
        current_->move(0, 0);
    if (leaving_) {
        // Closing lets the leaving step write what it still holds before it goes.
        leaving_->hide();
        leaving_->deleteLater();
        leaving_ = nullptr;
    }
}

void StepPager::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (current_ && !moving())
        current_->setGeometry(rect());
}

} // namespace corvanta
