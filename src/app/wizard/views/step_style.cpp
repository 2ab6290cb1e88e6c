/*
 * Builds a scrolling form whose state lives in a StyleStepController, with the widgets as a view
 * of it. User input goes from the widget signals into the controller, and its changed signal leads
 * back to render(), which copies the state into the widgets. Notes take a path of their own
 * through notesReset, because replacing the text would disturb typing. The guards against echo
 * keep a value shown by the code from being taken for user input.
 */
#include "wizard/views/step_style.h"

#include "wizard/style_rules.h"
#include "ui/kestrum_theme.h"
#include "wizard/views/wizard_widgets.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvanta {

// Clamps before scaling, so values outside 0..1 land on an end of the slider. Rounding instead of
// cutting off makes 0.4567 become 457, and lets a position sent out as v / 1000.0 come back as the
// same v even if the product falls a hair short.
int sliderPosition(double value)
{
    return int(std::lround(std::clamp(value, 0.0, 1.0) * 1000));
}

StepStyle::StepStyle(ProviderContainer& ref, OneShotTimerFactory timers, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StepStyle"));
    // Created before the widgets because the connections and the first render() at the end use it.
    // As a child of this widget it is deleted along with it.
    controller_ = new StyleStepController(ref, std::move(timers), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->setSpacing(8);

    // Above the controls, where it shows without scrolling.
    unsaved_ = makeHintLine(QStringLiteral("Failed saving style settings"), content);
    unsaved_->setObjectName(QStringLiteral("StyleUnsavedLine"));
    unsaved_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::amber.name()));
    layout->addWidget(unsaved_);
    layout->addWidget(makeSectionLabel(QStringLiteral("Tone"), content));
    auto* chipScroll = new QScrollArea(content);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFixedHeight(48);
    auto* chipRow = new QWidget(chipScroll);
    auto* chips = new QHBoxLayout(chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(this);
    const auto& presets = tonePresets();
    for (int i = 0; i < int(presets.size()); ++i) {
        auto* chip = makeChip(presets[std::size_t(i)].label, chipRow);
        // The button id is the index in tonePresets(). The same number comes back through
        // idClicked and is compared with selectedPreset() in render(), so chips_ must keep the
        // order of the presets.
        group->addButton(chip, i);
        chips->addWidget(chip);
        chips_.append(chip);
    }
    chips->addStretch(1);
    chipScroll->setWidget(chipRow);
    layout->addWidget(chipScroll);
    toneLine_ = makeHintLine(QString(), content);
    layout->addWidget(toneLine_);

    layout->addWidget(makeSectionLabel(QStringLiteral("Make it sound more human"), content));
    slider_ = new QSlider(Qt::Horizontal, content);
    slider_->setObjectName(QStringLiteral("WizardHumanizeSlider"));
    slider_->setRange(0, 1000);
    layout->addWidget(slider_);
    auto* ends = new QHBoxLayout();
    ends->addWidget(makeHintLine(QStringLiteral("AI-clean"), content));
    ends->addStretch(1);
    ends->addWidget(makeHintLine(QStringLiteral("Casual human"), content));
    layout->addLayout(ends);

    layout->addWidget(makeSectionLabel(QStringLiteral("Notes for the AI"), content));
    notes_ = new QPlainTextEdit(content);
    notes_->setObjectName(QStringLiteral("WizardNotesField"));
    notes_->setPlaceholderText(QStringLiteral("Example: keep it under 200 words and end with a question."));
    notes_->setFixedHeight(notes_->fontMetrics().lineSpacing() * 5 + 16);
    layout->addWidget(notes_);
    layout->addStretch(1);
    scroll->setWidget(content);

    connect(group, &QButtonGroup::idClicked, this, [this](int i) { controller_->selectTone(i); });
    // valueChanged also fires when code moves the slider, which is why render() blocks it.
    // Dividing by 1000.0 keeps the fraction: position 250 gives 0.25, where whole-number division
    // would give 0.
    connect(slider_, &QSlider::valueChanged, this, [this](int v) { controller_->setHumanize(v / 1000.0); });
    // textChanged fires for setPlainText() as well as for typing. Comparing with the controller's
    // notes keeps a text it already holds from being sent back as an edit.
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] {
        if (notes_->toPlainText() != controller_->notes())
            controller_->setNotes(notes_->toPlainText());
    });
    connect(controller_, &StyleStepController::notesReset, this, [this](const QString& text) {
        // Setting an equal text again would still move the cursor and clear the undo history.
        if (notes_->toPlainText() == text)
            return;
        // Notes pulled from another device replace the text; the cursor stays where it can.
        const int cursor = notes_->textCursor().position();
        notes_->setPlainText(text);
        QTextCursor kept = notes_->textCursor();
        // setPlainText() puts the cursor at the start, so the position read before it is restored,
        // cut to the new length: 40 in a text of 25 characters becomes 25.
        kept.setPosition(std::min(cursor, int(text.size())));
        notes_->setTextCursor(kept);
    });
    connect(controller_, &StyleStepController::changed, this, &StepStyle::render);
    // Fills the widgets once by hand, since the slot was connected just now and has not been told
    // of the state the controller already holds.
    render();
}

StepStyle::~StepStyle()
{
    // The controller is a child object, which the base class deletes after this body has run, so
    // it is still alive to take the call.
    controller_->flushPendingSaves();
}

void StepStyle::setPost(const Post& post)
{
    controller_->setPost(post);
}

void StepStyle::render()
{
    for (int i = 0; i < chips_.size(); ++i)
        chips_[i]->setChecked(i == controller_->selectedPreset());
    toneLine_->setText(controller_->toneLine());
    unsaved_->setVisible(controller_->unsaved());
    // Compares whole slider steps, not the raw values: 0.3004 and a slider at 300 count as equal.
    // When they differ, the blocker keeps setValue() from sending the rounded value back, which
    // would turn a stored 0.4567 into 0.457 without any user input.
    if (slider_->value() != sliderPosition(controller_->humanize())) {
        const QSignalBlocker block(slider_);
        slider_->setValue(sliderPosition(controller_->humanize()));
    }
}

} // namespace corvanta
