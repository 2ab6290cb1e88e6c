/*
 * Draws the active post's cover card and a strip of its saved versions, and turns clicks into
 * controller calls. The controller's changed signal runs refresh(), which copies the post into
 * shownPost_, updates the card and hands the post and versions to the list model. The model caches
 * tile facts and loads thumbnails by row id; the delegate paints from the model's roles. Input
 * goes back through button handlers and the delegate's signals, which act on shownPost_ and the
 * model's rows. Painting, hit tests and tooltips share the same geometry helpers and must go on
 * doing so.
 */
#include "compose/views/compose_cover_section.h"

#include "compose/compose_controller.h"
#include "compose/compose_cover_rules.h"
#include "compose/views/compose_cover_dialogs.h"
#include "compose/views/compose_cover_image_view.h"
#include "core/text.h"
#include "ui/app_icons.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"
#include "writing/cover_visual_style.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Compared with the section's width less 20 pixels of padding, so the layout turns narrow below a
// section width of 540.
constexpr int kNarrowWidth = 520;
constexpr int kButtonSize = 22;
constexpr int kSectionIcon = 18;

AppIcon tileIcon(CoverTileAction action)
{
    switch (action) {
    case CoverTileAction::compare:
        return AppIcon::compare;
    case CoverTileAction::edit:
        return AppIcon::pencil;
    case CoverTileAction::use:
        return AppIcon::check;
    case CoverTileAction::save:
        return AppIcon::download;
    case CoverTileAction::remove:
        return AppIcon::close;
    }
    return AppIcon::circle;
}

QString tileToolTip(CoverTileAction action)
{
    switch (action) {
    case CoverTileAction::compare:
        return QStringLiteral("Compare");
    case CoverTileAction::edit:
        return QStringLiteral("Edit image with prompt");
    case CoverTileAction::use:
        return QStringLiteral("Use");
    case CoverTileAction::save:
        return QStringLiteral("Save + reveal");
    case CoverTileAction::remove:
        return QStringLiteral("Delete");
    }
    return {};
}

// Loads one tile's image, bounded to twice the tile width and strip height (360 x 252). The key
// travels with the load and comes back to the callback, which needs it to find the row again.
// Nothing is called if the model has gone by the time the load ends.
Task<void> loadThumbnail(QPointer<ComposeCoverVersionListModel> model, ProviderContainer* ref, QString key,
    std::optional<QString> dataUri, std::optional<QString> address, std::function<void(QString, LoadedCoverImage)> done)
{
    auto load = loadComposeCoverImage(*ref, std::move(dataUri), std::move(address),
        QSize(ComposeCoverVersionDelegate::kTileWidth, ComposeCoverVersionDelegate::kStripHeight) * 2);
    LoadedCoverImage loaded = co_await load;
    if (model)
        done(key, std::move(loaded));
}

// Turns a missing text and one that is empty after trimming into the same "none", so callers pass
// on either a real location or nothing.
std::optional<QString> trimmedOrNone(const std::optional<QString>& text)
{
    const QString t = trimText(text.value_or(QString()));
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

} // namespace

// --- Model ----------------------------------------------------------------------------------------

ComposeCoverVersionListModel::ComposeCoverVersionListModel(ProviderContainer& ref, QObject* parent)
    : KeyedListModel([](const SourceItem& s) { return s.id; }, parent), ref_(ref)
{}

void ComposeCoverVersionListModel::setPost(std::optional<Post> post)
{
    // An equal post changes neither the labels nor the selection, so the tile facts stay as they
    // are and the view isn't repainted. refresh() calls this on every controller change, which
    // makes the shortcut worthwhile.
    if (post == post_)
        return;
    post_ = std::move(post);
    updateTileInfo();
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {LabelRole, SelectedRole});
}

// Rebuilds the facts for all rows from scratch, so entries of removed rows vanish too. Without a
// post no tile counts as selected. It must run whenever the post or the rows change, because
// rowData() reads only this cache.
void ComposeCoverVersionListModel::updateTileInfo()
{
    tiles_.clear();
    for (const SourceItem& row : rows())
        tiles_.insert(row.id,
            TileInfo{post_ && _isSelectedCoverVersion(*post_, row), isGeneratedCoverVersion(row),
                coverVersionParts(row).hasLocation()});
}

