#pragma once

#include "core/one_shot_timer.h"
#include "core/registry.h"
#include "data/db/tables/posts_table.h"
#include "wizard/style_step_controller.h"

#include <QList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;

namespace corvanta {

// The Style step: tone presets, the humanize slider and the notes for the AI.
class StepStyle : public QWidget {
    Q_OBJECT
public:
    StepStyle(ProviderContainer& ref, OneShotTimerFactory timers, QWidget* parent = nullptr);
    ~StepStyle() override;

    void setPost(const Post& post);
    StyleStepController* controller() const { return controller_; }
    const QList<QPushButton*>& presetChips() const { return chips_; }
    QLabel* toneLine() const { return toneLine_; }
    // Shown while a save of the step failed and waits to be tried again.
    QLabel* unsavedLine() const { return unsaved_; }
    QSlider* humanizeSlider() const { return slider_; }
    QPlainTextEdit* notesField() const { return notes_; }

private:
    void render();

    StyleStepController* controller_;
    QList<QPushButton*> chips_;
    QLabel* toneLine_ = nullptr;
    QLabel* unsaved_ = nullptr;
    QSlider* slider_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
};

// A 0..1 value on a slider of 1000 steps.
int sliderPosition(double value);

} // namespace corvanta
