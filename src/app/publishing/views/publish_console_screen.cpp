/*
 * Builds the publish log page: a header, a strip of integration tiles, and a searchable log list
 * narrowed by a bundle box and three rows of chips. User input goes to the controller, and its
 * changed signal runs render(), which copies the controller's state back into the widgets. The
 * strip and the log area each sit in their own AsyncView, so one can fail or load while the other
 * shows data. Two delegates paint tiles and log rows straight from the keyed models instead of
 * using a widget per row. The controller must exist before the delegates and slots that read it,
 * and the first render() must come after the last widget is made.
 */
#include "publishing/views/publish_console_screen.h"

#include "core/keyed_list_model.h"
#include "core/registry.h"
#include "publishing/publish_vocabulary.h"
#include "publishing/social_platform.h"
#include "publishing/views/platform_chip.h"
#include "publishing/views/publish_log_page_deps.h"
#include "ui/chip_button.h"
#include "ui/async_view.h"
#include "ui/components/empty_state.h"
#include "ui/components/horizontal_scroll_row.h"
#include "ui/components/status_pill.h"
#include "ui/kestrum_theme.h"
#include "ui/list_rows.h"
#include "ui/router.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace corvanta {

namespace {

// The offsets in PublishLogRowDelegate::paint() are worked out for this height: the chip takes 10
// + 36 + 10, the pill 16 + 24 + 16, and the text lines sit at 8 to 28 and 28 to 48. Change them
// together.
constexpr int kRowHeight = 56;
// The position in this list is the kind number that chipLabel(), renderChips(), chipRows_ and
// chipScrolls_ go by, so the order must match theirs. The words are also the lookup keys of
// chipRow() and chips() and the start of each row's object name, as in "PlatformChipRow".
const QStringList kChoiceRows{QStringLiteral("Platform"), QStringLiteral("Status"), QStringLiteral("Mode")};

// Turns a filter value into the text on its chip; the raw value stays in the chip's "value"
// property.
QString chipLabel(int kind, const QString& value)
{
    // Tested before the kind, so that the all choice reads the same in each row and never reaches
    // a status or mode label function.
    if (value == QLatin1String(kAllFilter))
        return QStringLiteral("All");
    if (kind == 0)
        return value.toUpper();
    return kind == 1 ? assistedPublishStatusLabel(value) : assistedPublishModeLabel(value);
}

// Case is ignored, so "Posted" and "posted" both give the success tone. Any status other than the
// two named here, an empty one included, falls through to amber.
PillTone statusTone(const QString& status)
{
    const QString lowered = status.toLower();
    if (lowered == QLatin1String("failed"))
        return PillTone::danger;
    if (lowered == QLatin1String("posted"))
        return PillTone::success;
    return PillTone::amber;
}

// Rows painted by the delegate: badge, title, subtitle and status pill.
class PublishLogRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The height is the same for each row, which the list depends on: it is set to uniform item
    // sizes, so Qt measures one row and reuses the result.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {listRowWidth(option), kRowHeight};
    }
    // Lays the row out from both ends: the chip is fixed at the left, the pill is sized by its
    // text at the right, and the title and subtitle are elided into what remains.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // An unchecked cast, so this delegate may only serve a view whose model is itself a
        // KeyedListModel of PublishLog. A proxy model put in between would make the pointer wrong.
        const auto* model = static_cast<const KeyedListModel<PublishLog>*>(index.model());
        const PublishLog* log = model->rowAt(index.row());
        if (!log)
            return;
        // The view paints its rows with one painter, so pens, brushes and hints set here must be
        // undone by restore(). The early return above comes before save() and leaves the pair
        // balanced.
        p->save();
        const QRect r = option.rect;
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(r, KestrumColors::accentTint);
        paintPublishConsolePlatformChip(*p, QRectF(r.left() + 8, r.top() + 10, 36, 36), option.font, log->platform);
        const PillToneColors tone = pillToneColors(statusTone(log->status));
        const QString pill = assistedPublishStatusLabel(log->status);
        const QFontMetrics fm(option.font);
        // The extra 20 gives 10 pixels on each side of the text. For a row at x 0 that is 400
        // wide, r.right() is 399; a label of 50 makes a pill of 70 starting at 321, and the text
        // gets 321 - 56 - 8 = 257 pixels.
        const int pillWidth = fm.horizontalAdvance(pill) + 20;
        const QRectF pillBox(r.right() - pillWidth - 8, r.top() + 16, pillWidth, 24);
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(tone.background);
        p->drawRoundedRect(pillBox, 12, 12);
        p->setPen(tone.foreground);
        p->drawText(pillBox, Qt::AlignCenter, pill);
        // 56 is the chip's left margin of 8, its width of 36 and a gap of 12.
        const int textLeft = r.left() + 56;
        const int textWidth = int(pillBox.left()) - textLeft - 8;
        p->setPen(option.palette.color(QPalette::Text));
        p->drawText(QRect(textLeft, r.top() + 8, textWidth, 20), Qt::AlignVCenter,
            fm.elidedText(publishLogTitle(*log), Qt::ElideRight, textWidth));
        p->setPen(KestrumColors::muted);
        p->drawText(QRect(textLeft, r.top() + 28, textWidth, 20), Qt::AlignVCenter,
            fm.elidedText(publishLogSubtitle(*log), Qt::ElideRight, textWidth));
        p->setPen(KestrumColors::border);
        p->drawLine(r.bottomLeft(), r.bottomRight());
        p->restore();
    }
};

