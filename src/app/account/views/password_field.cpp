/*
 * A password line edit with an eye button laid over its right end. A click only emits
 * toggleRequested; the text is masked or revealed when the owner answers with setObscured().
 */
#include "account/views/password_field.h"

#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"

#include <QToolButton>

namespace corvanta {

namespace {
constexpr int kToggleSize = 30;
}

PasswordField::PasswordField(QWidget* parent) : QLineEdit(parent)
{
    // Dots ("•") rather than the style's own mask character.
    setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    toggle_ = new QToolButton(this);
    toggle_->setObjectName(QStringLiteral("PasswordToggle"));
    toggle_->setCursor(Qt::PointingHandCursor);
    toggle_->setFocusPolicy(Qt::NoFocus);
    toggle_->setFixedSize(kToggleSize, kToggleSize);
    toggle_->setIconSize(QSize(18, 18));
    // Keeps the text from running under the button, which is a child placed by hand and takes no
    // room by itself.
    setTextMargins(0, 0, kToggleSize, 0);
    connect(toggle_, &QToolButton::clicked, this, &PasswordField::toggleRequested);
    setObscured(true, QString());
}

void PasswordField::setObscured(bool obscured, const QString& toggleTooltip)
{
    setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    toggle_->setIcon(appIcon(obscured ? AppIcon::eye : AppIcon::eyeOff, KestrumColors::textSecondary, false, 18));
    toggle_->setToolTip(toggleTooltip);
    toggle_->setAccessibleName(toggleTooltip);
}

void PasswordField::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    // In a field 300 wide and 40 high the button lands at x 265, y 5.
    toggle_->move(width() - kToggleSize - 5, (height() - kToggleSize) / 2);
}

} // namespace corvanta
