#pragma once

#include "core/task.h"
#include "research/views/job_screen_view.h"

#include <chrono>
#include <functional>

namespace corvanta {

class AutomationRunDelegate;
class AutomationScreenController;

// The automation page: renders its controller and forwards taps.
class AutomationScreen : public JobScreenView {
    Q_OBJECT
public:
    // `pollDelay` replaces the run poll's two-second wait (tests).
    AutomationScreen(ProviderContainer& ref, QWidget* parent = nullptr,
        std::function<Task<void>(std::chrono::milliseconds)> pollDelay = {});
    ~AutomationScreen() override;

    AutomationScreenController* controller() const { return controller_; }
    AutomationRunDelegate* runDelegate() const { return delegate_; }

protected:
    void fillConfigLines(QVBoxLayout* column, QWidget* card) override;

private:
    AutomationScreenController* controller_ = nullptr;
    AutomationRunDelegate* delegate_ = nullptr;
};

} // namespace corvanta
