#pragma once

#include "core/task.h"

#include <QObject>
#include <optional>

class QDialog;

namespace corvanta {

// Settles once with a dialog's result code, or with nothing when the dialog was destroyed
// before it finished (its page closed).
class DialogOutcome : public QObject {
    Q_OBJECT
public:
    explicit DialogOutcome(QDialog* dialog);
    bool isSettled() const { return settled_; }
    std::optional<int> code() const { return code_; }

signals:
    void settledSignal();

private:
    void settle(std::optional<int> code);
    bool settled_ = false;
    std::optional<int> code_;
};

// Opens the dialog window-modal and waits until it finishes; the result code, or nothing
// when it was destroyed first. The caller still owns the dialog.
Task<std::optional<int>> openDialogAndWait(QDialog* dialog);

} // namespace corvanta
