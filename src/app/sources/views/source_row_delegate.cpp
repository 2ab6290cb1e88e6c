/*
 * Paints a source as a rounded card with an icon tile, a one-line title, up to two subtitle lines
 * and a chevron, or as plain centred text for the "Load more" row. Everything shown is asked from
 * the model by role during painting. sizeHint() and paint() share kRowHeight and kGap and must
 * change together.
 */
#include "sources/views/source_row_delegate.h"

#include "sources/sources_screen_controller.h"
#include "sources/views/source_list_model.h"
#include "ui/app_icons.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"
#include "ui/list_rows.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace corvanta {

namespace {

// `other` leaves the switch and gets the layers icon, as would a number from the model that
// matches no family.
AppIcon iconFor(SourceTypeFamily family)
{
    switch (family) {
    case SourceTypeFamily::note:
        return AppIcon::checklist;
    case SourceTypeFamily::link:
        return AppIcon::link;
    case SourceTypeFamily::image:
        return AppIcon::image;
    case SourceTypeFamily::transcript:
        return AppIcon::mic;
    case SourceTypeFamily::highlight:
        return AppIcon::sparkles;
    case SourceTypeFamily::other:
        break;
    }
    return AppIcon::layers;
}

// At most `lines` lines of `text` in `width`, the last one ellipsised when more remains.
QStringList wrapLines(const QString& text, const QFont& font, int width, int lines)
{
    QStringList out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    int start = 0;
    while (out.size() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int end = line.textStart() + line.textLength();
        // On the last allowed line with text left over, everything from `start` is elided, not
        // just this line's part, which is what makes the ellipsis appear. A text of three lines
        // with `lines` at 2 gives its first line whole and the second cut.
        if (out.size() == lines - 1 && end < text.size()) {
            const QFontMetrics metrics(font);
            out << metrics.elidedText(text.mid(start), Qt::ElideRight, width);
        } else {
            // Trimming drops the space at the break; `end` still counts it, so the next line
            // starts at the right character.
            out << text.mid(start, end - start).trimmed();
        }
        start = end;
    }
    layout.endLayout();
    return out;
}

} // namespace

QSize SourceRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height is the same for every row, whatever its text. paint() leaves the lowest kGap
    // pixels empty, which separates the cards.
    return {listRowWidth(option), kRowHeight + kGap};
}

void SourceRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect.adjusted(0, 0, 0, -kGap);
    if (index.data(SourceListModel::LoadMoreRole).toBool()) {
        QFont font = option.font;
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(KestrumColors::accent);
        painter->drawText(row, Qt::AlignCenter, QStringLiteral("Load more"));
        // This early return needs its own restore() to match the save() above.
        painter->restore();
        return;
    }
    const bool hovered = option.state & QStyle::State_MouseOver;
    QPainterPath card;
    // The half pixel inset puts the one pixel border on pixel centres, so its straight edges stay
    // sharp under antialiasing.
    card.addRoundedRect(QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter->fillPath(card, hovered ? KestrumColors::cardRaised : KestrumColors::card);
    painter->setPen(KestrumColors::border);
    painter->drawPath(card);

    // Turns the number back into the family that SourceListModel::rowData() converted to int.
    const auto family = SourceTypeFamily(index.data(SourceListModel::FamilyRole).toInt());
    const SourceTypeFamilyColors colors = SourcesScreenController::familyColors(family);
    const QRect tile(row.left() + 12, row.center().y() - 20, 40, 40);
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, 10, 10);
    painter->fillPath(tilePath, colors.tile);
    paintAppIcon(*painter, QRectF(tile).adjusted(10, 10, -10, -10), iconFor(family), colors.icon);

    const int textLeft = tile.right() + 14;
    // Keeps 36 pixels free for the chevron. In a row 300 wide starting at 0, the tile's right() is
    // 51, the text starts at 65 and gets 299 - 36 - 65 = 198 pixels.
    const int textWidth = row.right() - 36 - textLeft;
    QFont titleFont = option.font;
    titleFont.setBold(true);
    const QFontMetrics titleMetrics(titleFont);
    painter->setFont(titleFont);
    painter->setPen(KestrumColors::textPrimary);
    const int top = row.top() + 12;
    painter->drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(index.data(SourceListModel::TitleRole).toString(), Qt::ElideRight, textWidth));

    QFont subFont = option.font;
    subFont = scaledFont(subFont, 0.9);
    const QFontMetrics subMetrics(subFont);
    painter->setFont(subFont);
    painter->setPen(KestrumColors::textSecondary);
    // Follows the title's real height, so a larger font pushes the subtitle down instead of
    // overlapping it.
    int y = top + titleMetrics.height() + 2;
    for (const QString& line : wrapLines(index.data(SourceListModel::SubtitleRole).toString(), subFont, textWidth, 2)) {
        painter->drawText(QRect(textLeft, y, textWidth, subMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += subMetrics.height();
    }

    // The chevron pointing right.
    const QPointF c(row.right() - 20, row.center().y());
    QPen pen(KestrumColors::muted, 2);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    // Spans 6 by 12 pixels around `c`, so it begins 23 pixels from the right edge, clear of the
    // text.
    painter->drawPolyline(QPolygonF{{c.x() - 3, c.y() - 6}, {c.x() + 3, c.y()}, {c.x() - 3, c.y() + 6}});
    painter->restore();
}

} // namespace corvanta
