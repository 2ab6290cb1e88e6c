#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace corvanta {

// Turns SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C, a closed terminal) into a
// call of `onSignal` on the event loop, so the process quits the orderly way instead of
// ending where it stands. The signal handler only writes one byte to a pipe; everything else
// runs here, on this object's thread. One instance per process; the previous handlers come
// back when it goes.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or the handlers could not be set up (the defaults stay).
    bool isInstalled() const { return notifier_ != nullptr; }

private:
    void readSignals();

    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace corvanta
