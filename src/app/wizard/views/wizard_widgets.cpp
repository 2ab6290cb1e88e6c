#include "wizard/views/wizard_widgets.h"

#include "ui/kestrum_theme.h"

#include <QLabel>
#include <QPushButton>

namespace corvanta {

QLabel* makeSectionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text.toUpper(), parent);
    label->setObjectName(QStringLiteral("WizardSectionLabel"));
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.8);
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

QLabel* makeErrorLine(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(KestrumColors::danger.name()));
    label->hide();
    return label;
}

QPushButton* makeChip(const QString& label, QWidget* parent, const QString& detail)
{
    auto* chip = new QPushButton(detail.isEmpty() ? label : label + QLatin1Char('\n') + detail, parent);
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; padding: 5px 12px;"
                                       " background: transparent; color: %2; }"
                                       "QPushButton:checked { border-color: %3; background: %4; color: %2; }")
                            .arg(KestrumColors::border.name(), KestrumColors::textPrimary.name(),
                                KestrumColors::accent.name(), KestrumColors::accentTint.name(QColor::HexArgb)));
    return chip;
}

} // namespace corvanta
