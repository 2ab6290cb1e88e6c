/*
 * Shows title suggestions as clickable chips, with a button that asks the controller for new ones.
 * Sources or a load error arrive through setSources, and the controller signals its own changes;
 * both routes end in refresh, which derives the display from sources_, error_ and the controller's
 * state. Clicks do not alter the card directly: they start controller tasks, and the card follows
 * at the next refresh.
 */
#include "compose/views/compose_title_card.h"

#include "compose/compose_controller.h"
#include "compose/compose_polish_rules.h"
#include "compose/title_suggestions.h"
#include "core/task.h"
#include "ui/app_icons.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/flow_layout.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

ComposeTitleSuggestionsCard::ComposeTitleSuggestionsCard(ComposeController* controller, QWidget* parent)
    : QFrame(parent), controller_(controller)
{
    setObjectName(QStringLiteral("TitleSuggestionsCard"));
    setProperty("role", "card");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(appIcon(AppIcon::lightbulb, KestrumColors::amber).pixmap(18, 18));
    head->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Title suggestions"), this);
    title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    head->addWidget(title, 1);
    spinner_ = new CircularProgressIndicator(14, 2, KestrumColors::accent, this);
    head->addWidget(spinner_);
    generate_ = new QPushButton(appIcon(AppIcon::sparkles, KestrumColors::accent), QStringLiteral("Generate"), this);
    generate_->setFlat(true);
    // controller_ is a QPointer and turns null once the controller is destroyed, so the click
    // checks it again. Sources that are still loading go out as an empty list.
    connect(generate_, &QPushButton::clicked, this, [this] {
        if (controller_)
            runDetached(controller_->titles().refreshTitleSuggestions(sources_.value_or(std::vector<SourceItem>{})));
    });
    head->addWidget(generate_);
    layout->addLayout(head);
    info_ = new QLabel(this);
    info_->setProperty("role", "muted");
    info_->setFont(scaledFont(info_->font(), 0.85));
    layout->addWidget(info_);
    chipBox_ = new QWidget(this);
    // The layout installs itself on chipBox_, and refresh reaches it again through
    // chipBox_->layout().
    new FlowLayout(chipBox_, 8, 8);
    layout->addWidget(chipBox_);
    empty_ = new QLabel(QStringLiteral("Add source titles or notes to get suggestions."), this);
    empty_->setWordWrap(true);
    layout->addWidget(empty_);
    errorLine_ = new QLabel(this);
    errorLine_->setWordWrap(true);
    errorLine_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::amber.name()));
    layout->addWidget(errorLine_);
    if (controller_)
        connect(controller_, &ComposeController::changed, this, &ComposeTitleSuggestionsCard::refresh);
    // Neither sources_ nor error_ is set yet, so this first pass shows the loading state with the
    // spinner on.
    refresh();
}

void ComposeTitleSuggestionsCard::setSources(
    std::optional<std::vector<SourceItem>> sources, std::optional<QString> error)
{
    // The pair encodes three states: both empty means loading, sources alone means ready, and an
    // error means failed, whatever the sources hold.
    sources_ = std::move(sources);
    error_ = std::move(error);
    refresh();
}

QList<QPushButton*> ComposeTitleSuggestionsCard::chips() const
{
    return chipBox_->findChildren<QPushButton*>();
}

QString ComposeTitleSuggestionsCard::infoText() const
{
    return info_->text();
}

void ComposeTitleSuggestionsCard::refresh()
{
    if (!controller_)
        return;
    const ComposeScreenState& state = controller_->state();
    // While the sources load, or after they failed, the card works from no sources.
    const std::vector<SourceItem> sources =
        error_ ? std::vector<SourceItem>{} : sources_.value_or(std::vector<SourceItem>{});
    const bool loading = !sources_ && !error_;
    // The spinner covers two waits, the source load and a title refresh, while the button below is
    // disabled for the refresh alone.
    spinner_->setVisible(loading || state.isRefreshingTitles);
    focusKeeper_.setEnabled(generate_, !state.isRefreshingTitles);
    const int selected = int(_selectedPolishSources(sources, state.excludedPolishSourceIds).size());
    info_->setText(titleSuggestionInfoLine(
        controller_->titles().titleSuggestionOriginLabel(sources), state.draftTemplateType, selected));
    const QStringList titles = controller_->titles().effectiveTitleSuggestions(sources, 4);
    // refresh runs at each controller change, so the chips are rebuilt only when the titles differ
    // from those last built.
    if (titles != shown_) {
        // chips() is read before new buttons are added, so only old ones are marked. deleteLater
        // lets a chip whose own click led here finish its signal first.
        for (QPushButton* chip : chips())
            chip->deleteLater();
        for (const QString& text : titles) {
            auto* chip = new QPushButton(chipBox_);
            chip->setIcon(appIcon(AppIcon::pencil, KestrumColors::accent));
            // Only the label is shortened, to 320 pixels; the "title" property and the click
            // handler keep the full text.
            chip->setText(fontMetrics().elidedText(text, Qt::ElideRight, 320));
            chip->setToolTip(QStringLiteral("Use title"));
            chip->setProperty("title", text);
            connect(chip, &QPushButton::clicked, this, [this, text] {
                if (controller_)
                    runDetached(controller_->titles().applyTitleSuggestion(text));
            });
            chipBox_->layout()->addWidget(chip);
        }
        shown_ = titles;
    }
    empty_->setVisible(titles.isEmpty());
    chipBox_->setVisible(!titles.isEmpty());
    errorLine_->setVisible(error_.has_value());
    errorLine_->setText(QStringLiteral("Source-backed titles unavailable: ") + error_.value_or(QString()));
}

} // namespace corvanta
