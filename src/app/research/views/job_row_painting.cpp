/*
 * Measures and paints the parts of a run row straight onto a QPainter, with no child widgets. The
 * size functions and the paint functions derive the same font from the same base, so a rectangle
 * from jobStatusChipSize or jobRowButtonSize fits the text later drawn into it. Each paint
 * function saves and restores the painter, so the caller's pen, brush and font survive the call.
 */
#include "research/views/job_row_painting.h"

#include "research/job_display.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"
#include "ui/list_rows.h"

#include <QPainter>
#include <QStyleOptionViewItem>

namespace corvanta {

namespace {
constexpr int kButtonHeight = 32;

QFont buttonFont(const QFont& base)
{
    QFont f = base;
    f.setWeight(QFont::DemiBold);
    return f;
}
} // namespace

int jobRowWidth(const QStyleOptionViewItem& option)
{
    return listRowWidth(option, 480);
}

QFont jobRowTitleFont(const QFont& base)
{
    QFont f = base;
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont jobStatusChipFont(const QFont& base)
{
    QFont f = scaledFont(base, 0.85);
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont jobRowSmallFont(const QFont& base)
{
    QFont f = base;
    // Replaces the size of the base font outright, while the chip font scales with it.
    f.setPixelSize(12);
    return f;
}

void paintJobRowCard(QPainter& painter, const QRect& card, bool enabled)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(KestrumColors::border, 1));
    painter.setBrush(enabled ? KestrumColors::card : KestrumColors::surface);
    // The half pixel inset puts the 1 px pen on pixel centres: a card 100 px wide at x = 0 is
    // outlined from 0.5 to 99.5, so the border stays sharp and inside the card.
    painter.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.restore();
}

QSize jobStatusChipSize(const QFont& base, const QString& status)
{
    const QFontMetrics metrics(jobStatusChipFont(base));
    // The extra 20 and 4 px match the padding of 10 and 2 px per side in buildStatusChip; change
    // them together.
    return {metrics.horizontalAdvance(statusChipText(status)) + 20, metrics.height() + 4};
}

void paintJobStatusChip(QPainter& painter, const QRect& rect, const QFont& base, const QString& status)
{
    const StatusChipColors colors = statusChipColors(status);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.background);
    painter.drawRoundedRect(QRectF(rect), rect.height() / 2.0, rect.height() / 2.0);
    painter.setFont(jobStatusChipFont(base));
    painter.setPen(colors.text);
    painter.drawText(rect, Qt::AlignCenter, statusChipText(status));
    painter.restore();
}

QSize jobRowButtonSize(const QFont& base, const QString& label)
{
    return {QFontMetrics(buttonFont(base)).horizontalAdvance(label) + 28, kButtonHeight};
}

void paintJobRowButton(QPainter& painter, const QRect& rect, const QFont& base, const QString& label, bool enabled)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(KestrumColors::border, 1));
    painter.setBrush(enabled ? KestrumColors::cardRaised : KestrumColors::surface);
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.setFont(buttonFont(base));
    painter.setPen(enabled ? KestrumColors::textPrimary : KestrumColors::muted);
    painter.drawText(rect, Qt::AlignCenter, label);
    painter.restore();
}

} // namespace corvanta
