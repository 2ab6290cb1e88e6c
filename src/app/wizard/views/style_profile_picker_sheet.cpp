/*
 * Fills a bottom sheet with one button per style profile and marks the current one. A click stores
 * its result in choice_ and then accepts the sheet. The answer has three forms: a profile id, an
 * engaged but empty text for clearing, and nullopt if no button was used.
 */
#include "wizard/views/style_profile_picker_sheet.h"

#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"
#include "wizard/style_rules.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanta {

StyleProfilePickerSheet::StyleProfilePickerSheet(
    const std::vector<StyleProfile>& profiles, const std::optional<QString>& currentProfileId, QWidget* window)
    : BottomSheet(window, Heights{0.5, 0.3, 0.9})
{
    setObjectName(QStringLiteral("StyleProfilePickerSheet"));
    auto* heading = new QLabel(QStringLiteral("Style profile"), panel());
    heading->setProperty("role", "heading");
    body()->addWidget(heading);
    auto* line = new QLabel(QStringLiteral("Apply a saved voice + style as the post's default."), panel());
    line->setProperty("role", "muted");
    body()->addWidget(line);
    auto* scroll = new QScrollArea(panel());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* layout = new QVBoxLayout(list);
    layout->setSpacing(8);
    // An empty id counts as no profile, so no row is marked and there is nothing to clear.
    const bool hasCurrent = currentProfileId && !currentProfileId->isEmpty();
    for (const StyleProfile& p : profiles) {
        const bool selected = hasCurrent && p.id == *currentProfileId;
        auto* row = new QPushButton(p.voiceName + QLatin1Char('\n') + styleProfileSubtitle(p), list);
        if (selected)
            row->setIcon(appIcon(AppIcon::check, KestrumColors::accent, false, 18));
        // Mirrors the button so that the tick comes after the text instead of before it.
        row->setLayoutDirection(Qt::RightToLeft);
        row->setProperty("selected", selected);
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; border-radius: 10px;"
                                          " border: 1px solid %1; }")
                               .arg(selected ? KestrumColors::accent.name() : KestrumColors::border.name()));
        layout->addWidget(row);
        rows_.append(row);
        // The id is copied into the handler because p refers to the caller's list, which need not
        // exist by the time of the click. choice_ is set before accept(), so the answer is in
        // place when the sheet closes.
        connect(row, &QPushButton::clicked, this, [this, id = p.id] {
            choice_ = id;
            accept();
        });
    }
    if (hasCurrent) {
        clear_ = new QPushButton(
            appIcon(AppIcon::close, KestrumColors::textPrimary, false, 16), QStringLiteral("Clear selection"), list);
        layout->addWidget(clear_);
        connect(clear_, &QPushButton::clicked, this, [this] {
            // Engages the optional with an empty text. Leaving it unset would read as a dismissal,
            // and the profile would stay.
            choice_ = QString();
            accept();
        });
    }
    layout->addStretch(1);
    scroll->setWidget(list);
    body()->addWidget(scroll, 1);
}

} // namespace corvanta
