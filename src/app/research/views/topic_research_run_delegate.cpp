/*
 * Lays out, paints and hit-tests one run row from a single geometry calculation. Sizing, painting
 * and clicking all go through geometry(), so the clickable area stays equal to the painted card; a
 * change to the layout belongs there. The text comes from the model's display and line roles, and
 * a click reports the id role.
 */
#include "research/views/topic_research_run_delegate.h"

#include "research/job_run_list_model.h"
#include "research/views/job_row_painting.h"
#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"

#include <QPainter>

namespace corvanta {

namespace {
constexpr int kPadY = 12;
constexpr int kChevron = 20;
} // namespace

TopicResearchRunDelegate::TopicResearchRunDelegate(QObject* parent) : JobRunDelegate(parent)
{}

// Stacks the parts from the top down. With a title height of 20 and a small height of 16 the card
// is 12 + 20 + 4 + 16 + 12 = 64 high; the row height adds kRowGap below it.
TopicResearchRunDelegate::Geometry TopicResearchRunDelegate::geometry(
    const QRect& itemRect, int width, const QFont& font) const
{
    Geometry g;
    const QFontMetrics title(jobRowTitleFont(font));
    const QFontMetrics small(jobRowSmallFont(font));
    const int x = itemRect.left() + kPadX;
    // Keeps room for the chevron and 8 more pixels; the floor of 40 stops a very narrow view from
    // giving a zero or negative width.
    const int textWidth = std::max(40, width - 2 * kPadX - kChevron - 8);
    int y = itemRect.top() + kPadY;
    g.title = QRect(x, y, textWidth, title.height());
    y += title.height() + 4;
    g.line = QRect(x, y, textWidth, small.height());
    y += small.height() + kPadY;
    g.card = QRect(itemRect.left(), itemRect.top(), width, y - itemRect.top());
    g.chevron = QRect(g.card.right() - kPadX - kChevron, g.card.center().y() - kChevron / 2, kChevron, kChevron);
    g.height = g.card.height() + kRowGap;
    return g;
}

int TopicResearchRunDelegate::rowHeight(int width, const QFont& font, const QModelIndex&) const
{
    // Both texts are elided, not wrapped, so the height depends on the font alone and needs no
    // index.
    return geometry(QRect(0, 0, width, 0), width, font).height;
}

void TopicResearchRunDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Geometry g = geometry(option.rect, jobRowWidth(option), option.font);
    QPainter& p = *painter;
    // The painter is shared with whatever is drawn next, so the font and pen set here must be
    // undone.
    p.save();
    paintJobRowCard(p, g.card, isEnabled());
    const QFont titleFont = jobRowTitleFont(option.font);
    p.setFont(titleFont);
    p.setPen(isEnabled() ? KestrumColors::textPrimary : KestrumColors::muted);
    p.drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, g.title.width()));
    const QFont small = jobRowSmallFont(option.font);
    p.setFont(small);
    p.setPen(KestrumColors::textSecondary);
    p.drawText(g.line, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(small).elidedText(index.data(JobRunLineRole).toString(), Qt::ElideRight, g.line.width()));
    paintAppIcon(p, QRectF(g.chevron), AppIcon::chevronRight, KestrumColors::muted);
    p.restore();
}

bool TopicResearchRunDelegate::rowClicked(
    const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos)
{
    // The gap under the card belongs to the item but not to the card, so a click there is not
    // taken.
    if (!geometry(option.rect, jobRowWidth(option), option.font).card.contains(pos))
        return false;
    // A disabled row still takes the click by returning true, but emits nothing.
    if (isEnabled())
        emit runClicked(index.data(JobRunIdRole).toString());
    return true;
}

} // namespace corvanta
