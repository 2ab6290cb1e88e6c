/*
 * Builds the Home page once, with fixed header widgets and a sections area, and redraws it from
 * the controller's snapshot. Taps go the other way: to the controller, whose longer steps run as
 * detached coroutines, or straight to the router or the queue item sheet. The controller reaches
 * back through three ports for navigation, the archive question and the quick draft input. Its
 * snapshotChanged signal leads to render, which rebuilds the sections when a key made from their
 * content changes, and busyChanged leads to renderBusy, which shows the overlay. The row accessors
 * at the end find rows by searching the widget tree.
 */
#include "frame/views/home_screen_v2.h"

#include "frame/home_controller.h"
#include "frame/home_page_rules.h"
#include "frame/views/menu_card.h"
#include "frame/views/quick_draft_dialog.h"
#include "frame/views/queue_item_sheet_entry.h"
#include "ui/router.h"
#include "publishing/views/platform_chip.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/elided_label.h"
#include "ui/components/empty_state.h"
#include "ui/components/status_pill.h"
#include "ui/confirm_action_dialog.h"
#include "ui/kestrum_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// A bare list of declarations with no selector, so callers can put a font size in front of it and
// use the result as one style sheet.
const QString kMuted = QStringLiteral("color: %1; background: transparent;").arg(KestrumColors::muted.name());

class GradientTile : public QWidget {
public:
    GradientTile(std::pair<std::uint32_t, std::uint32_t> colors, QWidget* parent) : QWidget(parent), colors_(colors)
    {
        setFixedSize(44, 44);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The gradient runs from the top left to the bottom right corner, the first colour fading
        // into the second. fromRgba keeps the alpha byte of each value.
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, QColor::fromRgba(colors_.first));
        g.setColorAt(1, QColor::fromRgba(colors_.second));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(rect(), 10, 10);
    }

private:
    std::pair<std::uint32_t, std::uint32_t> colors_;
};

// The Ignored width policy drops the text's own width from the layout's sums, so a long title
// can't widen the row or push the archive button or pill out of view. The tooltip still gives the
// full text.
QLabel* elided(const QString& text, const QString& style, QWidget* parent)
{
    auto* label = new ElidedLabel(text, parent);
    label->setStyleSheet(style);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setToolTip(text);
    return label;
}

QLabel* chevron(QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("›"), parent);
    label->setStyleSheet(QStringLiteral("font-size: 18px; ") + kMuted);
    return label;
}

// A free function, so the coroutine owns its arguments rather than a lambda's captures.
Task<bool> askArchive(QPointer<QWidget> page, QString title, QString text)
{
    // A page that is already gone counts as a "no", so nothing is archived without an answer.
    if (!page)
        co_return false;
    auto ask = ConfirmActionDialog::ask(page, title, text, QStringLiteral("Archive"));
    co_return co_await std::move(ask);
}

// The name must equal the widget's object name, or the rule matches nothing. The id selector also
// keeps the border and background off the children: "StartPostCta" gives a rule for #StartPostCta
// alone, and the labels inside it stay plain.
QString cardStyle(const char* name)
{
    return QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
        .arg(QString::fromLatin1(name), KestrumColors::card.name(), KestrumColors::border.name());
}

} // namespace