// Paints one integration tile and marks the one whose platform is the current filter. The
// controller is borrowed and asked at each paint, so the delegate keeps no copy of the selection
// that could go stale.
class IntegrationTileDelegate : public QStyledItemDelegate {
public:
    IntegrationTileDelegate(const PublishConsoleController* controller, QObject* parent)
        : QStyledItemDelegate(parent), controller_(controller)
    {}
    // Tied to the strip's fixed height: 116 plus a spacing of 4 above and below makes the 124 used
    // there.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {232, 116}; }
    // Defined further down because the body casts to IntegrationListModel, which is not declared
    // until after this class.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const PublishConsoleController* controller_;
};

} // namespace

// Log rows keyed by log id. The delegate's paint() reads the whole row through rowAt(), so the
// display text here serves readers that go by role, such as Qt's keyboard search and
// accessibility.
class PublishLogListModel : public KeyedListModel<PublishLog> {
public:
    explicit PublishLogListModel(QObject* parent)
        : KeyedListModel<PublishLog>([](const PublishLog& l) { return l.id; }, parent)
    {}
    QVariant rowData(const PublishLog& log, int role) const override
    {
        if (role == Qt::DisplayRole)
            return publishLogTitle(log);
        return {};
    }
};

// Tiles keyed by platform, so the platform string must be unique among the items.
class IntegrationListModel : public KeyedListModel<IntegrationStatusItem> {
public:
    explicit IntegrationListModel(QObject* parent)
        : KeyedListModel<IntegrationStatusItem>([](const IntegrationStatusItem& i) { return i.platform; }, parent)
    {}
    QVariant rowData(const IntegrationStatusItem& item, int role) const override
    {
        if (role == Qt::DisplayRole)
            return item.platform.toUpper();
        return {};
    }
};

