/*
 * Lays out, paints and hit-tests automation run rows. geometry() is the single source of
 * positions: painting, row height, button lookup and click handling all compute it afresh from the
 * width, font and model data, and nothing is cached. A layout change made there therefore reaches
 * the drawing and the click areas together. Clicks on buttons leave as signals with the run id.
 */
#include "research/views/automation_run_delegate.h"

#include "research/job_run_list_model.h"
#include "research/views/job_row_painting.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"

#include <QPainter>

namespace corvanta {

namespace {
constexpr int kPadY = 14;
constexpr int kLineGap = 6;
constexpr int kButtonGap = 8;
} // namespace

AutomationRunDelegate::AutomationRunDelegate(QObject* parent) : JobRunDelegate(parent)
{}

// Works downwards with `y` as the running top edge: title and chip, line, optional summary,
// buttons. Of itemRect only the left and top are used, the width comes separately. An empty
// summary takes no space and leaves its rectangle empty, which paint() tests.
AutomationRunDelegate::Geometry AutomationRunDelegate::geometry(
    const QRect& itemRect, int width, const QFont& font, const QModelIndex& index) const
{
    Geometry g;
    const QFontMetrics title(jobRowTitleFont(font));
    const QFontMetrics small(jobRowSmallFont(font));
    const QFontMetrics body(font);
    // The floor of 60 keeps a usable wrapping width even when the view is very narrow or has no
    // width yet.
    const int inner = std::max(60, width - 2 * kPadX);
    const int x = itemRect.left() + kPadX;
    int y = itemRect.top() + kPadY;

    const QSize chip = jobStatusChipSize(font, index.data(JobRunStatusRole).toString());
    const int headHeight = std::max(title.height(), chip.height());
    // The title takes its natural width, capped so that the chip and the 8 pixel gap still fit:
    // with an inner width of 400 and a chip of 80 it gets at most 312. The chip then follows
    // directly after the title.
    const int titleWidth = std::min(wholeTextWidth(jobRowTitleFont(font), index.data(Qt::DisplayRole).toString()),
        std::max(20, inner - chip.width() - 8));
    g.title = QRect(x, y + (headHeight - title.height()) / 2, titleWidth, title.height());
    g.chip = QRect(x + titleWidth + 8, y + (headHeight - chip.height()) / 2, chip.width(), chip.height());
    y += headHeight + kLineGap;
    g.line = QRect(x, y, inner, small.height());
    y += small.height();

    const QString summary = index.data(JobRunSummaryRole).toString();
    if (!summary.isEmpty()) {
        y += kLineGap;
        // The height of 1 << 20 is in effect unlimited, so the result is the full height of the
        // wrapped text. Font and word wrap must match those in paint(), or the text would not fit
        // its rectangle.
        const int h = body.boundingRect(QRect(0, 0, inner, 1 << 20), Qt::TextWordWrap, summary).height();
        g.summary = QRect(x, y, inner, h);
        y += h;
    }

    y += 10;
    std::vector<std::pair<Action, QString>> actions{{Action::details, QStringLiteral("Details")}};
    if (index.data(JobRunAwaitingReviewRole).toBool()) {
        actions.push_back({Action::approveQueue, QStringLiteral("Approve + Queue")});
        actions.push_back({Action::approvePublish, QStringLiteral("Approve + Publish")});
        actions.push_back({Action::reject, QStringLiteral("Reject")});
    }
    // The buttons flow onto a new line when the row is narrow.
    int bx = x;
    // Bottom of the last placed button, while `y` stays at the top of the current button line.
    int rowBottom = y;
    for (const auto& [action, label] : actions) {
        const QSize size = jobRowButtonSize(font, label);
        // `bx > x` keeps the first button of a line in place even if it is too wide, since moving
        // it down would gain nothing. Example with an inner width of 200 and buttons of 90 and
        // 150: the second would start at 98 and end at 248, so it moves to the next line.
        if (bx > x && bx + size.width() > x + inner) {
            bx = x;
            y = rowBottom + kButtonGap;
        }
        g.buttons.push_back({action, label, QRect(QPoint(bx, y), size)});
        bx += size.width() + kButtonGap;
        rowBottom = y + size.height();
    }
    y = rowBottom + kPadY;
    g.card = QRect(itemRect.left(), itemRect.top(), width, y - itemRect.top());
    // The gap to the next row counts towards the item's height but lies outside the painted card.
    g.height = g.card.height() + kRowGap;
    return g;
}

QRect AutomationRunDelegate::buttonRect(
    const QStyleOptionViewItem& option, const QModelIndex& index, Action action) const
{
    for (const Button& b : geometry(option.rect, jobRowWidth(option), option.font, index).buttons)
        if (b.action == action)
            return b.rect;
    return {};
}

// The height does not depend on the position, so the row is laid out at the origin.
int AutomationRunDelegate::rowHeight(int width, const QFont& font, const QModelIndex& index) const
{
    return geometry(QRect(0, 0, width, 0), width, font, index).height;
}

void AutomationRunDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Geometry g = geometry(option.rect, jobRowWidth(option), option.font, index);
    QPainter& p = *painter;
    p.save();
    paintJobRowCard(p, g.card, isEnabled());
    const QFont titleFont = jobRowTitleFont(option.font);
    p.setFont(titleFont);
    p.setPen(KestrumColors::textPrimary);
    // The title rectangle may be narrower than the text, so the text is shortened with an ellipsis
    // to that same width.
    p.drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, g.title.width()));
    paintJobStatusChip(p, g.chip, option.font, index.data(JobRunStatusRole).toString());
    const QFont small = jobRowSmallFont(option.font);
    p.setFont(small);
    p.setPen(KestrumColors::textSecondary);
    p.drawText(g.line, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(small).elidedText(index.data(JobRunLineRole).toString(), Qt::ElideRight, g.line.width()));
    if (!g.summary.isEmpty()) {
        p.setFont(option.font);
        p.setPen(KestrumColors::textPrimary);
        p.drawText(
            g.summary, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, index.data(JobRunSummaryRole).toString());
    }
    for (const Button& b : g.buttons)
        paintJobRowButton(p, b.rect, option.font, b.label, isEnabled());
    p.restore();
}

// Returns true when the position lies on a button, even while the delegate is disabled; in that
// case no signal is sent. Anywhere else on the row it returns false.
bool AutomationRunDelegate::rowClicked(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos)
{
    for (const Button& b : geometry(option.rect, jobRowWidth(option), option.font, index).buttons) {
        if (!b.rect.contains(pos))
            continue;
        if (!isEnabled())
            return true;
        const QString runId = index.data(JobRunIdRole).toString();
        switch (b.action) {
        case Action::details:
            emit detailsClicked(runId);
            break;
        case Action::approveQueue:
            // The screen passes this word on unchanged as the action argument of the controller's
            // approve(), so it must match what the controller expects.
            emit approveClicked(runId, QStringLiteral("queue"));
            break;
        case Action::approvePublish:
            emit approveClicked(runId, QStringLiteral("publish"));
            break;
        case Action::reject:
            emit rejectClicked(runId);
            break;
        }
        return true;
    }
    return false;
}

} // namespace corvanta
