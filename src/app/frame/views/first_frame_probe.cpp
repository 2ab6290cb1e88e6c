/*
 * An application-wide event filter waits for the first paint of the sign-in screen or of a widget
 * inside it. It then queues one callback that prints the marker line and ends the event loop with
 * code 0.
 */
#include "frame/views/first_frame_probe.h"

#include "account/views/auth_screen.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>

namespace corvanta {

namespace {

class FirstFrameProbe final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Further paints can arrive before the queued exit runs; fired_ keeps them from printing
        // the line again.
        if (!fired_ && event->type() == QEvent::Paint && insideSignInScreen(watched)) {
            fired_ = true;
            // Queued: the paint pass and the flush of the frame finish first.
            QTimer::singleShot(0, this, [] {
                std::fputs("corvanta.first_frame\n", stdout);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    static bool insideSignInScreen(QObject* o)
    {
        // The painted object is often a child of the screen, so its ancestors are checked as well.
        for (; o; o = o->parent())
            if (qobject_cast<AuthScreen*>(o))
                return true;
        return false;
    }
    bool fired_ = false;
};

} // namespace

void installFirstFrameProbeIfRequested()
{
    if (qEnvironmentVariableIsEmpty("CORVANTA_FIRST_FRAME_PROBE") || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(new FirstFrameProbe(QCoreApplication::instance()));
}

} // namespace corvanta
