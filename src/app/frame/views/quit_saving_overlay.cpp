/*
 * Lays a translucent child widget with a centred message over a window. The constructor shows and
 * raises it, so creating the overlay is enough, and `window` must not be null. An event filter on
 * the window keeps the overlay at the window's size.
 */
#include "frame/views/quit_saving_overlay.h"

#include "ui/kestrum_theme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace corvanta {

QuitSavingOverlay::QuitSavingOverlay(QWidget* window) : QWidget(window)
{
    setObjectName(QStringLiteral("QuitSavingOverlay"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Saving…"), this);
    label_ = label;
    label->setWordWrap(true);
    label->setMaximumWidth(480);
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName(QStringLiteral("QuitSavingLabel"));
    label->setStyleSheet(
        QStringLiteral("QLabel#QuitSavingLabel { background: %1; color: %2; border: 1px solid %3; "
                       "border-radius: 10px; padding: 12px 24px; }")
            .arg(KestrumColors::cardRaised.name(), KestrumColors::textPrimary.name(), KestrumColors::border.name()));
    layout->addWidget(label, 0, Qt::AlignCenter);
    // The overlay sits in no layout of the window, so it has to watch for resizes itself. The
    // first geometry is set by hand because no resize event has come yet.
    window->installEventFilter(this);
    setGeometry(window->rect());
    show();
    raise();
}

void QuitSavingOverlay::setText(const QString& text)
{
    label_->setText(text);
}

bool QuitSavingOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The resize is passed on, not consumed, so the window still handles it.
    return QWidget::eventFilter(watched, event);
}

void QuitSavingOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Alpha 0x66 is 102 of 255, a black layer at 40 percent.
    p.fillRect(rect(), QColor(0, 0, 0, 0x66));
}

} // namespace corvanta
