#pragma once

#include "core/task.h"

#include <QDialog>

class QPushButton;

namespace corvanta {

// Asks before an action: a title, a text, a cancel and a confirm button. Anything but the
// confirm button (Escape, closing the window) means no. A destructive action shows its
// confirm button as red text instead of a filled button.
class ConfirmActionDialog : public QDialog {
    Q_OBJECT
public:
    enum class Tone { normal, destructive };

    ConfirmActionDialog(const QString& title, const QString& text, const QString& confirmLabel,
        Tone tone = Tone::normal, const QString& cancelLabel = QStringLiteral("Cancel"), QWidget* parent = nullptr);

    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

    // Opens the dialog over `parent` and waits, without a nested event loop; true only when
    // the confirm button was pressed.
    static Task<bool> ask(QWidget* parent, const QString& title, const QString& text, const QString& confirmLabel,
        Tone tone = Tone::normal, const QString& cancelLabel = QStringLiteral("Cancel"));

private:
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace corvanta
