#pragma once

#include "ui/app_icons.h"

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

namespace corvanta {

// One step of a guided flow. The icon is for the flow's own use; the stepper draws numbers.
struct FlowStep {
    QString key;
    QString label;
    AppIcon icon;
};

// The five steps of the guided compose flow, in order.
QList<FlowStep> composeFlowSteps();

enum class FlowStepState { done, active, upcoming };

// A row of numbered step dots with connectors. Done steps show a check mark; a dot can be
// tapped when its index is at most the highest step reached.
class FlowStepper : public QWidget {
    Q_OBJECT
public:
    FlowStepper(QList<FlowStep> steps, int currentStep, std::function<void(int)> onStepTap, int highestReachedStep,
        QWidget* parent = nullptr);

    FlowStepState stepState(int index) const;
    bool isStepTappable(int index) const;
    // The colour of the connector after step `index` (none after the last step).
    QColor connectorColor(int index) const;
    int connectorCount() const { return steps_.isEmpty() ? 0 : int(steps_.size()) - 1; }
    // The dot of step `index` in widget coordinates.
    QRect dotRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QRect slotRect(int index) const;
    QList<FlowStep> steps_;
    int currentStep_;
    std::function<void(int)> onStepTap_;
    int highestReachedStep_;
};

} // namespace corvanta
