/*
 * Shows publish logs as a filterable outline, with a drawer for switching between posts. User
 * input goes to the HistoryScreenController, which holds the filters and the outline model; its
 * changed signal leads back to render(), which copies the state into the widgets. Because render()
 * writes to the same widgets that report input, it blocks their signals where a write would come
 * back as a new choice. OutlineDelegate paints the rows straight from the model, with covers from
 * the thumbnail cache. The drawer is filled only when it opens or while it is open.
 */
#include "publishing/views/history_screen.h"

#include "core/keyed_list_model.h"
#include "data/normalizers/content_type_utils.h"
#include "publishing/publish_log_rules.h"
#include "publishing/post_thumbnail_cache.h"
#include "publishing/publish_vocabulary.h"
#include "publishing/views/publish_console_screen.h"
#include "publishing/views/publish_log_page_deps.h"
#include "ui/chip_button.h"
#include "ui/app_icons.h"
#include "ui/async_view.h"
#include "ui/components/elided_label.h"
#include "ui/components/empty_state.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"
#include "ui/list_rows.h"
#include "ui/side_drawer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

// Rows are keyed by post id, which lets renderSideMenu() find the active post with rowOf().
class HistoryMenuModel : public KeyedListModel<HistoryPostMenuItem> {
public:
    explicit HistoryMenuModel(QObject* parent)
        : KeyedListModel<HistoryPostMenuItem>([](const HistoryPostMenuItem& i) { return i.postId; }, parent)
    {}
    QVariant rowData(const HistoryPostMenuItem& item, int role) const override
    {
        // Title and subtitle travel as one text with a line break; other roles get an empty value.
        if (role == Qt::DisplayRole)
            return item.title + QLatin1Char('\n') + historyMenuItemSubtitle(item);
        return {};
    }
};

