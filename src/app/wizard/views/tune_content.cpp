/*
 * Shows the tuning controls of one post as a view over a TuneController. Clicks and slider moves
 * go to the controller, and its changed signal runs render(), which writes the whole state back
 * into the widgets. The style profile is chosen in a separate sheet through a coroutine that
 * checks whether this widget still exists after the wait. When the post is deleted elsewhere,
 * render() turns the controls off, shows a notice and scrolls up to it once.
 */
#include "wizard/views/tune_content.h"

#include "core/transient_message_host.h"
#include "data/normalizers/voice_mode_settings.h"
#include "ui/app_icons.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/flow_layout.h"
#include "ui/components/notice_banner.h"
#include "ui/dialog_request.h"
#include "ui/kestrum_theme.h"
#include "wizard/compose_wizard_controller.h"
#include "wizard/views/step_style.h"
#include "wizard/views/style_profile_picker_sheet.h"
#include "wizard/views/wizard_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Opens the picker and waits for its answer. A dismissed sheet gives nullopt and changes nothing,
// while "Clear selection" gives an empty text, which is turned into nullopt for chooseProfile().
// So nullopt means "no answer" before that call and "no profile" in it.
Task<void> askProfile(QPointer<TuneContent> content)
{
    if (!content)
        co_return;
    // Used up to the wait and not after it, since the controller goes away with the content.
    // Afterwards it is fetched again through the guarded pointer.
    TuneController* c = content->controller();
    auto ask = askDialog(new StyleProfilePickerSheet(c->profiles(), c->post().styleProfileId, content->window()));
    const auto chosen = co_await ask;
    if (!content || !chosen)
        co_return;
    auto write = content->controller()->chooseProfile(chosen->isEmpty() ? std::nullopt : chosen);
    co_await write;
}

} // namespace

TuneContent::TuneContent(ProviderContainer& ref, const Post& post, OneShotTimerFactory timers, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TuneContent"));
    TuneController::Deps deps;
    // Messages can be asked for after the container is gone; the guarded pointer makes them do
    // nothing then.
    QPointer<ProviderContainer> container(&ref);
    deps.showMessage = [container](const QString& text) {
        if (container)
            showTransientMessage(*container, text);
    };
    deps.timers = std::move(timers);
    controller_ = new TuneController(ref, post, std::move(deps), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Above the controls, where they show without scrolling.
    notice_ = new NoticeBanner(this);
    layout->addWidget(notice_);
    unsaved_ = makeHintLine(QStringLiteral("Failed saving tune settings"), this);
    unsaved_->setObjectName(QStringLiteral("TuneUnsavedLine"));
    unsaved_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::amber.name()));
    layout->addWidget(unsaved_);
    layout->addWidget(makeSectionLabel(QStringLiteral("Voice profile"), this));
    auto* chipBox = new QWidget(this);
    auto* flow = new FlowLayout(chipBox);
    for (const VoiceModePreset& preset : voiceModePresets()) {
        auto* chip = makeChip(preset.label, chipBox);
        // Ties the chip to its preset by key, so render() can compare it with voicePresetKey()
        // without relying on the order. If no key matches, every chip is unchecked.
        chip->setProperty("presetKey", preset.key);
        flow->addWidget(chip);
        chips_.append(chip);
        connect(chip, &QPushButton::clicked, this, [this, key = preset.key] { controller_->applyVoicePreset(key); });
    }
    layout->addWidget(chipBox);
    voiceLine_ = makeHintLine(QString(), this);
    layout->addWidget(voiceLine_);

    layout->addWidget(makeSectionLabel(QStringLiteral("Humanize strictness"), this));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, 1000);
    layout->addWidget(slider_);
    auto* ends = new QHBoxLayout();
    ends->addWidget(makeHintLine(QStringLiteral("AI-clean"), this));
    ends->addStretch(1);
    ends->addWidget(makeHintLine(QStringLiteral("Casual human"), this));
    layout->addLayout(ends);
    percent_ = makeHintLine(QString(), this);
    layout->addWidget(percent_);

    layout->addWidget(makeSectionLabel(QStringLiteral("Style profile"), this));
    profileRow_ = new QPushButton(this);
    profileRow_->setObjectName(QStringLiteral("TuneProfileRow"));
    profileRow_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; }"));
    layout->addWidget(profileRow_);

    auto* resetRow = new QHBoxLayout();
    spinner_ = new CircularProgressIndicator(16, 2, KestrumColors::accent, this);
    reset_ = new QPushButton(this);
    reset_->setObjectName(QStringLiteral("TuneResetButton"));
    resetRow->addWidget(spinner_);
    resetRow->addWidget(reset_, 1);
    layout->addSpacing(8);
    layout->addLayout(resetRow);

    // Also fires when code moves the slider, so render() has to block signals around setValue(). A
    // position of 334 is passed on as 0.334.
    connect(slider_, &QSlider::valueChanged, this, [this](int v) { controller_->setHumanize(v / 1000.0); });
    connect(profileRow_, &QPushButton::clicked, this, &TuneContent::pickProfile);
    connect(reset_, &QPushButton::clicked, this, [this] { runDetached(controller_->resetAll()); });
    connect(controller_, &TuneController::changed, this, &TuneContent::render);
    render();
}

