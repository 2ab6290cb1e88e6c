/*
 * Builds a bottom sheet with a heading and two text buttons, and turns a click on either into an
 * answer. Both clicks go through choose(), which records the choice and then accepts the sheet, so
 * whoever awaits the sheet reads answer() afterwards. Nothing else writes choice_, so a sheet
 * closed in another way answers nothing.
 */
#include "sources/views/source_row_menu_sheet.h"

#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// The subtitle goes on a second line of the same button text; an empty one adds no newline and
// leaves a one-line button.
QPushButton* entry(AppIcon icon, const QColor& color, const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* button = new QPushButton(
        appIcon(icon, color, false, 20), subtitle.isEmpty() ? title : title + QLatin1Char('\n') + subtitle, parent);
    button->setIconSize(QSize(20, 20));
    button->setProperty("variant", "text");
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; color: %1; }").arg(color.name()));
    return button;
}

} // namespace

SourceRowMenuSheet::SourceRowMenuSheet(const QString& title, QWidget* window)
    : BottomSheet(window, Heights{0.3, 0.2, 0.6})
{
    setObjectName(QStringLiteral("SourceRowMenuSheet"));
    auto* heading = new QLabel(panel());
    heading->setObjectName(QStringLiteral("SourceRowMenuTitle"));
    heading->setProperty("role", "heading");
    // Cut once, at 480 pixels; the tool tip keeps the whole title.
    heading->setText(heading->fontMetrics().elidedText(title, Qt::ElideRight, 480));
    heading->setToolTip(title);
    body()->addWidget(heading);
    assign_ = entry(AppIcon::folder, KestrumColors::textPrimary, QStringLiteral("Assign scope"),
        QStringLiteral("Project / post / global"), panel());
    assign_->setObjectName(QStringLiteral("SourceRowAssign"));
    delete_ = entry(AppIcon::trash, KestrumColors::danger, QStringLiteral("Delete source"), QString(), panel());
    delete_->setObjectName(QStringLiteral("SourceRowDelete"));
    body()->addWidget(assign_);
    body()->addWidget(delete_);
    body()->addStretch(1);
    connect(assign_, &QPushButton::clicked, this, [this] { choose(Choice::assignScope); });
    connect(delete_, &QPushButton::clicked, this, [this] { choose(Choice::deleteSource); });
}

void SourceRowMenuSheet::choose(Choice choice)
{
    // Stored before accept(), since closing the sheet lets the waiting code read answer().
    choice_ = choice;
    accept();
}

} // namespace corvanta