namespace {

// Room for the title line and four text lines: the lines start 26 pixels down and take 20 each, so
// they end at 106 of 112. A fifth line needs a larger height.
constexpr int kDetailHeight = 112;
constexpr int kTrailingGap = 12;

// The cover as the thumbnail cache has it: the picture once loaded, an empty box while it
// loads, the image icon for a cover that cannot be shown.
void paintThumbnail(QPainter& p, const QRect& box, const PostThumbnailCache::Thumbnail& thumbnail)
{
    // The rounded clip and the render hints would affect everything painted later, so save() and
    // restore() keep them inside this function.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(box), 6, 6);
    p.setClipPath(clip);
    if (thumbnail.state == PostThumbnailCache::State::image) {
        // The image is scaled to fill the box, whatever its own proportions.
        p.drawImage(box, thumbnail.image);
    } else {
        // Both the loading and the icon state get this background. A post in state none does not
        // come here, as the delegate skips it.
        p.fillRect(box, KestrumColors::border);
        if (thumbnail.state == PostThumbnailCache::State::icon)
            paintAppIcon(p, QRectF(box).adjusted(6, 6, -6, -6), AppIcon::image, KestrumColors::muted);
    }
    p.restore();
}

// Casts the index's model to HistoryOutlineModel to reach the full row, so the view must use that
// model directly; a proxy model in between would break the cast. The thumbnail cache is borrowed,
// not owned.
class OutlineDelegate : public QStyledItemDelegate {
public:
    OutlineDelegate(PostThumbnailCache* thumbnails, QObject* parent)
        : QStyledItemDelegate(parent), thumbnails_(thumbnails)
    {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto& row = static_cast<const HistoryOutlineModel*>(index.model())->rows()[std::size_t(index.row())];
        return {listRowWidth(option), row.kind == HistoryOutlineRow::detail ? kDetailHeight : 32};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto& row = static_cast<const HistoryOutlineModel*>(index.model())->rows()[std::size_t(index.row())];
        p->save();
        const QRect r = option.rect;
        // The numeric value of the row kind serves as its depth: 0 gives an indent of 8 and 2
        // gives 40. Reordering the enumerators would shift the indents.
        int indent = 8 + 16 * int(row.kind);
        if (row.kind == HistoryOutlineRow::post && row.coverPost) {
            const auto thumbnail = thumbnails_->thumbnail(*row.coverPost);
            if (thumbnail.state != PostThumbnailCache::State::none) {
                // The box is 28 pixels in a 32 pixel row, and the title moves right by 36, the box
                // plus a gap of 8. The empty box of a loading cover takes the same room, so the
                // title stays put when the picture arrives.
                paintThumbnail(*p, QRect(r.left() + indent, r.top() + 2, 28, 28), thumbnail);
                indent += 36;
            }
        }
        QFont font = option.font;
        font.setBold(row.kind != HistoryOutlineRow::detail);
        p->setFont(font);
        // Metrics must come from the font set just above, since bold text is wider and would
        // otherwise be elided too late.
        const QFontMetrics fm(font);
        // The right-hand text (a count, a type, a time) takes what it needs up to half the row,
        // the title the rest; whatever does not fit is elided, never cut.
        const int left = r.left() + indent;
        const int right = r.right() - 8;
        const int room = std::max(0, right - left);
        // With a room of 351, a trailing text 60 wide keeps its 60 and leaves 279 for the title
        // after the gap of 12. One 200 wide is held to 175 and leaves 164. Without trailing text
        // the gap is dropped too.
        const int trailingWidth = row.trailing.isEmpty()
            ? 0
            : std::min(wholeTextWidth(font, row.trailing), room / 2);
        const int titleWidth = std::max(0, room - trailingWidth - (trailingWidth > 0 ? kTrailingGap : 0));
        p->setPen(option.palette.color(QPalette::Text));
        p->drawText(QRect(left, r.top() + 6, titleWidth, 20), Qt::AlignVCenter,
            fm.elidedText(row.title, Qt::ElideRight, titleWidth));
        p->setPen(KestrumColors::muted);
        p->drawText(QRect(right - trailingWidth, r.top() + 6, trailingWidth, 20), Qt::AlignRight | Qt::AlignVCenter,
            fm.elidedText(row.trailing, Qt::ElideRight, trailingWidth));
        // Only detail rows are expected to carry an entry, so row.entry is read after checking the
        // kind, here as in shownLogs() and showActions().
        if (row.kind == HistoryOutlineRow::detail) {
            const PublishLog& log = row.entry->log;
            const QString url = log.externalUrl ? log.externalUrl->trimmed() : QString();
            const QStringList lines{
                (isAutoMode(log.mode) ? QStringLiteral("AUTO  ") : QString()) + platformDetailModeLine(log),
                row.entry->summary.headline, row.entry->summary.detail, url.isEmpty() ? QStringLiteral("-") : url};
            QFont plain = option.font;
            p->setFont(plain);
            const QFontMetrics pm(plain);
            int y = r.top() + 26;
            for (const QString& text : lines) {
                // Empty lines are skipped without leaving a gap, so the following ones move up.
                // The last line always has text, because a missing URL becomes "-".
                if (text.isEmpty())
                    continue;
                p->drawText(QRect(r.left() + indent, y, r.width() - indent - 8, 20), Qt::AlignVCenter,
                    pm.elidedText(text, Qt::ElideRight, r.width() - indent - 8));
                y += 20;
            }
        }
        p->setPen(KestrumColors::border);
        p->drawLine(r.bottomLeft(), r.bottomRight());
        p->restore();
    }

private:
    PostThumbnailCache* thumbnails_;
};

} // namespace

// Passes empty deps, which the other constructor replaces with the page's own.
HistoryScreen::HistoryScreen(ProviderContainer& ref, const HistoryRouteArgs& args, QWidget* parent)
    : HistoryScreen(ref, args, PublishLogPageDeps{}, systemClock(), parent)
{}

