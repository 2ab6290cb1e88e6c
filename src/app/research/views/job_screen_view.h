#pragma once

#include "core/registry.h"
#include "ui/busy_focus_keeper.h"

#include <QWidget>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace corvanta {

class CircularProgressIndicator;
class JobRunDelegate;
class JobRunListView;
class JobScreenController;
class KestrumAppBar;

// The frame both job pages share: app bar with Refresh over one scrolling column with the scope
// bar and then the no-project view, or the message card, the configuration card with its four
// buttons and the run list. It renders its controller and forwards taps; the pages add their own lines.
class JobScreenView : public QWidget {
    Q_OBJECT
public:
    KestrumAppBar* appBar() const { return appBar_; }
    QToolButton* refreshButton() const { return refresh_; }
    JobRunListView* runList() const { return runList_; }
    // Everything under the app bar, the scope bar first.
    QScrollArea* pageScroll() const { return scroll_; }
    // A shown button of the page by its text.
    QPushButton* button(const QString& text) const;
    // The texts of the shown labels of the page body.
    QStringList shownTexts() const;

protected:
    struct Texts {
        QString title;
        QString configHeading;
        QString runsHeading;
        QString noRuns;
    };
    struct Actions {
        std::function<void()> configure;
        std::function<void()> runNow;
        std::function<void()> tick;
        std::function<void()> prune;
    };

    JobScreenView(ProviderContainer& ref, Texts texts, QWidget* parent);

    // Called by the page's constructor once its controller exists. `noProject` is the view
    // shown without an active project.
    void attach(JobScreenController* controller, JobRunDelegate* delegate, QWidget* noProject, Actions actions);
    // The configuration card's lines under its heading, rebuilt on each change.
    virtual void fillConfigLines(QVBoxLayout* column, QWidget* card) = 0;

    void showEvent(QShowEvent* event) override;

    ProviderContainer& ref_;

private:
    void render();

    Texts texts_;
    JobScreenController* controller_ = nullptr;
    JobRunDelegate* delegate_ = nullptr;
    KestrumAppBar* appBar_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QWidget* noProject_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* page_ = nullptr;
    QVBoxLayout* pageColumn_ = nullptr;
    QWidget* content_ = nullptr;
    QFrame* messageCard_ = nullptr;
    QLabel* messageText_ = nullptr;
    QVBoxLayout* configColumn_ = nullptr;
    QWidget* configLines_ = nullptr;
    QPushButton* configure_ = nullptr;
    QPushButton* runNow_ = nullptr;
    QPushButton* tick_ = nullptr;
    QPushButton* prune_ = nullptr;
    CircularProgressIndicator* runsProgress_ = nullptr;
    QFrame* noRuns_ = nullptr;
    JobRunListView* runList_ = nullptr;
    bool loaded_ = false;
    BusyFocusKeeper focusKeeper_{this};
};

} // namespace corvanta
