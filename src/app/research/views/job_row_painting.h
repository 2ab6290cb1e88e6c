#pragma once

#include <QFont>
#include <QRect>
#include <QString>

class QPainter;
class QStyleOptionViewItem;

namespace corvanta {

// Painting shared by the run rows of the job pages.

// The width a row lays out in: the view's viewport, else the item rectangle.
int jobRowWidth(const QStyleOptionViewItem& option);
QFont jobRowTitleFont(const QFont& base);
QFont jobRowSmallFont(const QFont& base);
// The rounded card of one row, dimmed while the page is busy.
void paintJobRowCard(QPainter& painter, const QRect& card, bool enabled);
// The text of a status pill: semibold and smaller than the body text, like the other small text.
QFont jobStatusChipFont(const QFont& base);
// The pill of a status in the status's colours.
QSize jobStatusChipSize(const QFont& base, const QString& status);
void paintJobStatusChip(QPainter& painter, const QRect& rect, const QFont& base, const QString& status);
// An outlined push button drawn inside a row.
QSize jobRowButtonSize(const QFont& base, const QString& label);
void paintJobRowButton(QPainter& painter, const QRect& rect, const QFont& base, const QString& label, bool enabled);

} // namespace corvanta