// The controller is created first because the widgets take their initial filter text and the
// outline model from it. Its changed signal is connected last, followed by one render(), so no
// rendering happens while members are still null.
HistoryScreen::HistoryScreen(ProviderContainer& ref, const HistoryRouteArgs& args, PublishLogPageDeps deps,
    std::shared_ptr<const Clock> clock, QWidget* parent)
    : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("HistoryScreen"));
    // An unset showMessage stands for "no deps given": the whole struct is then replaced,
    // including other members a caller may have set.
    if (!deps.showMessage)
        deps = publishLogPageDeps(ref, this);
    controller_ = new HistoryScreenController(ref, deps, args, std::move(clock), this);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* main = new QWidget(this);
    outer->addWidget(main, 1);
    auto* root = new QVBoxLayout(main);
    root->setContentsMargins(0, 0, 0, 0);

    export_ = new QToolButton();
    export_->setIcon(appIcon(AppIcon::copy, KestrumColors::appBarForeground, false, 20));
    export_->setToolTip(QStringLiteral("Export filtered CSV"));
    connect(export_, &QToolButton::clicked, this, [this] { runGuarded([this] { controller_->exportCsv(); }); });
    menuButton_ = new QToolButton();
    menuButton_->setIcon(appIcon(AppIcon::history, KestrumColors::appBarForeground, false, 20));
    menuButton_->setToolTip(QStringLiteral("Previous posts"));
    connect(menuButton_, &QToolButton::clicked, this, [this] { runGuarded([this] { openSideMenu(); }); });
    root->addWidget(buildKestrumAppBar(ref, QStringLiteral("History"), {export_, menuButton_}, main));

    auto* content = new QWidget(main);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(16, 8, 16, 8);
    body_ = new AsyncView(content, {AppIcon::history, {}, std::nullopt, {}}, main);
    root->addWidget(body_, 1);
    includeAll_ = new QCheckBox(QStringLiteral("Include all posts"), main);
    // toggled also fires when code changes the check, so render() has to block this box's signals.
    connect(includeAll_, &QCheckBox::toggled, this,
        [this](bool on) { runGuarded([&] { controller_->setIncludeAllPosts(on); }); });
    body->addWidget(includeAll_);
    // A long post title ends with "…" instead of widening the page past the window.
    switchSubtitle_ = new ElidedLabel(main);
    switchSubtitle_->setProperty("role", "muted");
    body->addWidget(switchSubtitle_);

    controls_ = new QWidget(main);
    auto* controls = new QVBoxLayout(controls_);
    controls->setContentsMargins(0, 0, 0, 0);
    auto* fields = new QHBoxLayout();
    search_ = new QLineEdit(controls_);
    search_->setAccessibleName(QStringLiteral("Search history"));
    search_->setPlaceholderText(QStringLiteral("topic, post, platform, summary, url"));
    search_->setClearButtonEnabled(true);
    search_->addAction(appIcon(AppIcon::search, KestrumColors::muted, false, 16), QLineEdit::LeadingPosition);
    connect(search_, &QLineEdit::textChanged, this,
        [this](const QString& t) { runGuarded([&] { controller_->setSearchText(t); }); });
    fields->addWidget(search_, 2);
    version_ = new QLineEdit(controls_);
    version_->setAccessibleName(QStringLiteral("Version ID (exact match)"));
    version_->setPlaceholderText(QStringLiteral("Paste full version ID"));
    version_->setClearButtonEnabled(true);
    // Set before textChanged is connected, so the version that came with the route is not sent
    // back to the controller as typed input.
    version_->setText(controller_->filters().variantId.value_or(QString()));
    connect(version_, &QLineEdit::textChanged, this,
        [this](const QString& t) { runGuarded([&] { controller_->setVersionText(t); }); });
    fields->addWidget(version_, 1);
    controls->addLayout(fields);
    auto* chips = new QHBoxLayout();
    for (const HistoryWindow w : kHistoryWindows) {
        auto* chip = makeChipButton(historyWindowLabel(w), controls_);
        connect(chip, &QPushButton::clicked, this, [this, w] { runGuarded([&] { controller_->setWindow(w); }); });
        chips->addWidget(chip);
        // Kept in the order of kHistoryWindows, because render() pairs chip and window by index.
        windowChips_ << chip;
    }
    const QStringList boxNames{QStringLiteral("Platform"), QStringLiteral("Status"), QStringLiteral("Mode")};
    // Kind 0 is platform, 1 is status and 2 is mode. The names above, the handler below and the
    // arrays and labels in render() rely on the same order.
    for (int kind = 0; kind < 3; ++kind) {
        boxes_[kind] = new QComboBox(controls_);
        boxes_[kind]->setAccessibleName(boxNames[kind]);
        connect(boxes_[kind], &QComboBox::activated, this, [this, kind](int i) {
            runGuarded([&] {
                const QString value = boxes_[kind]->itemData(i).toString();
                if (kind == 0)
                    controller_->setPlatform(value);
                else if (kind == 1)
                    controller_->setStatus(value);
                else
                    controller_->setMode(value);
            });
        });
        chips->addWidget(boxes_[kind]);
    }
    chips->addStretch(1);
    controls->addLayout(chips);
    versionRow_ = new QWidget(controls_);
    auto* versionRow = new QHBoxLayout(versionRow_);
    versionRow->setContentsMargins(0, 0, 0, 0);
    versionLabel_ = new QLabel(versionRow_);
    versionRow->addWidget(versionLabel_, 1);
    auto* clear = new QPushButton(QStringLiteral("Clear"), versionRow_);
    // Clearing the field emits textChanged, so the filter is removed along the same path as
    // typing.
    connect(clear, &QPushButton::clicked, this, [this] { version_->clear(); });
    versionRow->addWidget(clear);
    controls->addWidget(versionRow_);
    body->addWidget(controls_);

    outline_ = new QListView();
    outline_->setObjectName(QStringLiteral("HistoryOutline"));
    outline_->setFrameShape(QFrame::NoFrame);
    outline_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    outlineModel_ = controller_->outlineModel();
    outline_->setModel(outlineModel_);
    // The requested size is twice the 28 pixel box the delegate paints, which gives enough pixels
    // for a display scale of 2.
    thumbnails_ = new PostThumbnailCache(ref, QSize(56, 56), this);
    outline_->setItemDelegate(new OutlineDelegate(thumbnails_, outline_));
    fitRowsToViewport(outline_);
    // Rows are painted on the viewport, so that is the widget to update when a cover arrives.
    // update() is overloaded, hence the explicit choice of the version without arguments.
    connect(thumbnails_, &PostThumbnailCache::loaded, outline_->viewport(), qOverload<>(&QWidget::update));
    // Only detail rows react to a click, since they stand for a single log; their key is the log
    // id that showActions() looks up.
    connect(outline_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const auto& row = outlineModel_->rows()[std::size_t(index.row())];
        if (row.kind == HistoryOutlineRow::detail)
            showActions(row.key);
    });
    // A second view inside body_: a filter without matches replaces just the list, so the controls
    // above it stay in reach.
    listArea_ = new AsyncView(outline_, {AppIcon::history, {}, std::nullopt, {}}, content);
    body->addWidget(listArea_, 1);

    // The side menu opens from the trailing edge, over the page.
    drawer_ = new SideDrawer(this);
    drawer_->setObjectName(QStringLiteral("PreviousPostsMenu"));
    drawer_->setAccessibleName(QStringLiteral("Previous posts"));
    drawer_->body()->addWidget(new QLabel(QStringLiteral("Previous posts"), drawer_->panel()));
    auto* menuContent = new QWidget();
    auto* menuColumn = new QVBoxLayout(menuContent);
    menuColumn->setContentsMargins(0, 0, 0, 0);
    menuBody_ = new AsyncView(menuContent, {AppIcon::history, {}, std::nullopt, {}, 24}, drawer_->panel());
    drawer_->body()->addWidget(menuBody_, 1);
    allPosts_ = new QPushButton(menuContent);
    allPosts_->setCheckable(true);
    // A click flips the checkable button by itself; renderSideMenu() sets it to match the filter
    // again when the drawer next opens.
    connect(allPosts_, &QPushButton::clicked, this, [this] {
        runGuarded([this] {
            drawer_->accept();
            controller_->selectAllPosts();
        });
    });
    menuColumn->addWidget(allPosts_);
    menuMessage_ = new QLabel(QStringLiteral("No posts yet."), menuContent);
    menuMessage_->setWordWrap(true);
    menuColumn->addWidget(menuMessage_);
    menuList_ = new QListView(menuContent);
    menuModel_ = new HistoryMenuModel(menuList_);
    menuList_->setModel(menuModel_);
    menuList_->setItemDelegate(new ViewportRowDelegate(menuList_));
    fitRowsToViewport(menuList_);
    connect(menuList_, &QListView::clicked, this, [this](const QModelIndex& index) {
        runGuarded([&] {
            if (const auto* item = menuModel_->rowAt(index.row())) {
                // rowAt() points into the model, whose rows may be replaced once the drawer closes
                // or the selection changes, so the item is copied first.
                const HistoryPostMenuItem chosen = *item;
                drawer_->accept();
                controller_->selectPost(chosen);
            }
        });
    });
    menuColumn->addWidget(menuList_, 1);

    connect(controller_, &HistoryScreenController::changed, this, &HistoryScreen::render);
    render();
}

void HistoryScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show event comes each time the page is shown again. Without this flag the route's post
    // would be applied anew and could replace a post chosen since.
    if (firstShown_)
        return;
    firstShown_ = true;
    // The route's post becomes active after the first frame, and only while the page lives.
    QTimer::singleShot(0, this, [this] { runGuarded([this] { controller_->applyRoutePostId(); }); });
}

// Copies the logs of the detail rows in the order of the outline, leaving out the group rows.
std::vector<PublishLog> HistoryScreen::shownLogs() const
{
    std::vector<PublishLog> out;
    for (const auto& row : outlineModel_->rows())
        if (row.kind == HistoryOutlineRow::detail)
            out.push_back(row.entry->log);
    return out;
}

// render() skips the menu while the drawer is closed, so its content may be out of date and is
// refreshed before opening.
void HistoryScreen::openSideMenu()
{
    renderSideMenu();
    drawer_->open();
}

// Builds the menu for one log of the current outline and returns it, or null if that log is no
// longer listed. The menu deletes itself when closed, so a caller must not keep the pointer beyond
// that.
QMenu* HistoryScreen::showActions(const QString& logId)
{
    const HistoryOutlineRow* found = nullptr;
    for (const auto& row : outlineModel_->rows())
        if (row.kind == HistoryOutlineRow::detail && row.key == logId)
            found = &row;
    if (!found)
        return nullptr;
    // The outline can be rebuilt while the menu is open, so the actions capture this copy instead
    // of pointing to the row.
    const PublishLog log = found->entry->log;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto action : historyLogActions(log)) {
        switch (action) {
        case HistoryAction::cloneAsDraft:
            menu->addAction(
                QStringLiteral("Clone as draft"), this, [this, log] { runDetached(controller_->cloneAsDraft(log)); });
            break;
        case HistoryAction::openExternalUrl:
            menu->addAction(QStringLiteral("Open external URL"), this, [this, log] {
                runGuarded([&] { controller_->openExternalUrl(log.externalUrl.value_or(QString())); });
            });
            break;
        case HistoryAction::deleteLog:
            menu->addAction(
                QStringLiteral("Delete log"), this, [this, log] { runDetached(controller_->deleteLog(log)); });
            break;
        }
    }
    const QString url = log.externalUrl ? log.externalUrl->trimmed() : QString();
    // A URL made only of spaces is empty after trimming and adds neither entry nor separator.
    if (!url.isEmpty()) {
        menu->addSeparator();
        menu->addAction(
            QStringLiteral("Open URL"), this, [this, url] { runGuarded([&] { controller_->openExternalUrl(url); }); });
        menu->addAction(
            QStringLiteral("Copy URL"), this, [this, url] { runGuarded([&] { controller_->copyUrl(url); }); });
    }
    // On a hidden page the menu is built and returned without popping up; it then lives until its
    // caller closes it or the page is destroyed.
    if (isVisible())
        menu->popup(QCursor::pos());
    return menu;
}

