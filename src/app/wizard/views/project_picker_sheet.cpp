#include "wizard/views/project_picker_sheet.h"

#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"
#include "wizard/topic_rules.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanta {

namespace {

QPushButton* pickRow(const QString& title, const QString& subtitle, bool selected, QWidget* parent)
{
    auto* row = new QPushButton(title + QLatin1Char('\n') + subtitle, parent);
    if (selected)
        row->setIcon(appIcon(AppIcon::check, KestrumColors::accent, false, 18));
    row->setLayoutDirection(Qt::RightToLeft);
    row->setCursor(Qt::PointingHandCursor);
    row->setProperty("selected", selected);
    row->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; border-radius: 10px;"
                       " border: 1px solid %1; background: %2; }")
            .arg(selected ? KestrumColors::accent.name() : KestrumColors::border.name(),
                selected ? KestrumColors::accentTint.name(QColor::HexArgb) : QStringLiteral("transparent")));
    return row;
}

} // namespace

ProjectPickerSheet::ProjectPickerSheet(
    const std::vector<Project>& projects, const std::optional<QString>& currentProjectId, QWidget* window)
    : BottomSheet(window, Heights{0.5, 0.3, 0.9})
{
    setObjectName(QStringLiteral("ProjectPickerSheet"));
    auto* heading = new QLabel(QStringLiteral("Pick project"), panel());
    heading->setProperty("role", "heading");
    body()->addWidget(heading);
    auto* scroll = new QScrollArea(panel());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* layout = new QVBoxLayout(list);
    layout->setSpacing(8);
    const bool none = !currentProjectId || currentProjectId->isEmpty();
    auto add = [&](QPushButton* row, const QString& id) {
        layout->addWidget(row);
        rows_.append(row);
        connect(row, &QPushButton::clicked, this, [this, id] {
            choice_ = id;
            accept();
        });
    };
    add(pickRow(QStringLiteral("No project"), QStringLiteral("Keep this post out of any workspace"), none, list),
        QString());
    for (const Project& p : projects)
        add(pickRow(p.name, projectPickerSubtitle(p), !none && p.id == *currentProjectId, list), p.id);
    layout->addStretch(1);
    scroll->setWidget(list);
    body()->addWidget(scroll, 1);
}

} // namespace corvanta
