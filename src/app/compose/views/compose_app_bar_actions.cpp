/*
 * Keeps a row of compose action buttons in step with the controller's state and sends clicks back
 * to it. The constructor creates every widget once; refresh() then only shows, hides, enables and
 * relabels them, so it has to be called again after the state or the window width changes. Buttons
 * and overflow menu entries both end in run(), which picks the controller operation. The menu is
 * the exception to refresh(): it reads the state itself each time it opens.
 */
#include "compose/views/compose_app_bar_actions.h"

#include "compose/compose_controller.h"
#include "compose/views/compose_view_parts.h"
#include "ui/app_icons.h"
#include "ui/circular_progress_indicator.h"
#include "ui/font_scale.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace corvanta {

namespace {

constexpr int kActionIconSize = 20;
// The app bar's own gap between its items, kept between the actions held here.
constexpr int kAppBarSpacing = 4;

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new action here. The circle after it is the fallback for a value outside the listed ones.
AppIcon iconOf(ComposeAction action)
{
    switch (action) {
    case ComposeAction::runAutoFlow:
        return AppIcon::bolt;
    case ComposeAction::polishDraft:
        return AppIcon::wand;
    case ComposeAction::generateCoverImage:
        return AppIcon::image;
    case ComposeAction::generateVariants:
        return AppIcon::sparkles;
    case ComposeAction::exportVariantsCsv:
        return AppIcon::input;
    case ComposeAction::openPublishChecklist:
        return AppIcon::checklist;
    case ComposeAction::deleteDraft:
        return AppIcon::trash;
    }
    return AppIcon::circle;
}

} // namespace

// The order of the list is the order of the buttons from left to right. An action missing from it
// gets no slot, and actionButton() then returns null for it.
ComposeAppBarActions::ComposeAppBarActions(ComposeController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kAppBarSpacing);
    for (ComposeAction action : {ComposeAction::runAutoFlow, ComposeAction::polishDraft,
             ComposeAction::generateCoverImage, ComposeAction::generateVariants, ComposeAction::exportVariantsCsv,
             ComposeAction::openPublishChecklist, ComposeAction::deleteDraft}) {
        ActionSlot slot;
        // Button and spinner share a holder, so hiding the holder removes the whole action from
        // the row whichever of the two is showing.
        slot.holder = new QWidget(this);
        auto* row = new QHBoxLayout(slot.holder);
        // Only the polish action gets 8 extra pixels on its left, on top of the row's own spacing.
        row->setContentsMargins(action == ComposeAction::polishDraft ? 8 : 0, 0, 0, 0);
        slot.button = new QToolButton(slot.holder);
        slot.button->setIcon(appIcon(iconOf(action), KestrumColors::appBarForeground, false, kActionIconSize));
        slot.button->setAutoRaise(true);
        slot.spinner = new CircularProgressIndicator(18, 2.0, KestrumColors::accent, slot.holder);
        slot.spinner->hide();
        row->addWidget(slot.button);
        row->addWidget(slot.spinner);
        connect(slot.button, &QToolButton::clicked, this, [this, action] { run(action); });
        // The slot holds plain pointers to widgets owned by the Qt parent tree, so storing a copy
        // in the map is enough.
        actions_[action] = slot;
        layout->addWidget(slot.holder);
        // The overflow button is added right after the polish action, so in compact mode it
        // follows whatever is left of the first two actions and precedes the later ones.
        if (action == ComposeAction::polishDraft) {
            overflow_ = new QToolButton(this);
            overflow_->setIcon(appIcon(AppIcon::moreDots, KestrumColors::appBarForeground, false, kActionIconSize));
            overflow_->setToolTip(QStringLiteral("More compose actions"));
            overflow_->setAutoRaise(true);
            overflow_->setPopupMode(QToolButton::InstantPopup);
            auto* menu = new QMenu(overflow_);
            overflow_->setMenu(menu);
            connect(menu, &QMenu::aboutToShow, this, [this, menu] {
                // Entries are rebuilt at each opening. Clearing first deletes the menu's own old
                // items together with their connections, so entries neither pile up nor run twice.
                menu->clear();
                for (const ComposeMenuEntry& entry : overflowEntries()) {
                    QAction* item = menu->addAction(entry.label);
                    item->setEnabled(entry.enabled);
                    // An entry without an action is still listed, but choosing it does nothing.
                    if (entry.action) {
                        // Copied because `entry` is gone by the time the item is triggered.
                        const ComposeAction chosen = *entry.action;
                        connect(item, &QAction::triggered, this, [this, chosen] { run(chosen); });
                    }
                    if (entry.dividerAfter)
                        menu->addSeparator();
                }
            });
            layout->addWidget(overflow_);
        }
    }
    statusIcon_ = makeComposeIconLabel(AppIcon::warning, KestrumColors::amber, kActionIconSize, this);
    layout->addWidget(statusIcon_);
    draftLabel_ = new QLabel(this);
    draftLabel_->setAlignment(Qt::AlignCenter);
    // The theme's colour by role: a style sheet of its own would override the font.
    draftLabel_->setProperty("role", "secondary");
    draftLabel_->setFont(scaledFont(draftLabel_->font(), 0.8));
    layout->addWidget(draftLabel_);
}

