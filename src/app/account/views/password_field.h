#pragma once

#include <QLineEdit>

class QToolButton;

namespace corvanta {

// A one-line password entry shown as dots while obscured, with an eye button at its end.
// The button only reports presses; whoever owns the visibility calls setObscured.
class PasswordField : public QLineEdit {
    Q_OBJECT
public:
    explicit PasswordField(QWidget* parent = nullptr);

    void setObscured(bool obscured, const QString& toggleTooltip);
    bool isObscured() const { return echoMode() == QLineEdit::Password; }
    QToolButton* toggleButton() const { return toggle_; }

signals:
    void toggleRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* toggle_ = nullptr;
};

} // namespace corvanta
