/*
 * Lets the user pick the template for the auto flow's draft and preview it. The controller's state
 * decides what is shown: a pick goes out through setTemplate, and refresh() copies the stored
 * template and the enabled state back into the combo box. The card connects to no controller
 * signal itself, so refresh() has to be called after the state changes.
 */
#include "compose/views/compose_auto_flow_template_card.h"

#include "compose/auto_flow_rules.h"
#include "compose/compose_controller.h"
#include "compose/compose_screen_rules.h"
#include "compose/title_suggestions.h"
#include "compose/views/auto_flow_template_preview_dialog.h"
#include "ui/app_icons.h"
#include "ui/dialog_request.h"
#include "ui/kestrum_theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

Task<void> _showAutoFlowTemplatePreviewDialog(QPointer<QWidget> page, WizardDraftTemplateType type)
{
    // The page may have been destroyed before this runs; then no dialog is made.
    if (!page)
        co_return;
    auto shown = askAccepted(new AutoFlowTemplatePreviewDialog(type, page.data()));
    co_await shown;
}

ComposeAutoFlowTemplateCard::ComposeAutoFlowTemplateCard(ComposeController* controller, QWidget* parent)
    : QFrame(parent), controller_(controller)
{
    setObjectName(QStringLiteral("autoFlowTemplateCard"));
    // The selector names this one object because QLabel is a QFrame too: a bare QFrame rule would
    // draw the border around the labels inside.
    setStyleSheet(QStringLiteral("QFrame#autoFlowTemplateCard { border: 1px solid %1; border-radius: 10px; }")
                      .arg(KestrumColors::border.name()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout();
    auto* icon = new QLabel(this);
    icon->setPixmap(appIcon(AppIcon::book, KestrumColors::accent, false, 18).pixmap(18, 18));
    header->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Auto flow draft guide"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title, 1);
    layout->addLayout(header);

    layout->addWidget(new QLabel(QStringLiteral("Template type"), this));
    field_ = new QComboBox(this);
    field_->setObjectName(QStringLiteral("autoFlowTemplateType"));
    // Each item carries its enum value as an int, which the pick handler casts back and refresh()
    // searches for, so the order of the items is free to change.
    for (const WizardDraftTemplateType type : autoFlowTemplateTypes())
        field_->addItem(titleTemplateLabel(type), static_cast<int>(type));
    layout->addWidget(field_);

    auto* row = new QHBoxLayout();
    preview_ =
        new QPushButton(appIcon(AppIcon::eye, KestrumColors::accent, false, 18), QStringLiteral("Preview guide"), this);
    preview_->setProperty("variant", "tonal");
    row->addWidget(preview_);
    auto* hint = new QLabel(QStringLiteral("Used for Run auto flow seed draft generation."), this);
    hint->setWordWrap(true);
    hint->setProperty("role", "secondary");
    row->addWidget(hint, 1);
    layout->addLayout(row);

    // activated fires only for a pick by the user, so the setCurrentIndex in refresh() does not
    // write the state back to the controller.
    connect(field_, &QComboBox::activated, this, [this](int index) {
        if (controller_)
            controller_->autoFlow().setTemplate(static_cast<WizardDraftTemplateType>(field_->itemData(index).toInt()));
    });
    connect(preview_, &QPushButton::clicked, this, [this] {
        // The preview takes the template from the controller's state at the moment of the click,
        // not from the combo box.
        if (controller_)
            runDetached(_showAutoFlowTemplatePreviewDialog(window(), controller_->state().draftTemplateType));
    });
    refresh();
}

void ComposeAutoFlowTemplateCard::refresh()
{
    if (!controller_)
        return;
    const ComposeScreenState& state = controller_->state();
    // findData gives -1 for a template that is not in the list, and the combo box then shows no
    // selection.
    const int index = field_->findData(static_cast<int>(state.draftTemplateType));
    if (index != field_->currentIndex())
        field_->setCurrentIndex(index);
    field_->setEnabled(composeAutoFlowTemplateEnabled(state));
}

} // namespace corvanta
