/*
 * Shows the cover defaults as two groups of chips that mirror the state of a CoverTuneController.
 * A click goes to the controller, and its changed signal brings control back to render(), which
 * sets the checked chips again from the controller's values. While the controller is loading, a
 * spinner takes the place of the chips.
 */
#include "wizard/views/cover_tune_content.h"

#include "ui/circular_progress_indicator.h"
#include "ui/components/flow_layout.h"
#include "ui/kestrum_theme.h"
#include "wizard/style_rules.h"
#include "wizard/views/wizard_widgets.h"
#include "writing/cover_visual_style.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

CoverTuneContent::CoverTuneContent(ProviderContainer& ref, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CoverTuneContent"));
    controller_ = new CoverTuneController(ref, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    spinner_ = new CircularProgressIndicator(28, 3, KestrumColors::accent, this);
    layout->addWidget(spinner_, 0, Qt::AlignHCenter);
    // Both sections live in this one container, so a single visibility call swaps them with the
    // spinner.
    chips_ = new QWidget(this);
    auto* inner = new QVBoxLayout(chips_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(8);
    inner->addWidget(makeSectionLabel(QStringLiteral("Size & orientation"), chips_));
    auto* sizes = new QWidget(chips_);
    auto* sizeFlow = new FlowLayout(sizes);
    for (const CoverSizeChoice& size : coverSizeChoices()) {
        auto* chip = makeChip(size.label, sizes, size.detail);
        // The property ties a chip to its stored value, as the label is display text; render()
        // compares it with the controller's size.
        chip->setProperty("value", size.value);
        sizeFlow->addWidget(chip);
        sizeChips_.append(chip);
        // Copies the value into the lambda, since the loop's reference ends with the iteration.
        connect(chip, &QPushButton::clicked, this, [this, v = size.value] { controller_->setSize(v); });
    }
    inner->addWidget(sizes);
    inner->addWidget(makeHintLine(
        QStringLiteral("Picks the canvas the image model paints on. Auto lets the backend choose based on prompt."),
        chips_));
    inner->addWidget(makeSectionLabel(QStringLiteral("Visual style"), chips_));
    auto* styles = new QWidget(chips_);
    auto* styleFlow = new FlowLayout(styles);
    for (const QString& key : coverVisualStyleIds()) {
        auto* chip = makeChip(coverVisualStyleLabel(key), styles);
        chip->setProperty("value", key);
        styleFlow->addWidget(chip);
        styleChips_.append(chip);
        connect(chip, &QPushButton::clicked, this, [this, key] { controller_->setVisualStyle(key); });
    }
    inner->addWidget(styles);
    inner->addWidget(makeHintLine(
        QStringLiteral("A style hint passed alongside every Generate / Revise call. Auto lets the prompt decide."),
        chips_));
    layout->addWidget(chips_);
    // Connected before load() is started, so that no change reported during loading is missed. The
    // render() call in between gives the widgets a first state that matches the controller.
    connect(controller_, &CoverTuneController::changed, this, &CoverTuneContent::render);
    render();
    runDetached(controller_->load());
}

// Takes everything from the controller, so it can be repeated at will. A value that matches no
// chip leaves its group without a checked one.
void CoverTuneContent::render()
{
    spinner_->setVisible(controller_->loading());
    chips_->setVisible(!controller_->loading());
    for (QPushButton* chip : sizeChips_)
        chip->setChecked(chip->property("value").toString() == controller_->size());
    for (QPushButton* chip : styleChips_)
        chip->setChecked(chip->property("value").toString() == controller_->visualStyle());
}

} // namespace corvanta
