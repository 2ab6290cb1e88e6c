/*
 * Lays out, paints and hit-tests one conflict card. geometry turns an item rectangle, a font and
 * the row's data into rectangles, and sizeHint, paint and partAt all work from it, so the height,
 * the drawing and the click areas agree; a new element has to get its place there first.
 * editorEvent maps a left-button release to a part and emits a signal with the conflict id,
 * leaving the change itself to the listener. Opened payloads are as tall as their wrapped text,
 * which payloadTextHeight measures and caches.
 */
#include "account/views/sync_conflict_card_delegate.h"

#include "account/sync_conflict_list_model.h"
#include "ui/app_icons.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/status_pill.h"
#include "ui/kestrum_theme.h"
#include "ui/list_rows.h"
#include "account/sync_conflict_labels.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>

namespace corvanta {

namespace {

constexpr int kMarginX = 16; // card to item edge
constexpr int kGap = 12; // between cards
constexpr int kPad = 16; // inside the card
constexpr int kButtonHeight = 36;
constexpr int kButtonGap = 10;
constexpr int kToggleHeight = 28;
constexpr int kBoxPad = 10;
constexpr int kIcon = 16;
// Lines of a side's preview on the card; the whole is under "Show payloads".
constexpr int kPreviewLines = 2;

const QString kLocalLabel = QStringLiteral("Mine (local)");
const QString kRemoteLabel = QStringLiteral("Theirs (remote)");

// Centres icon and label as one block: a 60 px label makes the content 16 + 8 + 60 = 84 wide,
// starting 42 left of the middle. The spinner takes the icon's box, so the label does not move
// when it appears.
void paintButton(QPainter& p, const QRect& rect, const QString& label, AppIcon icon, bool filled, bool enabled,
    bool spinner, qint64 spinMs, const QFont& font)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor background = filled ? KestrumColors::accent : KestrumColors::cardRaised;
    QColor border = filled ? KestrumColors::accent : KestrumColors::border;
    QColor foreground = filled ? KestrumColors::onAccent : KestrumColors::textPrimary;
    // Disabled colours replace both styles, so a filled button loses its accent too.
    if (!enabled) {
        background = KestrumColors::surface;
        border = KestrumColors::border;
        foreground = KestrumColors::muted;
    }
    p.setPen(QPen(border, 1));
    p.setBrush(background);
    // A 1 px pen is centred on its path, so the half-pixel inset keeps the border inside the
    // rectangle and on whole pixels.
    p.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    QFont bold = font;
    bold.setWeight(QFont::DemiBold);
    // Measured with the bold font because the label is drawn in it; the base font would give a
    // different width and an off-centre block.
    const QFontMetrics metrics(bold);
    const int contentWidth = kIcon + 8 + metrics.horizontalAdvance(label);
    const int x = rect.center().x() - contentWidth / 2;
    const QRectF iconBox(x, rect.center().y() - kIcon / 2.0 + 0.5, kIcon, kIcon);
    if (spinner)
        CircularProgressIndicator::paintArc(p, iconBox, foreground, spinMs, 2.0);
    else
        paintAppIcon(p, iconBox, icon, foreground);
    p.setFont(bold);
    p.setPen(foreground);
    p.drawText(
        QRect(x + kIcon + 8, rect.top(), rect.right() - x, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    p.restore();
}

// The preview wrapped into the lines it has on the card, the last one elided.
QString previewLines(const QString& text, const QFont& font, const QRect& rect)
{
    const QFontMetrics metrics(font);
    QStringList lines;
    QString rest = text;
    // Cuts every line but the last, so with two preview lines the body runs at most once; what
    // remains goes to the elided last line.
    while (!rest.isEmpty() && lines.size() < kPreviewLines - 1) {
        qsizetype fit = rest.size();
        // Shrinks the guess by about an eighth at a time, so long text needs few measurements: 100
        // goes to 88, 78, 69. The result fits, but may be somewhat shorter than the longest piece
        // that would.
        while (fit > 0 && metrics.horizontalAdvance(rest.left(fit)) > rect.width())
            fit = std::max<qsizetype>(0, fit - std::max<qsizetype>(1, (fit - 1) / 8));
        // The whole rest fits and is left to the last line.
        if (fit == rest.size())
            break;
        // Break at the last space that fits, else anywhere (but inside a surrogate pair).
        qsizetype cut = rest.lastIndexOf(QLatin1Char(' '), fit);
        // The search started at index fit, one past the fitting text, so a word ending exactly at
        // the limit stays whole. A result of 0 or -1 offers no word to break after, and the cut
        // falls where the text stops fitting.
        if (cut <= 0) {
            cut = std::max<qsizetype>(1, fit);
            if (rest.at(cut - 1).isHighSurrogate())
                --cut;
        }
        lines.append(rest.left(cut));
        // Trimming drops the space at the break, which would otherwise indent the next line.
        rest = rest.mid(cut).trimmed();
    }
    if (!rest.isEmpty())
        lines.append(metrics.elidedText(rest, Qt::ElideRight, rect.width()));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

SyncConflictCardDelegate::SyncConflictCardDelegate(std::shared_ptr<const Clock> clock, QObject* parent)
    : QStyledItemDelegate(parent), clock_(std::move(clock))
{
    // Started once and never restarted: elapsed() drives the spinner, so all busy cards turn in
    // step, and it is undefined on a timer that was not started.
    spin_.start();
}

QFont SyncConflictCardDelegate::titleFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont SyncConflictCardDelegate::smallFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(12);
    return f;
}

QFont SyncConflictCardDelegate::monoFont(const QFont& base)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A font sized in points reports a pixel size of -1 and gets 12 here. Otherwise the text is 2
    // px smaller than the base but not below 11: 15 gives 13, 12 gives 11.
    f.setPixelSize(std::max(11, base.pixelSize() > 0 ? base.pixelSize() - 2 : 12));
    return f;
}

// Height of a payload wrapped to the given width. The views ask for size, paint and hits often,
// and wrapping long JSON each time would be costly, so results are kept.
int SyncConflictCardDelegate::payloadTextHeight(
    const QModelIndex& index, int role, const QString& text, int width, const QFont& mono) const
{
    // The text's hash makes a changed payload miss the old entry, and the width does the same
    // after a resize.
    const QString key = index.data(SyncConflictListModel::ConflictIdRole).toString() + QLatin1Char('|') +
        QString::number(role) + QLatin1Char('|') +
        QString::number(qHash(text)) + QLatin1Char('|') + QString::number(width);
    if (const auto it = heightCache_.constFind(key); it != heightCache_.constEnd())
        return *it;
    const QFontMetrics metrics(mono);
    // The wrap flag must match the one paint uses, or the box would not fit its text. The huge
    // height leaves the text room to grow, and the width is kept at 1 or more.
    const int height =
        metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 24), Qt::TextWrapAnywhere, text).height();
    // Old widths and texts are never removed singly, so the cache is emptied once it has passed
    // 512 entries.
    if (heightCache_.size() > 512)
        heightCache_.clear();
    heightCache_.insert(key, height);
    return height;
}

