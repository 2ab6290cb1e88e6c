/*
 * Lays out the analytics page and redraws it from its controller. The constructor builds the
 * widgets once, hands the controller callbacks for clipboard, messages and navigation, and draws
 * for the first time; after that the controller's changed signal runs render. Clicks are passed to
 * the controller. render picks the loading, failure or content page, refreshes chips and metric
 * labels in place, and rebuilds the rows of the panels. The readers at the end take texts and
 * buttons back out of the live widgets, so they rely on the object names, properties and order
 * given while building.
 */
#include "operations/views/analytics_screen.h"

#include "core/platform_providers.h"
#include "core/transient_message_host.h"
#include "operations/analytics_screen_controller.h"
#include "platform/clipboard.h"
#include "publishing/publish_vocabulary.h"
#include "sources/views/post_scope_header.h"
#include "ui/chip_button.h"
#include "ui/app_icons.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/components/thin_progress_bar.h"
#include "ui/kestrum_theme.h"
#include "ui/router.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Adds a titled card to the column and returns the empty layout under its title. Callers fill and
// clear that inner layout, so the title, which sits in the outer one, survives clearLayout.
QVBoxLayout* buildPanel(QVBoxLayout* column, QWidget* parent, const QString& objectName, const QString& title)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setProperty("role", "card");
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(8);
    auto* label = new QLabel(title, frame);
    label->setProperty("role", "title");
    layout->addWidget(label);
    column->addWidget(frame);
    auto* body = new QVBoxLayout();
    body->setSpacing(6);
    layout->addLayout(body);
    return body;
}

// Empties a panel before it is rebuilt. takeAt hands over the layout item, which is deleted here,
// while the widget behind it is a separate object and needs its own removal.
void clearLayout(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, so hiding keeps the old row from being painted
            // beside the new ones. Deleting at once could destroy a button whose own click is
            // still being handled.
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            while (QLayoutItem* child = inner->takeAt(0)) {
                if (QWidget* w = child->widget()) {
                    w->hide();
                    w->deleteLater();
                }
                delete child;
            }
        }
        delete item;
    }
}

QLabel* mutedText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", "muted");
    label->setObjectName(QStringLiteral("PanelMessage"));
    label->setWordWrap(true);
    return label;
}

// A label above a large value.
QWidget* metricCard(const QString& label, QLabel** value, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("MetricCard"));
    card->setStyleSheet(
        QStringLiteral("#MetricCard { background: %1; border-radius: 10px; }").arg(KestrumColors::cardRaised.name()));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(2);
    // The caption is made before the value label; dashboardValue takes the second label of a card
    // as its number.
    auto* caption = new QLabel(label, card);
    caption->setProperty("role", "muted");
    *value = new QLabel(card);
    (*value)->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700;"));
    layout->addWidget(caption);
    layout->addWidget(*value);
    return card;
}

// A tappable "LABEL  count" row of a split panel.
QPushButton* splitRow(const QString& label, int count, QWidget* parent)
{
    auto* row = new QPushButton(parent);
    row->setObjectName(QStringLiteral("SplitRow"));
    row->setCursor(Qt::PointingHandCursor);
    // The button has no text of its own, as name and count are child labels, so rowTexts reads
    // this property instead: the label "MANUAL" with count 3 gives "MANUAL 3".
    row->setProperty("rowText", label + QLatin1Char(' ') + QString::number(count));
    row->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; text-align: left; "
                                      "padding: 6px 4px; } QPushButton:hover { background: %1; }")
                           .arg(KestrumColors::cardRaised.name()));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 2, 6, 2);
    auto* name = new QLabel(label, row);
    auto* value = new QLabel(QString::number(count), row);
    value->setStyleSheet(QStringLiteral("font-weight: 700;"));
    layout->addWidget(name, 1);
    layout->addWidget(value);
    // The child labels cover the button; letting mouse events pass through them leaves hover,
    // cursor and click to the button.
    for (auto* child : row->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A push button sizes itself from its own text, here empty, and not from the layout inside it,
    // so the height is set by hand.
    row->setMinimumHeight(32);
    return row;
}

