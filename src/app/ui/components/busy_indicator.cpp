/*
 * Paints a turning arc in the accent colour, sized to the widget's shorter side. The timer
 * triggers repaints only while the widget is shown, and the clock supplies the phase, so the arc's
 * position depends on time and not on the number of repaints. paintArc takes the time as an
 * argument and restores the painter's state afterwards.
 */
#include "ui/components/busy_indicator.h"

#include "ui/kestrum_theme.h"

#include <QPainter>

namespace corvanta {

BusyIndicator::BusyIndicator(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    clock_.start();
}

void BusyIndicator::paintArc(QPainter& painter, const QRectF& box, const QColor& color, qint64 elapsedMs, qreal width)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the stroke plus half a pixel, which leaves room for the smoothed edge.
    const qreal inset = width / 2 + 0.5;
    const QRectF ring = box.adjusted(inset, inset, -inset, -inset);
    QColor track = color;
    track.setAlpha(0x33);
    painter.setPen(QPen(track, width));
    painter.drawEllipse(ring);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    // The start angle falls with time, so the arc turns clockwise: 250 ms gives -90 degrees, or
    // -1440 in Qt's sixteenths. The positive span trails behind it.
    const int start = int(-(elapsedMs % 1000) * 360 / 1000) * 16;
    painter.drawArc(ring, start, 100 * 16);
    painter.restore();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // In a widget that is not square the ring stays round and centred. A side of 28 gives a stroke
    // of 2.8; below 20 the stroke stays at 2.
    const int side = std::min(width(), height());
    paintArc(painter, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side), KestrumColors::accent,
        clock_.elapsed(), std::max(2.0, side / 10.0));
}

void BusyIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    timer_.start();
}

void BusyIndicator::hideEvent(QHideEvent* event)
{
    timer_.stop();
    QWidget::hideEvent(event);
}

} // namespace corvanta
