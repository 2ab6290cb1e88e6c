#include "ui/input_wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>

namespace corvanta {

namespace {

bool isValueInput(const QWidget* widget)
{
    if (qobject_cast<const QScrollBar*>(widget))
        return false; // a scroll bar is how the page scrolls
    // A date or time edit is a spin box. A calendar's wheel only turns its pages.
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
        qobject_cast<const QAbstractSlider*>(widget);
}

class InputWheelGuard final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Polish) {
            // Qt focuses a wheel-focus widget under the wheel before it delivers the turn, and
            // spin boxes and combo boxes are wheel-focus widgets.
            if (widget->focusPolicy() == Qt::WheelFocus && wheelInputOf(widget))
                widget->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (event->type() != QEvent::Wheel)
            return false;
        const QWidget* input = wheelInputOf(widget);
        if (!input || input->hasFocus())
            return false;
        // Declined: Qt hands an unaccepted turn on to the parent, up to the scroll area.
        event->ignore();
        return true;
    }
};

} // namespace

QWidget* wheelInputOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (isValueInput(w))
            return w;
        // A combo box's list and a date edit's calendar are windows of their own.
        if (w->isWindow())
            return nullptr;
    }
    return nullptr;
}

void installInputWheelGuard(QApplication& app)
{
    static QPointer<InputWheelGuard> installed;
    if (installed && installed->parent() == &app)
        return;
    installed = new InputWheelGuard(&app);
    app.installEventFilter(installed);
    // Widgets polished before the guard came keep the policy they were made with.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->focusPolicy() == Qt::WheelFocus && wheelInputOf(widget))
            widget->setFocusPolicy(Qt::StrongFocus);
    }
}

} // namespace corvanta