// The row keeps its own copy of the post, so post() stays valid after the controller replaces its
// snapshot. The constructor wires no signals; HomeScreenV2::render connects the tap and the
// archive button.
HomeDraftRow::HomeDraftRow(const Post& post, QWidget* parent) : TapFrame(parent), post_(post)
{
    setObjectName(QStringLiteral("HomeDraftRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 8, 10);
    layout->setSpacing(12);
    layout->addWidget(new GradientTile(gradientForPost(post.id), this));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(elided(draftRowTitle(post), QStringLiteral("font-weight: 600; background: transparent;"), this));
    texts->addWidget(elided(draftRowSubtitle(post), QStringLiteral("font-size: 12px; ") + kMuted, this));
    // Stretch 1 gives the texts all the spare width, which keeps the button and chevron at the
    // right edge.
    layout->addLayout(texts, 1);
    archive_ = new QToolButton(this);
    archive_->setObjectName(QStringLiteral("ArchiveButton"));
    archive_->setToolTip(QStringLiteral("Remove from Home"));
    archive_->setIcon(appIcon(AppIcon::inbox, KestrumColors::textSecondary));
    archive_->setAutoRaise(true);
    layout->addWidget(archive_);
    layout->addWidget(chevron(this));
}

HomeQueueItemRow::HomeQueueItemRow(const HomeQueueRow& row, QWidget* parent) : TapFrame(parent), item_(row.item)
{
    setObjectName(QStringLiteral("HomeQueueItemRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(12);
    // Without a known platform a letter tile stands in for the chip. Both are given size 36, so
    // titles line up from row to row.
    if (row.platform) {
        layout->addWidget(new PlatformChip(*row.platform, 36, this));
    } else {
        auto* tile = new QLabel(row.letter, this);
        tile->setObjectName(QStringLiteral("PlatformLetter"));
        tile->setFixedSize(36, 36);
        tile->setAlignment(Qt::AlignCenter);
        tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 9px; font-weight: 700;")
                                .arg(KestrumColors::cardRaised.name()));
        layout->addWidget(tile);
    }
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(elided(row.title, QStringLiteral("font-weight: 600; background: transparent;"), this));
    // An overdue row is marked twice, by a bold time in the danger colour here and by a danger
    // pill with an error icon below.
    time_ = elided(row.timeText,
        row.overdue ? QStringLiteral("font-size: 12px; font-weight: 600; background: transparent; color: %1;")
                          .arg(KestrumColors::danger.name())
                    : QStringLiteral("font-size: 12px; ") + kMuted,
        this);
    texts->addWidget(time_);
    layout->addLayout(texts, 1);
    layout->addWidget(row.overdue ? new StatusPill(row.pillLabel, PillTone::danger, AppIcon::error, this)
                                  : new StatusPill(row.pillLabel, PillTone::accent, std::nullopt, this));
}

// The parent must not be null: the overlay installs itself as its event filter to follow its size.
// It starts hidden, and renderBusy shows it.
HomeBusyOverlay::HomeBusyOverlay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomeBusyOverlay"));
    // Qt then paints no background of its own before paintEvent, so the page shows through the
    // translucent fill.
    setAttribute(Qt::WA_NoSystemBackground);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(new CircularProgressIndicator(32, 3, KestrumColors::onAccent, this), 0, Qt::AlignHCenter);
    text_ = new QLabel(this);
    text_->setAlignment(Qt::AlignCenter);
    text_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    layout->addWidget(text_);
    layout->addStretch(1);
    parent->installEventFilter(this);
    hide();
}

void HomeBusyOverlay::setText(const QString& text)
{
    text_->setText(text);
}

QString HomeBusyOverlay::text() const
{
    return text_->text();
}

void HomeBusyOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // An alpha of 140 out of 255 gives the 55 %.
    p.fillRect(rect(), QColor(0, 0, 0, 140)); // 55 % black
}

bool HomeBusyOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // The overlay sits in no layout, so nothing else would resize it along with the parent.
    // Returning false lets the parent handle the event as usual.
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return false;
}

