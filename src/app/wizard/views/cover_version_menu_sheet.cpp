/*
 * Offers two actions for a cover version in a bottom sheet. Each entry records its choice and then
 * accepts; closing the sheet in another way leaves the choice empty, which a caller must treat as
 * "do nothing".
 */
#include "wizard/views/cover_version_menu_sheet.h"

#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// The style sheet aligns the text left, so the entry reads as a menu row rather than a centred
// button.
QPushButton* entry(AppIcon icon, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(appIcon(icon, KestrumColors::textPrimary, false, 20), text, parent);
    button->setIconSize(QSize(20, 20));
    button->setProperty("variant", "text");
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; color: %1; }")
                              .arg(KestrumColors::textPrimary.name()));
    return button;
}

} // namespace

CoverVersionMenuSheet::CoverVersionMenuSheet(QWidget* window) : BottomSheet(window, Heights{0.3, 0.2, 0.6})
{
    setObjectName(QStringLiteral("CoverVersionMenuSheet"));
    setActive_ = entry(AppIcon::checkCircle, QStringLiteral("Set as active cover"), panel());
    // The line break gives the entry a second line that explains the action.
    reference_ = entry(AppIcon::search,
        QStringLiteral("Use as reference for a new one\nRiff off this image with a fresh instruction"), panel());
    body()->addWidget(setActive_);
    body()->addWidget(reference_);
    // The stretch takes up spare height and keeps the entries at the top.
    body()->addStretch(1);
    connect(setActive_, &QPushButton::clicked, this, [this] {
        // Set before accept(), so the answer is in place when the sheet reports that it closed.
        choice_ = Choice::setActive;
        accept();
    });
    connect(reference_, &QPushButton::clicked, this, [this] {
        choice_ = Choice::useAsReference;
        accept();
    });
}

} // namespace corvanta
