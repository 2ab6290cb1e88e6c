/*
 * Supplies compose variants as list rows and draws each row by hand, buttons included. The model
 * turns a row into role values, and the delegate works from those roles alone. The buttons are not
 * widgets: paint, editorEvent and helpEvent all take their rectangles from actionRect, which keeps
 * the drawn, clicked and explained areas aligned. sizeHint has to reserve the height that paint
 * uses, so a layout change in one needs the same change in the other. The delegate changes no
 * variant itself; it emits actionRequested with the variant's id and the action.
 */
#include "compose/views/compose_variant_list.h"

#include "compose/compose_variant_outcomes.h"
#include "core/text.h"
#include "publishing/assisted_publish_policy.h"
#include "ui/app_icons.h"
#include "ui/circular_progress_indicator.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"
#include "ui/list_rows.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <array>

namespace corvanta {

// Rows are keyed by the variant id, the same value that IdRole gives the delegate for
// actionRequested.
ComposeVariantListModel::ComposeVariantListModel(QObject* parent)
    : KeyedListModel<ComposeVariantRow, QString>([](const ComposeVariantRow& r) { return r.variant.id; }, parent)
{}

QVariant ComposeVariantListModel::rowData(const ComposeVariantRow& row, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case BodyRole:
        return row.variant.body;
    case PlatformRole:
        return row.variant.platform;
    case BusyRole:
        return row.busy;
    case IdRole:
        return row.variant.id;
    case LengthRole: {
        // A platform and body without a length label give an empty string here and false for
        // OverLimitRole, and paint then leaves the label out.
        const auto label = variantLengthLabel(row.variant.platform, row.variant.body);
        return label ? label->text : QString();
    }
    case OverLimitRole: {
        const auto label = variantLengthLabel(row.variant.platform, row.variant.body);
        return label && label->overLimit;
    }
    case PostedTooltipRole:
        // The tooltip doubles as the posted flag: paint draws the check mark when this text is not
        // empty.
        return row.posted ? markedPostedTooltip(*row.posted) : QString();
    case PublishedUrlRole:
        // Trimming turns a URL of blanks into an empty string, so the row neither draws a URL line
        // nor reserves height for one.
        return row.posted ? row.posted->externalUrl.value_or(QString()).trimmed() : QString();
    case PolishNoteRole:
        return row.polishNote;
    default:
        return {};
    }
}

namespace {

constexpr int kPadding = 10;
constexpr int kBodyLines = 3;
constexpr int kButton = 26;
constexpr int kButtonGap = 4;

// The order here sets only the order of drawing and hit testing; the place on screen comes from
// the enum value in actionRect. An action missing from this list is neither drawn nor clickable.
constexpr std::array kActions{ComposeVariantAction::copy, ComposeVariantAction::openComposer,
    ComposeVariantAction::confirmPosted, ComposeVariantAction::queue, ComposeVariantAction::edit,
    ComposeVariantAction::remove, ComposeVariantAction::polish, ComposeVariantAction::humanize};

// The rework buttons wait while the variant's own polish or humanize runs.
bool waitsWhileBusy(ComposeVariantAction action)
{
    // paint and editorEvent both ask this, so a button that looks inactive also ignores clicks.
    return action == ComposeVariantAction::polish || action == ComposeVariantAction::humanize;
}

AppIcon iconOf(ComposeVariantAction action)
{
    switch (action) {
    case ComposeVariantAction::copy:
        return AppIcon::copy;
    case ComposeVariantAction::openComposer:
        return AppIcon::paperPlane;
    case ComposeVariantAction::confirmPosted:
        return AppIcon::checkCircle;
    case ComposeVariantAction::queue:
        return AppIcon::history;
    case ComposeVariantAction::edit:
        return AppIcon::pencil;
    case ComposeVariantAction::remove:
        return AppIcon::trash;
    case ComposeVariantAction::polish:
        return AppIcon::wand;
    case ComposeVariantAction::humanize:
        return AppIcon::sparkles;
    }
    return AppIcon::circle;
}

// Shared by paint and sizeHint so that both measure the small lines with the same font.
QFont smallFont(const QFont& base)
{
    return scaledFont(base, 0.85);
}

// Counts the optional lines under the body for sizeHint. Its emptiness tests must match those in
// paint: a URL without a note gives 1, both give 2.
int extraLines(const QModelIndex& index)
{
    int lines = 0;
    if (!index.data(ComposeVariantListModel::PublishedUrlRole).toString().isEmpty())
        ++lines;
    if (!index.data(ComposeVariantListModel::PolishNoteRole).toString().isEmpty())
        ++lines;
    return lines;
}

} // namespace