// Reads a panel from top to bottom: a label gives its text, another widget its "rowText" property.
// A panel's message for missing data is a label, so it appears in the list as the one entry.
QStringList rowTexts(QVBoxLayout* layout)
{
    QStringList texts;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* w = layout->itemAt(i)->widget();
        if (!w)
            continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            texts << label->text();
        else
            texts << w->property("rowText").toString();
    }
    return texts;
}

// Counts buttons only, so messages do not shift the index. Index 1 passes over the first button,
// seen as 0, and returns the second; an index past the last gives null.
QPushButton* rowAt(QVBoxLayout* layout, int index)
{
    int seen = 0;
    for (int i = 0; i < layout->count(); ++i)
        if (auto* button = qobject_cast<QPushButton*>(layout->itemAt(i)->widget()))
            if (seen++ == index)
                return button;
    return nullptr;
}

// The order is a contract with the value list in render, which fills the labels by position. A new
// metric needs an entry at the same place in both; with fewer values than labels, the at() call
// there would go out of range.
const char* const kMetricLabels[] = {"Posted logs", "Skipped logs", "Failed logs", "All logs", "Posted rate",
    "Queued posts", "Queue posted", "Queue skipped", "Queue failed", "Overdue queue"};

} // namespace

AnalyticsScreen::AnalyticsScreen(ProviderContainer& ref, std::shared_ptr<const Clock> clock, QWidget* parent)
    : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("AnalyticsScreen"));
    ProviderContainer* container = &ref;
    const QPointer<QWidget> page(this);
    AnalyticsScreenController::Deps deps;
    deps.clock = std::move(clock);
    deps.copyText = [container](const QString& text) { requirePlatformPlugin<Clipboard>(*container).setText(text); };
    deps.showMessage = [container](const QString& text) { showTransientMessage(*container, text); };
    deps.go = [container](const QString& location) {
        if (Router* router = container->read(routerProvider))
            router->go(location);
    };
    // A QPointer turns null when the page is destroyed, so this can still be asked afterwards,
    // where a raw pointer would dangle.
    deps.shown = [page] { return !page.isNull(); };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    export_ = new QPushButton(appIcon(AppIcon::inbox, KestrumColors::textPrimary), QStringLiteral("Export CSV"));
    export_->setObjectName(QStringLiteral("AnalyticsExportCsv"));
    export_->setProperty("variant", "text");
    outer->addWidget(buildKestrumAppBar(ref, QStringLiteral("Analytics"), {export_}, this));

    stack_ = new QStackedWidget(this);
    loading_ = new QWidget(stack_);
    auto* loadingLayout = new QVBoxLayout(loading_);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(
        new CircularProgressIndicator(28, 3, KestrumColors::accent, loading_), 0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    failure_ = new QLabel(stack_);
    failure_->setObjectName(QStringLiteral("AnalyticsFailure"));
    failure_->setAlignment(Qt::AlignCenter);
    failure_->setWordWrap(true);

    auto* scroll = new QScrollArea(stack_);
    scroll_ = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    content_ = new QWidget(scroll);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(16);
    column->addWidget(new PostScopeHeader(ref, content_));

    auto* chips = new QHBoxLayout();
    chips->setSpacing(6);
    for (AnalyticsWindow window : kAnalyticsWindows) {
        auto* chip = makeChipButton(analyticsWindowLabel(window), content_);
        // controller_ is set only near the end of the constructor; the lambda reads the member at
        // click time, so it can be connected before that.
        connect(chip, &QPushButton::clicked, this, [this, window] { controller_->setWindow(window); });
        windowChips_.push_back(chip);
        chips->addWidget(chip);
    }
    chips->addSpacing(12);
    allPosts_ = makeChipButton(QStringLiteral("All posts"), content_);
    // clicked is not sent by setChecked, so the update in render does not come back here as a new
    // request.
    connect(allPosts_, &QPushButton::clicked, this, [this](bool on) { controller_->setAllPosts(on); });
    chips->addWidget(allPosts_);
    chips->addStretch(1);
    column->addLayout(chips);

    auto* grid = new QGridLayout();
    grid->setSpacing(8);
    int index = 0;
    for (const char* label : kMetricLabels) {
        QLabel* value = nullptr;
        // Five cards to a row: index 7 lands in row 1, column 2, both counted from 0.
        grid->addWidget(metricCard(QString::fromLatin1(label), &value, content_), index / 5, index % 5);
        metrics_.emplace_back(QString::fromLatin1(label), value);
        ++index;
    }
    column->addLayout(grid);

    auto* buttons = new QHBoxLayout();
    openQueue_ = new QPushButton(QStringLiteral("Open queue"), content_);
    openHistory_ = new QPushButton(QStringLiteral("Open history"), content_);
    hint_ = new QPushButton(QStringLiteral("Copy window hint"), content_);
    buttons->addWidget(openQueue_);
    buttons->addWidget(openHistory_);
    buttons->addWidget(hint_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    dashboard_ =
        buildPanel(column, content_, QStringLiteral("BehaviorDashboard"), QStringLiteral("Behavior dashboard"));
    platforms_ = buildPanel(column, content_, QStringLiteral("PostedByPlatform"), QStringLiteral("Posted by platform"));
    modes_ = buildPanel(column, content_, QStringLiteral("PostedByMode"), QStringLiteral("Posted by mode"));
    trend_ = buildPanel(column, content_, QStringLiteral("TrendPanel"), QStringLiteral("Last 7 days trend"));
    column->addStretch(1);
    scroll->setWidget(content_);
    stack_->addWidget(loading_);
    stack_->addWidget(failure_);
    stack_->addWidget(scroll);
    outer->addWidget(stack_, 1);

    controller_ = new AnalyticsScreenController(ref, std::move(deps), this);
    connect(export_, &QPushButton::clicked, this, [this] { controller_->exportCsv(); });
    connect(openQueue_, &QPushButton::clicked, this, [this] { controller_->openQueue(); });
    connect(openHistory_, &QPushButton::clicked, this, [this] { controller_->openHistory(); });
    connect(hint_, &QPushButton::clicked, this, [this] { controller_->copyWindowHint(); });
    connect(controller_, &AnalyticsScreenController::changed, this, &AnalyticsScreen::render);
    // Draws the state the controller already has, since anything it signalled while being
    // constructed came before the connection above.
    render();
}

AnalyticsScreen::~AnalyticsScreen() = default;

// Uses the enum's value as the index, which holds while those values follow the order of
// kAnalyticsWindows, from which the chips are made; at() throws when the index is out of range.
QPushButton* AnalyticsScreen::windowChip(AnalyticsWindow window) const
{
    return windowChips_.at(static_cast<std::size_t>(window));
}

QString AnalyticsScreen::metricValue(const QString& label) const
{
    for (const auto& [name, value] : metrics_)
        if (name == label)
            return value->text();
    return {};
}

// The failure label keeps its text after the page has moved on, so the current page is checked
// first and an old failure is not reported.
QString AnalyticsScreen::bodyMessage() const
{
    if (stack_->currentWidget() == failure_)
        return failure_->text();
    return {};
}

void AnalyticsScreen::render()
{
    const AnalyticsScreenController& c = *controller_;
    const auto& logs = c.logs();
    const auto& posts = c.scheduledPosts();
    // Publish logs come first: their failure or loading hides the state of the queue data. An
    // error counts only once nothing is loading, so a retry that has no value yet shows the
    // loading page in place of the old failure.
    if (logs.hasError() && !logs.isLoading()) {
        failure_->setText(QStringLiteral("Failed loading publish logs: ") + logs.errorText());
        stack_->setCurrentWidget(failure_);
        return;
    }
    if (!logs.hasValue()) {
        stack_->setCurrentWidget(loading_);
        return;
    }
    if (posts.hasError() && !posts.isLoading()) {
        failure_->setText(QStringLiteral("Failed loading queue data: ") + posts.errorText());
        stack_->setCurrentWidget(failure_);
        return;
    }
    if (!posts.hasValue()) {
        stack_->setCurrentWidget(loading_);
        return;
    }
    stack_->setCurrentWidget(scroll_);

    for (std::size_t i = 0; i < windowChips_.size(); ++i)
        windowChips_[i]->setChecked(kAnalyticsWindows[i] == c.window());
    allPosts_->setChecked(c.allPosts());
    hint_->setEnabled(c.canCopyWindowHint());

    const AnalyticsOutcomeView v = c.view();
    const AnalyticsOutcomeSummary& s = v.summary;
    // Same order as kMetricLabels, ten of each: position 7, for example, is queueSkipped for
    // "Queue skipped".
    const QStringList values{QString::number(s.postedLogs), QString::number(s.skippedLogs),
        QString::number(s.failedLogs), QString::number(v.windowLogs.size()), v.postedRate,
        QString::number(s.queuedPosts), QString::number(s.queuePosted), QString::number(s.queueSkipped),
        QString::number(s.queueFailed), QString::number(s.overdueQueue)};
    for (std::size_t i = 0; i < metrics_.size(); ++i)
        metrics_[i].second->setText(values.at(qsizetype(i)));

    renderDashboard();

    clearLayout(platforms_);
    if (v.byPlatform.empty())
        platforms_->addWidget(mutedText(QStringLiteral("No posted logs in selected window."), content_));
    for (const auto& [platform, count] : v.byPlatform) {
        auto* row = splitRow(platform.toUpper(), count, content_);
        // The key is copied because the loop variable refers into v, which is gone when the click
        // comes. The platform is passed on as stored, while the row shows it in upper case.
        connect(row, &QPushButton::clicked, this, [this, key = platform] { controller_->openHistory(key); });
        platforms_->addWidget(row);
    }
    clearLayout(modes_);
    if (v.byMode.empty())
        modes_->addWidget(mutedText(QStringLiteral("No mode data in selected window."), content_));
    for (const auto& [mode, count] : v.byMode) {
        auto* row = splitRow(assistedPublishModeLabel(mode), count, content_);
        // The first argument, the platform in the rows above, stays empty, so history is asked for
        // by mode alone.
        connect(row, &QPushButton::clicked, this, [this, key = mode] { controller_->openHistory({}, key); });
        modes_->addWidget(row);
    }

    clearLayout(trend_);
    // A maximum of 0 would give the bars the range 0 to 0, which QProgressBar shows as a busy
    // indicator.
    if (v.trendMax == 0) {
        trend_->addWidget(mutedText(QStringLiteral("No posted activity in the last 7 days."), content_));
    } else {
        for (const DailyCount& day : v.trend) {
            auto* line = new QWidget(content_);
            line->setProperty("rowText", analyticsTrendLabel(day.day) + QLatin1Char(' ') + QString::number(day.count));
            auto* layout = new QHBoxLayout(line);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* label = new QLabel(analyticsTrendLabel(day.day), line);
            label->setFixedWidth(48);
            auto* bar = new QProgressBar(line);
            // The days share one scale: with a maximum of 8, a day of 4 fills half its bar.
            bar->setRange(0, v.trendMax);
            bar->setValue(day.count);
            bar->setTextVisible(false);
            bar->setFixedHeight(8);
            auto* count = new QLabel(QString::number(day.count), line);
            count->setFixedWidth(32);
            count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            layout->addWidget(label);
            layout->addWidget(bar, 1);
            layout->addWidget(count);
            trend_->addWidget(line);
        }
    }
}

// Draws the behavior panel from a source of its own, so a failure or a wait there stays inside
// this panel and the logs and queue figures remain on show.
void AnalyticsScreen::renderDashboard()
{
    clearLayout(dashboard_);
    const auto& value = controller_->summary();
    if (value.hasError() && !value.isLoading()) {
        auto* failure = mutedText(QStringLiteral("Behavior analytics unavailable: ") + value.errorText(), content_);
        failure->setObjectName(QStringLiteral("DashboardMessage"));
        dashboard_->addWidget(failure);
        return;
    }
    const Json* summary = value.valueOrNull();
    if (!summary) {
        dashboard_->addWidget(newThinProgressBar(content_));
        return;
    }
    const AnalyticsBehavior behavior = readAnalyticsBehavior(*summary);
    auto* grid = new QGridLayout();
    grid->setSpacing(8);
    int index = 0;
    for (const auto& [label, number] : behavior.cards) {
        QLabel* valueLabel = nullptr;
        QWidget* card = metricCard(label, &valueLabel, content_);
        card->setObjectName(QStringLiteral("DashboardCard"));
        card->setProperty("cardLabel", label);
        valueLabel->setText(QString::number(number));
        grid->addWidget(card, index / 4, index % 4);
        ++index;
    }
    // The grid sits in a widget of its own, so clearLayout hides and drops all the cards with that
    // one widget.
    auto* holder = new QWidget(content_);
    holder->setLayout(grid);
    grid->setContentsMargins(0, 0, 0, 0);
    dashboard_->addWidget(holder);
    auto addRow = [this](const QString& text) {
        auto* label = new QLabel(text, content_);
        label->setObjectName(QStringLiteral("DashboardRow"));
        dashboard_->addWidget(label);
    };
    if (!behavior.topFeatures.empty()) {
        auto* heading = new QLabel(QStringLiteral("Top feature usage"), content_);
        heading->setObjectName(QStringLiteral("DashboardRow"));
        heading->setStyleSheet(QStringLiteral("font-weight: 600;"));
        dashboard_->addWidget(heading);
        for (const auto& [feature, count] : behavior.topFeatures)
            addRow(feature + QStringLiteral(": ") + QString::number(count) + QStringLiteral(" runs"));
    }
    if (behavior.topRoutes.empty()) {
        auto* empty = mutedText(QStringLiteral("No server behavior data yet."), content_);
        // Named as a row, so dashboardRowTexts lists this sentence where the routes would be.
        empty->setObjectName(QStringLiteral("DashboardRow"));
        dashboard_->addWidget(empty);
    }
    for (const auto& [route, count] : behavior.topRoutes)
        addRow(route + QStringLiteral(": ") + QString::number(count) + QStringLiteral(" views"));
}

// Cards dropped by clearLayout stay below content_ until the event loop deletes them, so a search
// by name can meet old ones; those sit in a hidden holder and are passed over.
QString AnalyticsScreen::dashboardValue(const QString& label) const
{
    for (QWidget* card : content_->findChildren<QWidget*>(QStringLiteral("DashboardCard")))
        if (card->property("cardLabel").toString() == label && card->isVisibleTo(content_)) {
            const auto labels = card->findChildren<QLabel*>();
            return labels.size() > 1 ? labels.at(1)->text() : QString();
        }
    return {};
}

// Gives a text for a failure only; with data, or while the progress bar shows, it is empty.
QString AnalyticsScreen::dashboardMessage() const
{
    for (int i = 0; i < dashboard_->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(dashboard_->itemAt(i)->widget()))
            if (label->objectName() == QLatin1String("DashboardMessage"))
                return label->text();
    return {};
}

// Lists the feature heading, the feature lines and the routes in panel order. The holder of the
// cards is not a label, so their numbers are left out.
QStringList AnalyticsScreen::dashboardRowTexts() const
{
    QStringList texts;
    for (int i = 0; i < dashboard_->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(dashboard_->itemAt(i)->widget()))
            if (label->objectName() == QLatin1String("DashboardRow"))
                texts << label->text();
    return texts;
}

QStringList AnalyticsScreen::platformRowTexts() const
{
    return rowTexts(platforms_);
}

QStringList AnalyticsScreen::modeRowTexts() const
{
    return rowTexts(modes_);
}

QPushButton* AnalyticsScreen::platformRow(int index) const
{
    return rowAt(platforms_, index);
}

QPushButton* AnalyticsScreen::modeRow(int index) const
{
    return rowAt(modes_, index);
}

// Each trend line is a plain widget, read through the "rowText" property that render sets, as its
// visible parts are separate labels.
QStringList AnalyticsScreen::trendRowTexts() const
{
    return rowTexts(trend_);
}

} // namespace corvanta