namespace {

void IntegrationTileDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Holds only while the strip uses IntegrationListModel directly, for the same reason as in the
    // log row delegate.
    const auto* model = static_cast<const IntegrationListModel*>(index.model());
    const IntegrationStatusItem* item = model->rowAt(index.row());
    if (!item)
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the border, whose pen is centred on the edge and is 2 wide when
    // selected. A tile 232 wide gives a box of 224 and, with 12 off each side, 200 pixels for
    // text.
    const QRectF box = QRectF(option.rect).adjusted(4, 4, -4, -4);
    // Only the item's side is lowered, so the controller's platform filter has to be in lower case
    // for a tile to show as selected.
    const bool selected = controller_->filters().platform == item->platform.toLower();
    p->setPen(QPen(selected ? KestrumColors::accent : KestrumColors::border, selected ? 2 : 1));
    p->setBrush(selected ? KestrumColors::accentTint : option.palette.color(QPalette::Base));
    p->drawRoundedRect(box, 12, 12);
    paintPublishConsolePlatformChip(*p, QRectF(box.left() + 12, box.top() + 12, 36, 36), option.font, item->platform);
    p->setPen(Qt::NoPen);
    p->setBrush(item->connected ? QColor::fromRgba(0xFF22C55E) : QColor::fromRgba(0xFFF59E0B));
    p->drawEllipse(QRectF(box.right() - 28, box.top() + 18, 16, 16));
    const QFontMetrics fm(option.font);
    p->setPen(option.palette.color(QPalette::Text));
    p->drawText(
        QRectF(box.left() + 12, box.top() + 54, box.width() - 24, 20), Qt::AlignVCenter, item->platform.toUpper());
    p->setPen(KestrumColors::muted);
    p->drawText(QRectF(box.left() + 12, box.top() + 76, box.width() - 24, 20), Qt::AlignVCenter,
        fm.elidedText(integrationCapabilityLabel(*item), Qt::ElideRight, int(box.width()) - 24));
    p->restore();
}

} // namespace

// Draws a known platform through PlatformChip and any other key as a dark square with a glyph. The
// square's colour, radius and bold text repeat those in publishConsolePlatformChip(), so a change
// to one belongs in both.
void paintPublishConsolePlatformChip(QPainter& painter, const QRectF& box, const QFont& base, const QString& key)
{
    if (const auto platform = socialPlatformFromString(key)) {
        PlatformChip::paint(painter, box, base, *platform);
        return;
    }
    // Both delegates go on to draw their text with this painter, so the bold font and white pen
    // must not outlast the glyph.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFF1F2937));
    painter.drawRoundedRect(box, 9, 9);
    QFont bold = base;
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, unknownPlatformGlyph(key));
    painter.restore();
}

// Widget counterpart of paintPublishConsolePlatformChip(), at the 36 pixel size the delegates use.
// The parent owns the result; with a null parent the caller does.
QWidget* publishConsolePlatformChip(const QString& platformKey, QWidget* parent)
{
    if (const auto platform = socialPlatformFromString(platformKey))
        return new PlatformChip(*platform, 36, parent);
    auto* square = new QLabel(unknownPlatformGlyph(platformKey), parent);
    square->setObjectName(QStringLiteral("UnknownPlatformChip"));
    square->setFixedSize(36, 36);
    square->setAlignment(Qt::AlignCenter);
    square->setStyleSheet(QStringLiteral("background: #1F2937; color: white; font-weight: bold; border-radius: 9px;"));
    return square;
}

// Passes empty dependencies on purpose: the other constructor takes a missing showMessage as the
// sign to fill in the page's own.
PublishConsoleScreen::PublishConsoleScreen(
    ProviderContainer& ref, const std::optional<QString>& bundleId, QWidget* parent)
    : PublishConsoleScreen(ref, bundleId, PublishLogPageDeps{}, parent)
{}

