/*
 * Draws a turning arc whose angle comes from elapsed time, not from a count of frames, so late
 * timer ticks do not slow it. The timer only asks for repaints and runs between the show and hide
 * events; the clock runs on from construction. paintArc keeps no state, so other painters can call
 * it with their own time.
 */
#include "ui/circular_progress_indicator.h"

#include <QPainter>
#include <QTimer>

namespace corvanta {

CircularProgressIndicator::CircularProgressIndicator(
    int diameter, double strokeWidth, const QColor& color, QWidget* parent)
    : QWidget(parent), diameter_(diameter), stroke_(strokeWidth), color_(color), timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("CircularProgressIndicator"));
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    clock_.start();
}

bool CircularProgressIndicator::isAnimating() const
{
    return timer_->isActive();
}

void CircularProgressIndicator::paintArc(
    QPainter& p, const QRectF& bounds, const QColor& color, qint64 elapsedMs, double width)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A pen straddles its outline, so half the width is taken off each side to keep the stroke
    // inside the bounds.
    const double inset = width / 2;
    const QRectF box = bounds.adjusted(inset, inset, -inset, -inset);
    QColor track = color;
    track.setAlphaF(0.18);
    p.setPen(QPen(track, width));
    p.drawEllipse(box);
    // One turn takes 960 ms: at 240 ms the angle is 90 degrees.
    const int angle = int((elapsedMs % 960) * 360 / 960);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree, counter-clockwise from three o'clock. Starting at 90 minus
    // the angle turns the arc clockwise from the top, and the negative span draws its 100 degrees
    // clockwise too.
    p.drawArc(box, (90 - angle) * 16, -100 * 16);
    p.restore();
}

void CircularProgressIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    timer_->start();
}

void CircularProgressIndicator::hideEvent(QHideEvent* event)
{
    timer_->stop();
    QWidget::hideEvent(event);
}

void CircularProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintArc(p, QRectF(rect()), color_, clock_.elapsed(), stroke_);
}

} // namespace corvanta
