#pragma once

#include "ui/busy_focus_keeper.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvanta {

class AuthScreenController;
class PasswordField;

// The two steps of a password reset: ask for a reset e-mail, then enter the token it brings
// and a new password. Its texts and fields live in the sign-in screen's controller; pressing
// "Reset password" waits for the reset and closes the dialog whatever the outcome.
class PasswordResetDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;

    PasswordResetDialog(AuthScreenController* controller, QWidget* parent = nullptr);

    // Texts, enable states and visibility from the controller (language, busy, eye button).
    void refresh();

    QLabel* introduction() const { return intro_; }
    QPushButton* sendResetEmailButton() const { return send_; }
    QLineEdit* tokenField() const { return token_; }
    PasswordField* newPasswordField() const { return newPassword_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }

private:
    void syncFields();
    void confirm();

    AuthScreenController* controller_;
    QLabel* title_ = nullptr;
    QLabel* intro_ = nullptr;
    QPushButton* send_ = nullptr;
    QLabel* tokenLabel_ = nullptr;
    QLineEdit* token_ = nullptr;
    QLabel* newPasswordLabel_ = nullptr;
    PasswordField* newPassword_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
    BusyFocusKeeper focusKeeper_{this};
    bool confirming_ = false;
};

} // namespace corvanta
