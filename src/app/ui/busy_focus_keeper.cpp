#include "ui/busy_focus_keeper.h"

#include <algorithm>

namespace corvanta {

namespace {

// The control itself or anything inside it (an area of a page).
bool within(std::initializer_list<QWidget*> controls, const QWidget* w)
{
    return w && std::any_of(controls.begin(), controls.end(),
                    [w](const QWidget* control) { return control == w || control->isAncestorOf(w); });
}

} // namespace

void BusyFocusKeeper::setControlsEnabled(std::initializer_list<QWidget*> controls, bool enabled)
{
    QWidget* focused = page_->window()->focusWidget();
    const bool focusAmongThem = within(controls, focused);
    if (!enabled && focusAmongThem && focused->isEnabled()) {
        held_ = focused;
        // A page takes the focus when asked, whatever its policy; keys it does not use go nowhere.
        page_->setFocus(Qt::OtherFocusReason);
    }
    for (QWidget* w : controls)
        w->setEnabled(enabled);
    if (enabled && held_ && within(controls, held_.data())) {
        if (page_->window()->focusWidget() == page_ && held_->isVisibleTo(page_))
            held_->setFocus(Qt::OtherFocusReason);
        held_ = nullptr;
    }
}

void BusyFocusKeeper::setEnabled(QWidget* control, bool enabled)
{
    if (control->isEnabled() != enabled || (enabled && held_ == control))
        setControlsEnabled({control}, enabled);
}

} // namespace corvanta