QVariant ComposeCoverVersionListModel::rowData(const SourceItem& row, int role) const
{
    // A row that has no cached facts yet gets a default TileInfo: not selected, not generated, no
    // location.
    const TileInfo tile = tiles_.value(row.id);
    switch (role) {
    case LabelRole:
        // The number is the row's position, and the active tile uses one up: with the first of
        // three versions active, the labels read ACTIVE, V2, V3.
        return tile.selected ? QStringLiteral("ACTIVE") : QStringLiteral("V%1").arg(rowOf(row.id) + 1);
    case SelectedRole:
        return tile.selected;
    case GeneratedRole:
        return tile.generated;
    case HasLocationRole:
        return tile.hasLocation;
    case ThumbnailRole: {
        const auto it = thumbnails_.constFind(row.id);
        return it == thumbnails_.constEnd() ? QVariant() : QVariant(it->image);
    }
    // An invalid value means the thumbnail is still to come, while a valid one, even an empty
    // string, means the load has ended. The delegate chooses its background by this difference, so
    // the two must not be merged.
    case PlaceholderRole: {
        const auto it = thumbnails_.constFind(row.id);
        return it == thumbnails_.constEnd() ? QVariant() : QVariant(it->placeholder.value_or(QString()));
    }
    case Qt::DisplayRole:
        return row.title.value_or(QString());
    default:
        return {};
    }
}

// Brings the caches in line with a new set of rows: rebuilds the tile facts, drops thumbnails of
// rows that are gone, and starts a load for each row that has neither a thumbnail nor a load under
// way.
void ComposeCoverVersionListModel::rowsApplied()
{
    updateTileInfo();
    QSet<QString> present;
    for (const SourceItem& row : rows())
        present.insert(row.id);
    // erase() returns the iterator after the removed entry, so the loop moves on exactly once in
    // either case.
    for (auto it = thumbnails_.begin(); it != thumbnails_.end();)
        it = present.contains(it.key()) ? std::next(it) : thumbnails_.erase(it);
    QPointer<ComposeCoverVersionListModel> self(this);
    for (const SourceItem& row : rows()) {
        // loading_ isn't pruned along with the thumbnails. A version that leaves and comes back
        // during its load is therefore not loaded twice, and the first load still fills its tile.
        if (thumbnails_.contains(row.id) || loading_.contains(row.id))
            continue;
        // Marked before the task starts, so that the callback finds the key to remove even if the
        // load finishes at once. Marking it afterwards could leave the key behind and block later
        // loads of that version.
        loading_.insert(row.id);
        const CoverVersionParts parts = coverVersionParts(row);
        runDetached(loadThumbnail(
            self, &ref_, row.id, parts.dataUri, parts.address, [self](QString key, LoadedCoverImage loaded) {
                if (!self)
                    return;
                self->loading_.remove(key);
                // The row is looked up again by its key, since rows may have moved or gone during
                // the load. For a version no longer listed the image is dropped, and because its
                // key has left loading_, it is loaded afresh should it return.
                const int r = self->rowOf(key);
                if (r < 0)
                    return;
                self->thumbnails_.insert(key, std::move(loaded));
                emit self->dataChanged(self->index(r), self->index(r), {ThumbnailRole, PlaceholderRole});
            }));
    }
    // Labels are positional ("V<n>"), so every row may have changed.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {LabelRole, SelectedRole});
}

// --- Delegate -------------------------------------------------------------------------------------

QSize ComposeCoverVersionDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The extra 10 pixels are the gap between tiles. They belong to the item's rectangle, so code
    // that places things in a tile must use kTileWidth and not the rectangle's width.
    return QSize(kTileWidth + 10, kStripHeight);
}

QRect ComposeCoverVersionDelegate::thumbnailRect(const QRect& tile)
{
    // What remains after a gap of 4, a label of 14, a gap of 2 and the button row: 126 - 4 - 14 -
    // 2 - 22 leaves 84 pixels for the thumbnail.
    return QRect(tile.x(), tile.y(), kTileWidth, tile.height() - 4 - 14 - 2 - kButtonSize);
}

