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
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 6) % 360;
        update();
    });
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
    p.setRenderHint(QPainter::Antialiasing);
    const double inset = stroke_ / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QColor track = color_;
    track.setAlphaF(0.18);
    p.setPen(QPen(track, stroke_));
    p.drawEllipse(box);
    p.setPen(QPen(color_, stroke_, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(box, (90 - angle_) * 16, -100 * 16);
}

} // namespace corvanta