HomeScreenV2::HomeScreenV2(ProviderContainer& ref, std::shared_ptr<const Clock> clock, QWidget* parent)
    : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("HomeScreenV2"));
    // The ports hold a QPointer instead of this, so a call that comes after the page is destroyed
    // finds null: navigation then does nothing, and the two questions are passed a null page.
    QPointer<HomeScreenV2> self(this);
    HomePorts ports;
    ports.go = [self](const QString& location) {
        if (self)
            self->go(location);
    };
    ports.confirmArchive = [self](QString title, QString text) {
        return askArchive(QPointer<QWidget>(self.data()), std::move(title), std::move(text));
    };
    ports.askQuickDraft = [self] { return askQuickDraftInput(QPointer<QWidget>(self.data())); };
    // The page owns the controller as its QObject parent. It has to exist before the first render
    // and renderBusy below, which read from it.
    controller_ = new HomeController(ref, std::move(ports), std::move(clock), this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);

    greetingTitle_ = new QLabel(content);
    greetingTitle_->setObjectName(QStringLiteral("GreetingTitle"));
    greetingTitle_->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: 700;"));
    greetingLine_ = new QLabel(content);
    greetingLine_->setObjectName(QStringLiteral("GreetingLine"));
    greetingLine_->setStyleSheet(kMuted);
    column->addWidget(greetingTitle_);
    column->addWidget(greetingLine_);

    syncBanner_ = new QFrame(content);
    syncBanner_->setObjectName(QStringLiteral("SyncingBanner"));
    syncBanner_->setStyleSheet(cardStyle("SyncingBanner"));
    auto* syncLayout = new QHBoxLayout(syncBanner_);
    syncLayout->setContentsMargins(12, 10, 12, 10);
    syncLayout->addWidget(new CircularProgressIndicator(16, 2, KestrumColors::accent, syncBanner_));
    auto* syncText = new QLabel(
        QStringLiteral("Syncing your account for the first time — this can take a moment on a large library."),
        syncBanner_);
    syncText->setWordWrap(true);
    syncText->setStyleSheet(QStringLiteral("background: transparent;"));
    syncLayout->addWidget(syncText, 1);
    column->addWidget(syncBanner_);

    conflictBanner_ = new TapFrame(content);
    conflictBanner_->setObjectName(QStringLiteral("ConflictBanner"));
    // Qt reads eight hex digits with alpha first: 26 is 38 of 255, so the red is about 15 % opaque
    // and the page shows through.
    conflictBanner_->setStyleSheet(
        QStringLiteral("#ConflictBanner { background: #26F87171; border: 1px solid %1; border-radius: 12px; }")
            .arg(KestrumColors::danger.name()));
    auto* conflictLayout = new QHBoxLayout(conflictBanner_);
    conflictLayout->setContentsMargins(12, 10, 12, 10);
    auto* warn = new QLabel(conflictBanner_);
    warn->setPixmap(appIcon(AppIcon::warning, KestrumColors::danger, false, 18).pixmap(18, 18));
    conflictLayout->addWidget(warn);
    conflictText_ = new QLabel(conflictBanner_);
    conflictText_->setStyleSheet(QStringLiteral("background: transparent;"));
    conflictLayout->addWidget(conflictText_, 1);
    conflictLayout->addWidget(chevron(conflictBanner_));
    connect(conflictBanner_, &TapFrame::tapped, this, [this] { go(QStringLiteral("/sync-conflicts")); });
    column->addWidget(conflictBanner_);

    startCard_ = new TapFrame(content);
    startCard_->setObjectName(QStringLiteral("StartPostCta"));
    startCard_->setStyleSheet(cardStyle("StartPostCta"));
    auto* startLayout = new QHBoxLayout(startCard_);
    startLayout->setContentsMargins(16, 16, 16, 16);
    auto* plus = new QLabel(startCard_);
    plus->setPixmap(appIcon(AppIcon::plus, KestrumColors::accent, false, 24).pixmap(24, 24));
    startLayout->addWidget(plus);
    auto* startTexts = new QVBoxLayout();
    auto* startTitle = new QLabel(QStringLiteral("Start a post"), startCard_);
    startTitle->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700; background: transparent;"));
    startTexts->addWidget(startTitle);
    startTexts->addWidget(new QLabel(QStringLiteral("Blank, from a source, or auto-drafted"), startCard_));
    startLayout->addLayout(startTexts, 1);
    startLayout->addWidget(chevron(startCard_));
    // startPost returns a task that a slot can't await, so runDetached takes it over and the click
    // handler returns at once. Quick draft and archive work the same way.
    connect(startCard_, &TapFrame::tapped, this, [this] { runDetached(controller_->startPost()); });
    column->addWidget(startCard_);

    quickDraft_ = new QPushButton(QStringLiteral("Or quick draft from a title"), content);
    quickDraft_->setObjectName(QStringLiteral("QuickDraftButton"));
    quickDraft_->setProperty("variant", "text");
    quickDraft_->setStyleSheet(QStringLiteral("QPushButton:disabled { color: %1; }").arg(KestrumColors::muted.name()));
    connect(quickDraft_, &QPushButton::clicked, this, [this] { runDetached(controller_->quickStart()); });
    column->addWidget(quickDraft_, 0, Qt::AlignRight);

    // Only the content of this container is thrown away and rebuilt by render; the widgets above
    // it live as long as the page and just change text or visibility.
    sections_ = new QWidget(content);
    sectionsLayout_ = new QVBoxLayout(sections_);
    sectionsLayout_->setContentsMargins(0, 0, 0, 0);
    sectionsLayout_->setSpacing(12);
    column->addWidget(sections_);
    column->addStretch(1);

    // A child of the page, not of the scrolled content, so it covers the visible area and stays
    // put while the content scrolls.
    overlay_ = new HomeBusyOverlay(this);

    connect(controller_, &HomeController::snapshotChanged, this, &HomeScreenV2::render);
    connect(controller_, &HomeController::busyChanged, this, &HomeScreenV2::renderBusy);
    // The signals report later changes only, so the state the controller already has is drawn here
    // by hand.
    render();
    renderBusy();
}