PublishConsoleScreen::PublishConsoleScreen(
    ProviderContainer& ref, const std::optional<QString>& bundleId, PublishLogPageDeps deps, QWidget* parent)
    : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("PublishConsoleScreen"));
    // showMessage stands for the whole set. If it is empty, all of deps is replaced, including
    // members the caller did set, so a caller with its own callbacks must supply this one too.
    if (!deps.showMessage)
        deps = publishLogPageDeps(ref, this);
    // Made before any widget, since the tile delegate is handed this pointer and render() reads
    // through it at the end of the constructor.
    controller_ = new PublishConsoleController(ref, deps, bundleId, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the column grow to the viewport, which is what gives the log area's stretch spare
    // height to fill; on a short window the column keeps its minimum and scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* column = new QWidget(scroll);
    scroll->setWidget(column);
    auto* root = new QVBoxLayout(column);
    root->setContentsMargins(16, 12, 16, 16);
    root->setSpacing(10);

    // Header.
    auto* header = new QHBoxLayout();
    auto* back = new QToolButton(column);
    back->setObjectName(QStringLiteral("BackButton"));
    back->setIcon(appIcon(AppIcon::back, KestrumColors::muted, false, 20));
    back->setToolTip(QStringLiteral("Back"));
    ProviderContainer* container = &ref;
    connect(back, &QToolButton::clicked, this, [container] {
        runGuarded([&] {
            // Looked up at the click rather than when the page is built, and it may be null, in
            // which case the button does nothing.
            Router* router = container->read(routerProvider);
            if (!router)
                return;
            // Gone to from a bundle, the page has nothing to pop and its tab leads nowhere.
            if (router->canPop())
                router->pop();
            else if (const std::function<void()> leave = router->backAction())
                leave();
        });
    });
    header->addWidget(back);
    auto* titles = new QVBoxLayout();
    auto* title = new QLabel(QStringLiteral("Publish logs"), column);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
    auto* subtitle = new QLabel(QStringLiteral("Integration health and publish audit"), column);
    subtitle->setProperty("role", "muted");
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    queue_ = new QPushButton(QStringLiteral("Queue"), column);
    // Copies deps into the slot, so this must stay below the point where missing dependencies are
    // filled in, or the copy would hold an empty go.
    connect(queue_, &QPushButton::clicked, this, [deps] { runGuarded([&] { deps.go(QStringLiteral("/queue")); }); });
    header->addWidget(queue_);
    export_ =
        new QPushButton(appIcon(AppIcon::copy, KestrumColors::muted, false, 16), QStringLiteral("Export"), column);
    connect(export_, &QPushButton::clicked, this, [this] { runGuarded([this] { controller_->exportCsv(); }); });
    header->addWidget(export_);
    root->addLayout(header);

    // Integration health.
    auto* healthHeader = new QHBoxLayout();
    healthHeader->addWidget(new QLabel(QStringLiteral("INTEGRATION HEALTH"), column), 1);
    auto* refresh = new QToolButton(column);
    refresh->setIcon(appIcon(AppIcon::sync, KestrumColors::muted, false, 18));
    refresh->setToolTip(QStringLiteral("Refresh integrations"));
    connect(
        refresh, &QToolButton::clicked, this, [this] { runGuarded([this] { controller_->refreshIntegrations(); }); });
    healthHeader->addWidget(refresh);
    root->addLayout(healthHeader);
    // Has no parent yet because it is handed to its AsyncView below. The model and delegate are
    // children of the list and go with it.
    strip_ = new QListView();
    strip_->setObjectName(QStringLiteral("IntegrationStrip"));
    strip_->setFlow(QListView::LeftToRight);
    strip_->setWrapping(false);
    strip_->setSpacing(4);
    // The AsyncView around the strip gets the same height, so changing between loading, error,
    // empty and data does not move the logs below.
    strip_->setFixedHeight(124 + 8);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setFrameShape(QFrame::NoFrame);
    stripModel_ = new IntegrationListModel(strip_);
    strip_->setModel(stripModel_);
    strip_->setItemDelegate(new IntegrationTileDelegate(controller_, strip_));
    connect(strip_, &QListView::clicked, this, [this](const QModelIndex& index) {
        runGuarded([&] {
            // The index is turned back into an item at the click, and a row that no longer exists
            // is ignored.
            if (const auto* item = stripModel_->rowAt(index.row()))
                controller_->tapTile(item->platform);
        });
    });
    integrationsView_ = new AsyncView(
        strip_, {AppIcon::link, QStringLiteral("No integration data from backend."), std::nullopt, {}, 20}, column);
    integrationsView_->setFixedHeight(124 + 8);
    root->addWidget(integrationsView_);

    // Publish logs.
    surface_ = new QWidget();
    auto* surface = new QVBoxLayout(surface_);
    surface->setContentsMargins(0, 0, 0, 0);
    auto* logsHeader = new QHBoxLayout();
    logsHeader->addWidget(new QLabel(QStringLiteral("PUBLISH LOGS"), surface_), 1);
    visible_ = new QLabel(surface_);
    visible_->setObjectName(QStringLiteral("VisibleCount"));
    logsHeader->addWidget(visible_);
    surface->addLayout(logsHeader);
    metrics_ = new QLabel(surface_);
    metrics_->setObjectName(QStringLiteral("Metrics"));
    surface->addWidget(metrics_);

    auto* filterTop = new QHBoxLayout();
    search_ = new QLineEdit(surface_);
    search_->setPlaceholderText(QStringLiteral("platform, status, URL, id"));
    search_->setAccessibleName(QStringLiteral("Search logs"));
    search_->setClearButtonEnabled(true);
    search_->addAction(appIcon(AppIcon::search, KestrumColors::muted, false, 16), QLineEdit::LeadingPosition);
    // Runs on each edit and on the clear button. render() never writes to this field, so typing
    // and the cursor are not disturbed when the results come back.
    connect(search_, &QLineEdit::textChanged, this,
        [this](const QString& text) { runGuarded([&] { controller_->setSearchText(text); }); });
    filterTop->addWidget(search_, 1);
    bundle_ = new QComboBox(surface_);
    bundle_->setAccessibleName(QStringLiteral("Bundle"));
    // Sized for "All bundles", not for the longest name: a long name is elided in the box and
    // never takes the search's room or widens the page.
    bundle_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    bundle_->setMinimumContentsLength(16);
    // activated comes only from a choice made by the user, and the item data carries the bundle
    // id, so two bundles with the same name still select correctly.
    connect(bundle_, &QComboBox::activated, this,
        [this](int i) { runGuarded([&] { controller_->setBundleValue(bundle_->itemData(i).toString()); }); });
    filterTop->addWidget(bundle_);
    surface->addLayout(filterTop);
    // Each row of chips scrolls sideways on its own: nine platforms never widen the page. The
    // label stands level with the chips, above the row's scroll bar.
    const int chipHeight = std::unique_ptr<QPushButton>(makeChipButton(QStringLiteral("All")))->sizeHint().height();
    // Builds the rows without chips, because the options are known only once logs have loaded;
    // renderChips() fills them.
    for (int kind = 0; kind < 3; ++kind) {
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        auto* label = new QLabel(kChoiceRows[kind].toUpper(), surface_);
        label->setFixedHeight(chipHeight);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        row->addWidget(label, 0, Qt::AlignTop);
        chipScrolls_[kind] = new HorizontalScrollRow(surface_);
        chipScrolls_[kind]->setObjectName(kChoiceRows[kind] + QStringLiteral("ChipRow"));
        chipRows_[kind] = chipScrolls_[kind]->row();
        // renderChips() counts on this stretch being there and being last: it takes count() - 1 as
        // the number of chips and inserts new ones just before it.
        chipRows_[kind]->addStretch(1);
        row->addWidget(chipScrolls_[kind], 1);
        surface->addLayout(row);
    }

    list_ = new QListView(surface_);
    list_->setObjectName(QStringLiteral("PublishLogList"));
    list_->setMouseTracking(true);
    // Valid only while the delegate gives each row the same size.
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    // Six rows, 336 pixels; empty_ takes its minimum height from this.
    list_->setMinimumHeight(kRowHeight * 6);
    model_ = new PublishLogListModel(list_);
    list_->setModel(model_);
    list_->setItemDelegate(new PublishLogRowDelegate(list_));
    fitRowsToViewport(list_);
    list_->setToolTip(QStringLiteral("Log actions"));
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { showLogMenu(index); });
    surface->addWidget(list_, 1);
    empty_ = new QLabel(QStringLiteral("No logs match current filters."), surface_);
    empty_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    empty_->setContentsMargins(0, 24, 0, 24);
    // Takes the room the list leaves when it hides, at least as much as the list asks for: the
    // rows above keep their place, and the page's scroll bar stays, so nothing moves sideways.
    empty_->setMinimumHeight(list_->minimumHeight());
    surface->addWidget(empty_, 1);
    // render() never calls showEmpty() on this view, hence the blank message. An empty result is
    // shown by empty_ inside the surface, which keeps the search and chips that caused it within
    // reach.
    logsView_ = new AsyncView(surface_, {AppIcon::inbox, {}, std::nullopt, {}, 20}, column);
    root->addWidget(logsView_, 1);

    // Connected before the direct call to render(), which paints whatever state the controller
    // already holds without waiting for its next change.
    connect(controller_, &PublishConsoleController::changed, this, &PublishConsoleScreen::render);
    render();
}

