#pragma once

#include <QString>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace corvanta {

// The line that tells why an input holds typing; hidden until there is a reason.
QLabel* makeTypingHoldLine(QWidget* parent);

// An input that must hold typing for a while (an answer is on its way to replace its text)
// shows that it does: it is read-only and drawn as disabled, and `line` says why. It keeps
// the focus, so no keystroke moves on to the next control. No reason: it takes typing again.
void setTypingHeld(QPlainTextEdit* input, QLabel* line, const std::optional<QString>& reason);

} // namespace corvanta
