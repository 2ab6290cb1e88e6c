/*
 * Builds the controls that choose how a text is rewritten and keeps them in step with state handed
 * in from outside. A user's change to the options does not alter options_: it emits a copy with
 * one field replaced, and the new value counts here only once setState() brings it back.
 * setState() writes the controls with their signals blocked, so its own writes are not reported as
 * user changes. The input text and the model name are outside this cycle and live only in their
 * editors.
 */
#include "writing/views/humanize_input_pane.h"

#include "ui/app_icons.h"
#include "ui/circular_progress_indicator.h"
#include "ui/kestrum_theme.h"
#include "writing/humanize_page_rules.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace corvanta {

namespace {

// The slider runs in hundredths so that 0.65 shows where it is; the user moves it in tenths.
constexpr int kSliderScale = 100;

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", "heading");
    return label;
}

} // namespace

HumanizeInputPane::HumanizeInputPane(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("HumanizeInputPane"));
    setProperty("role", "card");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    layout->addWidget(heading(QStringLiteral("Input text"), this));
    input_ = new QPlainTextEdit(this);
    input_->setObjectName(QStringLiteral("humanize-input"));
    input_->setPlaceholderText(QStringLiteral("Paste generated copy, a draft, or a platform post."));
    const int lineHeight = QFontMetrics(input_->font()).lineSpacing();
    // Allows the frame width plus 8 pixels at both top and bottom. With a line spacing of 20 and a
    // frame width of 1 this is 18, so the editor is between 218 and 378 pixels high.
    const int frame = 2 * (input_->frameWidth() + 8);
    input_->setMinimumHeight(10 * lineHeight + frame);
    input_->setMaximumHeight(18 * lineHeight + frame);
    layout->addWidget(input_);

    auto* strengthRow = new QHBoxLayout();
    strengthRow->addWidget(new QLabel(QStringLiteral("Human factor"), this));
    strength_ = new QSlider(Qt::Horizontal, this);
    strength_->setObjectName(QStringLiteral("HumanizeStrength"));
    strength_->setRange(0, kSliderScale);
    // An arrow key or a page step moves 10 units, which is 0.1 of strength.
    strength_->setSingleStep(kSliderScale / 10);
    strength_->setPageStep(kSliderScale / 10);
    strength_->setTickInterval(kSliderScale / 10);
    strengthRow->addWidget(strength_, 1);
    strengthValue_ = new QLabel(this);
    strengthValue_->setObjectName(QStringLiteral("HumanizeStrengthValue"));
    strengthRow->addWidget(strengthValue_);
    layout->addLayout(strengthRow);
    connect(strength_, &QSlider::valueChanged, this, [this](int value) {
        // Snaps a drag to the nearest tenth: 64 gives 6.4, then 6, then 0.6, while 65 gives 6.5,
        // then 7, then 0.7. The cast to double is needed, since integer division would cut off the
        // fraction before rounding.
        const double snapped = std::round(double(value) / (kSliderScale / 10)) / 10.0;
        emit optionsChanged(options_.copyWith({.strength = snapped}));
    });

    layout->addWidget(new QLabel(QStringLiteral("Emotion"), this));
    auto* segmentScroll = new QScrollArea(this);
    segmentScroll->setFrameShape(QFrame::NoFrame);
    // The strip grows with the card when there is room and scrolls sideways when the segments do
    // not fit.
    segmentScroll->setWidgetResizable(true);
    segmentScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* segmentStrip = new QWidget(segmentScroll);
    auto* segmentRow = new QHBoxLayout(segmentStrip);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    emotions_ = new QButtonGroup(this);
    emotions_->setExclusive(true);
    for (const HumanizeEmotion emotion : kHumanizeEmotions) {
        auto* segment = new QToolButton(segmentStrip);
        segment->setText(humanizeEmotionLabel(emotion));
        segment->setCheckable(true);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segment->setObjectName(QStringLiteral("HumanizeEmotion-") + humanizeEmotionName(emotion));
        // The enum value serves as the button id, so a click can be cast back to an emotion and
        // setState() can find the segment. No emotion may have the value -1, which makes Qt assign
        // an id of its own.
        emotions_->addButton(segment, int(emotion));
        segmentRow->addWidget(segment);
        segments_.append(segment);
    }
    segmentRow->addStretch(1);
    segmentStrip->setStyleSheet(
        QStringLiteral("QToolButton { border: 1px solid %1; padding: 6px 14px; color: %2; background: transparent; }"
                       "QToolButton:checked { background: %3; color: %4; border-color: %4; }")
            .arg(KestrumColors::border.name(), KestrumColors::textSecondary.name(),
                KestrumColors::accentTint.name(QColor::HexArgb), KestrumColors::accent.name()));
    segmentScroll->setWidget(segmentStrip);
    // Measured after the segments and their style sheet are in place, because padding and borders
    // add to the height.
    segmentScroll->setFixedHeight(segmentStrip->sizeHint().height() + 4);
    layout->addWidget(segmentScroll);
    // idClicked comes from a click and not from setChecked(), which is why setState() can select a
    // segment without a signal blocker on the group.
    connect(emotions_, &QButtonGroup::idClicked, this,
        [this](int id) { emit optionsChanged(options_.copyWith({.emotion = HumanizeEmotion(id)})); });

    backend_ = addSwitch(
        QStringLiteral("Backend LLM rewrite"), QStringLiteral("Falls back to local rules if unavailable"), layout);
    connect(backend_, &QCheckBox::toggled, this, [this](bool on) { emit useBackendChanged(on); });

    auto* modelLabel = new QLabel(QStringLiteral("Model override"), this);
    layout->addWidget(modelLabel);
    model_ = new QLineEdit(this);
    model_->setObjectName(QStringLiteral("HumanizeModelOverride"));
    model_->setPlaceholderText(QStringLiteral("Backend default"));
    modelLabel->setBuddy(model_);
    layout->addWidget(model_);

    markers_ = addSwitch(QStringLiteral("Interjections + discourse markers"), {}, layout);
    connect(markers_, &QCheckBox::toggled, this,
        [this](bool on) { emit optionsChanged(options_.copyWith({.useDiscourseMarkers = on})); });
    typos_ = addSwitch(QStringLiteral("Sparse spelling slips"), {}, layout);
    connect(typos_, &QCheckBox::toggled, this,
        [this](bool on) { emit optionsChanged(options_.copyWith({.allowSpellingErrors = on})); });
    cues_ = addSwitch(QStringLiteral("Emotion cues"), {}, layout);
    connect(cues_, &QCheckBox::toggled, this,
        [this](bool on) { emit optionsChanged(options_.copyWith({.useEmoji = on})); });

    run_ = new QPushButton(this);
    run_->setObjectName(QStringLiteral("humanize-run"));
    run_->setProperty("variant", "filled");
    run_->setCursor(Qt::PointingHandCursor);
    // The button still draws its own text and icon; this inner layout only places the spinner at
    // its left edge.
    auto* runLayout = new QHBoxLayout(run_);
    runLayout->setContentsMargins(14, 0, 0, 0);
    runProgress_ = new CircularProgressIndicator(16, 2, KestrumColors::muted, run_);
    runLayout->addWidget(runProgress_, 0, Qt::AlignVCenter);
    runLayout->addStretch(1);
    run_->setMinimumHeight(40);
    layout->addWidget(run_);
    connect(run_, &QPushButton::clicked, this, [this] { emit runRequested(); });

    // Must come after all controls are created, since setState() uses them without null checks.
    // The pane starts with default options, the backend on and no run in progress.
    setState(options_, true, false);
}