// Takes a name from kChoiceRows, matched with case, so "Platform" is found and "PLATFORM" gives
// null.
HorizontalScrollRow* PublishConsoleScreen::chipRow(const QString& row) const
{
    const int kind = int(kChoiceRows.indexOf(row));
    return kind < 0 ? nullptr : chipScrolls_[kind];
}

// Returns the chips from left to right, or an empty list for an unknown name.
QList<QPushButton*> PublishConsoleScreen::chips(const QString& row) const
{
    QList<QPushButton*> out;
    const int kind = int(kChoiceRows.indexOf(row));
    if (kind < 0)
        return out;
    // Walks the stretch as well: it has no widget, so the cast gives null and it is skipped.
    for (int i = 0; i < chipRows_[kind]->count(); ++i)
        if (auto* b = qobject_cast<QPushButton*>(chipRows_[kind]->itemAt(i)->widget()))
            out << b;
    return out;
}

// Works in two steps: rebuild the chips if the options differ, then set the checked state in
// either case.
void PublishConsoleScreen::renderChips(QHBoxLayout* row, const QStringList& options, const QString& selected, int kind)
{
    // Options are few (the distinct values of one field); rebuilt only when they change.
    // The row's last item is the stretch that keeps the chips at the left.
    const int chipCount = row->count() - 1;
    QStringList current;
    for (int i = 0; i < chipCount; ++i)
        current << row->itemAt(i)->widget()->property("value").toString();
    // Compares raw values and their order, not labels. Going from a, b to a, b, c removes both
    // chips and makes three; the same options in another order also count as a change.
    if (current != options) {
        for (int i = 0; i < chipCount; ++i) {
            // Taking index 0 each time works because the rest move down, and after chipCount
            // rounds only the stretch is left. Deleting a layout item does not delete its widget,
            // so both are deleted here.
            QLayoutItem* item = row->takeAt(0);
            delete item->widget();
            delete item;
        }
        for (const QString& option : options) {
            auto* chip = makeChipButton(chipLabel(kind, option), surface_);
            chip->setProperty("value", option);
            connect(chip, &QPushButton::clicked, this, [this, kind, option] {
                runGuarded([&] {
                    if (kind == 0)
                        controller_->setPlatform(option);
                    else if (kind == 1)
                        controller_->setStatus(option);
                    else
                        controller_->setMode(option);
                });
            });
            // The index is worked out afresh for each chip, so they land at 0, 1, 2 and the
            // stretch stays last.
            row->insertWidget(row->count() - 1, chip);
        }
    }
    // Runs even when the chips were kept, since the selection can change on its own. If the
    // selected value is not among the options, no chip is checked.
    for (int i = 0; i < row->count() - 1; ++i) {
        auto* chip = static_cast<QPushButton*>(row->itemAt(i)->widget());
        chip->setChecked(chip->property("value").toString() == selected);
    }
}

