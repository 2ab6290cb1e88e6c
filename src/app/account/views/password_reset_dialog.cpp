/*
 * Builds a fixed-width dialog that holds no reset data of its own. Typed text, eye presses and the
 * e-mail request go to the controller, and its signals bring state back: changed runs refresh for
 * texts and enabled states, fieldsReplaced runs syncFields for the two inputs. Confirming starts a
 * detached task, during which confirming_ keeps both action buttons disabled.
 */
#include "account/views/password_reset_dialog.h"

#include "core/task.h"
#include "account/auth_screen_controller.h"
#include "ui/app_icons.h"
#include "ui/form_dialog_frame.h"
#include "ui/kestrum_theme.h"
#include "account/views/password_field.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {
// The label starts without text, as refresh supplies it.
QLabel* fieldLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setProperty("role", "secondary");
    return label;
}
} // namespace

// The controller is used without a null check and must stay alive while the dialog can call it.
// Every widget has to exist before the closing syncFields and refresh, which dereference them all.
PasswordResetDialog::PasswordResetDialog(AuthScreenController* controller, QWidget* parent)
    : QDialog(parent), controller_(controller)
{
    setObjectName(QStringLiteral("PasswordResetDialog"));
    setFixedWidth(kWidth);

    FormDialogFrame frame(this, QString());
    title_ = frame.heading();
    title_->setProperty("role", "title");
    QVBoxLayout* column = frame.body();

    intro_ = new QLabel(this);
    intro_->setObjectName(QStringLiteral("ResetIntroduction"));
    intro_->setProperty("role", "secondary");
    intro_->setWordWrap(true);
    column->addWidget(intro_);

    send_ = new QPushButton(this);
    send_->setObjectName(QStringLiteral("SendResetEmail"));
    send_->setIcon(appIcon(AppIcon::envelope, KestrumColors::textPrimary, false, 18));
    send_->setIconSize(QSize(18, 18));
    column->addWidget(send_, 0, Qt::AlignLeft);

    auto* divider = new QFrame(this);
    divider->setProperty("role", "hairline");
    divider->setFixedHeight(1);
    column->addSpacing(4);
    column->addWidget(divider);
    column->addSpacing(4);

    tokenLabel_ = fieldLabel(this);
    column->addWidget(tokenLabel_);
    token_ = new QLineEdit(this);
    token_->setObjectName(QStringLiteral("ResetToken"));
    column->addWidget(token_);

    newPasswordLabel_ = fieldLabel(this);
    column->addWidget(newPasswordLabel_);
    newPassword_ = new PasswordField(this);
    newPassword_->setObjectName(QStringLiteral("NewPassword"));
    column->addWidget(newPassword_);

    column->addSpacing(6);
    frame.buttonRow()->setSpacing(8);
    cancel_ = frame.addButton(QString(), FormDialogFrame::Button::cancel);
    cancel_->setObjectName(QStringLiteral("ResetCancel"));
    confirm_ = frame.addButton(QString(), FormDialogFrame::Button::confirm);
    confirm_->setObjectName(QStringLiteral("ResetConfirm"));

    // textEdited fires for typing but not for setText, so what syncFields writes is not sent back
    // to the controller.
    connect(token_, &QLineEdit::textEdited, controller_, &AuthScreenController::setResetToken);
    connect(newPassword_, &QLineEdit::textEdited, controller_, &AuthScreenController::setNewPassword);
    connect(
        newPassword_, &PasswordField::toggleRequested, controller_, &AuthScreenController::toggleObscureNewPassword);
    connect(controller_, &AuthScreenController::fieldsReplaced, this, &PasswordResetDialog::syncFields);
    connect(controller_, &AuthScreenController::changed, this, &PasswordResetDialog::refresh);
    connect(send_, &QPushButton::clicked, this, [this] { runDetached(controller_->requestResetEmail()); });
    connect(confirm_, &QPushButton::clicked, this, &PasswordResetDialog::confirm);

    // The signals report later changes only, so the present state is fetched once here.
    syncFields();
    refresh();
}

void PasswordResetDialog::refresh()
{
    const PasswordResetDialogView v = controller_->resetDialogView();
    setWindowTitle(v.title);
    title_->setText(v.title);
    intro_->setText(v.introduction);
    send_->setText(v.sendResetEmailLabel);
    tokenLabel_->setText(v.tokenLabel);
    newPasswordLabel_->setText(v.newPasswordLabel);
    newPassword_->setObscured(controller_->obscureNewPassword(), v.newPasswordToggleTooltip);
    cancel_->setText(v.cancelLabel);
    confirm_->setText(v.confirmLabel);
    // The controller's permission alone is not enough: while a confirmation is pending, true &&
    // !true leaves both buttons disabled. Cancel is not touched.
    focusKeeper_.setEnabled(send_, v.actionsEnabled && !confirming_);
    focusKeeper_.setEnabled(confirm_, v.actionsEnabled && !confirming_);
}

void PasswordResetDialog::syncFields()
{
    // setText moves the cursor to the end and clears the undo history, so an equal text is left
    // alone.
    if (token_->text() != controller_->resetToken())
        token_->setText(controller_->resetToken());
    if (newPassword_->text() != controller_->newPassword())
        newPassword_->setText(controller_->newPassword());
}

void PasswordResetDialog::confirm()
{
    if (confirming_)
        return;
    // Set before refresh, so the buttons are already disabled when the request starts.
    confirming_ = true;
    refresh();
    QPointer<PasswordResetDialog> self(this);
    // The lambda captures nothing because the coroutine outlives this closure; parameters are
    // copied into the coroutine's frame, captures are not.
    auto run = [](QPointer<PasswordResetDialog> dialog, AuthScreenController* controller) -> Task<void> {
        co_await controller->submitPasswordReset();
        // The dialog may be destroyed during the wait, which turns the QPointer null.
        if (!dialog)
            co_return;
        dialog->confirming_ = false;
        dialog->accept();
    };
    runDetached(run(self, controller_));
}

} // namespace corvanta
