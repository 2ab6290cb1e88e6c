/*
 * Lets a coroutine await a dialog: finished or destroyed, whichever comes first, settles a
 * DialogOutcome, whose signal resumes openDialogAndWait with the code or nothing.
 */
#include "ui/dialog_outcome.h"

#include <QCoroSignal>
#include <QDialog>
#include <memory>

namespace corvanta {

DialogOutcome::DialogOutcome(QDialog* dialog)
{
    connect(dialog, &QDialog::finished, this, [this](int code) { settle(code); });
    connect(dialog, &QObject::destroyed, this, [this] { settle(std::nullopt); });
}

void DialogOutcome::settle(std::optional<int> code)
{
    if (settled_)
        return;
    settled_ = true;
    code_ = code;
    emit settledSignal();
}

Task<std::optional<int>> openDialogAndWait(QDialog* dialog)
{
    // Held by this frame, so it outlives the dialog it watches.
    const auto outcome = std::make_shared<DialogOutcome>(dialog);
    dialog->open();
    // A dialog that already finished inside open() has sent the signal; awaiting it then would
    // never end.
    if (!outcome->isSettled()) {
        auto settled = qCoro(outcome.get(), &DialogOutcome::settledSignal);
        co_await settled;
    }
    const std::optional<int> code = outcome->code();
    co_return code;
}

} // namespace corvanta
