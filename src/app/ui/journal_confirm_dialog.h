#pragma once

#include "core/task.h"

#include <QDialog>

class QPushButton;

namespace corvanta {

// A yes-or-no question of the journal page with a red confirming button; "Cancel" and Escape
// answer no.
class JournalConfirmDialog : public QDialog {
    Q_OBJECT
public:
    JournalConfirmDialog(
        const QString& title, const QString& body, const QString& confirmLabel, QWidget* parent = nullptr);

    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }

    // Opens the dialog over `parent`; true only when confirmed.
    static Task<bool> ask(const QString& title, const QString& body, const QString& confirmLabel, QWidget* parent);

private:
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

} // namespace corvanta
