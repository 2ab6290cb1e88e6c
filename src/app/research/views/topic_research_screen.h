/*
 * Declares the page as a thin view over a controller and a run delegate, both created in the
 * constructor and reachable through getters.
 */
#pragma once

#include "research/views/job_screen_view.h"

namespace corvanta {

class TopicResearchRunDelegate;
class TopicResearchScreenController;

// The topic research page: renders its controller and forwards taps.
class TopicResearchScreen : public JobScreenView {
    Q_OBJECT
public:
    TopicResearchScreen(ProviderContainer& ref, QWidget* parent = nullptr);
    ~TopicResearchScreen() override;

    TopicResearchScreenController* controller() const { return controller_; }
    TopicResearchRunDelegate* runDelegate() const { return delegate_; }

protected:
    void fillConfigLines(QVBoxLayout* column, QWidget* card) override;

private:
    // Both objects are created with this page as parent, so Qt deletes them with it; callers must
    // not delete or keep them longer.
    TopicResearchScreenController* controller_ = nullptr;
    TopicResearchRunDelegate* delegate_ = nullptr;
};

} // namespace corvanta