// Lays the buttons out from the left in steps of 26 pixels. A generated version has compare at 0,
// edit at 26, use at 52, save at 78 and remove at 104. Otherwise edit is left out and the later
// ones close the gap, so use sits at 26.
std::vector<std::pair<CoverTileAction, QRect>> ComposeCoverVersionDelegate::buttonRects(
    const QRect& tile, bool generated)
{
    std::vector<std::pair<CoverTileAction, QRect>> out;
    int x = tile.x();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: in a tile 126 high at y
    // = 0 the buttons cover rows 104 to 125.
    const int y = tile.bottom() - kButtonSize + 1;
    for (CoverTileAction a : {CoverTileAction::compare, CoverTileAction::edit, CoverTileAction::use,
             CoverTileAction::save, CoverTileAction::remove}) {
        if (a == CoverTileAction::edit && !generated)
            continue;
        out.push_back({a, QRect(x, y, kButtonSize, kButtonSize)});
        x += kButtonSize + 4;
    }
    return out;
}

void ComposeCoverVersionDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect tile = option.rect;
    const QRect thumb = thumbnailRect(tile);
    QPainterPath clip;
    clip.addRoundedRect(thumb, 6, 6);
    // Until a thumbnail is loaded the role gives an invalid value, which converts to a null image.
    // The branch below then uses the placeholder to tell a running load (dark fill) from one that
    // ended without an image (light fill and message).
    const QImage image = index.data(ComposeCoverVersionListModel::ThumbnailRole).value<QImage>();
    const QVariant placeholder = index.data(ComposeCoverVersionListModel::PlaceholderRole);
    // This inner save and restore limits the rounded clip to the image or placeholder. The border,
    // label and buttons that follow lie on or outside its edge and would be cut off by it.
    p->save();
    p->setClipPath(clip);
    if (!image.isNull()) {
        const QSizeF scaled = QSizeF(image.size()).scaled(thumb.size(), Qt::KeepAspectRatioByExpanding);
        p->drawImage(QRectF(thumb.x() + (thumb.width() - scaled.width()) / 2,
                         thumb.y() + (thumb.height() - scaled.height()) / 2, scaled.width(), scaled.height()),
            image);
    } else {
        p->fillRect(thumb, placeholder.isValid() ? QColor(255, 255, 255, 13) : QColor(0x1F, 0x21, 0x30));
        if (placeholder.isValid()) {
            p->setPen(option.palette.color(QPalette::WindowText));
            p->drawText(thumb.adjusted(10, 10, -10, -10), Qt::AlignCenter | Qt::TextWordWrap, placeholder.toString());
        }
    }
    p->restore();
    const bool selected = index.data(ComposeCoverVersionListModel::SelectedRole).toBool();
    p->setPen(QPen(selected ? QColor(0x86, 0xEF, 0xAC) : QColor(255, 255, 255, 61), selected ? 2 : 1));
    p->setBrush(Qt::NoBrush);
    p->drawRoundedRect(QRectF(thumb).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

    QFont small = scaledFont(option.font, 0.8);
    small.setBold(true);
    p->setFont(small);
    p->setPen(option.palette.color(QPalette::WindowText));
    // editorEvent() repeats this rectangle as the label's click area, so a change here has to be
    // made there as well.
    p->drawText(QRect(tile.x(), thumb.bottom() + 5, kTileWidth, 14), Qt::AlignLeft | Qt::AlignVCenter,
        index.data(ComposeCoverVersionListModel::LabelRole).toString());

    const bool generated = index.data(ComposeCoverVersionListModel::GeneratedRole).toBool();
    const bool hasLocation = index.data(ComposeCoverVersionListModel::HasLocationRole).toBool();
    for (const auto& [action, rect] : buttonRects(tile, generated)) {
        // A generated version without a location keeps its edit button, only dimmed, so the row of
        // buttons doesn't shift. editorEvent() applies the same condition to clicks.
        const bool enabled = action != CoverTileAction::edit || hasLocation;
        QColor color = option.palette.color(QPalette::WindowText);
        if (!enabled)
            color.setAlpha(90);
        paintAppIcon(*p, QRectF(rect).adjusted(3, 3, -3, -3), tileIcon(action), color);
    }
    p->restore();
}

