#include "ui/scrim_overlay.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace corvanta {

QEvent::Type ScrimOverlay::openedOrClosedEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

ScrimOverlay::ScrimOverlay(QWidget* host) : QWidget(host)
{
    setFocusPolicy(Qt::StrongFocus);
    hide();
    panel_ = new QWidget(this);
    panel_->setAutoFillBackground(true);
    if (host)
        host->installEventFilter(this);
}

ScrimOverlay::~ScrimOverlay()
{
    // Gone with its page while open: what waited for it is told once this is gone.
    if (open_)
        QCoreApplication::postEvent(window(), new QEvent(openedOrClosedEvent()));
}

void ScrimOverlay::open()
{
    // The widget to return to; a second open() while open keeps the first one.
    if (!open_) {
        // The window's focus child, so this also holds while the window is not active.
        QWidget* focused = window()->focusWidget();
        returnFocus_ = focused && focused != this && !isAncestorOf(focused) ? focused : nullptr;
    }
    open_ = true;
    aboutToOpen();
    place();
    show();
    raise();
    focusIntoPanel();
    QEvent opened(openedOrClosedEvent());
    QCoreApplication::sendEvent(window(), &opened);
}

void ScrimOverlay::done(int result)
{
    if (!open_)
        return;
    open_ = false;
    result_ = result;
    hide();
    if (returnFocus_ && returnFocus_->isVisible() && returnFocus_->isEnabled())
        returnFocus_->setFocus(Qt::OtherFocusReason);
    returnFocus_ = nullptr;
    QEvent closed(openedOrClosedEvent());
    QCoreApplication::sendEvent(window(), &closed);
    emit finished(result);
}

void ScrimOverlay::place()
{
    if (!parentWidget())
        return;
    setGeometry(parentWidget()->rect());
    placePanel();
}

void ScrimOverlay::focusIntoPanel()
{
    // The first widget inside the panel that Tab would reach; the overlay itself when the panel
    // has none, so Escape still arrives here.
    for (QWidget* w = panel_->nextInFocusChain(); w && w != panel_; w = w->nextInFocusChain()) {
        if (panel_->isAncestorOf(w) && w->isVisibleTo(panel_) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::PopupFocusReason);
            return;
        }
    }
    setFocus(Qt::PopupFocusReason);
}

bool ScrimOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && open_)
        place();
    return QWidget::eventFilter(watched, event);
}

void ScrimOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 0x66));
}

void ScrimOverlay::mousePressEvent(QMouseEvent* event)
{
    if (!panel_->geometry().contains(event->position().toPoint()))
        reject();
}

void ScrimOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace corvanta
