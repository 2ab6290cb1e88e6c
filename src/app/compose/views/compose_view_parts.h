#pragma once

#include "ui/app_icons.h"

class QColor;
class QFrame;
class QLabel;
class QWidget;

namespace corvanta {

// The rounded, bordered frame of the compose page's cards.
void styleComposeCard(QFrame* frame);
QFrame* makeComposeCard(QWidget* parent);

QLabel* makeComposeIconLabel(AppIcon icon, const QColor& color, int size, QWidget* parent);

} // namespace corvanta
