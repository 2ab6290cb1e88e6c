/*
 * Shows two text buttons in a bottom sheet, notes which one was clicked and accepts. Closing it
 * without a click leaves the answer empty, so the caller can tell a dismissal from a choice; the
 * action itself is the caller's to run.
 */
#include "wizard/views/compose_overflow_sheet.h"

#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// The colour goes to both the icon and the style sheet, so the two match.
QPushButton* entry(AppIcon icon, const QColor& color, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(appIcon(icon, color, false, 20), text, parent);
    button->setIconSize(QSize(20, 20));
    button->setProperty("variant", "text");
    button->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; color: %1; }").arg(color.name()));
    return button;
}

} // namespace

ComposeOverflowSheet::ComposeOverflowSheet(QWidget* window) : BottomSheet(window, Heights{0.3, 0.2, 0.6})
{
    setObjectName(QStringLiteral("ComposeOverflowSheet"));
    classic_ = entry(AppIcon::history, KestrumColors::textPrimary,
        QStringLiteral("Open in Classic view\nFull legacy compose screen"), panel());
    delete_ = entry(AppIcon::trash, KestrumColors::danger, QStringLiteral("Delete draft"), panel());
    body()->addWidget(classic_);
    body()->addWidget(delete_);
    body()->addStretch(1);
    connect(classic_, &QPushButton::clicked, this, [this] {
        // Set before accept(), which ends the sheet and may let the waiting caller read answer().
        choice_ = Choice::classicView;
        accept();
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        choice_ = Choice::deleteDraft;
        accept();
    });
}

} // namespace corvanta
