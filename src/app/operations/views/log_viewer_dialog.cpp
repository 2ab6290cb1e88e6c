/*
 * Shows a log tail as a filterable list of painted cards. The tail and the filter are turned into
 * list items, which the model holds and the delegate measures and paints; both steps use the same
 * layout function, so a row's height fits what is drawn in it. A click on a card's copy button
 * goes from the delegate by signal to the dialog, which passes the text to the copy action it was
 * given. Changing the filter rebuilds the items through redraw().
 */
#include "operations/views/log_viewer_dialog.h"

#include "ui/app_icons.h"
#include "ui/components/status_pill.h"
#include "ui/dialog_fit.h"
#include "ui/dialog_message_line.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"
#include "ui/list_rows.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Measuring, painting and hit testing share these values. kItemGap is part of each row's height
// and is cut off the bottom again before a card is drawn or its button is located.
constexpr int kPadding = 12;
constexpr int kGap = 6;
constexpr int kItemGap = 10;
constexpr int kCopySize = 28;
constexpr int kEmptyHeight = 140;
constexpr int kPillPadX = 8;
constexpr int kPillPadY = 3;

// `secondary` leaves the switch and takes the muted colors at the end, which also serve as the
// result for a value outside the enum.
PillToneColors toneColors(LogPillTone tone)
{
    switch (tone) {
    case LogPillTone::primary:
        return pillToneColors(PillTone::accent);
    case LogPillTone::tertiary:
        return pillToneColors(PillTone::amber);
    case LogPillTone::error:
        return pillToneColors(PillTone::danger);
    case LogPillTone::secondary:
        break;
    }
    return pillToneColors(PillTone::muted);
}

struct Fonts {
    QFont base;
    QFont bold;
    QFont mono;
    QFont label;
};

// Both sizeHint() and paint() get their fonts here from option.font. Changing a font in only one
// of them would make the measured height wrong for the drawn text.
Fonts fontsFor(const QFont& base)
{
    Fonts f{base, base, scaledFont(base, 0.93), scaledFont(base, 0.86)};
    f.bold.setBold(true);
    // The fixed-pitch face is named outright on top of the base font: a painter completes a
    // font's unset parts from its device's font, so a face left open would be measured as
    // one face and drawn as another.
    f.mono.setFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family(), QStringLiteral("DejaVu Sans Mono"),
        QStringLiteral("monospace")});
    f.mono.setStyleHint(QFont::Monospace);
    f.mono.setFixedPitch(true);
    f.label.setBold(true);
    return f;
}

// One painted piece of a card, in item coordinates.
struct Piece {
    // inlineBold: the message on one line among the pills; bold: the message wrapped on lines of its own.
    enum class Kind { pill, bold, inlineBold, mono, label } kind;
    // While a line is still open the top is provisional; newLine() in layoutCard() sets the final
    // one.
    QRect rect;
    QString text; // for a pill: its value
    QString name; // for a pill: its name
    LogPillTone tone = LogPillTone::secondary;
};

// Text without spaces, such as a long path, can break inside a word instead of running out of the
// card. Measuring and drawing need the same flags, or the line counts differ.
constexpr int kWrap = Qt::TextWordWrap | Qt::TextWrapAnywhere;

