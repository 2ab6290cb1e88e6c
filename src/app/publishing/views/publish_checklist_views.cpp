/*
 * Builds the cards and strips of the publish checklist page from plain values passed to their
 * constructors. The widgets hold no checklist logic: texts and counts come from the rules
 * functions, and user actions leave through callbacks supplied by the owner. They have no setters
 * for new data, so showing a changed state means building them again. Small helpers at the top
 * give the cards a common look, and the callbacks may be empty, in which case a click does
 * nothing.
 */
#include "publishing/views/publish_checklist_views.h"

#include "publishing/publish_checklist_rules.h"
#include "ui/app_icons.h"
#include "ui/components/elided_label.h"
#include "ui/components/flow_layout.h"
#include "ui/components/status_pill.h"
#include "ui/kestrum_theme.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

namespace corvanta {

namespace {

void makeCard(QFrame* frame)
{
    frame->setProperty("role", "card");
}

// Creates a wrapping text label. The default QColor is invalid, which stands for "no colour
// given"; a plain label therefore gets no style sheet of its own and keeps the inherited look.
QLabel* label(const QString& text, QWidget* parent, bool bold = false, const QColor& colour = QColor())
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    QString style;
    if (bold)
        style += QStringLiteral("font-weight: 600;");
    if (colour.isValid())
        style += QStringLiteral("color: %1;").arg(colour.name());
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

QLabel* iconLabel(AppIcon icon, const QColor& colour, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setPixmap(appIcon(icon, colour).pixmap(20, 20));
    // The fixed size keeps the icon column equally wide in each row, with two pixels to spare
    // around the 20-pixel icon.
    l->setFixedSize(22, 22);
    return l;
}

// The caller passes `ready` because the callers do not all derive it in the same way; the badge
// itself compares nothing.
StatusPill* scoreBadge(int passed, int total, bool ready, QWidget* parent)
{
    return new StatusPill(QStringLiteral("%1/%2").arg(passed).arg(total), ready ? PillTone::success : PillTone::amber,
        std::nullopt, parent);
}

} // namespace

PublishReadinessSummaryCard::PublishReadinessSummaryCard(
    int passed, int total, bool loading, std::function<void()> onCheck, QWidget* parent)
    : QFrame(parent)
{
    makeCard(this);
    // Zero checks do not count as ready, although 0 of 0 would compare equal. With 5 of 5 the
    // badge turns to the success tone, with 4 of 5 it stays amber.
    const bool ready = total >= 1 && passed == total;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 14, 16, 14);
    auto* head = new QHBoxLayout;
    title_ = label(readinessSummaryTitle(passed, total, loading), this, true);
    head->addWidget(title_, 1);
    head->addWidget(scoreBadge(passed, total, ready, this));
    outer->addLayout(head);
    row_ = new QBoxLayout(QBoxLayout::LeftToRight);
    text_ = label(readinessSummaryText(passed, total, loading), this, false, KestrumColors::textSecondary);
    row_->addWidget(text_, 1);
    check_ = new QPushButton(QStringLiteral("Check readiness"), this);
    check_->setProperty("variant", "outlined");
    // The callback is moved into the lambda, which lives as long as the connection. It is tested
    // first because calling an empty std::function throws.
    connect(check_, &QPushButton::clicked, this, [onCheck = std::move(onCheck)] {
        if (onCheck)
            onCheck();
    });
    row_->addWidget(check_);
    outer->addLayout(row_);
}

QString PublishReadinessSummaryCard::title() const
{
    return title_->text();
}

QString PublishReadinessSummaryCard::text() const
{
    return text_->text();
}

