#pragma once

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

namespace corvanta::testing {

// Turns the mouse wheel by `notches` (positive: towards the user, scrolling down) over the
// centre of `target`, as the window system does: the turn goes to the deepest widget there as a
// spontaneous event, so Qt gives wheel focus and hands an ignored turn on to the parents.
inline bool turnWheelOver(QWidget* target, int notches)
{
    QWidget* window = target->window();
    const QPoint inWindow = target->mapTo(window, target->rect().center());
    QWidget* receiver = window->childAt(inWindow);
    if (!receiver)
        receiver = window;
    const QPoint local = receiver->mapFrom(window, inWindow);
    QWheelEvent turn(QPointF(local), QPointF(window->mapToGlobal(inWindow)), QPoint(), QPoint(0, -120 * notches),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&turn);
    qApp->notify(receiver, &turn);
    return turn.isAccepted();
}

} // namespace corvanta::testing
