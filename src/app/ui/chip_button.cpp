/*
 * Makes a button checkable and marks it with the `role` property for the theme; makeChipButton
 * applies the same styling to a new push button.
 */
#include "ui/chip_button.h"

#include <QPushButton>

namespace corvanta {

void styleAsChip(QAbstractButton* button)
{
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("role", "chip");
}

QPushButton* makeChipButton(const QString& text, QWidget* parent)
{
    auto* chip = new QPushButton(text, parent);
    styleAsChip(chip);
    return chip;
}

} // namespace corvanta
