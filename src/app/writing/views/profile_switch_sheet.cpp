/*
 * Shows the profiles as a scrolling column of row buttons above a fixed button for creating a new
 * one. A click on either kind stores a choice and then accepts the sheet. The header's answer()
 * hands that choice out once the sheet has a non-zero result, so a dismissed sheet yields nothing.
 * Nothing here loads or creates a profile; the caller acts on the answer.
 */
#include "writing/views/profile_switch_sheet.h"

#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanta {

SwitcherRow::SwitcherRow(const QString& name, bool selected, QWidget* parent) : QPushButton(parent), selected_(selected)
{
    setObjectName(QStringLiteral("SwitcherRow"));
    setAccessibleName(name);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(48);
    setStyleSheet(
        QStringLiteral("QPushButton#SwitcherRow { border-radius: 10px; border: 1px solid %1; background: %2; }")
            .arg(selected ? KestrumColors::accent.name() : KestrumColors::border.name(),
                selected ? KestrumColors::accentTint.name(QColor::HexArgb) : KestrumColors::card.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    auto* label = new QLabel(name, this);
    label->setObjectName(QStringLiteral("SwitcherRowName"));
    // Mouse events pass through to the button beneath, so a press on the name counts as a press on
    // the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label, 1);
    if (selected) {
        auto* check = new QLabel(this);
        check->setPixmap(appIcon(AppIcon::check, KestrumColors::accent, false, 18).pixmap(18, 18));
        check->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(check);
    }
}

ProfileSwitchSheet::ProfileSwitchSheet(
    QWidget* window, const std::vector<StyleProfile>& profiles, const QString& currentId)
    : BottomSheet(window, {0.55, 0.3, 0.9})
{
    setObjectName(QStringLiteral("ProfileSwitchSheet"));
    auto* title = new QLabel(QStringLiteral("Switch profile"), panel());
    title->setProperty("role", "heading");
    body()->addWidget(title);

    // Created without a parent because scroll->setWidget() below takes ownership.
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const StyleProfile& profile : profiles) {
        auto* row = new SwitcherRow(profile.voiceName, profile.id == currentId, list);
        rows_.push_back(row);
        column->addWidget(row);
        // The id is copied into the handler, since the profiles vector belongs to the caller and
        // may be gone when the click comes.
        connect(row, &QPushButton::clicked, this, [this, id = profile.id] {
            choice_ = VoiceProfileScreenController::SwitcherChoice{id};
            accept();
        });
    }
    column->addStretch(1);
    auto* scroll = new QScrollArea(panel());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    body()->addWidget(scroll, 1);

    create_ = new QPushButton(QStringLiteral("Create new profile"), panel());
    create_->setProperty("variant", "outlined");
    create_->setIcon(appIcon(AppIcon::plus, KestrumColors::textPrimary, false, 18));
    body()->addWidget(create_);
    connect(create_, &QPushButton::clicked, this, [this] {
        // A choice holding nullopt means "create new", whereas an empty choice_ means nothing was
        // picked.
        choice_ = VoiceProfileScreenController::SwitcherChoice{std::nullopt};
        accept();
    });
}

} // namespace corvanta
