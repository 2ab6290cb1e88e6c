/*
 * Builds the small widgets that the job pages and dialogs are assembled from. Each function
 * returns a widget owned by the parent it was given, styled by its own style sheet, by a "role"
 * property or by plain widget settings. The status chip takes its text, colours and font from the
 * same functions as the painted chip of the run rows, so both look alike.
 */
#include "research/views/job_widgets.h"

#include "research/job_display.h"
#include "research/views/job_row_painting.h"
#include "ui/app_icons.h"
#include "ui/chip_button.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

QLabel* buildStatusChip(const QString& status, QWidget* parent)
{
    auto* chip = new QLabel(statusChipText(status), parent);
    chip->setObjectName(QStringLiteral("JobStatusChip"));
    const StatusChipColors colors = statusChipColors(status);
    const QFont font = jobStatusChipFont(chip->font());
    chip->setFont(font);
    // A pill like the painted one: a radius beyond half the height would draw square corners.
    const int radius = (QFontMetrics(font).height() + 4) / 2;
    // With a font height of 17 the pill is 21 px high and the radius 21 / 2 = 10, rounded down and
    // so within the limit.
    chip->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: %3px; padding: 2px 10px; }")
            .arg(colors.background.name(), colors.text.name())
            .arg(radius));
    // Keeps a row layout from stretching the pill beyond its text.
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return chip;
}

QFrame* buildErrorCard(const QString& text, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("JobErrorCard"));
    // The selector names the card because QLabel is itself a QFrame: a plain QFrame rule would
    // also give the labels inside the background and the rounding.
    card->setStyleSheet(QStringLiteral("QFrame#JobErrorCard { background: #8C1D18; border-radius: 12px; }"
                                       " QLabel { color: #F9DEDC; }"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    auto* icon = new QLabel(card);
    icon->setPixmap(appIcon(AppIcon::error, QColor(0xF9DEDC), false, 20).pixmap(20, 20));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* label = buildWrappedLabel(text, card);
    // JobScreenView looks the label up by this name to change its text.
    label->setObjectName(QStringLiteral("JobErrorText"));
    row->addWidget(label, 1);
    return card;
}

// Writes through `layout` without a check, so it must not be null.
QFrame* buildJobCard(QWidget* parent, QVBoxLayout** layout)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("JobCard"));
    card->setStyleSheet(QStringLiteral("QFrame#JobCard { border: 1px solid %1; border-radius: 12px; }")
                            .arg(KestrumColors::border.name()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    *layout = column;
    return card;
}

QLabel* buildHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", "heading");
    return label;
}

QLabel* buildWrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Replaces the default flags, so text can be selected with the mouse but links in it do not
    // react.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton* buildChoiceChip(const QString& label, bool selected, QWidget* parent)
{
    auto* chip = makeChipButton(label, parent);
    // Set before the caller can connect to the chip, so the initial state is not reported as a
    // user's change.
    chip->setChecked(selected);
    return chip;
}

} // namespace corvanta