// Walks down the card with y as the running top edge, so the order of the blocks here is their
// order on screen. Only the item's left, top and width are read; the height is a result. Fonts and
// paddings must stay the same as in paint.
SyncConflictCardDelegate::Geometry SyncConflictCardDelegate::geometry(
    const QRect& itemRect, const QFont& font, const QModelIndex& index) const
{
    Geometry g;
    const QFontMetrics titleMetrics(titleFont(font));
    const QFontMetrics smallMetrics(smallFont(font));
    const QFont mono = monoFont(font);
    const int left = itemRect.left() + kMarginX;
    // An item 480 wide gives a card of 448 and an inner width of 416. The floor of 120 keeps the
    // inner width positive in a very narrow view.
    const int width = std::max(120, itemRect.width() - 2 * kMarginX);
    const int inner = width - 2 * kPad;
    const int x = left + kPad;
    int y = itemRect.top() + kPad;

    const QSize pill = StatusPill::sizeFor(font, QStringLiteral("Conflict"), true);
    const int headHeight = titleMetrics.height() + 2 + smallMetrics.height();
    // The pill sits at the right, centred on the title and id lines together: with lines of 20 and
    // 16 the head is 38 high, and a 24 px pill starts 7 below its top.
    g.pill = QRect(x + inner - pill.width(), y + (headHeight - pill.height()) / 2, pill.width(), pill.height());
    // Title and id stop 12 px short of the pill so that they do not run under it.
    const int textWidth = std::max(20, inner - pill.width() - 12);
    g.title = QRect(x, y, textWidth, titleMetrics.height());
    y += titleMetrics.height() + 2;
    g.entityId = QRect(x, y, textWidth, smallMetrics.height());
    y += smallMetrics.height() + 10;
    g.change = QRect(x, y, inner, QFontMetrics(font).height());
    y += g.change.height() + 2;
    g.detected = QRect(x, y, inner, smallMetrics.height());
    y += smallMetrics.height() + 10;
    const QFontMetrics textMetrics(font);
    // Places one side's box at y and moves y past it. Room for all preview lines is reserved even
    // for short text, so both boxes are equally high.
    const auto side = [&](QRect& box, QRect& label, QRect& text) {
        const int height = kBoxPad + smallMetrics.height() + 4 + kPreviewLines * textMetrics.lineSpacing() + kBoxPad;
        box = QRect(x, y, inner, height);
        label = QRect(x + kBoxPad, y + kBoxPad, inner - 2 * kBoxPad, smallMetrics.height());
        // QRect::bottom() is the last row inside the rectangle, so the 1 steps out of the label
        // before the 4 px gap.
        text = QRect(x + kBoxPad, label.bottom() + 1 + 4, inner - 2 * kBoxPad, kPreviewLines * textMetrics.lineSpacing());
        y += height;
    };
    side(g.mineBox, g.mineLabel, g.mineText);
    y += 6;
    side(g.theirsBox, g.theirsLabel, g.theirsText);
    // Without text rowNow stays a null rectangle, takes no height, and paint skips the line on
    // that account.
    if (!index.data(SyncConflictListModel::RowNowTextRole).toString().isEmpty()) {
        y += 6;
        // Wrapped as the sides are: the user judges it against them before a button writes over it.
        g.rowNow = QRect(x, y, inner, kPreviewLines * smallMetrics.lineSpacing());
        y += g.rowNow.height();
    }
    y += 12;
    // The second button takes the rounding remainder: 416 splits into 203 + 10 + 203, 417 into 203
    // + 10 + 204.
    const int half = (inner - kButtonGap) / 2;
    g.keepMine = QRect(x, y, half, kButtonHeight);
    g.keepTheirs = QRect(x + half + kButtonGap, y, inner - half - kButtonGap, kButtonHeight);
    y += kButtonHeight + 6;
    const QFontMetrics toggleMetrics(font);
    // Always measured with the same label, so the click area does not change on opening. Of the 44
    // px added to the text, painting uses 6 + 16 + 6 = 28 before the label, and the other 16 leave
    // room for its heavier weight.
    g.toggle =
        QRect(x - 6, y, toggleMetrics.horizontalAdvance(QStringLiteral("Show payloads")) + kIcon + 28, kToggleHeight);
    y += kToggleHeight;

    // The payload rectangles stay null while closed, so paint must check the same role before
    // drawing them.
    if (index.data(SyncConflictListModel::ShowPayloadsRole).toBool()) {
        const int boxTextWidth = inner - 2 * kBoxPad;
        const auto panel = [&](QRect& label, QRect& box, int role) {
            y += 10;
            label = QRect(x, y, inner, smallMetrics.height());
            y += smallMetrics.height() + 6;
            const int h = payloadTextHeight(index, role, index.data(role).toString(), boxTextWidth, mono);
            box = QRect(x, y, inner, h + 2 * kBoxPad);
            y += box.height();
        };
        panel(g.localLabel, g.localBox, SyncConflictListModel::LocalPayloadTextRole);
        panel(g.remoteLabel, g.remoteBox, SyncConflictListModel::RemotePayloadTextRole);
    }
    y += 12;
    // The card ends at y, and the item adds the gap below it; clicks in that gap hit no part.
    g.card = QRect(left, itemRect.top(), width, y - itemRect.top());
    g.height = g.card.height() + kGap;
    return g;
}

