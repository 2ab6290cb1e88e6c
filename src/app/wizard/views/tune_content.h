#pragma once

#include "core/one_shot_timer.h"
#include "core/registry.h"
#include "data/db/tables/posts_table.h"
#include "wizard/tune_controller.h"

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;

namespace corvanta {

class CircularProgressIndicator;
class NoticeBanner;

// The post tuning of the tune sheet: voice presets, humanize strictness, style profile and
// "Reset all overrides".
class TuneContent : public QWidget {
    Q_OBJECT
public:
    TuneContent(ProviderContainer& ref, const Post& post, OneShotTimerFactory timers, QWidget* parent = nullptr);

    TuneController* controller() const { return controller_; }
    const QList<QPushButton*>& voiceChips() const { return chips_; }
    QLabel* voiceLine() const { return voiceLine_; }
    QSlider* humanizeSlider() const { return slider_; }
    QLabel* humanizeLine() const { return percent_; }
    // Says why the controls take no input (the post was deleted elsewhere).
    NoticeBanner* notice() const { return notice_; }
    // Shown while a save of the sheet failed and waits to be tried again.
    QLabel* unsavedLine() const { return unsaved_; }
    QPushButton* profileRow() const { return profileRow_; }
    QPushButton* resetButton() const { return reset_; }

private:
    void render();
    void revealNotice();
    void pickProfile();

    TuneController* controller_;
    QList<QPushButton*> chips_;
    QLabel* voiceLine_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* percent_ = nullptr;
    NoticeBanner* notice_ = nullptr;
    QLabel* unsaved_ = nullptr;
    QPushButton* profileRow_ = nullptr;
    QPushButton* reset_ = nullptr;
    CircularProgressIndicator* spinner_ = nullptr;
};

} // namespace corvanta
