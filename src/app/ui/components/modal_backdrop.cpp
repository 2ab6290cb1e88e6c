/*
 * Lies over its host as a dark sheet while the host's top-level window is blocked by a modal
 * dialog. Two event filters drive it: the one on the host finds the top-level window at each show
 * and follows resizes, and the one on that window shows or hides the sheet.
 */
#include "ui/components/modal_backdrop.h"

#include <QEvent>
#include <QPainter>

namespace corvanta {

ModalBackdrop::ModalBackdrop(QWidget* host) : QWidget(host)
{
    setObjectName(QStringLiteral("ModalBackdrop"));
    // The sheet only dims; mouse events pass through it, and the modal dialog does the blocking.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    // The host reaches its final window once that window shows.
    host->installEventFilter(this);
}

void ModalBackdrop::watchTopLevel()
{
    QWidget* top = parentWidget()->window();
    if (top == topLevel_ || top == parentWidget())
        return;
    // The host may have moved to another window since it was last shown.
    if (topLevel_)
        topLevel_->removeEventFilter(this);
    topLevel_ = top;
    topLevel_->installEventFilter(this);
}

bool ModalBackdrop::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* host = parentWidget();
    if (watched == host) {
        if (event->type() == QEvent::Show)
            watchTopLevel();
        else if (event->type() == QEvent::Resize)
            setGeometry(host->rect());
    } else if (watched == topLevel_) {
        if (event->type() == QEvent::WindowBlocked) {
            setGeometry(host->rect());
            show();
            // Siblings added to the host later would otherwise lie above the sheet.
            raise();
        } else if (event->type() == QEvent::WindowUnblocked) {
            hide();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ModalBackdrop::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 0x66));
}

} // namespace corvanta