SyncConflictCardDelegate::Part SyncConflictCardDelegate::partAt(
    const QRect& itemRect, const QFont& font, const QModelIndex& index, const QPoint& pos) const
{
    const Geometry g = geometry(itemRect, font, index);
    if (g.keepMine.contains(pos))
        return Part::keepMine;
    if (g.keepTheirs.contains(pos))
        return Part::keepTheirs;
    if (g.toggle.contains(pos))
        return Part::togglePayloads;
    return Part::none;
}

// The height depends on the width once payloads are open, because they wrap. The rectangle's zero
// height is harmless, as geometry does not read it.
QSize SyncConflictCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = listRowWidth(option, 480);
    const Geometry g = geometry(QRect(0, 0, width, 0), option.font, index);
    return {width, g.height};
}

// Draws from the card's background upwards, since later shapes cover earlier ones. Nothing is
// stored but cached heights.
void SyncConflictCardDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Geometry g = geometry(option.rect, option.font, index);
    const bool busy = index.data(SyncConflictListModel::BusyRole).toBool();
    const bool showPayloads = index.data(SyncConflictListModel::ShowPayloadsRole).toBool();
    QPainter& p = *painter;
    // The view uses one painter for many items, so pen, brush, font and hints are put back at the
    // end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(KestrumColors::border, 1));
    p.setBrush(KestrumColors::card);
    p.drawRoundedRect(QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    p.setFont(titleFont(option.font));
    p.setPen(KestrumColors::textPrimary);
    p.drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter,
        syncConflictEntityTypeLabel(index.data(SyncConflictListModel::EntityTypeRole).toString()));
    const QFont small = smallFont(option.font);
    p.setFont(small);
    p.setPen(KestrumColors::muted);
    p.drawText(g.entityId, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(small).elidedText(
            index.data(SyncConflictListModel::EntityIdRole).toString(), Qt::ElideRight, g.entityId.width()));
    StatusPill::paint(p, g.pill, option.font, QStringLiteral("Conflict"), PillTone::danger, AppIcon::warning);

    p.setFont(option.font);
    p.setPen(KestrumColors::textPrimary);
    p.drawText(g.change, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(option.font)
            .elidedText(index.data(SyncConflictListModel::ChangeTextRole).toString(), Qt::ElideRight, g.change.width()));
    // The model hands the time over as microseconds in a 64-bit integer.
    const Instant detected = Instant::fromMicros(index.data(SyncConflictListModel::DetectedAtRole).toLongLong());
    p.setFont(small);
    p.setPen(KestrumColors::textSecondary);
    p.drawText(g.detected, Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("Detected ") + syncConflictRelativeTime(detected, clock_->now()));

    // Draws one side; the roles are parameters, so both sides share one look.
    const auto paintSide = [&](const QRect& box, const QRect& label, const QRect& text, int labelRole, int textRole) {
        p.setPen(QPen(KestrumColors::border, 1));
        p.setBrush(KestrumColors::background);
        p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        QFont heading = small;
        heading.setWeight(QFont::DemiBold);
        p.setFont(heading);
        p.setPen(KestrumColors::muted);
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(heading).elidedText(index.data(labelRole).toString(), Qt::ElideRight, label.width()));
        p.setFont(option.font);
        p.setPen(KestrumColors::textPrimary);
        p.drawText(text, Qt::AlignLeft | Qt::AlignTop, previewLines(index.data(textRole).toString(), option.font, text));
    };
    paintSide(g.mineBox, g.mineLabel, g.mineText, SyncConflictListModel::MineLabelRole, SyncConflictListModel::MineTextRole);
    paintSide(g.theirsBox, g.theirsLabel, g.theirsText, SyncConflictListModel::TheirsLabelRole,
        SyncConflictListModel::TheirsTextRole);
    if (!g.rowNow.isNull()) {
        p.setFont(small);
        p.setPen(KestrumColors::textSecondary);
        p.drawText(g.rowNow, Qt::AlignLeft | Qt::AlignTop,
            previewLines(QStringLiteral("In the row now: ") + index.data(SyncConflictListModel::RowNowTextRole).toString(),
                small, g.rowNow));
    }

    // While busy both buttons are greyed, but only this one shows the spinner, whichever choice is
    // being carried out. The delegate schedules no repaints, so the arc advances only when the
    // view paints again.
    paintButton(
        p, g.keepMine, QStringLiteral("Keep mine"), AppIcon::person, true, !busy, busy, spin_.elapsed(), option.font);
    paintButton(p, g.keepTheirs, QStringLiteral("Keep theirs"), AppIcon::cloud, false, !busy, false, 0, option.font);

    QFont toggleFont = option.font;
    toggleFont.setWeight(QFont::DemiBold);
    p.setFont(toggleFont);
    p.setPen(KestrumColors::accent);
    // The click area starts 6 px left of the card's content; taking that off lines the chevron up
    // with the texts above.
    const QRect toggleText = g.toggle.adjusted(6, 0, 0, 0);
    paintAppIcon(p, QRectF(toggleText.left(), toggleText.center().y() - kIcon / 2.0 + 0.5, kIcon, kIcon),
        showPayloads ? AppIcon::chevronUp : AppIcon::chevronDown, KestrumColors::accent);
    p.drawText(toggleText.adjusted(kIcon + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
        showPayloads ? QStringLiteral("Hide payloads") : QStringLiteral("Show payloads"));

    if (showPayloads) {
        const QFont mono = monoFont(option.font);
        const auto panel = [&](const QRect& label, const QRect& box, const QString& title, int role) {
            QFont caps = small;
            caps.setWeight(QFont::DemiBold);
            caps.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
            p.setFont(caps);
            p.setPen(KestrumColors::muted);
            p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, title.toUpper());
            p.setPen(QPen(KestrumColors::border, 1));
            p.setBrush(KestrumColors::background);
            p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            p.setFont(mono);
            p.setPen(KestrumColors::textPrimary);
            // The same padding and wrap flag as in the measurement, so the text fills its box
            // exactly.
            p.drawText(box.adjusted(kBoxPad, kBoxPad, -kBoxPad, -kBoxPad),
                Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, index.data(role).toString());
        };
        panel(g.localLabel, g.localBox, kLocalLabel, SyncConflictListModel::LocalPayloadTextRole);
        panel(g.remoteLabel, g.remoteBox, kRemoteLabel, SyncConflictListModel::RemotePayloadTextRole);
    }
    p.restore();
}

// The view passes mouse events here in the same coordinates as option.rect, so partAt can compare
// them directly. Returning true marks the release as handled.
bool SyncConflictCardDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Other buttons end here and do not reach the base class.
    if (mouse->button() != Qt::LeftButton)
        return false;
    // Id and busy state are read before any signal, so a slot that changes the model cannot leave
    // this code using a stale index.
    const QString id = index.data(SyncConflictListModel::ConflictIdRole).toString();
    const bool busy = index.data(SyncConflictListModel::BusyRole).toBool();
    switch (partAt(option.rect, option.font, index, mouse->position().toPoint())) {
    case Part::keepMine:
        // A release on a busy button is still consumed, but no signal is sent.
        if (!busy)
            emit keepMineClicked(id);
        return true;
    case Part::keepTheirs:
        if (!busy)
            emit keepTheirsClicked(id);
        return true;
    case Part::togglePayloads:
        // Payloads can be opened and closed while the card is busy, as this changes only the view.
        emit togglePayloadsClicked(id);
        return true;
    case Part::none:
        return false;
    }
    return false;
}

} // namespace corvanta
