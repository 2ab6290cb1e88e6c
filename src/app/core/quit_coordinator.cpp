#include "core/quit_coordinator.h"

#include "core/exception.h"

#include <QTimer>

namespace corvanta {

QuitCoordinator::Membership& QuitCoordinator::Membership::operator=(Membership&& other) noexcept
{
    if (this != &other) {
        leave();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void QuitCoordinator::Membership::leave()
{
    if (id_ != 0)
        QuitCoordinator::instance().members_.erase(std::exchange(id_, 0));
}

QuitCoordinator& QuitCoordinator::instance()
{
    // Never destroyed: members and writes may still go after the application object.
    static QuitCoordinator* const coordinator = new QuitCoordinator();
    return *coordinator;
}

QuitCoordinator::QuitCoordinator()
{
    setObjectName(QStringLiteral("QuitCoordinator"));
    boundTimer_ = new QTimer(this);
    boundTimer_->setSingleShot(true);
    connect(boundTimer_, &QTimer::timeout, this, &QuitCoordinator::boundPassed);
}

QuitCoordinator::Membership QuitCoordinator::join(QString name, std::function<void()> flush)
{
    return join(std::move(name), std::move(flush), {});
}

QuitCoordinator::Membership QuitCoordinator::join(
    QString name, std::function<void()> flush, std::function<bool()> unwritten)
{
    const quint64 id = nextId_++;
    members_.emplace(id, Member{std::move(name), std::move(flush), std::move(unwritten)});
    return Membership(id);
}

bool QuitCoordinator::holdsUnwritten() const
{
    for (const auto& [id, member] : members_)
        if (member.unwritten && member.unwritten())
            return true;
    return false;
}

void QuitCoordinator::trackWrite(QString name, Task<void> write, QString failureSource)
{
    const quint64 id = nextId_++;
    running_.emplace(id, Running{std::move(name), std::move(failureSource)});
    // Keeps itself alive until the write ends, like any detached task.
    auto tracked = runTracked(this, id, std::move(write));
    Q_UNUSED(tracked);
}

Task<void> QuitCoordinator::runTracked(QPointer<QuitCoordinator> self, quint64 id, Task<void> write)
{
    std::exception_ptr error;
    try {
        co_await std::move(write);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        if (error)
            reportToErrorBoundary(error);
        co_return;
    }
    const auto it = self->running_.find(id);
    const QString name = it == self->running_.end() ? QString() : it->second.name;
    const QString source = it == self->running_.end() ? QString() : it->second.failureSource;
    if (error && self->phase_ != Phase::idle)
        self->lastFailure_ = error;
    if (!error)
        self->failing_.erase(name);
    else if (self->reportOnce(name, error)) {
        if (source.isEmpty())
            reportToErrorBoundary(error);
        else
            reportToErrorBoundary(error, source);
    }
    self->writeFinished(id);
}

bool QuitCoordinator::reportOnce(const QString& name, std::exception_ptr error)
{
    // A value tried again while the disk is full or the file read-only fails the same way at
    // every try: the cause is told once, until it changes or the write goes through.
    const QString cause = describeException(error);
    const auto [it, fresh] = failing_.try_emplace(name, cause);
    if (fresh)
        return true;
    if (it->second == cause)
        return false;
    it->second = cause;
    return true;
}

QStringList QuitCoordinator::runningWrites() const
{
    QStringList names;
    for (const auto& [id, write] : running_)
        names << write.name;
    return names;
}

void QuitCoordinator::requestQuit()
{
    if (phase_ != Phase::idle)
        return;
    phase_ = Phase::waiting;
    waitedLonger_ = false;
    lastFailure_ = nullptr;
    ++round_;
    boundTimer_->start(bound_);
    emit quitStarted();
    flushMembers(true);
    keepHeld();
    settleIfIdle();
}

void QuitCoordinator::unwrittenSettled()
{
    keepHeld();
    settleIfIdle();
}

void QuitCoordinator::keepHeld()
{
    if (phase_ == Phase::waiting && keepStep_)
        runGuarded(keepStep_);
}

void QuitCoordinator::flushMembers(bool retried)
{
    // A flush may create or drop members (a page closing): run over a copy, skipping the gone.
    flushing_ = true;
    std::vector<quint64> ids;
    for (const auto& [id, member] : members_)
        ids.push_back(id);
    for (const quint64 id : ids) {
        const auto it = members_.find(id);
        if (it == members_.end() || (!retried && it->second.unwritten))
            continue;
        const std::function<void()> flush = it->second.flush;
        runGuarded(flush);
    }
    flushing_ = false;
}

void QuitCoordinator::writeFinished(quint64 id)
{
    running_.erase(id);
    keepHeld();
    if (!flushing_)
        settleIfIdle();
}

void QuitCoordinator::settleIfIdle()
{
    if (phase_ != Phase::waiting || !running_.empty())
        return;
    // Whatever was typed while the writes ran is saved too before the database closes. A value
    // whose write just failed is not written again here: its member tries it at its own pace.
    flushMembers(false);
    // A value whose write failed is tried again shortly: its member answers for it meanwhile.
    if (running_.empty() && !holdsUnwritten())
        startFinalStep();
}

void QuitCoordinator::startFinalStep()
{
    phase_ = Phase::closing;
    if (!finalStep_) {
        finish();
        return;
    }
    auto closing = runFinalStep(this, finalStep_, round_);
    Q_UNUSED(closing);
}

Task<void> QuitCoordinator::runFinalStep(QPointer<QuitCoordinator> self, std::function<Task<void>()> step, quint64 round)
{
    try {
        auto closing = step();
        co_await closing;
    } catch (...) {
        reportToErrorBoundary(std::current_exception());
    }
    if (self && self->phase_ == Phase::closing && self->round_ == round)
        self->finish();
}

void QuitCoordinator::boundPassed()
{
    if (phase_ == Phase::waiting) {
        if (!waitedLonger_ && unwrittenBound_.count() > 0 && holdsUnwritten()) {
            waitedLonger_ = true;
            emit waitingForUnwritten();
            boundTimer_->start(unwrittenBound_);
            return;
        }
        emit writesStillRunning(runningWrites());
        // The database still runs what was issued before it closes.
        startFinalStep();
        if (phase_ == Phase::closing)
            boundTimer_->start(bound_);
    } else if (phase_ == Phase::closing) {
        emit writesStillRunning({QStringLiteral("closing the database")});
        finish();
    }
}

void QuitCoordinator::finish()
{
    boundTimer_->stop();
    phase_ = Phase::idle;
    emit quitFinished();
}

void runTrackedWrite(QString name, Task<void> write, QString failureSource)
{
    QuitCoordinator::instance().trackWrite(std::move(name), std::move(write), std::move(failureSource));
}

} // namespace corvanta
