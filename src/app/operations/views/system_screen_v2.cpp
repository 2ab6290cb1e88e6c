/*
 * Builds the System page as a scrolling column of cards and keeps its folder warning, sync card
 * and conflicts row in step with a SystemSyncController. The constructor lays out the widgets
 * once, connects the controller's signals to the render methods, then calls those methods for the
 * first draw. A render method reads the full state of its part back from the controller, so it
 * does not depend on which change came before. The free functions at the end put the page on the
 * router and bring it back after a visit to another route.
 */
#include "operations/views/system_screen_v2.h"

#include "data/sync/sync_providers.h"
#include "data/sync/sync_service.h"
#include "operations/views/feedback_actions.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/hairline.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/components/status_pill.h"
#include "ui/kestrum_theme.h"
#include "ui/router.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Sets no look itself: the role property is there for a style sheet selector to match.
QFrame* card(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setProperty("role", "card");
    return frame;
}

} // namespace

// The button carries no text of its own; the title, subtitle, icon and badge are child widgets in
// a layout laid over it.
SystemPageRow::SystemPageRow(const QString& title, QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // With the title in a child label, the button has no text for a screen reader to announce, so
    // the name is set by hand.
    setAccessibleName(title);
    // A list row, not a button: the theme's button padding and height would squeeze it.
    setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: 1px solid transparent; "
                                 "border-radius: 12px; padding: 0; min-height: 64px; text-align: left; }"
                                 "QPushButton:hover { background: %1; }"
                                 "QPushButton:focus { border-color: %2; }")
                      .arg(KestrumColors::cardRaised.name(), KestrumColors::accent.name()));
    // A push button's size hint ignores a layout placed on it, so the style sheet's min-height has
    // to make the room: the 36 px icon plus 10 px margins above and below need 56 of the 64 px.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    iconLabel_ = new QLabel(this);
    iconLabel_->setFixedSize(36, 36);
    iconLabel_->setAlignment(Qt::AlignCenter);
    iconLabel_->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 10px;").arg(KestrumColors::cardRaised.name()));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    title_ = new QLabel(title, this);
    QFont bold = title_->font();
    bold.setWeight(QFont::DemiBold);
    title_->setFont(bold);
    subtitle_ = new QLabel(this);
    subtitle_->setProperty("role", "secondary");
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    badge_ = new QLabel(this);
    badge_->setAlignment(Qt::AlignCenter);
    // Minimum width and fixed height are both 22 and the corner radius is half of that, so one
    // digit sits in a circle and longer numbers stretch it into a capsule.
    badge_->setMinimumWidth(22);
    badge_->setFixedHeight(22);
    badge_->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 11px; padding: 2px 7px;"
                                         "font-weight: 700;")
                              .arg(KestrumColors::danger.name()));
    // Stays hidden until setCount() gets a number above 0, so rows that never call it show no
    // badge.
    badge_->hide();
    auto* chevron = new QLabel(this);
    chevron->setPixmap(appIcon(AppIcon::chevronRight, KestrumColors::muted).pixmap(18, 18));
    row->addWidget(iconLabel_);
    // The stretch of 1 gives the spare width to the texts, which pushes the badge and the chevron
    // to the right edge.
    row->addLayout(texts, 1);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    row->addWidget(chevron);
    // The whole row is one tap target.
    for (auto* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Remembers the icon as well as drawing it, because iconShown() could not tell it from the label's
// pixmap.
void SystemPageRow::setIcon(AppIcon icon, const QColor& color)
{
    icon_ = icon;
    iconLabel_->setPixmap(appIcon(icon, color).pixmap(20, 20));
}

void SystemPageRow::setSubtitle(const QString& subtitle)
{
    subtitle_->setText(subtitle);
}

// The text is written even when the badge is hidden: 0 sets "0" but does not show it, and a
// negative count hides the badge too.
void SystemPageRow::setCount(int count)
{
    badge_->setText(QString::number(count));
    badge_->setVisible(count > 0);
}

QString SystemPageRow::title() const
{
    return title_->text();
}

QString SystemPageRow::subtitle() const
{
    return subtitle_->text();
}

// The sync action looks up the service when a run starts, not when the page is built. It and the
// click handlers hold `ref` by reference, so the container must outlive the page. The controller
// is a child of the page and is deleted with it.
SystemScreenV2::SystemScreenV2(ProviderContainer& ref, std::shared_ptr<const Clock> clock, QWidget* parent)
    : QWidget(parent), ref_(ref),
      sync_(new SystemSyncController(
          ref, [&ref] { return ref.read(syncServiceProvider)->syncNow(); }, std::move(clock), this))
{
    setObjectName(QStringLiteral("SystemScreenV2"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildKestrumAppBar(ref, QStringLiteral("System"), {}, this));

    auto* scroll = new QScrollArea(this);
    // Lets the content follow the width of the viewport, which the word-wrapped labels need to
    // break their lines.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(16);

    // Where the database's folder is not the user's alone: first, as it is about all their work.
    folderCard_ = card(content);
    folderCard_->setObjectName(QStringLiteral("DatabaseFolderCard"));
    auto* folderColumn = new QVBoxLayout(folderCard_);
    folderColumn->setContentsMargins(16, 14, 16, 14);
    folderWarning_ = new QLabel(folderCard_);
    folderWarning_->setObjectName(QStringLiteral("DatabaseFolderWarning"));
    folderWarning_->setWordWrap(true);
    folderWarning_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folderWarning_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::danger.name()));
    folderColumn->addWidget(folderWarning_);
    column->addWidget(folderCard_);

    // The sync card.
    auto* syncCard = card(content);
    auto* syncColumn = new QVBoxLayout(syncCard);
    syncColumn->setContentsMargins(16, 14, 16, 16);
    syncColumn->setSpacing(8);
    auto* header = new QHBoxLayout();
    auto* syncTitle = new QLabel(QStringLiteral("Sync"), syncCard);
    syncTitle->setProperty("role", "title");
    header->addWidget(syncTitle);
    header->addStretch(1);
    // An empty place in the header that renderSync() fills with a pill, or leaves empty when there
    // is none to show.
    pillSlot_ = new QVBoxLayout();
    header->addLayout(pillSlot_);
    syncColumn->addLayout(header);
    lastRun_ = new QLabel(syncCard);
    lastRun_->setObjectName(QStringLiteral("SyncLastRun"));
    lastRun_->setProperty("role", "muted");
    summary_ = new QLabel(syncCard);
    summary_->setObjectName(QStringLiteral("SyncSummary"));
    error_ = new QLabel(syncCard);
    error_->setObjectName(QStringLiteral("SyncError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::danger.name()));
    syncColumn->addWidget(lastRun_);
    syncColumn->addWidget(summary_);
    syncColumn->addWidget(error_);
    recordsLost_ = new QLabel(syncCard);
    recordsLost_->setObjectName(QStringLiteral("SyncRecordsLost"));
    recordsLost_->setProperty("role", "muted");
    recordsLost_->setWordWrap(true);
    syncColumn->addWidget(recordsLost_);
    syncButton_ = new QPushButton(syncCard);
    syncButton_->setObjectName(QStringLiteral("SyncNowButton"));
    syncButton_->setProperty("variant", "filled");
    syncButton_->setFixedHeight(44);
    // This layout places the spinner at the left end of the button, over its surface; the button
    // still paints its own text.
    auto* buttonRow = new QHBoxLayout(syncButton_);
    buttonRow->setContentsMargins(16, 0, 16, 0);
    spinner_ = new CircularProgressIndicator(16, 2, Qt::white, syncButton_);
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    buttonRow->addWidget(spinner_);
    buttonRow->addStretch(1);
    syncColumn->addWidget(syncButton_);
    column->addWidget(syncCard);

    // The conflicts card.
    auto* conflictsCard = card(content);
    auto* conflictsColumn = new QVBoxLayout(conflictsCard);
    // No margins, so that the row's hover background and its click area reach the card's edges.
    conflictsColumn->setContentsMargins(0, 0, 0, 0);
    conflicts_ = new SystemPageRow(QStringLiteral("Sync conflicts"), conflictsCard);
    conflicts_->setObjectName(QStringLiteral("SyncConflictsRow"));
    conflictsColumn->addWidget(conflicts_);
    column->addWidget(conflictsCard);

    // Feedback.
    auto* section = new QLabel(QStringLiteral("Feedback").toUpper(), content);
    section->setProperty("role", "muted");
    column->addWidget(section);
    auto* feedbackCard = card(content);
    auto* feedbackColumn = new QVBoxLayout(feedbackCard);
    feedbackColumn->setContentsMargins(0, 0, 0, 0);
    feedbackColumn->setSpacing(0);
    bugRow_ = new SystemPageRow(QStringLiteral("Report a bug"), feedbackCard);
    bugRow_->setObjectName(QStringLiteral("ReportBugRow"));
    bugRow_->setIcon(AppIcon::bug, KestrumColors::textPrimary);
    bugRow_->setSubtitle(QStringLiteral("Send notes + optional screenshot"));
    featureRow_ = new SystemPageRow(QStringLiteral("Feature request"), feedbackCard);
    featureRow_->setObjectName(QStringLiteral("FeatureRequestRow"));
    featureRow_->setIcon(AppIcon::lightbulb, KestrumColors::textPrimary);
    featureRow_->setSubtitle(QStringLiteral("Tell us what would help"));
    feedbackColumn->addWidget(bugRow_);
    feedbackColumn->addWidget(makeHairline(feedbackCard));
    feedbackColumn->addWidget(featureRow_);
    column->addWidget(feedbackCard);
    // Takes up the height left over on a tall window, so the cards stay together at the top
    // instead of spreading out.
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    connect(sync_, &SystemSyncController::changed, this, &SystemScreenV2::renderSync);
    // A click handler cannot wait for the task, so it is run detached; progress and result come
    // back through the controller's changed signal.
    connect(syncButton_, &QPushButton::clicked, this, [this] { runDetached(sync_->runSync()); });
    // `from` is captured while the arguments of go() are prepared, before the route changes, so it
    // holds the route below this page and not "/sync-conflicts". The return callback captures
    // `ref` and not `this`, since the page is gone by the time it runs.
    connect(conflicts_, &QPushButton::clicked, this, [&ref] {
        // Going there drops this page: the conflicts page brings it back over the route below it.
        if (Router* router = ref.read(routerProvider))
            router->go(QStringLiteral("/sync-conflicts"),
                [&ref, from = router->location()] { returnToSystemScreen(ref, from); });
    });
    connect(bugRow_, &QPushButton::clicked, this,
        [this, &ref] { runDetached(showBugReportFlow(this, ref, kFeedbackRoute)); });
    connect(featureRow_, &QPushButton::clicked, this,
        [this, &ref] { runDetached(showFeatureRequestFlow(this, ref, kFeedbackRoute)); });

    connect(sync_, &SystemSyncController::openConflictCountChanged, this, &SystemScreenV2::renderConflicts);
    connect(sync_, &SystemSyncController::databaseFolderWarningChanged, this, &SystemScreenV2::renderFolderWarning);
    // The signals report only later changes, so the first state is drawn here. This must stay
    // below the code that creates the widgets, as the render methods use them without null checks.
    renderSync();
    renderConflicts();
    renderFolderWarning();
}

// Hides the whole card and not just the label when there is no warning; an empty frame would
// otherwise stay at the top of the page.
void SystemScreenV2::renderFolderWarning()
{
    folderWarning_->setText(sync_->databaseFolderWarning());
    folderCard_->setVisible(!sync_->databaseFolderWarning().isEmpty());
}

// Redraws the sync card from the controller, both at the start and after each changed signal.
void SystemScreenV2::renderSync()
{
    // The old pill is deleted and not reused, so a pointer from statusPill() is good only until
    // the next redraw. It must be set to null here because the `none` case below assigns nothing.
    if (pill_) {
        pillSlot_->removeWidget(pill_);
        delete pill_;
        pill_ = nullptr;
    }
    switch (sync_->pill()) {
    case SystemSyncController::Pill::ok:
        pill_ = new StatusPill(QStringLiteral("OK"), PillTone::success, AppIcon::check, this);
        break;
    case SystemSyncController::Pill::failed:
        pill_ = new StatusPill(QStringLiteral("Failed"), PillTone::danger, std::nullopt, this);
        break;
    case SystemSyncController::Pill::none:
        break;
    }
    if (pill_)
        pillSlot_->addWidget(pill_);

    // Each label is hidden when its value is missing, and a hidden widget takes no space in the
    // column, so the card shrinks to what there is to say.
    lastRun_->setText(sync_->lastRunText());
    lastRun_->setVisible(sync_->lastRunAt().has_value());
    // The check comes before the dereference because there may be no summary yet.
    summary_->setText(sync_->summary() ? systemSyncSummaryText(*sync_->summary()) : QString());
    summary_->setVisible(sync_->summary().has_value());
    error_->setText(sync_->error().value_or(QString()));
    error_->setVisible(sync_->error().has_value());
    recordsLost_->setText(sync_->recordsLostText().value_or(QString()));
    recordsLost_->setVisible(sync_->recordsLostText().has_value());

    const bool syncing = sync_->isSyncing();
    // Qt moves the focus away from a widget that gets disabled, so the button is switched through
    // the focus keeper and not directly.
    focusKeeper_.setEnabled(syncButton_, !syncing);
    syncButton_->setText(syncing ? QStringLiteral("Syncing…") : QStringLiteral("Sync now"));
    // Icon and spinner take turns: while a sync runs the icon is cleared and the spinner shows,
    // and afterwards the reverse.
    syncButton_->setIcon(syncing ? QIcon() : appIcon(AppIcon::sync, KestrumColors::onAccent));
    spinner_->setVisible(syncing);
}

// With 3 open conflicts the row gets the problem icon in the danger colour and a badge reading
// "3"; with 0 it gets the check icon in the success colour and no badge.
void SystemScreenV2::renderConflicts()
{
    const int count = sync_->openConflictCount();
    const bool open = count > 0;
    conflicts_->setIcon(
        open ? AppIcon::syncProblem : AppIcon::checkCircle, open ? KestrumColors::danger : KestrumColors::success);
    conflicts_->setSubtitle(syncConflictsSubtitle(count));
    conflicts_->setCount(count);
}

// Does nothing when there is no router to push onto.
void pushSystemScreen(ProviderContainer& ref)
{
    Router* router = ref.read(routerProvider);
    if (!router)
        return;
    // The page is built once it is on the navigator, so that its app bar offers Back.
    auto* host = new QWidget();
    host->setObjectName(QStringLiteral("SystemScreenHost"));
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    router->push(host);
    // The host owns the page as its parent, so deleting the host deletes the page and its
    // controller too.
    layout->addWidget(new SystemScreenV2(ref, systemClock(), host));
}

// The order matters: going to the location first puts it below the page that is then pushed. The
// page is built anew with its own controller, so nothing is carried over from the one that was
// left.
void returnToSystemScreen(ProviderContainer& ref, const QString& location)
{
    Router* router = ref.read(routerProvider);
    if (!router)
        return;
    router->go(location);
    pushSystemScreen(ref);
}

} // namespace corvanta
