#pragma once

#include "core/task.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <functional>
#include <map>

class QTimer;

namespace corvanta {

// The one orderly quit of the process. The window's close, the application's quit and the
// termination signals all end here: every member (a delayed save) is flushed, the quit waits
// until every tracked write has finished (a chain such as a read then a write counts as one
// write), then the final step runs (the database closes) and quitFinished() is emitted.
// A bound keeps a stuck write from holding the quit for ever; past it, the names of the
// writes still running are reported through writesStillRunning(). A member that still holds
// a value it could not write (a save that failed and is tried again) is waited for within a
// longer bound (waitingForUnwritten() tells why the quit takes longer); the final step then
// keeps what is still unwritten for the next start. What such members hold is put on disk as
// soon as the quit waits and kept current while it waits (the keep step), so a kill during the
// wait loses nothing. A failed write is tried again at its member's pace, never at once by the
// quit, and a write that fails again for the same cause is reported once.
//
// A delayed save joins by being a `Debouncer` (it joins by itself) or by join() for a flush of
// its own; writes nobody awaits that must not be lost at quit go through trackWrite().
// Lives on the user-interface thread.
class QuitCoordinator : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultBound{5000};
    // How much longer a quit waits for values that could not be written yet.
    static constexpr std::chrono::milliseconds kDefaultUnwrittenBound{20000};

    // Leaves the quit when destroyed.
    class Membership {
    public:
        Membership() = default;
        Membership(Membership&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
        Membership& operator=(Membership&& other) noexcept;
        Membership(const Membership&) = delete;
        Membership& operator=(const Membership&) = delete;
        ~Membership() { leave(); }
        void leave();

    private:
        friend class QuitCoordinator;
        explicit Membership(quint64 id) : id_(id) {}
        quint64 id_ = 0;
    };

    static QuitCoordinator& instance();

    // `flush` runs when a quit begins (and again while the quit waits, so an edit made then is
    // not lost); it must do nothing when nothing is pending.
    [[nodiscard]] Membership join(QString name, std::function<void()> flush);
    // The same for a member that holds values it tried to write and could not yet: the quit
    // waits while `unwritten` answers true (see the longer bound).
    [[nodiscard]] Membership join(QString name, std::function<void()> flush, std::function<bool()> unwritten);

    // Starts a write that nobody awaits; a quit waits for it. A failure reaches the error
    // boundary as an uncaught error, or under `failureSource` when the write's owner keeps
    // what failed and tries it again (a held value): then it is no uncaught error.
    void trackWrite(QString name, Task<void> write, QString failureSource = {});

    // A member's unwritten values were written or given up: the quit may go on.
    void unwrittenSettled();

    // Starts the orderly quit; a quit already under way goes on alone.
    void requestQuit();
    bool isQuitting() const { return phase_ != Phase::idle; }
    // The final step has begun: nothing new is written any more.
    bool isClosing() const { return phase_ == Phase::closing; }
    // Names of the tracked writes that have not finished, oldest first.
    QStringList runningWrites() const;
    // The failure of the tracked write that failed last since the quit began (none before).
    std::exception_ptr lastFailure() const { return lastFailure_; }
    // A write whose owner reports its failure itself failed (counts as lastFailure()).
    void noteFailure(std::exception_ptr error)
    {
        if (error && phase_ != Phase::idle)
            lastFailure_ = error;
    }

    void setBound(std::chrono::milliseconds bound) { bound_ = bound; }
    void setUnwrittenBound(std::chrono::milliseconds bound) { unwrittenBound_ = bound; }
    // Runs once every write has finished (or the bound passed): closes the database.
    void setFinalStep(std::function<Task<void>()> step) { finalStep_ = std::move(step); }
    // Runs once the quit's first flush has issued its writes, and again whenever a write ends
    // while the quit waits: keeps on disk what the members still hold.
    void setKeepStep(std::function<void()> step) { keepStep_ = std::move(step); }

signals:
    void quitStarted();
    // The bound passed: these writes (or "closing the database") were still running.
    void writesStillRunning(const QStringList& names);
    // The bound passed while a member still holds values it could not write: the quit waits
    // for them within the longer bound.
    void waitingForUnwritten();
    void quitFinished();

private:
    enum class Phase { idle, waiting, closing };

    QuitCoordinator();
    // `retried`: also the members that retry failed values themselves (only when a quit begins).
    void flushMembers(bool retried);
    bool holdsUnwritten() const;
    void keepHeld();
    bool reportOnce(const QString& name, std::exception_ptr error);
    void writeFinished(quint64 id);
    void settleIfIdle();
    void startFinalStep();
    void finish();
    void boundPassed();
    static Task<void> runTracked(QPointer<QuitCoordinator> self, quint64 id, Task<void> write);
    static Task<void> runFinalStep(QPointer<QuitCoordinator> self, std::function<Task<void>()> step, quint64 round);

    struct Member {
        QString name;
        std::function<void()> flush;
        std::function<bool()> unwritten;
    };
    struct Running {
        QString name;
        QString failureSource;
    };
    std::map<quint64, Member> members_;
    std::map<quint64, Running> running_;
    quint64 nextId_ = 1;
    quint64 round_ = 0;
    Phase phase_ = Phase::idle;
    bool flushing_ = false;
    std::chrono::milliseconds bound_ = kDefaultBound;
    std::chrono::milliseconds unwrittenBound_ = kDefaultUnwrittenBound;
    bool waitedLonger_ = false;
    std::function<Task<void>()> finalStep_;
    std::function<void()> keepStep_;
    QTimer* boundTimer_ = nullptr;
    // The last failure of each tracked write that keeps failing, by name.
    std::map<QString, QString> failing_;
    std::exception_ptr lastFailure_;
};

// The same as QuitCoordinator::instance().trackWrite(...).
void runTrackedWrite(QString name, Task<void> write, QString failureSource = {});

} // namespace corvanta
