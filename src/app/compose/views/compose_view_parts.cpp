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

QString composeTextColorStyle(const QColor& color, double opacity)
{
    QColor c = color;
    c.setAlphaF(opacity);
    return QStringLiteral("color: rgba(%1, %2, %3, %4);").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

} // namespace corvanta