// Brings the widgets in line with the controller. It runs on each change, so it must be repeatable
// and must not send its own updates back as user input.
void PublishConsoleScreen::render()
{
    const auto& integrations = controller_->integrations();
    // The error is asked for first, so it is shown even if a value is held as well.
    if (integrations.hasError()) {
        integrationsView_->showError(QStringLiteral("Failed loading integrations: ") + integrations.errorText());
    } else if (const auto* items = integrations.valueOrNull()) {
        stripModel_->setRows(*items);
        items->empty() ? integrationsView_->showEmpty() : integrationsView_->showData();
        // The selected tile depends on the controller's filter and not on row data, so a filter
        // change may leave the rows equal; the strip is repainted regardless.
        strip_->viewport()->update();
    } else {
        integrationsView_->showLoading();
    }

    const auto& logs = controller_->logs();
    const auto& bundles = controller_->bundles();
    // The log area needs both logs and bundles, and logs are judged first. With logs loaded and
    // bundles failed, the bundle error is shown; with logs still loading, a bundle error waits.
    if (logs.hasError())
        logsView_->showError(QStringLiteral("Failed loading logs: ") + logs.errorText());
    else if (!logs.hasValue())
        logsView_->showLoading();
    else if (bundles.hasError())
        logsView_->showError(QStringLiteral("Failed loading bundles: ") + bundles.errorText());
    else if (!bundles.hasValue())
        logsView_->showLoading();
    else
        logsView_->showData();
    // Guards everything below: only in the data state are both values present, and the bundle loop
    // dereferences its pointer without a check.
    if (logsView_->state() != AsyncView::State::data)
        return;

    const ConsoleView& view = controller_->view();
    visible_->setText(QStringLiteral("%1 visible").arg(view.filtered.size()));
    // Counted over the scoped logs, while the visible count above uses the filtered ones, so TOTAL
    // can be larger than the number visible.
    const LogMetrics m = publishLogMetrics(view.scoped);
    metrics_->setText(QStringLiteral("TOTAL %1    POSTED %2    FAILED %3    SKIPPED %4")
                          .arg(m.total)
                          .arg(m.posted)
                          .arg(m.failed)
                          .arg(m.skipped));

    const QString selectedBundle = controller_->selectedBundleValue();
    // clear(), addItem() and setCurrentIndex() change the current item; blocking keeps this refill
    // from being announced as a selection.
    bundle_->blockSignals(true);
    bundle_->clear();
    bundle_->addItem(QStringLiteral("All bundles"), PublishConsoleController::kAllBundles);
    for (const auto& b : *bundles.valueOrNull())
        bundle_->addItem(b.name, b.id);
    // findData() gives -1 for an id that is not in the list, and max() turns that into 0, the "All
    // bundles" entry.
    bundle_->setCurrentIndex(std::max(0, bundle_->findData(selectedBundle)));
    bundle_->blockSignals(false);

    renderChips(chipRows_[0], view.platformOptions, view.platform, 0);
    renderChips(chipRows_[1], view.statusOptions, view.status, 1);
    renderChips(chipRows_[2], view.modeOptions, view.mode, 2);

    model_->setRows(controller_->visibleRows());
    // Both calls test the same condition, so exactly one of the list and the empty label takes the
    // space.
    list_->setVisible(!view.filtered.empty());
    empty_->setVisible(view.filtered.empty());
}

void PublishConsoleScreen::showLogMenu(const QModelIndex& index)
{
    const PublishLog* row = model_->rowAt(index.row());
    if (!row)
        return;
    // Copied because popup() returns at once: a render() while the menu is open may replace the
    // rows, and the pointer would no longer be good when an action is picked.
    const PublishLog log = *row;
    auto* menu = new QMenu(this);
    // Each click makes a new menu, which would otherwise pile up under the screen until the page
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto action : consoleLogActions(log)) {
        // Whatever is not one of the two open actions is labelled "Delete log", so a new action
        // needs its own branch here.
        const QString text = action == PublishConsoleLogAction::openHistory ? QStringLiteral("Open in history")
            : action == PublishConsoleLogAction::openExternal               ? QStringLiteral("Open external URL")
                                                                            : QStringLiteral("Delete log");
        menu->addAction(
            text, this, [this, log, action] { runGuarded([&] { controller_->handleLogAction(log, action); }); });
    }
    // visualRect() is in viewport coordinates, so the mapping must start from the viewport and not
    // from the list.
    menu->popup(list_->viewport()->mapToGlobal(list_->visualRect(index).center()));
}

} // namespace corvanta
