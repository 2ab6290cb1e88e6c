/*
 * Draws a source as a card and turns a left click into one of two signals. The delegate keeps no
 * state: title, subtitle and include mark are read from the model's roles at each use. paint() and
 * editorEvent() both get the box from checkRect(), so what is drawn and what is hit stay together.
 * The include mark is not written here; whoever receives `includeToggled` has to change the model.
 */
#include "wizard/views/polish_source_delegate.h"

#include "core/text.h"
#include "ui/app_icons.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"
#include "ui/list_rows.h"
#include "wizard/source_step_controller.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace corvanta {

namespace {
// Height of the card alone; sizeHint() adds the gap, giving rows of 84, and paint() and
// checkRect() take it off again.
constexpr int kRowHeight = 76;
constexpr int kGap = 8;
} // namespace

// For a row at 0,0 of 400 by 84 the card is 76 high and its right() is 399, so the box starts at x
// 399 - 38 = 361 and y 37 - 11 = 26.
QRect PolishSourceDelegate::checkRect(const QRect& rowRect)
{
    const QRect card = rowRect.adjusted(0, 0, 0, -kGap);
    return QRect(card.right() - 16 - 22, card.center().y() - 11, 22, 22);
}

QSize PolishSourceDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(listRowWidth(option), kRowHeight + kGap);
}

void PolishSourceDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view uses one painter for many rows, so pen, font and render hint must be restored at
    // the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(0, 0, 0, -kGap);
    QPainterPath path;
    // The half-pixel inset centres the one-pixel border on whole pixels, which keeps it sharp
    // under antialiasing.
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter->fillPath(path, KestrumColors::card);
    painter->setPen(QPen(KestrumColors::border, 1));
    painter->drawPath(path);

    const QRect box = checkRect(option.rect);
    const bool included = index.data(PolishSourceListModel::includedRole).toBool();
    QPainterPath boxPath;
    boxPath.addRoundedRect(QRectF(box), 4, 4);
    if (included) {
        painter->fillPath(boxPath, KestrumColors::accent);
        paintAppIcon(*painter, QRectF(box).adjusted(3, 3, -3, -3), AppIcon::check, KestrumColors::onAccent);
    } else {
        painter->setPen(QPen(KestrumColors::muted, 1.5));
        painter->drawPath(boxPath);
    }

    // Leaves 14 pixels on either side: with the box at x 361 in a card at 0, the text is 361 - 28
    // = 333 wide.
    const QRect text(card.left() + 14, card.top() + 10, box.left() - card.left() - 28, card.height() - 20);
    QFont titleFont = option.font;
    titleFont.setWeight(QFont::DemiBold);
    painter->setFont(titleFont);
    painter->setPen(KestrumColors::textPrimary);
    const QFontMetrics tm(titleFont);
    painter->drawText(QRect(text.left(), text.top(), text.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
        tm.elidedText(index.data(PolishSourceListModel::titleRole).toString(), Qt::ElideRight, text.width()));
    QFont small = option.font;
    small = scaledFont(small, 0.9);
    painter->setFont(small);
    painter->setPen(KestrumColors::textSecondary);
    const QFontMetrics sm(small);
    const QRect sub(text.left(), text.top() + tm.height() + 4, text.width(), sm.height() * 2);
    const QString subtitle = index.data(PolishSourceListModel::subtitleRole).toString();
    // Two lines at most, the second cut with an ellipsis.
    int fit = subtitle.size();
    // Drops one character at a time from the end until the rest fits, so the line breaks by width
    // and not between words.
    while (fit > 0 && sm.horizontalAdvance(subtitle.left(fit)) > text.width())
        --fit;
    // The cut may come out shorter than asked, so `fit` is read again from its result; otherwise
    // the second line could skip characters.
    const QString firstLine = cutToUnits(subtitle, fit);
    fit = firstLine.size();
    painter->drawText(QRect(sub.left(), sub.top(), sub.width(), sm.height()), Qt::AlignLeft, firstLine);
    if (fit < subtitle.size())
        painter->drawText(QRect(sub.left(), sub.top() + sm.height(), sub.width(), sm.height()), Qt::AlignLeft,
            sm.elidedText(subtitle.mid(fit), Qt::ElideRight, sub.width()));
    painter->restore();
}

bool PolishSourceDelegate::editorEvent(
    QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // False leaves the event to the view; the cast below relies on this type check.
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QString id = index.data(PolishSourceListModel::idRole).toString();
    // Six extra pixels on each side make a 34 by 34 target around the 22 pixel box.
    if (checkRect(option.rect).adjusted(-6, -6, 6, 6).contains(mouse->position().toPoint()))
        emit includeToggled(id, !index.data(PolishSourceListModel::includedRole).toBool());
    else
        emit opened(id);
    return true;
}

} // namespace corvanta
