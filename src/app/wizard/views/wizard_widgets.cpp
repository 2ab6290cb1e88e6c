/*
 * Builds the small labels and chips that share a look across the wizard, fully styled before they
 * are returned; a parent passed in owns the widget.
 */
#include "wizard/views/wizard_widgets.h"

#include "ui/chip_button.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"

#include <QLabel>
#include <QPushButton>

namespace corvanta {

QLabel* makeSectionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text.toUpper(), parent);
    label->setObjectName(QStringLiteral("WizardSectionLabel"));
    QFont font = label->font();
    font = scaledFont(font, 0.8);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; padding-top: 8px;").arg(KestrumColors::muted.name()));
    return label;
}

QLabel* makeHintLine(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", "muted");
    label->setWordWrap(true);
    return label;
}

// Comes back hidden and without text, so a caller has to set the text and also show the label once
// something fails.
QLabel* makeErrorLine(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(KestrumColors::danger.name()));
    label->hide();
    return label;
}

// The detail travels inside the button text after a line feed, so "Wide" with "3:2" becomes
// "Wide\n3:2"; an empty detail adds no line feed.
QPushButton* makeChip(const QString& label, QWidget* parent, const QString& detail)
{
    return makeChipButton(detail.isEmpty() ? label : label + QLatin1Char('\n') + detail, parent);
}

} // namespace corvanta
