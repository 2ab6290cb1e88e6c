#pragma once

#include "core/one_shot_timer.h"
#include "core/registry.h"
#include "ui/busy_focus_keeper.h"
#include "wizard/compose_wizard_controller.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace corvanta {

class EmptyState;
class NoticeBanner;
class FlowStepper;
class StepPager;

// The guided compose page on "/compose": Topic, Source, Style, Cover and Publish for the
// active post, one step at a time, with the step indicator above and the action bar below.
// The rules live in ComposeWizardController; this page renders it and forwards input.
class ComposeScreenV2 : public QWidget {
    Q_OBJECT
public:
    // `draftId`: the route's raw value. `timers`: for tests; Qt timers when empty.
    ComposeScreenV2(ProviderContainer& ref, std::optional<QString> draftId, OneShotTimerFactory timers = {},
        QWidget* parent = nullptr);

    ComposeWizardController* controller() const { return controller_; }
    QLabel* headerTitle() const { return title_; }
    // Shown while the typed title is not stored (its save failed and is tried again).
    QLabel* titleUnsavedMark() const { return titleUnsaved_; }
    QLabel* headerCaption() const { return caption_; }
    QToolButton* closeButton() const { return close_; }
    QToolButton* moreButton() const { return more_; }
    FlowStepper* stepper() const { return stepper_; }
    StepPager* pager() const { return pager_; }
    // The step page shown, as its own type (null when another step is shown).
    template <typename Step>
    Step* step() const;
    QPushButton* tuneButton() const { return tune_; }
    QPushButton* mainButton() const { return main_; }
    EmptyState* noPostState() const { return noPost_; }
    QLabel* creatingLabel() const { return creating_; }
    QWidget* shownBody() const;
    // Says why the steps take no input (the post was deleted elsewhere).
    NoticeBanner* notice() const { return notice_; }

    // The overflow menu (also the "More" button).
    void showOverflow();

private:
    void render();
    void showStep(int step, bool animate);
    QWidget* buildStep(int step);
    // The shown step page is there and shows the page's post.
    bool stepShowsPost() const;
    void openTune(int step, const Post& post);

    ProviderContainer& ref_;
    OneShotTimerFactory timers_;
    ComposeWizardController* controller_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* titleUnsaved_ = nullptr;
    QLabel* caption_ = nullptr;
    QToolButton* close_ = nullptr;
    QToolButton* more_ = nullptr;
    NoticeBanner* notice_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* waiting_ = nullptr;
    QLabel* creating_ = nullptr;
    EmptyState* noPost_ = nullptr;
    QWidget* postBody_ = nullptr;
    QWidget* stepperSlot_ = nullptr;
    FlowStepper* stepper_ = nullptr;
    StepPager* pager_ = nullptr;
    QPushButton* tune_ = nullptr;
    QPushButton* main_ = nullptr;
    BusyFocusKeeper focusKeeper_{this};
    std::function<void(const Post&)> stepSetPost_;
    std::function<void(const QString&)> stepSetTitle_;
    // The post the shown step page was built for.
    std::optional<QString> stepPostId_;
    int stepperShown_ = -1;
    int stepperHighest_ = -1;
};

QWidget* buildComposeScreenV2(ProviderContainer& ref, const std::optional<QString>& draftId, QWidget* parent);

} // namespace corvanta

#include "wizard/views/step_pager.h"

namespace corvanta {
template <typename Step>
Step* ComposeScreenV2::step() const
{
    return qobject_cast<Step*>(pager_->page());
}
} // namespace corvanta
