#pragma once

#include "writing/humanization_engine.h"

#include <QFrame>
#include <QLabel>
#include <QList>
#include <optional>

class QToolButton;
class QVBoxLayout;
class QWidget;

namespace corvanta {

class FlowLayout;

// A compact "<label> <value>" chip of the output pane.
class MetricChip : public QLabel {
    Q_OBJECT
public:
    MetricChip(const QString& label, const QString& value, QWidget* parent = nullptr);
    const QString& metricLabel() const { return label_; }
    const QString& metricValue() const { return value_; }

private:
    QString label_;
    QString value_;
};

// The last result: its text, the metric chips and the trace, with Copy and Use as input. It only shows
// what it is given.
class HumanizeOutputPane : public QFrame {
    Q_OBJECT
public:
    explicit HumanizeOutputPane(QWidget* parent = nullptr);

    void setResult(const std::optional<HumanizationResult>& result);

    QLabel* outputText() const { return output_; }
    QToolButton* copyButton() const { return copy_; }
    QToolButton* useAsInputButton() const { return useAsInput_; }
    QList<MetricChip*> chips() const;
    QStringList traceLines() const;

signals:
    void copyRequested();
    void useAsInputRequested();

private:
    QLabel* output_ = nullptr;
    QToolButton* copy_ = nullptr;
    QToolButton* useAsInput_ = nullptr;
    QWidget* metrics_ = nullptr;
    FlowLayout* chipLayout_ = nullptr;
    QWidget* trace_ = nullptr;
    QVBoxLayout* traceLayout_ = nullptr;
};

} // namespace corvanta
