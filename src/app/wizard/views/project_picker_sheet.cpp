/*
 * Builds a sheet with one button per project after a "No project" row, and keeps the id of the row
 * that was clicked. The constructor makes all rows at once: pickRow() gives a row its look, and
 * the local `add` places it, records it and connects its click. The id is stored before the sheet
 * accepts, so the answer is ready for whoever reacts to the closing.
 */
#include "wizard/views/project_picker_sheet.h"

#include "ui/app_icons.h"
#include "ui/components/elided_label.h"
#include "ui/kestrum_theme.h"
#include "wizard/topic_rules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanta {

namespace {

QLabel* rowLine(const QString& text, bool muted, QWidget* parent)
{
    auto* label = new ElidedLabel(text, parent);
    if (muted)
        label->setProperty("role", "muted");
    // Clicks and hovering pass through to the button underneath, so the whole row acts as one
    // target.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A button sized by the lines it holds.
class PickRowButton final : public QPushButton {
public:
    using QPushButton::QPushButton;
    // QPushButton measures its own text and icon and not a layout placed inside it, so without
    // these overrides the row would be too low for its two lines.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override
    {
        return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
    }
};

// The title over its description, each one line that ends with "…" where the sheet is narrower,
// so a long description never widens the list past the window.
QPushButton* pickRow(const QString& title, const QString& subtitle, bool selected, QWidget* parent)
{
    auto* row = new PickRowButton(parent);
    row->setAccessibleName(title);
    row->setToolTip(ElidedLabel::toolTipText(title + QLatin1Char('\n') + subtitle));
    row->setCursor(Qt::PointingHandCursor);
    row->setProperty("selected", selected);
    // Ignored lets the list set the width whatever the hint says; Fixed holds the height to the
    // hint.
    row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The tint is written with its alpha channel, which the plain name() form would drop.
    row->setStyleSheet(QStringLiteral("QPushButton { border-radius: 10px; border: 1px solid %1; background: %2; }")
                           .arg(selected ? KestrumColors::accent.name() : KestrumColors::border.name(),
                               selected ? KestrumColors::accentTint.name(QColor::HexArgb) : QStringLiteral("transparent")));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 12, 10);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(rowLine(title, false, row));
    texts->addWidget(rowLine(subtitle, true, row));
    layout->addLayout(texts, 1);
    if (selected) {
        auto* check = new QLabel(row);
        check->setPixmap(appIcon(AppIcon::check, KestrumColors::accent, false, 18).pixmap(18, 18));
        check->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(check, 0, Qt::AlignVCenter);
    }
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
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* layout = new QVBoxLayout(list);
    layout->setSpacing(8);
    // A missing id and an empty one both mean that no project is set, and both mark the first row.
    const bool none = !currentProjectId || currentProjectId->isEmpty();
    // Rows are recorded in display order: index 0 is "No project" and the project at i is at i +
    // 1. `add` may capture by reference because it is used just within the constructor, while the
    // click handler runs later and so copies the id.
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
    // Takes up the spare height, so a short list stays at the top.
    layout->addStretch(1);
    scroll->setWidget(list);
    body()->addWidget(scroll, 1);
}

} // namespace corvanta
