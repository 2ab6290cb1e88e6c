#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

namespace detail {
struct BusyGuardState {
    bool busy = false;
    std::function<void(bool)> onChanged;
    void set(bool value)
    {
        if (busy == value)
            return;
        busy = value;
        if (onChanged)
            onChanged(value);
    }
};
} // namespace detail

// Lets one run of an action go at a time: a second press while the first runs is ignored.
// The lease ends the busy state when it is destroyed, also after the guard's page is gone.
class BusyGuard {
public:
    class Lease {
    public:
        Lease(Lease&& other) noexcept : state_(std::move(other.state_)) {}
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        ~Lease()
        {
            if (state_)
                state_->set(false);
        }

    private:
        friend class BusyGuard;
        explicit Lease(std::shared_ptr<::corvanta::detail::BusyGuardState> state) : state_(std::move(state)) {}
        std::shared_ptr<::corvanta::detail::BusyGuardState> state_;
    };

    // `onChanged` (optional) hears every switch, for enable states and spinners.
    explicit BusyGuard(std::function<void(bool busy)> onChanged = {})
        : state_(std::make_shared<::corvanta::detail::BusyGuardState>())
    {
        state_->onChanged = std::move(onChanged);
    }
    // A lease that outlives its page must not call back into it.
    ~BusyGuard() { state_->onChanged = nullptr; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

    bool isBusy() const { return state_->busy; }
    // A lease while nothing runs; nothing while busy.
    std::optional<Lease> tryAcquire()
    {
        if (state_->busy)
            return std::nullopt;
        state_->set(true);
        return Lease(state_);
    }

private:
    std::shared_ptr<::corvanta::detail::BusyGuardState> state_;
};

} // namespace corvanta