// Lays a card out at the given width: pills and the message flow and wrap, detail rows and
// the raw line take whole lines.
std::vector<Piece> layoutCard(const LogEntryCardContent& card, int width, const Fonts& fonts, int* height)
{
    std::vector<Piece> pieces;
    const int left = kPadding;
    // The right edge keeps clear of the copy button. At width 700 it is 700 - 12 - 28 - 6 = 654,
    // which leaves 642 pixels from the left edge at 12. In a very narrow card the text area still
    // gets 40 pixels.
    const int right = std::max(left + 40, width - kPadding - kCopySize - kGap);
    const int avail = right - left;
    int x = left;
    int y = kPadding;
    int lineHeight = 0;
    const QFontMetrics boldFm(fonts.bold);
    const QFontMetrics monoFm(fonts.mono);
    const QFontMetrics labelFm(fonts.label);

    // Index of the first piece on the open line; the pieces from here on have not been centred
    // yet.
    std::size_t lineStart = 0;
    auto newLine = [&] {
        // The pieces of a line share its middle: a message beside taller pills is centred on them.
        for (std::size_t i = lineStart; i < pieces.size(); ++i)
            pieces[i].rect.moveTop(y + (lineHeight - pieces[i].rect.height()) / 2);
        lineStart = pieces.size();
        if (lineHeight > 0)
            y += lineHeight + kGap;
        x = left;
        lineHeight = 0;
    };
    // Puts a piece on the open line, or on a new one if it would pass the right edge. The first
    // piece of a line never wraps, as a new line would be no wider; its rectangle is cut to the
    // available width. x still advances by the full width, so whatever follows an overlong piece
    // wraps.
    auto place = [&](Piece piece, int w, int h) {
        if (x > left && x + w > right)
            newLine();
        piece.rect = QRect(x, y, std::min(w, avail), h);
        pieces.push_back(std::move(piece));
        x += w + kGap;
        lineHeight = std::max(lineHeight, h);
    };
    auto pill = [&](const LogMetaPill& p) {
        // Whole pixels, as the painting elides into exactly these widths.
        const int w = wholeTextWidth(fonts.bold, p.name + QLatin1Char(' ')) + wholeTextWidth(fonts.mono, p.value) +
            2 * kPillPadX;
        const int h = std::max(boldFm.height(), monoFm.height()) + 2 * kPillPadY;
        place(Piece{Piece::Kind::pill, {}, p.value, p.name, p.tone}, w, h);
    };
    // Gives a text whole lines of its own. The height is measured in a rectangle far taller than
    // needed, so only the width limits the text. The line is left open with its height set, and x
    // is not moved: call newLine() before placing pills after it, or they would be drawn over the
    // text.
    auto block = [&](Piece::Kind kind, const QString& text, const QFontMetrics& fm) {
        newLine();
        const int h = fm.boundingRect(QRect(0, 0, avail, 1'000'000), kWrap, text).height();
        pieces.push_back(Piece{kind, QRect(left, y, avail, h), text, {}, {}});
        lineHeight = h;
    };

    if (card.level)
        pill(*card.level);
    if (!card.message.isEmpty()) {
        const int w = wholeTextWidth(fonts.bold, card.message);
        // The message joins the level pill only if it fits in what is left of the line. With the
        // right edge at 654 and x at 90, a message 500 wide ends at 590 and stays; one 600 wide
        // would end at 690 and is wrapped as a block.
        if (x + w <= right) {
            place(Piece{Piece::Kind::inlineBold, {}, card.message, {}, {}}, w, boldFm.height());
        } else {
            block(Piece::Kind::bold, card.message, boldFm);
            newLine();
        }
    }
    // Follows the message on its line if there is room, or starts the line below a wrapped
    // message.
    if (card.time)
        pill(*card.time);
    // Each group of pills starts on its own line; an empty group is skipped and leaves no gap.
    for (const auto* row : {&card.request, &card.sizes}) {
        if (row->empty())
            continue;
        newLine();
        for (const auto& p : *row)
            pill(p);
    }
    for (const auto& detail : card.details) {
        block(Piece::Kind::label, detail.label, labelFm);
        newLine();
        block(Piece::Kind::mono, detail.value, monoFm);
    }
    if (card.rawLine)
        block(Piece::Kind::mono, *card.rawLine, monoFm);
    // Closing the last line gives its pieces their final place and adds its height to y. That also
    // adds one gap too many, which the height below takes back. The height is at least 2 * 12 + 28
    // = 52, so the copy button fits beside a very short card.
    newLine();
    *height = std::max(y - kGap + kPadding, kPadding * 2 + kCopySize);
    return pieces;
}

} // namespace