// Acts on the release of the left button and returns true when the click is used up. Buttons are
// tried first, then the thumbnail and the label, which both open the version; clicks in the gaps
// between them return false.
bool ComposeCoverVersionDelegate::editorEvent(
    QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint at = mouse->position().toPoint();
    const bool generated = index.data(ComposeCoverVersionListModel::GeneratedRole).toBool();
    for (const auto& [action, rect] : buttonRects(option.rect, generated)) {
        if (rect.contains(at)) {
            // A dimmed edit button swallows the click without a signal, so nothing else reacts to
            // it.
            if (action == CoverTileAction::edit && !index.data(ComposeCoverVersionListModel::HasLocationRole).toBool())
                return true;
            emit actionRequested(index.row(), action);
            return true;
        }
    }
    const QRect thumb = thumbnailRect(option.rect);
    const QRect label(option.rect.x(), thumb.bottom() + 5, kTileWidth, 14);
    if (thumb.contains(at) || label.contains(at)) {
        emit openRequested(index.row());
        return true;
    }
    return false;
}

bool ComposeCoverVersionDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const bool generated = index.data(ComposeCoverVersionListModel::GeneratedRole).toBool();
    // The same rectangles as in paint() give each drawn button its own tip, the dimmed edit button
    // included. Everywhere else in the tile the base class decides.
    for (const auto& [action, rect] : buttonRects(option.rect, generated)) {
        if (rect.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), tileToolTip(action), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// --- Section --------------------------------------------------------------------------------------

ComposeCoverSection::ComposeCoverSection(ProviderContainer& ref, ComposeController* controller, QWidget* parent)
    : QWidget(parent), ref_(ref), controller_(controller)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(8);
    // The rules name the two cards by object name, so the border isn't applied to the labels and
    // other widgets inside them as well.
    const QString cardStyle = QStringLiteral(
        "#coverCard, #coverVersionsCard { border: 1px solid rgba(255,255,255,61); border-radius: 8px; }");

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("coverCard"));
    card->setStyleSheet(cardStyle);
    cardLayout_ = new QVBoxLayout(card);
    cardLayout_->setContentsMargins(10, 10, 10, 10);
    cardLayout_->setSpacing(8);
    topRow_ = new QHBoxLayout();
    topRow_->setSpacing(12);
    thumbnail_ = new ComposeCoverImageView(ref_, ComposeCoverImageView::Fit::cover, 6, card);
    thumbnail_->setCursor(Qt::PointingHandCursor);
    topRow_->addWidget(thumbnail_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Current post cover image"), card);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);
    column->addSpacing(4);
    text_ = new QLabel(card);
    text_->setWordWrap(true);
    // Limits the wrapped text to two lines, with 2 pixels to spare, so a long text can't stretch
    // the card.
    text_->setMaximumHeight(text_->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(text_);
    column->addSpacing(8);
    // The column sets no spacing between its items; its rows would inherit that and set each label against its picker.
    auto* sizeRow = new QHBoxLayout();
    sizeRow->setSpacing(8);
    sizeRow->addWidget(new QLabel(QStringLiteral("Gen size"), card));
    size_ = new QComboBox(card);
    // Each entry shows a label but carries the raw size as its data. The handler below and
    // refresh() work with the data only, so labels can change freely.
    for (const QString& s : composeCoverImageSizes())
        size_->addItem(_coverImageSizeLabel(s), s);
    sizeRow->addWidget(size_);
    sizeRow->addStretch(1);
    column->addLayout(sizeRow);
    column->addSpacing(8);
    auto* styleRow = new QHBoxLayout();
    styleRow->setSpacing(8);
    styleRow->addWidget(new QLabel(QStringLiteral("Visual style"), card));
    style_ = new QComboBox(card);
    for (const QString& s : coverVisualStyleIds())
        style_->addItem(coverVisualStyleLabel(s), s);
    styleRow->addWidget(style_);
    styleRow->addStretch(1);
    column->addLayout(styleRow);
    topRow_->addLayout(column, 1);

    buttons_ = new QWidget(card);
    auto* buttonRow = new QHBoxLayout(buttons_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(4);
    buttonRow->addStretch(1);
    add_ = new QToolButton(buttons_);
    add_->setIcon(appIcon(AppIcon::plus, KestrumColors::textPrimary, false, kSectionIcon));
    add_->setToolTip(QStringLiteral("Add/replace cover"));
    add_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(add_);
    const std::vector<std::pair<QString, QString>> entries = {
        {"public_search", "Search Getty + public image libraries"}, {"local", "Use local image file"},
        {"url", "Use image URL"}, {"generate_url", "Generate from image URL"},
        {"title_cover", "Create title over image"}};
    // The first string of each pair is what runMenuEntry() compares against; a value changed on
    // one side only would make the entry do nothing.
    for (const auto& [value, label] : entries) {
        QAction* action = menu->addAction(label);
        action->setData(value);
        connect(action, &QAction::triggered, this, [this, value = value] { runMenuEntry(value); });
    }
    add_->setMenu(menu);
    buttonRow->addWidget(add_);
    const auto iconButton = [&](AppIcon icon, const QString& tip) {
        auto* b = new QToolButton(buttons_);
        b->setIcon(appIcon(icon, KestrumColors::textPrimary, false, kSectionIcon));
        b->setToolTip(tip);
        buttonRow->addWidget(b);
        return b;
    };
    // The tips double as lookup keys: refresh() finds the save and clear buttons through button()
    // by these exact texts and uses the pointers without a null test. Change a text in both
    // places.
    auto* revise = iconButton(AppIcon::sparkles, QStringLiteral("Revise cover"));
    auto* save = iconButton(AppIcon::download, QStringLiteral("Save + reveal"));
    auto* clear = iconButton(AppIcon::close, QStringLiteral("Clear post cover"));
    topRow_->addWidget(buttons_, 0, Qt::AlignTop);
    cardLayout_->addLayout(topRow_);
    root->addWidget(card);

    versionsCard_ = new QFrame(this);
    versionsCard_->setObjectName(QStringLiteral("coverVersionsCard"));
    versionsCard_->setStyleSheet(cardStyle);
    auto* versionsLayout = new QVBoxLayout(versionsCard_);
    versionsLayout->setContentsMargins(10, 10, 10, 10);
    versionsLayout->setSpacing(8);
    versionsTitle_ = new QLabel(versionsCard_);
    versionsLayout->addWidget(versionsTitle_);
    strip_ = new QListView(versionsCard_);
    strip_->setFlow(QListView::LeftToRight);
    strip_->setWrapping(false);
    // Holds because sizeHint() returns the same size for every index; a delegate with varying
    // sizes would have to drop this.
    strip_->setUniformItemSizes(true);
    strip_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setSelectionMode(QAbstractItemView::NoSelection);
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setMouseTracking(true);
    // Room for the horizontal scroll bar is added on top, so the tiles keep their full 126 pixels
    // when it appears.
    strip_->setFixedHeight(
        ComposeCoverVersionDelegate::kStripHeight + strip_->horizontalScrollBar()->sizeHint().height());
    // Both get the strip as parent because the view doesn't take ownership in setModel() or
    // setItemDelegate().
    model_ = new ComposeCoverVersionListModel(ref_, strip_);
    delegate_ = new ComposeCoverVersionDelegate(strip_);
    strip_->setModel(model_);
    strip_->setItemDelegate(delegate_);
    versionsLayout->addWidget(strip_);
    root->addWidget(versionsCard_);
    versionsError_ = new QLabel(this);
    versionsError_->setStyleSheet(QStringLiteral("color: orange;"));
    versionsError_->setWordWrap(true);
    root->addWidget(versionsError_);

    QPointer<ComposeController> c = controller_;
    // activated is emitted for a choice by the user, not for setCurrentIndex(), so refresh() can
    // set the index without sending the value back to the controller.
    connect(size_, &QComboBox::activated, this, [this, c](int i) {
        if (c)
            c->covers().setImageSize(size_->itemData(i).toString());
    });
    connect(style_, &QComboBox::activated, this, [this, c](int i) {
        if (c)
            c->covers().setVisualStyle(style_->itemData(i).toString());
    });
    connect(thumbnail_, &ComposeCoverImageView::clicked, this, [this] {
        if (shownPost_ && controller_)
            showCoverLightbox(
                ref_, controller_, this, shownPost_->coverImageDataUri, shownPost_->coverImageUrl, shownPost_->title);
    });
    connect(revise, &QToolButton::clicked, this, [this] {
        if (shownPost_ && controller_)
            runDetached(controller_->covers().revise(*shownPost_));
    });
    connect(save, &QToolButton::clicked, this, [this] {
        if (shownPost_ && controller_)
            runDetached(controller_->covers().saveAndReveal(trimmedOrNone(shownPost_->coverImageDataUri),
                trimmedOrNone(shownPost_->coverImageUrl), shownPost_->title));
    });
    connect(clear, &QToolButton::clicked, this, [this] {
        if (shownPost_ && controller_)
            runDetached(controller_->covers().clearPostCover(*shownPost_));
    });
    connect(delegate_, &ComposeCoverVersionDelegate::actionRequested, this, &ComposeCoverSection::runTileAction);
    connect(delegate_, &ComposeCoverVersionDelegate::openRequested, this, &ComposeCoverSection::openTile);
    connect(controller_, &ComposeController::changed, this, &ComposeCoverSection::refresh);
    // Gives the thumbnail its size and the buttons their place; refresh() then fills in the
    // content from the current state, since no changed signal has to arrive first.
    applyWidth();
    refresh();
}

// Searches by tooltip text and returns the first match, or null if no button has that tip.
QToolButton* ComposeCoverSection::button(const QString& toolTip) const
{
    for (QToolButton* b : buttons_->findChildren<QToolButton*>())
        if (b->toolTip() == toolTip)
            return b;
    return nullptr;
}

// Redraws everything from the controller's current state and can be called at any time. Once the
// controller is gone it leaves the last content standing.
void ComposeCoverSection::refresh()
{
    if (!controller_)
        return;
    const ComposeScreenState& state = controller_->state();
    const std::optional<Post>& post = controller_->activePost();
    // Must be worked out before shownPost_ is overwritten. Calling setCover() blanks the image and
    // starts a new load, so while a post stays shown, an edit to its title or text must not
    // trigger it.
    const bool coverChanged = !shownPost_ || !post || shownPost_->coverImageDataUri != post->coverImageDataUri ||
        shownPost_->coverImageUrl != post->coverImageUrl;
    shownPost_ = post;
    if (coverChanged)
        thumbnail_->setCover(post ? trimmedOrNone(post->coverImageDataUri) : std::nullopt,
            post ? trimmedOrNone(post->coverImageUrl) : std::nullopt);
    text_->setText(post ? composeCoverCardText(*post) : composeCoverCardText(Post{}));
    const bool hasCover = post && composePostHasCover(*post);
    button(QStringLiteral("Save + reveal"))->setEnabled(hasCover);
    button(QStringLiteral("Clear post cover"))->setEnabled(hasCover);
    // A size from the state that isn't in the list is appended, so the box shows the value really
    // in use. The entry stays, and the next refresh finds it instead of adding it again.
    int sizeIndex = size_->findData(state.coverImageSize);
    if (sizeIndex < 0) {
        size_->addItem(_coverImageSizeLabel(state.coverImageSize), state.coverImageSize);
        sizeIndex = size_->count() - 1;
    }
    size_->setCurrentIndex(sizeIndex);
    // findData() gives -1 for an unknown style, which falls back to the first entry rather than an
    // empty box.
    style_->setCurrentIndex(std::max(0, style_->findData(state.coverImageVisualStyle)));
    size_->setEnabled(!state.isGeneratingCoverImage);
    style_->setEnabled(!state.isGeneratingCoverImage);

    const auto& versions = controller_->covers().versions();
    // Stays empty while there is no value, which hides the whole versions card further down. The
    // error label is switched separately, so it can show without the card.
    std::vector<SourceItem> rows;
    if (const auto* list = versions.valueOrNull())
        rows = *list;
    // The post goes in first, so that the tile facts built for the new rows are compared with the
    // current post and not the previous one.
    model_->setPost(post);
    model_->setRows(std::move(rows));
    versionsTitle_->setText(QStringLiteral("Saved cover versions (%1)").arg(model_->rowCount()));
    versionsCard_->setVisible(model_->rowCount() > 0);
    versionsError_->setVisible(versions.hasError());
    if (versions.hasError())
        versionsError_->setText(QStringLiteral("Cover versions failed: ") + versions.errorText());
}

void ComposeCoverSection::runMenuEntry(const QString& value)
{
    if (!controller_)
        return;
    // Handled before the test for a post because it is the one entry that doesn't need one. An
    // unknown value falls through the comparisons below and does nothing.
    if (value == QLatin1String("generate_url")) {
        runDetached(controller_->covers().generateFromReferenceUrl());
        return;
    }
    if (!shownPost_)
        return;
    if (value == QLatin1String("public_search"))
        runDetached(controller_->covers().importFromPublicLibrary(*shownPost_));
    else if (value == QLatin1String("local"))
        runDetached(controller_->covers().importFromLocalFile(*shownPost_));
    else if (value == QLatin1String("url"))
        runDetached(controller_->covers().importFromUrl(*shownPost_));
    else if (value == QLatin1String("title_cover"))
        runDetached(controller_->covers().createTitleCover(*shownPost_));
}

void ComposeCoverSection::runTileAction(int row, CoverTileAction action)
{
    // The row number comes from a click and is resolved to an item here. The test below asks for a
    // post for every action, including edit and remove, which don't pass it on.
    const SourceItem* item = model_->rowAt(row);
    if (!item || !controller_ || !shownPost_)
        return;
    const CoverVersionParts parts = coverVersionParts(*item);
    switch (action) {
    case CoverTileAction::compare:
        showCoverCompare(ref_, controller_, this, *shownPost_, *item);
        break;
    case CoverTileAction::edit:
        runDetached(controller_->covers().editVersion(*item));
        break;
    case CoverTileAction::use:
        runDetached(controller_->covers().applyVersion(*shownPost_, *item));
        break;
    case CoverTileAction::save:
        runDetached(controller_->covers().saveAndReveal(parts.dataUri, parts.address, shownPost_->title));
        break;
    case CoverTileAction::remove:
        runDetached(controller_->covers().deleteVersion(*item));
        break;
    }
}

// Opens the version's own image and title, not the post's, so unlike the tile actions it works
// without a shown post.
void ComposeCoverSection::openTile(int row)
{
    const SourceItem* item = model_->rowAt(row);
    if (!item || !controller_)
        return;
    const CoverVersionParts parts = coverVersionParts(*item);
    showCoverLightbox(ref_, controller_, this, parts.dataUri, parts.address, item->title);
}

void ComposeCoverSection::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

void ComposeCoverSection::applyWidth()
{
    // The card's inner width decides (10 pixels of padding on each side).
    const bool narrow = width() - 20 < kNarrowWidth;
    // The minimum width is 0 until setFixedSize() has run, so the first call always gets through,
    // even when the layout is wide and narrow_ already says so. Later resizes stop here unless the
    // 540-pixel limit is crossed.
    if (narrow == narrow_ && thumbnail_->minimumWidth() > 0)
        return;
    narrow_ = narrow;
    thumbnail_->setFixedSize(narrow ? QSize(110, 72) : QSize(140, 90));
    // The buttons are taken out of both layouts, as either may hold them; removing a widget from a
    // layout without it has no effect. They are then added at the end: below the row when narrow,
    // at its right when wide.
    topRow_->removeWidget(buttons_);
    cardLayout_->removeWidget(buttons_);
    if (narrow)
        cardLayout_->addWidget(buttons_);
    else
        topRow_->addWidget(buttons_, 0, Qt::AlignTop);
}

} // namespace corvanta
