#pragma once

#include <QString>

class QAbstractButton;
class QPushButton;
class QWidget;

namespace corvanta {

// The one selectable chip of the application: a rounded, checkable button that shows its
// selected state filled with the accent tint and outlined in the accent (the theme's
// `role="chip"` rules). Filters, time windows and choice sets use it.
QPushButton* makeChipButton(const QString& text, QWidget* parent = nullptr);

// Gives an existing button the chip look and makes it checkable.
void styleAsChip(QAbstractButton* button);

} // namespace corvanta