// Looks the slot up with find() rather than [], which would insert an empty slot for an unknown
// action and cannot be used in a const method.
QToolButton* ComposeAppBarActions::actionButton(ComposeAction action) const
{
    const auto it = actions_.find(action);
    return it == actions_.end() ? nullptr : it->second.button;
}

std::vector<ComposeMenuEntry> ComposeAppBarActions::overflowEntries() const
{
    return _buildComposeToolbarOverflowMenuItems(controller_->state());
}

// Works in two passes: the width decides the starting visibility of every holder, then the actions
// built for this mode are shown again and updated. In compact mode only those actions remain
// outside the menu.
void ComposeAppBarActions::refresh(double windowWidth)
{
    const ComposeScreenState& state = controller_->state();
    compact_ = !showComposeDraftLabelInAppBar(windowWidth);
    for (auto& [action, slot] : actions_)
        slot.holder->setVisible(!compact_);
    for (const ComposeActionState& a : _buildComposeAppBarActions(state, compact_)) {
        ActionSlot& slot = actions_[a.action];
        slot.holder->setVisible(true);
        // Hiding a focused button hands the focus on too: let go of it first.
        if (!a.enabled)
            focusKeeper_.setEnabled(slot.button, false);
        slot.button->setToolTip(a.label);
        // A busy action swaps its button for the spinner in the same holder; the button returns
        // when `busy` is cleared.
        slot.button->setVisible(!a.busy);
        focusKeeper_.setEnabled(slot.button, a.enabled);
        slot.spinner->setVisible(a.busy);
    }
    overflow_->setVisible(compact_);
    statusIcon_->setVisible(state.statusError.has_value());
    // Without an error the tooltip is emptied, so an old message does not linger on the hidden
    // icon.
    statusIcon_->setToolTip(state.statusError.value_or(QString()));
    // Needs both a draft and enough width; the id is read below only when this holds.
    const bool label = state.draftId && !compact_;
    draftLabel_->setVisible(label);
    if (label)
        draftLabel_->setText(composeDraftLabel(*state.draftId, state.draftDeleted));
}

// The checklist opens through a direct call. The other operations return tasks, which are handed
// to runDetached(), so their results are not available to the caller here.
void ComposeAppBarActions::run(ComposeAction action)
{
    switch (action) {
    case ComposeAction::openPublishChecklist:
        controller_->openPublishChecklist();
        break;
    case ComposeAction::deleteDraft:
        runDetached(controller_->deleteDraft());
        break;
    case ComposeAction::generateVariants:
        runDetached(controller_->variantActions().generate());
        break;
    case ComposeAction::exportVariantsCsv:
        runDetached(controller_->variantActions().exportCsv());
        break;
    case ComposeAction::generateCoverImage:
        runDetached(controller_->covers().generate());
        break;
    case ComposeAction::polishDraft:
        runDetached(controller_->polish().polishDraft());
        break;
    case ComposeAction::runAutoFlow:
        runDetached(controller_->autoFlow().runFromDialog());
        break;
    }
}

} // namespace corvanta