void TuneContent::pickProfile()
{
    // With no profiles the sheet would have nothing to choose from, and a deleted post can no
    // longer take a choice.
    if (controller_->profiles().empty() || controller_->postDeleted())
        return;
    runDetached(askProfile(QPointer<TuneContent>(this)));
}

void TuneContent::render()
{
    for (QPushButton* chip : chips_)
        chip->setChecked(chip->property("presetKey").toString() == controller_->voicePresetKey());
    voiceLine_->setText(controller_->voiceLine());
    // The check is made in whole slider steps, so a value that differs by less than a step leaves
    // the slider alone during a drag. Without the blocker, a stored 0.3336 shown at 334 would be
    // written back as 0.334.
    if (slider_->value() != sliderPosition(controller_->humanize())) {
        const QSignalBlocker block(slider_);
        slider_->setValue(sliderPosition(controller_->humanize()));
    }
    percent_->setText(controller_->humanizeLine());
    profileRow_->setText(controller_->profileLabel() + QLatin1Char('\n') + controller_->profileCountLine());
    const bool resetting = controller_->resetting();
    reset_->setText(resetting ? QStringLiteral("Resetting…") : QStringLiteral("Reset all overrides"));
    reset_->setIcon(resetting ? QIcon() : appIcon(AppIcon::sync, KestrumColors::textPrimary, false, 16));
    reset_->setEnabled(controller_->canReset());
    spinner_->setVisible(resetting);
    unsaved_->setVisible(controller_->unsaved());
    // A post deleted elsewhere stays shown, its controls greyed; the notice says why.
    const bool deleted = controller_->postDeleted();
    // Has to be read before setNotice() changes the banner. It is true when the post is deleted
    // and the notice is still hidden, so a later render with the notice already up does not pull
    // the sheet back to the top.
    const bool appears = deleted && notice_->isHidden();
    notice_->setNotice(deleted ? std::optional(ComposeWizardController::kPostDeletedText) : std::nullopt);
    for (QPushButton* chip : chips_)
        chip->setEnabled(!deleted);
    slider_->setEnabled(!deleted);
    profileRow_->setEnabled(!deleted);
    // After the controls are off: a control losing the focus scrolls the sheet to the next one.
    if (appears)
        revealNotice();
}

// Walks up the parents to the nearest scroll area whose content holds this widget, and stops
// there. Without such an area nothing happens.
void TuneContent::revealNotice()
{
    // The sheet may be scrolled down to the lower controls. The notice opens the content, so
    // showing the content's top shows it; that top does not move as the notice appears.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        // A scroll area can be an ancestor without its scrolled content being one, and mapTo()
        // below needs a real ancestor to map to.
        if (!area || !area->widget() || !area->widget()->isAncestorOf(this))
            continue;
        QScrollBar* bar = area->verticalScrollBar();
        // Taking the smaller value means this scrolls up but not down. With the content's top at
        // 60, a bar at 300 goes to 60, while a bar at 20 stays because the top is already in
        // reach.
        bar->setValue(std::min(bar->value(), mapTo(area->widget(), QPoint()).y()));
        return;
    }
}

} // namespace corvanta
