#pragma once

#include "compose/compose_screen_rules.h"
#include "ui/busy_focus_keeper.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <vector>

class QLabel;
class QToolButton;

namespace corvanta {

class CircularProgressIndicator;
class ComposeController;

// The compose app bar's actions: one button per action (a spinner while it runs), the overflow
// menu that takes their place on a narrow window, the status warning and the draft label.
class ComposeAppBarActions : public QWidget {
    Q_OBJECT
public:
    ComposeAppBarActions(ComposeController* controller, QWidget* parent = nullptr);

    // Compact below the width at which the draft label fits.
    void refresh(double windowWidth);
    void run(ComposeAction action);

    QToolButton* actionButton(ComposeAction action) const;
    QToolButton* overflowButton() const { return overflow_; }
    QLabel* statusErrorIcon() const { return statusIcon_; }
    QLabel* draftLabel() const { return draftLabel_; }
    // The overflow menu's entries as it would open now.
    std::vector<ComposeMenuEntry> overflowEntries() const;
    bool isCompact() const { return compact_; }

private:
    struct ActionSlot {
        QWidget* holder = nullptr;
        QToolButton* button = nullptr;
        CircularProgressIndicator* spinner = nullptr;
    };

    QPointer<ComposeController> controller_;
    std::map<ComposeAction, ActionSlot> actions_;
    QToolButton* overflow_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* draftLabel_ = nullptr;
    BusyFocusKeeper focusKeeper_{this};
    bool compact_ = false;
};

} // namespace corvanta
