/*
 * Makes a plain frame work as a button for both mouse and keyboard.
 */
#include "frame/views/tap_frame.h"

#include "core/task.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace corvanta {

TapFrame::TapFrame(QWidget* parent) : QFrame(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Lets the frame take focus by Tab as well as by click; without focus it would get no key
    // presses.
    setFocusPolicy(Qt::StrongFocus);
}

void TapFrame::mouseReleaseEvent(QMouseEvent* event)
{
    // Dragging off the frame before letting go cancels the click.
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()))
        runGuarded([&] { emit tapped(); });
    QFrame::mouseReleaseEvent(event);
}

void TapFrame::keyPressEvent(QKeyEvent* event)
{
    if (isEnabled() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        runGuarded([&] { emit tapped(); });
        // Returning here keeps a handled key from being passed on to the parent widget.
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace corvanta