// The order is the optional notice, the matching entries, then the empty text if no entry matched.
// Entries are keyed by their sequence number and the two special rows by -1 and -2; the keys must
// stay distinct, as the model identifies rows by them.
std::vector<LogListItem> buildLogListItems(const LogDisplayTail& tail, LogStatusFilter filter)
{
    std::vector<LogListItem> items;
    if (tail.truncated)
        items.push_back(LogListItem{LogListItem::Kind::notice, -1,
            QStringLiteral("Showing latest log tail; file truncated for display."), {}, {}});
    for (const auto& entry : tail.entries)
        if (matchesStatusFilter(entry, filter))
            items.push_back(LogListItem{LogListItem::Kind::entry, entry.sequence, {}, entry, buildLogEntryCard(entry)});
    // A notice alone counts as empty too: a truncated tail without a match shows the notice and
    // below it the empty message.
    if (items.empty() || items.back().kind == LogListItem::Kind::notice)
        items.push_back(LogListItem{LogListItem::Kind::empty, -2, logEmptyStateMessage(filter), {}, {}});
    return items;
}

// Passes the base class the function that reads a row's key from the item.
LogListModel::LogListModel(QObject* parent)
    : KeyedListModel<LogListItem, int>([](const LogListItem& item) { return item.key; }, parent)
{}

QVariant LogListModel::rowData(const LogListItem& item, int role) const
{
    // Only the plain text is offered as model data. The delegate needs the card as well and takes
    // the whole item through rowAt().
    if (role == Qt::DisplayRole)
        return item.kind == LogListItem::Kind::entry ? item.entry.displayText : item.text;
    return {};
}

Qt::ItemFlags LogListModel::flags(const QModelIndex& index) const
{
    const LogListItem* item = rowAt(index.row());
    if (!item)
        return Qt::NoItemFlags;
    // The editable flag lets a double click open the read-only editor from createEditor(); a view
    // doesn't edit an item without it.
    if (item->kind == LogListItem::Kind::entry)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled;
}

// Expects the card's rectangle without the gap below it. QRect::right() is the last pixel inside,
// hence the + 1: for a card from 0 with width 700 it is 699, so the button starts at 699 - 12 - 28
// + 1 = 660. That is 6 pixels past the text edge that layoutCard() keeps at this width.
QRect LogEntryDelegate::copyButtonRect(const QRect& itemRect)
{
    return QRect(itemRect.right() - kPadding - kCopySize + 1, itemRect.top() + kPadding - 4, kCopySize, kCopySize);
}

// Returns null for an invalid index or a model of another type, so callers have to check the
// result.
static const LogListItem* itemOf(const QModelIndex& index)
{
    const auto* model = dynamic_cast<const LogListModel*>(index.model());
    return model ? model->rowAt(index.row()) : nullptr;
}

// Returns the card's height plus the gap that separates it from the next row. For an entry the
// whole layout is computed and only its height is used; paint() computes it again for the pieces.
QSize LogEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const LogListItem* item = itemOf(index);
    const int width = std::max(200, listRowWidth(option, 700));
    if (!item)
        return {width, 0};
    const Fonts fonts = fontsFor(option.font);
    switch (item->kind) {
    case LogListItem::Kind::empty:
        return {width, kEmptyHeight + kItemGap};
    case LogListItem::Kind::notice: {
        // Measured inside the same padding and with the same wrap flags that paint() uses for the
        // notice.
        const int h = QFontMetrics(fonts.base)
                          .boundingRect(QRect(0, 0, width - 2 * kPadding, 100000), kWrap, item->text)
                          .height();
        return {width, h + 2 * kPadding + kItemGap};
    }
    case LogListItem::Kind::entry:
        break;
    }
    int height = 0;
    layoutCard(item->card, width, fonts, &height);
    return {width, height + kItemGap};
}

void LogEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const LogListItem* item = itemOf(index);
    if (!item)
        return;
    // Each early return below needs its own restore(), or the pen and font would leak into the
    // next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect box = option.rect.adjusted(0, 0, 0, -kItemGap);
    const Fonts fonts = fontsFor(option.font);
    if (item->kind == LogListItem::Kind::empty) {
        painter->setPen(KestrumColors::muted);
        painter->setFont(fonts.base);
        painter->drawText(box, Qt::AlignCenter | Qt::TextWordWrap, item->text);
        painter->restore();
        return;
    }
    if (item->kind == LogListItem::Kind::notice) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(KestrumColors::accentTint);
        painter->drawRoundedRect(box, 10, 10);
        painter->setPen(KestrumColors::textPrimary);
        painter->setFont(fonts.base);
        painter->drawText(box.adjusted(kPadding, kPadding, -kPadding, -kPadding), kWrap, item->text);
        painter->restore();
        return;
    }

    painter->setPen(QPen(KestrumColors::border, 1));
    painter->setBrush(KestrumColors::card);
    // The half-pixel inset puts the one-pixel outline on pixel centres; on whole coordinates
    // antialiasing would spread it over two pixels.
    painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    int height = 0;
    // Uses the row's actual width, so the pieces match the hinted height as long as the view lays
    // rows out at the width sizeHint() assumed.
    const auto pieces = layoutCard(item->card, box.width(), fonts, &height);
    for (const Piece& piece : pieces) {
        // Pieces are laid out from the card's own corner and are moved to the card's place in the
        // viewport here.
        const QRect r = piece.rect.translated(box.topLeft());
        switch (piece.kind) {
        case Piece::Kind::pill: {
            const PillToneColors colors = toneColors(piece.tone);
            painter->setPen(Qt::NoPen);
            painter->setBrush(colors.background);
            painter->drawRoundedRect(r, r.height() / 2.0, r.height() / 2.0);
            painter->setPen(colors.foreground);
            const QRect inner = r.adjusted(kPillPadX, 0, -kPillPadX, 0);
            painter->setFont(fonts.bold);
            const QString name = piece.name + QLatin1Char(' ');
            painter->drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, name);
            // Must be the same measurement as in layoutCard(), trailing space included, as the
            // value starts where the name ends. If the pill was cut to the available width, the
            // value is what gets shortened with "…".
            const int nameWidth = wholeTextWidth(fonts.bold, name);
            painter->setFont(fonts.mono);
            const QRect valueRect = inner.adjusted(nameWidth, 0, 0, 0);
            painter->drawText(valueRect, Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(fonts.mono).elidedText(piece.text, Qt::ElideRight, valueRect.width()));
            break;
        }
        case Piece::Kind::inlineBold:
            // One line, as measured: should the painter's face run wider, the end shows "…", never a cut letter.
            painter->setPen(KestrumColors::textPrimary);
            painter->setFont(fonts.bold);
            painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
                painter->fontMetrics().elidedText(piece.text, Qt::ElideRight, r.width()));
            break;
        case Piece::Kind::bold:
            painter->setPen(KestrumColors::textPrimary);
            painter->setFont(fonts.bold);
            painter->drawText(r, kWrap, piece.text);
            break;
        case Piece::Kind::label:
            painter->setPen(KestrumColors::textSecondary);
            painter->setFont(fonts.label);
            painter->drawText(r, kWrap, piece.text);
            break;
        case Piece::Kind::mono:
            painter->setPen(KestrumColors::textPrimary);
            painter->setFont(fonts.mono);
            painter->drawText(r, kWrap, piece.text);
            break;
        }
    }
    const QRect copy = copyButtonRect(box);
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // The mouse-over state covers the whole row, so the cursor position decides whether the button
    // itself is under the pointer. It is mapped to the viewport because the row rectangles use
    // those coordinates.
    const bool hovered = (option.state & QStyle::State_MouseOver) && view &&
        copy.contains(view->viewport()->mapFromGlobal(QCursor::pos()));
    if (hovered) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(KestrumColors::cardRaised);
        painter->drawRoundedRect(copy, 6, 6);
    }
    appIcon(AppIcon::copy, KestrumColors::textSecondary).paint(painter, copy.adjusted(5, 5, -5, -5));
    painter->restore();
}

QWidget* LogEntryDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const LogListItem* item = itemOf(index);
    // Notices and the empty message get no editor; a null result tells the view not to open one.
    if (!item || item->kind != LogListItem::Kind::entry)
        return nullptr;
    // The entry's text, selectable with the pointer.
    auto* editor = new QPlainTextEdit(parent);
    editor->setObjectName(QStringLiteral("LogEntrySelectableText"));
    editor->setReadOnly(true);
    // Set after setReadOnly(), which chooses interaction flags of its own and would replace these.
    editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editor->setPlainText(item->entry.displayText);
    return editor;
}

