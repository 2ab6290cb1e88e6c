#pragma once

#include "writing/humanization_engine.h"
#include "ui/busy_focus_keeper.h"

#include <QFrame>
#include <QList>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace corvanta {

class CircularProgressIndicator;

// The text to humanize and how: strength, emotion, the backend switch with its model override, the
// three rewrite switches and the run button. It shows the state it is given and reports every change;
// the page decides.
class HumanizeInputPane : public QFrame {
    Q_OBJECT
public:
    explicit HumanizeInputPane(QWidget* parent = nullptr);

    void setState(const HumanizationOptions& options, bool useBackend, bool busy);

    QPlainTextEdit* inputEditor() const { return input_; }
    QLineEdit* modelEditor() const { return model_; }
    QSlider* strengthSlider() const { return strength_; }
    QLabel* strengthValue() const { return strengthValue_; }
    QList<QToolButton*> emotionSegments() const { return segments_; }
    QCheckBox* backendSwitch() const { return backend_; }
    QCheckBox* markersSwitch() const { return markers_; }
    QCheckBox* typosSwitch() const { return typos_; }
    QCheckBox* cuesSwitch() const { return cues_; }
    QPushButton* runButton() const { return run_; }

signals:
    void optionsChanged(const corvanta::HumanizationOptions& options);
    void useBackendChanged(bool on);
    void runRequested();

private:
    QCheckBox* addSwitch(const QString& title, const QString& subtitle, QVBoxLayout* layout);

    HumanizationOptions options_;
    QPlainTextEdit* input_ = nullptr;
    QLineEdit* model_ = nullptr;
    QSlider* strength_ = nullptr;
    QLabel* strengthValue_ = nullptr;
    QButtonGroup* emotions_ = nullptr;
    QList<QToolButton*> segments_;
    QCheckBox* backend_ = nullptr;
    QCheckBox* markers_ = nullptr;
    QCheckBox* typos_ = nullptr;
    QCheckBox* cues_ = nullptr;
    QPushButton* run_ = nullptr;
    BusyFocusKeeper focusKeeper_{this};
    CircularProgressIndicator* runProgress_ = nullptr;
};

} // namespace corvanta