// Runs on each change of the controller. The check box, subtitle and open drawer are updated at
// once; everything below the isSettled() test waits until the view matches the filters.
void HistoryScreen::render()
{
    const auto& f = controller_->filters();
    // Without blocking, setChecked() would emit toggled and call setIncludeAllPosts() from within
    // the rendering of that very change.
    includeAll_->blockSignals(true);
    includeAll_->setChecked(f.includeAllPosts);
    includeAll_->blockSignals(false);
    const QString subtitle = controller_->switchSubtitle();
    if (subtitle != switchSubtitle_->text()) {
        switchSubtitle_->setText(subtitle);
        switchSubtitle_->setToolTip(ElidedLabel::toolTipText(subtitle));
    }
    if (drawer_->isOpen())
        renderSideMenu();
    // The rest shows the derived view; while a change is being derived, the controls keep what
    // the user just chose instead of snapping back to the previous view's values.
    if (!controller_->isSettled())
        return;

    const HistoryView& view = controller_->view();
    // An error wins over loading, so a failure is not hidden behind a loading state that is
    // reported at the same time.
    if (const auto error = controller_->errorText())
        body_->showError(*error);
    else if (controller_->isLoading())
        body_->showLoading();
    else
        body_->showData();
    const bool ready = body_->state() == AsyncView::State::data;
    // With no logs in scope there is nothing to filter, so all controls disappear and their values
    // are left as they were.
    controls_->setVisible(ready && !view.scoped.empty());
    if (ready && !view.scoped.empty()) {
        // setChecked() does not emit clicked, the signal the chips listen to, so their signals
        // need no blocking.
        for (int i = 0; i < windowChips_.size(); ++i)
            windowChips_[i]->setChecked(kHistoryWindows[i] == f.window);
        const QStringList* options[3] = {&view.platformOptions, &view.statusOptions, &view.modeOptions};
        const QString* effective[3] = {&view.platform, &view.status, &view.mode};
        for (int kind = 0; kind < 3; ++kind) {
            QComboBox* box = boxes_[kind];
            box->blockSignals(true);
            QStringList held;
            for (int i = 0; i < box->count(); ++i)
                held << box->itemData(i).toString();
            // The box is refilled only when its options changed; otherwise only the current index
            // is set.
            if (held != *options[kind]) {
                box->clear();
                for (const QString& option : *options[kind]) {
                    // Only the label is made readable, for example "abc" becomes "ABC" for a
                    // platform. The raw option is stored as item data, which the handler sends to
                    // the controller and findData() searches.
                    const QString label = option == QLatin1String(kAllFilter) ? QStringLiteral("All")
                        : kind == 0                                           ? option.toUpper()
                        : kind == 1                                           ? assistedPublishStatusLabel(option)
                                                                              : assistedPublishModeLabel(option);
                    box->addItem(label, option);
                }
            }
            // findData() gives -1 for a value that is not among the options; the box then falls
            // back to its first entry.
            box->setCurrentIndex(std::max(0, box->findData(*effective[kind])));
            box->blockSignals(false);
        }
        versionRow_->setVisible(f.variantId.has_value());
        if (f.variantId)
            versionLabel_->setText(QStringLiteral("Version filter: ") + shortId(*f.variantId));
    }
    // The message is also the switch: text shows the empty state, no text shows the list. While
    // the page is loading or failed it stays blank, as body_ covers the list anyway.
    const QString empty = ready ? controller_->emptyMessage() : QString();
    listArea_->setEmptyMessage(empty);
    if (empty.isEmpty())
        listArea_->showData();
    else
        listArea_->showEmpty();
}