// Adds the box and, when there is a subtitle, an indented hint below it. The box is returned
// unconnected, so the caller wires its signal.
QCheckBox* HumanizeInputPane::addSwitch(const QString& title, const QString& subtitle, QVBoxLayout* layout)
{
    auto* box = new QCheckBox(title, this);
    layout->addWidget(box);
    if (!subtitle.isEmpty()) {
        auto* hint = new QLabel(subtitle, this);
        hint->setProperty("role", "muted");
        hint->setContentsMargins(24, 0, 0, 0);
        layout->addWidget(hint);
    }
    return box;
}

void HumanizeInputPane::setState(const HumanizationOptions& options, bool useBackend, bool busy)
{
    // Stored before the controls are written, because each later edit copies these options and
    // replaces one field; stale ones would undo the other settings.
    options_ = options;
    // The blockers hold until the function returns. Without this one, a given strength of 0.65
    // would set the slider to 65, and its handler would snap that and report 0.7 as if the user
    // had moved it.
    const QSignalBlocker blockSlider(strength_);
    const QSignalBlocker blockBackend(backend_);
    const QSignalBlocker blockMarkers(markers_);
    const QSignalBlocker blockTypos(typos_);
    const QSignalBlocker blockCues(cues_);

    // Rounded, not truncated: 0.29 * 100 falls just below 29 in floating point and would otherwise
    // become 28. The label takes the exact strength, not the slider position.
    strength_->setValue(int(std::lround(options.strength * kSliderScale)));
    strengthValue_->setText(humanizeStrengthLabel(options.strength));
    strength_->setToolTip(humanizeStrengthLabel(options.strength));
    // An emotion without a segment finds no button, and the earlier selection stays.
    if (QAbstractButton* selected = emotions_->button(int(options.emotion)))
        selected->setChecked(true);
    backend_->setChecked(useBackend);
    backend_->setEnabled(!busy);
    // The model name can be edited only with the backend on and no run in progress. The slider,
    // the emotions and the three rewrite switches stay usable during a run.
    model_->setEnabled(useBackend && !busy);
    markers_->setChecked(options.useDiscourseMarkers);
    typos_->setChecked(options.allowSpellingErrors);
    cues_->setChecked(options.useEmoji);

    focusKeeper_.setEnabled(run_, !busy);
    run_->setText(busy ? QStringLiteral("Humanizing...") : QStringLiteral("Make it less AI"));
    run_->setIcon(busy ? QIcon() : appIcon(AppIcon::wand, KestrumColors::onAccent, false, 18));
    runProgress_->setVisible(busy);
}

} // namespace corvanta