void LogEntryDelegate::updateEditorGeometry(
    QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Ends where the copy button begins, so the button stays uncovered: in a row 700 wide the
    // editor takes 700 - 40 = 660 pixels. The gap below the card is left out as well.
    editor->setGeometry(option.rect.adjusted(0, 0, -(kPadding + kCopySize), -kItemGap));
}

bool LogEntryDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Acts on the release, not the press, and only for the left button inside the drawn button's
    // area. Every other event goes on to the base class, so normal list behaviour is kept.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const LogListItem* item = itemOf(index);
        if (item && item->kind == LogListItem::Kind::entry && mouse->button() == Qt::LeftButton &&
            copyButtonRect(option.rect.adjusted(0, 0, 0, -kItemGap)).contains(mouse->position().toPoint())) {
            // Sends only the row number; copyEntry() looks the item up again and checks it.
            emit copyRequested(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool LogEntryDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const LogListItem* item = itemOf(index);
    if (event->type() == QEvent::ToolTip && item && item->kind == LogListItem::Kind::entry) {
        const QRect button = copyButtonRect(option.rect.adjusted(0, 0, 0, -kItemGap));
        if (button.contains(event->pos())) {
            // Passing the button's rectangle makes Qt hide the tip as soon as the pointer leaves
            // it, though it is still over the same row.
            QToolTip::showText(event->globalPos(), QStringLiteral("Copy entry"), view->viewport(), button);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// The dialog takes over the tail and the copy action and works on that fixed tail; only the filter
// changes afterwards.
LogViewerDialog::LogViewerDialog(LogDisplayTail tail, CopyAction copy, QWidget* parent)
    : QDialog(parent), tail_(std::move(tail)), copy_(std::move(copy))
{
    setObjectName(QStringLiteral("LogViewerDialog"));
    setWindowTitle(QStringLiteral("App logs"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("App logs"), this);
    title->setProperty("role", "title");
    column->addWidget(title);

    // 760 by 460 where the screen has room; the list scrolls in what a smaller screen leaves.
    auto* content = new PreferredSizeBox(QSize(760, 460), QSize(320, 200), this);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(10);
    auto* segmentRow = new QHBoxLayout();
    segmentRow->setSpacing(0);
    segments_ = new QButtonGroup(this);
    segments_->setExclusive(true);
    for (LogStatusFilter f : {LogStatusFilter::all, LogStatusFilter::normal, LogStatusFilter::error}) {
        auto* button = new QPushButton(logStatusFilterLabel(f), content);
        button->setCheckable(true);
        button->setProperty("variant", "outlined");
        button->setChecked(f == filter_);
        // The filter's enum value doubles as the button id, which setFilter(), segmentButton() and
        // the click handler below cast back and forth.
        segments_->addButton(button, static_cast<int>(f));
        segmentRow->addWidget(button);
    }
    segmentRow->addStretch(1);
    contentColumn->addLayout(segmentRow);

    auto* frame = new QFrame(content);
    frame->setObjectName(QStringLiteral("LogListFrame"));
    frame->setStyleSheet(QStringLiteral("#LogListFrame { border: 1px solid %1; border-radius: 12px; }")
                             .arg(KestrumColors::border.name()));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    stack_ = new QStackedWidget(frame);
    emptyFile_ = new QLabel(LogDisplayTail::kEmptyText, stack_);
    emptyFile_->setAlignment(Qt::AlignCenter);
    emptyFile_->setProperty("role", "muted");
    list_ = new QListView(stack_);
    list_->setObjectName(QStringLiteral("LogEntryList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    fitRowsToViewport(list_);
    list_->setResizeMode(QListView::Adjust);
    // Rows are laid out 40 at a time, with control returning to the event loop in between, so a
    // long log doesn't hold up the window until every card is measured.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(40);
    // The hover look of the copy button depends on the pointer position, so moves have to arrive
    // without a pressed button.
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::DoubleClicked);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; padding: 12px; }"
                                        "QListView::item { background: transparent; }"));
    model_ = new LogListModel(list_);
    list_->setModel(model_);
    // The list is the parent because setItemDelegate() doesn't take ownership.
    auto* delegate = new LogEntryDelegate(list_);
    list_->setItemDelegate(delegate);
    stack_->addWidget(emptyFile_);
    stack_->addWidget(list_);
    frameLayout->addWidget(stack_);
    contentColumn->addWidget(frame, 1);
    column->addWidget(content, 1);
    message_ = new DialogMessageLine(this);
    column->addWidget(message_);

    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    copyVisible_ = new QPushButton(QStringLiteral("Copy visible"), this);
    copyVisible_->setProperty("variant", "text");
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setProperty("variant", "text");
    actions->addWidget(copyVisible_);
    actions->addWidget(close_);
    column->addLayout(actions);
    fitDialogToScreen(this);

    connect(segments_, &QButtonGroup::idClicked, this, [this](int id) { setFilter(static_cast<LogStatusFilter>(id)); });
    // The text is built at the moment of the click, so it follows the filter chosen then.
    connect(copyVisible_, &QPushButton::clicked, this,
        [this] { copyAndSay(buildVisibleLogText(tail_, filter_), QStringLiteral("Copied visible log text")); });
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    connect(delegate, &LogEntryDelegate::copyRequested, this, &LogViewerDialog::copyEntry);
    // Comes last, as it needs the model, both stacked pages and the copy button to exist.
    redraw();
}

// Also checks the matching button, so a call from code and a click end in the same state.
// setChecked() doesn't emit idClicked, so this can't call itself again.
void LogViewerDialog::setFilter(LogStatusFilter filter)
{
    filter_ = filter;
    if (auto* button = segments_->button(static_cast<int>(filter)))
        button->setChecked(true);
    redraw();
}

QPushButton* LogViewerDialog::segmentButton(LogStatusFilter filter) const
{
    // Null if no button was added for the filter.
    return qobject_cast<QPushButton*>(segments_->button(static_cast<int>(filter)));
}

void LogViewerDialog::copyEntry(int row)
{
    // The row comes from a signal, so a row without an item and the notice and empty rows are
    // turned away here.
    const LogListItem* item = model_->rowAt(row);
    if (!item || item->kind != LogListItem::Kind::entry)
        return;
    copyAndSay(item->entry.displayText, QStringLiteral("Copied log entry"));
}

void LogViewerDialog::copyAndSay(const QString& text, const QString& message)
{
    // Without a copy action nothing is copied, so no message is shown either.
    if (!copy_)
        return;
    // The message comes after the copy: if copy_ throws, "Copied" is never shown.
    runGuarded([&] {
        copy_(text);
        message_->setMessage(message, MessageTone::done);
    });
}

// Tells two empty cases apart. A tail with no entries switches to the centred label and clears the
// model, so no truncation notice shows; a filter that matches nothing keeps the list, where
// buildLogListItems() adds the empty row.
void LogViewerDialog::redraw()
{
    if (tail_.entries.isEmpty()) {
        stack_->setCurrentWidget(emptyFile_);
        model_->setRows({});
    } else {
        stack_->setCurrentWidget(list_);
        model_->setRows(buildLogListItems(tail_, filter_));
    }
    // Applies the same test as the list builder, so the button is enabled exactly when an entry is
    // shown. Notice and empty rows don't count.
    bool anyVisible = false;
    for (const auto& entry : tail_.entries)
        if (matchesStatusFilter(entry, filter_)) {
            anyVisible = true;
            break;
        }
    copyVisible_->setEnabled(anyVisible);
}

// open() returns at once and the dialog deletes itself when closed. The returned pointer is
// therefore good only while it is open; keep it in a QPointer if it is needed later.
LogViewerDialog* showLogViewerDialog(QWidget* parent, LogDisplayTail tail, LogViewerDialog::CopyAction copy)
{
    auto* dialog = new LogViewerDialog(std::move(tail), std::move(copy), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

} // namespace corvanta