QRect ComposeVariantDelegate::actionRect(const QRect& item, ComposeVariantAction action)
{
    // The enum value is the column, with a step of 26 + 4 = 30 pixels: value 2 starts 10 + 60 = 70
    // pixels from the item's left edge. Renumbering the enum moves the buttons.
    const int i = static_cast<int>(action);
    const int top = item.bottom() - kPadding / 2 - kButton;
    return QRect(item.left() + kPadding + i * (kButton + kButtonGap), top, kButton, kButton);
}

QString ComposeVariantDelegate::actionTooltip(ComposeVariantAction action, const QString& platform)
{
    switch (action) {
    case ComposeVariantAction::copy:
        return QStringLiteral("Copy");
    case ComposeVariantAction::openComposer:
        // The wording of this action and of the confirm action depends on the platform, so the
        // caller has to pass the row's own.
        return assistedPublishPolicyForPlatform(platform).openActionLabel;
    case ComposeVariantAction::confirmPosted:
        return assistedPublishPolicyForPlatform(platform).confirmActionLabel;
    case ComposeVariantAction::queue:
        return QStringLiteral("Queue");
    case ComposeVariantAction::edit:
        return QStringLiteral("Edit");
    case ComposeVariantAction::remove:
        return QStringLiteral("Delete");
    case ComposeVariantAction::polish:
        return QStringLiteral("Polish with note");
    case ComposeVariantAction::humanize:
        return QStringLiteral("Humanize");
    }
    return {};
}

void ComposeVariantDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The painter is shared with the rest of the view, so the font and pen set here are restored
    // at the end.
    painter->save();
    const QRect box = option.rect.adjusted(kPadding, kPadding / 2, -kPadding, -kPadding / 2);
    QFont heading = smallFont(option.font);
    heading.setBold(true);
    const QFontMetrics headingMetrics(heading);
    painter->setFont(heading);
    painter->setPen(KestrumColors::accent);
    const QString platform = index.data(ComposeVariantListModel::PlatformRole).toString().toUpper();
    painter->drawText(
        QRect(box.left(), box.top(), box.width(), headingMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, platform);
    // x moves along the heading line: platform, then the length label if there is one, then the
    // check mark, with 8 pixels between them.
    int x = box.left() + headingMetrics.horizontalAdvance(platform) + 8;
    const QString length = index.data(ComposeVariantListModel::LengthRole).toString();
    if (!length.isEmpty()) {
        const bool over = index.data(ComposeVariantListModel::OverLimitRole).toBool();
        QFont lengthFont = smallFont(option.font);
        painter->setFont(lengthFont);
        painter->setPen(over ? KestrumColors::danger : KestrumColors::muted);
        painter->drawText(
            QRect(x, box.top(), box.width(), headingMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, length);
        x += QFontMetrics(lengthFont).horizontalAdvance(length) + 8;
    }
    if (!index.data(ComposeVariantListModel::PostedTooltipRole).toString().isEmpty())
        paintAppIcon(*painter, QRectF(x, box.top(), headingMetrics.height(), headingMetrics.height()), AppIcon::check,
            KestrumColors::success);

    const QFontMetrics metrics(option.font);
    painter->setFont(option.font);
    painter->setPen(KestrumColors::textPrimary);
    int y = box.top() + headingMetrics.height() + 2;
    QStringList lines;
    // The cut bounds the work of splitting a very long body at each repaint.
    const QString body = cutToUnits(index.data(ComposeVariantListModel::BodyRole).toString(), 2000);
    // Each paragraph gets one line and is never wrapped; reading stops after three.
    for (const QString& paragraph : body.split(QLatin1Char('\n'))) {
        lines.append(paragraph);
        if (lines.size() >= kBodyLines)
            break;
    }
    for (int i = 0; i < lines.size(); ++i) {
        // With five paragraphs, the first three are drawn and the third gets an ellipsis to show
        // that more follows. With two, no ellipsis is added, though a line too wide for the box is
        // still elided.
        const bool last = i == kBodyLines - 1 || i == lines.size() - 1;
        const QString shown = metrics.elidedText(
            last && body.split(QLatin1Char('\n')).size() > kBodyLines ? lines[i] + QStringLiteral("…") : lines[i],
            Qt::ElideRight, box.width());
        painter->drawText(QRect(box.left(), y, box.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        y += metrics.height();
    }
    // y restarts below three full body lines even when fewer were drawn, so the URL and note sit
    // where sizeHint reserved room for them.
    y = box.top() + headingMetrics.height() + 2 + metrics.height() * kBodyLines;
    const QFont small = smallFont(option.font);
    const QFontMetrics smallMetrics(small);
    painter->setFont(small);
    painter->setPen(KestrumColors::muted);
    const QString url = index.data(ComposeVariantListModel::PublishedUrlRole).toString();
    if (!url.isEmpty()) {
        painter->drawText(QRect(box.left(), y, box.width(), smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            smallMetrics.elidedText(QStringLiteral("Published URL: ") + url, Qt::ElideRight, box.width()));
        y += smallMetrics.height();
    }
    const QString note = index.data(ComposeVariantListModel::PolishNoteRole).toString();
    if (!note.isEmpty())
        painter->drawText(QRect(box.left(), y, box.width(), smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            smallMetrics.elidedText(QStringLiteral("Polish note: ") + note, Qt::ElideRight, box.width()));

    const bool busy = index.data(ComposeVariantListModel::BusyRole).toBool();
    for (ComposeVariantAction action : kActions) {
        const QRect button = actionRect(option.rect, action);
        const bool waiting = busy && waitsWhileBusy(action);
        // The hover state belongs to the whole row, so pointing anywhere in it raises each button
        // that is not waiting.
        if ((option.state & QStyle::State_MouseOver) && !waiting)
            painter->fillRect(button, KestrumColors::cardRaised);
        // Of the two waiting buttons, humanize turns into a progress arc and polish keeps its icon
        // in the muted colour. One call draws a single frame for the current time.
        if (waiting && action == ComposeVariantAction::humanize)
            CircularProgressIndicator::paintArc(*painter, QRectF(button).adjusted(5, 5, -5, -5), KestrumColors::accent,
                QDateTime::currentMSecsSinceEpoch(), 2);
        else
            paintAppIcon(*painter, QRectF(button).adjusted(5, 5, -5, -5), iconOf(action),
                waiting ? KestrumColors::muted : KestrumColors::textSecondary);
    }
    painter->setPen(KestrumColors::border);
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

QSize ComposeVariantDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QFontMetrics metrics(option.font);
    const QFontMetrics small(smallFont(option.font));
    // With a body font 16 pixels high, a small font of 14 and one extra line, this gives 10 + 14 +
    // 2 + 48 + 14 + 4 + 26 + 5 = 123. The three body lines are reserved even for a short body, so
    // only the URL and the note vary the height between rows of the same font.
    return QSize(listRowWidth(option),
        kPadding + small.height() + 2 + metrics.height() * kBodyLines + small.height() * extraLines(index) +
            kButtonGap + kButton + kPadding / 2);
}

bool ComposeVariantDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Acting on the release leaves presses and moves to the base class.
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QString id = index.data(ComposeVariantListModel::IdRole).toString();
    const bool busy = index.data(ComposeVariantListModel::BusyRole).toBool();
    for (ComposeVariantAction action : kActions) {
        if (actionRect(option.rect, action).contains(mouse->position().toPoint())) {
            // A click on a waiting button is consumed without a signal; otherwise it would fall
            // through and open the editor below.
            if (!(busy && waitsWhileBusy(action)))
                emit actionRequested(id, action);
            return true;
        }
    }
    // A left click elsewhere in the row, including the 4 pixel gaps between buttons, means edit.
    emit actionRequested(id, ComposeVariantAction::edit);
    return true;
}

bool ComposeVariantDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString platform = index.data(ComposeVariantListModel::PlatformRole).toString();
    // Buttons come first, so their own tooltip wins over the posted one, which covers the rest of
    // the row. Waiting buttons still explain themselves.
    for (ComposeVariantAction action : kActions) {
        if (actionRect(option.rect, action).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), actionTooltip(action, platform), view);
            return true;
        }
    }
    const QString posted = index.data(ComposeVariantListModel::PostedTooltipRole).toString();
    if (!posted.isEmpty()) {
        QToolTip::showText(event->globalPos(), posted, view);
        return true;
    }
    // Clears a tooltip left from a button or another row when this spot has nothing to say.
    QToolTip::hideText();
    return true;
}

} // namespace corvanta