// Needs both logs and posts: an error in either is shown first, then loading until both have a
// value.
void HistoryScreen::renderSideMenu()
{
    const auto& logs = controller_->logs();
    const auto& posts = controller_->posts();
    if (logs.hasError())
        menuBody_->showError(QStringLiteral("Failed loading history: ") + logs.errorText());
    else if (posts.hasError())
        menuBody_->showError(QStringLiteral("Failed loading posts: ") + posts.errorText());
    else if (!logs.hasValue() || !posts.hasValue())
        menuBody_->showLoading();
    else
        menuBody_->showData();
    // Past this point both values are present, so the valueOrNull() results below can be
    // dereferenced.
    if (menuBody_->state() != AsyncView::State::data)
        return;
    const bool noPosts = posts.valueOrNull()->empty();
    menuMessage_->setVisible(noPosts);
    menuList_->setVisible(!noPosts);
    // Counts the loaded logs rather than the outline's rows, so the number does not shrink with
    // the filters.
    const int total = int(logs.valueOrNull()->size());
    allPosts_->setText(QStringLiteral("All posts\n") + countLabel(total, QStringLiteral("history row")));
    allPosts_->setChecked(controller_->filters().includeAllPosts);
    // The rows must be in place before rowOf() looks for the active post below.
    menuModel_->setRows(controller_->menuItems());
    const auto& active = controller_->activePost();
    // Clears the old highlight first, since with all posts included, or an active post missing
    // from the menu, no row may stay marked. The list reacts only to clicked, so changing the
    // selection here does not select a post.
    menuList_->selectionModel()->clear();
    if (!controller_->filters().includeAllPosts && active) {
        const int row = menuModel_->rowOf(active->id);
        if (row >= 0)
            menuList_->setCurrentIndex(menuModel_->index(row));
    }
}

} // namespace corvanta
