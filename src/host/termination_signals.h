#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace corvanta {

// Catches SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C, a closed terminal) for the
// rest of the process: the handler only writes one byte to a pipe. Called first thing in main(),
// so that a signal during start-up waits for the event loop instead of ending the process where
// it stands, and one after the loop has ended changes nothing. False when the pipe or the
// handlers could not be set up (the defaults stay). Further calls only answer.
bool catchTerminationSignals();

// Turns the caught signals into a call of `onSignal` on the event loop, so the process quits the
// orderly way; signals caught before it existed arrive once the loop runs. One instance per
// process.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the signals could not be caught (the defaults stay).
    bool isInstalled() const { return notifier_ != nullptr; }

private:
    void readSignals();

    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace corvanta
