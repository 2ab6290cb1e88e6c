#pragma once

#include <QDialog>

class QPushButton;

namespace corvanta {

// Asks before an action: a title, a text, a cancel and a confirm button. Anything but the
// confirm button (Escape, closing the window) means no.
class ConfirmActionDialog : public QDialog {
    Q_OBJECT
public:
    ConfirmActionDialog(const QString& title, const QString& text, const QString& confirmLabel,
        const QString& cancelLabel = QStringLiteral("Cancel"), QWidget* parent = nullptr);

    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

    // Shows the dialog modally; true only when the confirm button was pressed.
    static bool ask(QWidget* parent, const QString& title, const QString& text, const QString& confirmLabel,
        const QString& cancelLabel = QStringLiteral("Cancel"));

private:
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace corvanta
