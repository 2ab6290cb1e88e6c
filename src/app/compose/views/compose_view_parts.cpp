#include "compose/views/compose_view_parts.h"

#include "ui/kestrum_theme.h"

#include <QFrame>
#include <QLabel>

namespace corvanta {

void styleComposeCard(QFrame* frame)
{
    frame->setObjectName(QStringLiteral("composeCard"));
    frame->setStyleSheet(QStringLiteral("QFrame#composeCard { border: 1px solid %1; border-radius: 10px; }")
                             .arg(KestrumColors::border.name()));
}

QFrame* makeComposeCard(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    styleComposeCard(frame);
    return frame;
}

QLabel* makeComposeIconLabel(AppIcon icon, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(appIcon(icon, color, false, size).pixmap(size, size));
    return label;
}

} // namespace corvanta
