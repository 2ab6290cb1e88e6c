/*
 * Settles a window's outcome a single time, through settle() from outside or through the window's
 * destruction, and turns a dialog's result into yes or no.
 */
#include "ui/dialog_request.h"

namespace corvanta {

DialogOutcome::DialogOutcome(QObject* window)
{
    connect(window, &QObject::destroyed, this, [this] { settle(std::nullopt); });
}

void DialogOutcome::settle(std::optional<int> code)
{
    if (settled_)
        return;
    settled_ = true;
    code_ = code;
    emit settledSignal();
}

Task<bool> askAccepted(QDialog* dialog)
{
    // A dialog destroyed early leaves the value-initialised answer, false.
    auto ask = askDialog(dialog, [](QDialog& d) { return d.result() == QDialog::Accepted; });
    const bool accepted = co_await ask;
    co_return accepted;
}

} // namespace corvanta