HomeScreenV2::~HomeScreenV2() = default;

void HomeScreenV2::go(const QString& location)
{
    // Without a router in the container the request is dropped.
    if (Router* router = ref_.read(routerProvider))
        router->go(location);
}

void HomeScreenV2::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    overlay_->setGeometry(rect());
}

void HomeScreenV2::renderBusy()
{
    const bool busy = controller_->isBusy();
    // The overlay catches the mouse but not the keyboard, so the two start controls are disabled
    // as well while a step runs.
    focusKeeper_.setEnabled(startCard_, !busy);
    focusKeeper_.setEnabled(quickDraft_, !busy);
    overlay_->setText(controller_->progressText());
    // The size is set before the overlay is shown, so it covers the page from its first frame.
    overlay_->setGeometry(rect());
    overlay_->setVisible(busy);
    // Brings the overlay above its siblings, whatever the stacking order has become.
    if (busy)
        overlay_->raise();
}

// Header texts and banners are cheap and are set on every call. The sections below are rebuilt
// only when their key differs from the last one, because a rebuild destroys the rows and with them
// any keyboard focus they hold.
void HomeScreenV2::render()
{
    const HomeSnapshot& s = controller_->snapshot();
    greetingTitle_->setText(s.greetingTitle);
    greetingLine_->setText(s.greetingLine);
    greetingLine_->setVisible(!s.greetingLine.isEmpty());
    syncBanner_->setVisible(s.initialSyncInProgress);
    conflictText_->setText(conflictBannerText(s.conflictCount));
    conflictBanner_->setVisible(s.conflictCount > 0);

    // The key is a flat list of strings: four per draft, five per queue row, a bar after each
    // group and one entry for the next-up flag. Two drafts, nothing missed and one upcoming row
    // give 8 + 1 + 1 + 5 + 1 + 1 = 17 entries. A field left out of the key can't trigger a rebuild
    // by itself.
    QStringList key;
    // Drafts past kDraftRows get no row, so they stay out of the key too. This limit must match
    // the one in the loop that builds the rows.
    for (std::size_t i = 0; i < s.inProgress.size() && i < std::size_t(HomeController::kDraftRows); ++i) {
        const Post& p = s.inProgress[i];
        key << p.id << p.title << p.contentType << p.projectId.value_or(QString());
    }
    key << QStringLiteral("|");
    for (const auto* rows : {&s.missed, &s.upcoming}) {
        for (const HomeQueueRow& r : *rows)
            key << r.item.id << r.title << r.timeText << r.pillLabel << r.item.platform;
        // Without the bars, an item that moves from missed to upcoming with the same texts could
        // leave the key unchanged.
        key << QStringLiteral("|");
    }
    key << (s.showNextUp ? QStringLiteral("next") : QString());
    // The count check matters for the first call, when nothing has been built yet; later the
    // layout holds at least a heading and a card or empty state.
    if (key == shownKey_ && sectionsLayout_->count() > 0)
        return;
    shownKey_ = key;

    // At most eleven rows: the sections are rebuilt from the snapshot when what they show changed.
    while (QLayoutItem* item = sectionsLayout_->takeAt(0)) {
        // Deletion is deferred because render can be reached from a signal of one of these very
        // rows, such as an archive click, and deleting the sender at once would pull it away under
        // its own handler. Hiding removes the widget from view in the meantime.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // takeAt hands the layout item to the caller, and the item doesn't own its widget, so the
        // two are released separately.
        delete item;
    }
    auto addSection = [this](const QString& title) { sectionsLayout_->addWidget(buildSectionLabel(title, sections_)); };

    addSection(QStringLiteral("In progress"));
    if (s.inProgress.empty()) {
        sectionsLayout_->addWidget(new EmptyState(AppIcon::pencil,
            QStringLiteral("No drafts yet.\nTap \"Start a post\" above to begin."), std::nullopt, {}, sections_));
    } else {
        auto* card = new MenuCard(sections_);
        // The accessors tell cards apart by this property, not by object name.
        card->setProperty("section", QStringLiteral("InProgressCard"));
        for (std::size_t i = 0; i < s.inProgress.size() && i < std::size_t(HomeController::kDraftRows); ++i) {
            auto* row = new HomeDraftRow(s.inProgress[i], card);
            // The handlers capture a copy: a tap comes long after this call, when the snapshot
            // behind s may have been replaced.
            const Post post = s.inProgress[i];
            connect(row, &TapFrame::tapped, this, [this, post] { controller_->openCompose(post); });
            connect(row->archiveButton(), &QToolButton::clicked, this,
                [this, post] { runDetached(controller_->archivePost(post)); });
            card->addRow(row);
        }
        sectionsLayout_->addWidget(card);
    }

    // Builds one card for either queue list. The rows reference is used only during the call,
    // while each tap handler keeps its own copy of the item. The name ends up in the "section"
    // property that rowsIn searches for.
    auto queueCard = [this](const std::vector<HomeQueueRow>& rows, const char* name) {
        auto* card = new MenuCard(sections_);
        card->setProperty("section", QString::fromLatin1(name));
        for (const HomeQueueRow& r : rows) {
            auto* row = new HomeQueueItemRow(r, card);
            const ScheduledPost item = r.item;
            connect(row, &TapFrame::tapped, this, [this, item] { openQueueItemSheet(this, ref_, item); });
            card->addRow(row);
        }
        sectionsLayout_->addWidget(card);
    };
    // Missed items get a section only when there are some. The next-up section follows its own
    // flag and, when shown without items, says so with an empty state.
    if (!s.missed.empty()) {
        addSection(QStringLiteral("Needs attention"));
        queueCard(s.missed, "MissedCard");
    }
    if (s.showNextUp) {
        addSection(QStringLiteral("Next up in queue"));
        if (s.upcoming.empty())
            sectionsLayout_->addWidget(
                new EmptyState(AppIcon::paperPlane, QStringLiteral("Nothing scheduled."), std::nullopt, {}, sections_));
        else
            queueCard(s.upcoming, "UpcomingCard");
    }
}

