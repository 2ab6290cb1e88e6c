#pragma once

#include <QPointer>
#include <QWidget>
#include <initializer_list>

namespace corvanta {

// Disabling the control that has the keyboard focus makes Qt hand the focus on to the next
// control in the chain (often an input, where the next keys would land). While its controls
// wait for an operation, the keeper holds the focus on the page itself, and gives it back to
// the control the user left it on once the controls take input again, unless the user has
// moved it meanwhile.
class BusyFocusKeeper {
public:
    explicit BusyFocusKeeper(QWidget* page) : page_(page) {}

    // A control may be an area of the page: the focus inside it is held the same way.
    void setControlsEnabled(std::initializer_list<QWidget*> controls, bool enabled);
    // For a control whose enabled state follows a rule of its own.
    void setEnabled(QWidget* control, bool enabled);

private:
    QWidget* page_;
    QPointer<QWidget> held_;
};

} // namespace corvanta
