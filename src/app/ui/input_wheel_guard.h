#pragma once

class QApplication;
class QWidget;

namespace corvanta {

// A wheel turned over a value input (combo box, spin box, date or time edit, slider, dial)
// that does not have keyboard focus scrolls the page around it instead of changing the value;
// an input takes the wheel once it has focus, and the wheel alone never gives it focus. One
// filter on the application covers every page and dialog; installing it again does nothing.
void installInputWheelGuard(QApplication& app);

// The value input that `widget` is or belongs to within its window, or nullptr.
QWidget* wheelInputOf(QWidget* widget);

} // namespace corvanta