std::vector<HomeDraftRow*> HomeScreenV2::draftRows() const
{
    std::vector<HomeDraftRow*> out;
    for (auto* row : sections_->findChildren<HomeDraftRow*>())
        if (!row->isHidden())
            out.push_back(row);
    return out;
}

namespace {
std::vector<HomeQueueItemRow*> rowsIn(QWidget* sections, const char* cardName)
{
    std::vector<HomeQueueItemRow*> out;
    // Cards from the previous build remain children of sections_ until their deferred deletion
    // runs. render has hidden them, so the isHidden test leaves them out. Unlike a test for
    // visibility, it also works before the page itself is shown.
    for (auto* card : sections->findChildren<MenuCard*>())
        if (!card->isHidden() && card->property("section").toString() == QLatin1String(cardName))
            for (auto* row : card->findChildren<HomeQueueItemRow*>())
                out.push_back(row);
    return out;
}
} // namespace

std::vector<HomeQueueItemRow*> HomeScreenV2::missedRows() const
{
    // The name must match the one render gives to queueCard; a mismatch yields an empty list, not
    // an error. The same holds for "UpcomingCard".
    return rowsIn(sections_, "MissedCard");
}

std::vector<HomeQueueItemRow*> HomeScreenV2::upcomingRows() const
{
    return rowsIn(sections_, "UpcomingCard");
}

QStringList HomeScreenV2::sectionTitles() const
{
    QStringList out;
    // Relies on the heading labels having the object name SectionLabel. Headings hidden by a
    // rebuild and still waiting for deletion are skipped.
    for (auto* label : sections_->findChildren<QLabel*>(QStringLiteral("SectionLabel")))
        if (!label->isHidden())
            out << label->text();
    return out;
}

} // namespace corvanta