// Turns the existing layout instead of rebuilding it, so the label and the button stay the same
// objects. At a width of 560 they sit side by side, at 559 they are stacked.
void PublishReadinessSummaryCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Narrow cards put the button under the text across the whole width.
    row_->setDirection(event->size().width() >= 560 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

PublishChecklistPanel::PublishChecklistPanel(const std::vector<PublishReadinessCheck>& checks, QWidget* parent)
    : QFrame(parent)
{
    makeCard(this);
    // The size is cast to int before subtracting, which keeps the arithmetic signed. Five checks
    // with three passed give 2, shown as "2 blockers" in amber; zero gives "No blockers" in the
    // success colour.
    const int failed = int(checks.size()) - passedCount(checks);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    auto* head = new QHBoxLayout;
    head->addWidget(label(QStringLiteral("Human-sounding rubric"), this, true), 1);
    blockers_ = label(failed > 0 ? QStringLiteral("%1 blockers").arg(failed) : QStringLiteral("No blockers"), this,
        true, failed > 0 ? KestrumColors::amber : KestrumColors::success);
    // Undoes the wrapping that label() turns on, so the count stays on one line while the title
    // beside it takes the rest of the width.
    blockers_->setWordWrap(false);
    head->addWidget(blockers_);
    layout->addLayout(head);
    for (const PublishReadinessCheck& check : checks) {
        auto* row = new QFrame(this);
        row->setObjectName(QStringLiteral("checkRow"));
        // The selector names the row's object name because QLabel is itself a QFrame: a plain
        // QFrame rule would also draw a border around the icon and text labels inside.
        row->setStyleSheet(QStringLiteral("QFrame#checkRow { border: 1px solid %1; border-radius: 8px; }")
                               .arg((check.passed ? KestrumColors::border : KestrumColors::amber).name()));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->addWidget(iconLabel(check.passed ? AppIcon::checkCircle : AppIcon::error,
                                 check.passed ? KestrumColors::success : KestrumColors::amber, row),
            0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->addWidget(label(check.label, row, true));
        texts->addWidget(label(check.detail, row, false, KestrumColors::textSecondary));
        rowLayout->addLayout(texts, 1);
        layout->addWidget(row);
    }
}

QString PublishChecklistPanel::blockersText() const
{
    return blockers_->text();
}

PublishChecklistScopeStrip::PublishChecklistScopeStrip(const std::optional<QString>& projectName,
    const std::optional<QString>& postTitle, bool allPosts, std::function<void(bool)> onAllPostsChanged,
    QWidget* parent)
    : QFrame(parent)
{
    auto* flow = new FlowLayout(this, 12, 8);
    const auto pill = [this](AppIcon icon, const QString& text) {
        auto* p = new StatusPill(text, PillTone::muted, icon, this);
        // A long project or post name ends in "…": the pill gives way to a narrow window.
        p->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The minimum is capped at 120 but never exceeds what the text needs: a pill with a hint
        // of 300 may shrink to 120, one with a hint of 80 keeps 80.
        p->setMinimumWidth(std::min(p->sizeHint().width(), 120));
        p->setMaximumWidth(430);
        return p;
    };
    flow->addWidget(
        pill(AppIcon::folder, QStringLiteral("Project: ") + projectName.value_or(QStringLiteral("No project"))));
    flow->addWidget(
        pill(AppIcon::pencil, QStringLiteral("Post: ") + postTitle.value_or(QStringLiteral("No active post"))));
    auto* switchRow = new QWidget(this);
    auto* row = new QHBoxLayout(switchRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("Active post only"), switchRow));
    switch_ = new QCheckBox(switchRow);
    // Set before the toggled signal is connected, so building the strip does not report a change.
    // Otherwise each rebuild of the page would call back into its owner.
    switch_->setChecked(allPosts);
    switch_->setAccessibleName(QStringLiteral("Include all posts"));
    row->addWidget(switch_);
    row->addWidget(label(QStringLiteral("All posts"), switchRow, allPosts));
    connect(switch_, &QCheckBox::toggled, this, [onAllPostsChanged = std::move(onAllPostsChanged)](bool on) {
        if (onAllPostsChanged)
            onAllPostsChanged(on);
    });
    flow->addWidget(switchRow);
}

PublishChecklistDraftPanel::PublishChecklistDraftPanel(const std::vector<Draft>& drafts, const Draft& selected,
    const std::optional<Post>& activePost, bool allPosts, int passed, int total, std::optional<int> scopedSourceCount,
    Actions actions, QWidget* parent)
    : QFrame(parent)
{
    makeCard(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    auto* head = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->addWidget(label(QStringLiteral("Draft"), this, false, KestrumColors::muted));
    titles->addWidget(label(QStringLiteral("Publish readiness"), this, true));
    head->addLayout(titles, 1);
    head->addWidget(scoreBadge(passed, total, passed == total, this));
    layout->addLayout(head);

    layout->addWidget(label(QStringLiteral("Draft"), this, false, KestrumColors::textSecondary));
    drafts_ = new QComboBox(this);
    // Each entry carries the draft id as item data, which later lookups use in place of the
    // visible text, so two drafts with the same label stay distinct. Without a labelOf callback
    // the id itself is shown.
    for (const Draft& d : drafts)
        drafts_->addItem(actions.labelOf ? actions.labelOf(d) : d.id, d.id);
    // findData returns -1 when the selected draft is not in the list, and the box then shows no
    // current entry.
    drafts_->setCurrentIndex(drafts_->findData(selected.id));
    // Uses activated, which fires for a choice by the user and not for setCurrentIndex above, so
    // filling the box selects nothing by itself. The callback is copied into the lambda because
    // `actions` ends with the constructor.
    connect(drafts_, &QComboBox::activated, this, [this, select = actions.selectDraft](int index) {
        if (select)
            select(index < 0 ? std::nullopt : std::optional<QString>(drafts_->itemData(index).toString()));
    });
    layout->addWidget(drafts_);

    auto* chips = new QWidget(this);
    auto* chipFlow = new FlowLayout(chips, 8, 8);
    const bool ready = passed == total;
    chipFlow->addWidget(new StatusPill(checklistFixChipText(passed, total), ready ? PillTone::success : PillTone::amber,
        ready ? AppIcon::check : AppIcon::error, chips));
    chipFlow->addWidget(
        new StatusPill(checklistEvaluationContentType(selected, activePost), PillTone::muted, AppIcon::layers, chips));
    chipFlow->addWidget(
        new StatusPill(checklistSourcesChipText(scopedSourceCount), PillTone::muted, AppIcon::inbox, chips));
    layout->addWidget(chips);

    // A long title, intent or audience shows its first two lines, ending with "…"; the tooltip
    // holds it.
    const auto line = [&](const QString& name, const QString& value) {
        auto* row = new QHBoxLayout;
        row->addWidget(label(name, this, false, KestrumColors::muted), 0, Qt::AlignTop);
        auto* shown = new ElidedLabel(value, this);
        shown->setMaximumLines(2);
        shown->setToolTip(ElidedLabel::toolTipText(value));
        row->addWidget(shown, 1);
        layout->addLayout(row);
    };
    line(QStringLiteral("Post"), checklistPostLine(allPosts, selected, activePost));
    // Only a missing value becomes "n/a"; a value that is present but empty is shown as it is.
    line(QStringLiteral("Intent"), selected.intent.value_or(QStringLiteral("n/a")));
    line(QStringLiteral("Audience"), selected.audience.value_or(QStringLiteral("n/a")));

    auto* buttons = new QWidget(this);
    auto* buttonFlow = new FlowLayout(buttons, 8, 8);
    // Adds a button to the wrapping row and gives it its own copy of the action. The button
    // appears even when the action is empty.
    const auto button = [&](const QString& text, std::function<void()> action) {
        auto* b = new QPushButton(text, buttons);
        connect(b, &QPushButton::clicked, this, [action = std::move(action)] {
            if (action)
                action();
        });
        buttonFlow->addWidget(b);
    };
    button(QStringLiteral("Open in compose"), actions.openInCompose);
    button(QStringLiteral("Copy report"), actions.copyReport);
    button(QStringLiteral("Copy revision prompt"), actions.copyRevisionPrompt);
    layout->addWidget(buttons);
}

// The card is the same in both scopes except for its hint: `allPosts` chooses between asking for
// any draft and asking for one on the active post.
EmptyChecklistDraftCard::EmptyChecklistDraftCard(bool allPosts, std::function<void()> openCompose, QWidget* parent)
    : QFrame(parent)
{
    makeCard(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(label(QStringLiteral("No draft selected"), this, true));
    layout->addWidget(label(allPosts ? QStringLiteral("Create a draft before running publish checks.")
                                     : QStringLiteral("Create a draft for the active post before running checks."),
        this, false, KestrumColors::textSecondary));
    auto* open = new QPushButton(QStringLiteral("Open compose"), this);
    connect(open, &QPushButton::clicked, this, [openCompose = std::move(openCompose)] {
        if (openCompose)
            openCompose();
    });
    layout->addWidget(open, 0, Qt::AlignLeft);
}

// Shows fixed guidance only: the steps are not clickable, and nothing here tracks how far the user
// has got.
AssistedPublishFlowPanel::AssistedPublishFlowPanel(QWidget* parent) : QFrame(parent)
{
    makeCard(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(label(QStringLiteral("Assisted publish flow"), this, true));
    // The texts are plain char literals converted with fromLatin1 below, so a new step must stay
    // within Latin-1 or the conversion has to change. The steps appear in array order.
    const struct {
        AppIcon icon;
        const char* title;
        const char* line;
    } steps[] = {
        {AppIcon::copy, "Copy variant text", "Compose variant actions"},
        {AppIcon::link, "Open platform composer", "Use the platform-specific open action"},
        {AppIcon::check, "Confirm posted and log URL", "Record final status in Compose"},
    };
    for (const auto& step : steps) {
        auto* row = new QHBoxLayout;
        row->addWidget(iconLabel(step.icon, KestrumColors::accent, this), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->addWidget(label(QString::fromLatin1(step.title), this, true));
        texts->addWidget(label(QString::fromLatin1(step.line), this, false, KestrumColors::textSecondary));
        row->addLayout(texts, 1);
        layout->addLayout(row);
    }
}

} // namespace corvanta
