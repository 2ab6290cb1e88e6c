/*
 * Feeds posts to a list view and draws them as rows with a separate clickable spot at the right
 * edge. The model answers roles counted up from Qt::UserRole, and paint() asks for the same
 * numbers, so both sides must change together. Painting, clicks and tooltips share actionRect(),
 * and all three pass it the row cut by 2 pixels at top and bottom; that keeps the hit area on what
 * is drawn. Events outside that spot go on to the base delegate.
 */
#include "sources/views/post_row_delegate.h"

#include "data/normalizers/content_type_utils.h"
#include "sources/project_workspace_rules.h"
#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"
#include "ui/list_rows.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace corvanta {

namespace {
// The project screen sizes its post lists with a literal 56 per row, so a new height here has to
// be repeated there or rows are cut off.
constexpr int kRowHeight = 56;
constexpr int kArrowSize = 32;
} // namespace

PostListModel::PostListModel(QObject* parent)
    : KeyedListModel<Post, QString>([](const Post& p) { return p.id; }, parent)
{}

// Reports the whole range as changed, because the row that loses the selection must repaint as
// well as the one that gains it. An empty model has no valid first or last index, so it emits
// nothing.
void PostListModel::setSelectedId(const std::optional<QString>& id)
{
    if (selectedId_ == id)
        return;
    selectedId_ = id;
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1));
}

// UserRole + 1 is the selected flag, + 2 the type and status line, + 3 the type alone. With no
// selected id the flag is false for all rows, as the optional is tested before it is read.
QVariant PostListModel::rowData(const Post& post, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        return post.title;
    case Qt::UserRole:
        return QVariant::fromValue(post.id);
    case Qt::UserRole + 1:
        return selectedId_ && *selectedId_ == post.id;
    case Qt::UserRole + 2:
        return postRowSubtitle(post);
    case Qt::UserRole + 3:
        return contentTypeDisplayLabel(post.contentType);
    default:
        return {};
    }
}

PostRowDelegate::PostRowDelegate(Subtitle subtitle, QString actionText, QObject* parent)
    : QStyledItemDelegate(parent), subtitle_(subtitle), actionText_(std::move(actionText))
{}

// Measured from the right edge with an 8 pixel gap. For a row whose right() is 399 the arrow
// starts at 399 - 8 - 32 = 359; a text 60 pixels wide gives a button of 84 that starts at 307.
QRect PostRowDelegate::actionRect(const QRect& row, const QFont& font) const
{
    if (actionText_.isEmpty())
        return QRect(row.right() - 8 - kArrowSize, row.center().y() - kArrowSize / 2, kArrowSize, kArrowSize);
    const int w = QFontMetrics(font).horizontalAdvance(actionText_) + 24;
    return QRect(row.right() - 8 - w, row.center().y() - 16, w, 32);
}

void PostRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Paired with restore() at the end: the view's painter serves other rows too, and the arrow
    // branch leaves it moved and rotated.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect.adjusted(0, 2, 0, -2);
    const bool selected = index.data(Qt::UserRole + 1).toBool();
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(r, 10, 10);
        painter->fillPath(path, KestrumColors::accentTint);
    }
    const QColor iconColor = selected ? KestrumColors::accent : KestrumColors::muted;
    appIcon(AppIcon::checklist, iconColor, selected, 22)
        .paint(painter, QRect(r.left() + 12, r.center().y() - 11, 22, 22));
    const QRect action = actionRect(r, option.font);
    // The text starts at 46 (12 inset, 22 icon, 12 gap) and ends 8 pixels before the action. A 56
    // pixel row leaves 52 - 12 = 40 for two lines of 20.
    const QRect text(r.left() + 46, r.top() + 6, action.left() - r.left() - 54, r.height() - 12);
    QFont titleFont = option.font;
    titleFont.setWeight(QFont::DemiBold);
    painter->setFont(titleFont);
    painter->setPen(option.palette.color(QPalette::Text));
    const QString title =
        QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width());
    painter->drawText(
        QRect(text.left(), text.top(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter->setFont(option.font);
    painter->setPen(KestrumColors::muted);
    const QString second =
        index.data(subtitle_ == Subtitle::typeAndStatus ? Qt::UserRole + 2 : Qt::UserRole + 3).toString();
    painter->drawText(QRect(text.left(), text.center().y(), text.width(), text.height() / 2),
        Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(option.font).elidedText(second, Qt::ElideRight, text.width()));
    if (actionText_.isEmpty()) {
        // The back arrow turned around: the icon set has no forward arrow.
        painter->translate(action.center());
        // Rotation turns around the origin, which is why the origin was moved to the centre of the
        // action and the icon is drawn from -10 to 10.
        painter->rotate(180);
        appIcon(AppIcon::back, KestrumColors::accent, false, 20).paint(painter, QRect(-10, -10, 20, 20));
    } else {
        QPainterPath pill;
        pill.addRoundedRect(action, 16, 16);
        painter->fillPath(pill, KestrumColors::accentTint);
        painter->setPen(KestrumColors::accent);
        painter->drawText(action, Qt::AlignCenter, actionText_);
    }
    painter->restore();
}

QSize PostRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(listRowWidth(option), kRowHeight);
}

bool PostRowDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            actionRect(option.rect.adjusted(0, 2, 0, -2), option.font).contains(mouse->position().toPoint())) {
            emit actionClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool PostRowDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // A text action names itself, so the tooltip is kept for the arrow.
    if (actionText_.isEmpty() && actionRect(option.rect.adjusted(0, 2, 0, -2), option.font).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("Open in Create"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace corvanta
