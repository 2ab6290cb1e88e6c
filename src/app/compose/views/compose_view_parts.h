#pragma once

#include "ui/app_icons.h"

#include <QString>

class QColor;
class QFrame;
class QLabel;
class QWidget;

namespace corvanta {

// The rounded, bordered frame of the compose page's cards.
void styleComposeCard(QFrame* frame);
QFrame* makeComposeCard(QWidget* parent);

QLabel* makeComposeIconLabel(AppIcon icon, const QColor& color, int size, QWidget* parent);

// A style sheet's text colour at the given opacity.
QString composeTextColorStyle(const QColor& color, double opacity = 1.0);

} // namespace corvanta
