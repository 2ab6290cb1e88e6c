/*
 * Holds a horizontal box layout in a scroll area whose height is fixed to fit its content.
 * fitHeight() sets that height at construction, when the strip asks for a new layout, and when the
 * scroll bar's range changes, since a bar that appears needs room of its own. wheelEvent() turns
 * upright wheel turns into sideways moves and ignores those it cannot use, which lets them travel
 * on to the parent.
 */
#include "ui/components/horizontal_scroll_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>

namespace corvanta {

HorizontalScrollRow::HorizontalScrollRow(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("HorizontalScrollRowStrip"));
    row_ = new QHBoxLayout(strip);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(8);
    row_->setSizeConstraint(QLayout::SetMinimumSize);
    setWidget(strip);
    strip->installEventFilter(this);
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fitHeight(); });
    fitHeight();
}

QSize HorizontalScrollRow::sizeHint() const
{
    // As wide as the widgets would like, yet never asking the page for that width.
    const int bar = horizontalScrollBar()->maximum() > 0 ? horizontalScrollBar()->sizeHint().height() : 0;
    return {widget()->sizeHint().width(), widget()->sizeHint().height() + bar};
}

QSize HorizontalScrollRow::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

bool HorizontalScrollRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        fitHeight();
    return QScrollArea::eventFilter(watched, event);
}

void HorizontalScrollRow::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    const QPoint pixels = event->pixelDelta();
    if (std::abs(angle.x()) > std::abs(angle.y())) {
        QScrollArea::wheelEvent(event); // sideways already
        return;
    }
    // A touchpad reports pixels; a wheel notch moves as far as a notch moves the page.
    QScrollBar* bar = horizontalScrollBar();
    // A pixel delta wins over the angle when there is one. A notch is an angle of 120: one notch
    // down gives -120, which with 3 wheel lines and a single step of 20 becomes +60, a move to the
    // right.
    const int step = pixels.y() != 0
        ? -pixels.y()
        : int(std::lround(-angle.y() / 120.0 * QApplication::wheelScrollLines() * bar->singleStep()));
    // Towards the user (a negative turn) moves the row on to the right.
    const int before = bar->value();
    if (step == 0 || (step > 0 ? before >= bar->maximum() : before <= bar->minimum())) {
        event->ignore();
        return;
    }
    bar->setValue(before + step);
    event->accept();
}

void HorizontalScrollRow::fitHeight()
{
    const int height = sizeHint().height();
    // Acting only on a real difference keeps this from repeating itself, since a new height can
    // bring on another layout pass that calls back here.
    if (height != this->height() || minimumHeight() != height) {
        setFixedHeight(height);
        updateGeometry();
    }
}

} // namespace corvanta
