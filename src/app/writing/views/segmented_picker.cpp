/*
 * Lays out checkable buttons edge to edge in an exclusive group and reports clicks on them by
 * position.
 */
#include "writing/views/segmented_picker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace corvanta {

SegmentedPicker::SegmentedPicker(const QStringList& labels, int initial, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QToolButton(this);
        b->setText(labels[i]);
        b->setCheckable(true);
        b->setChecked(i == initial);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The group id is the label's index, so picked(), current(), setCurrent() and button() all
        // speak in positions.
        group_->addButton(b, i);
        row->addWidget(b);
    }
    group_->setExclusive(true);
    // idClicked follows clicks, not setChecked(), so setCurrent() emits nothing.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { emit picked(id); });
}

int SegmentedPicker::current() const
{
    // Gives -1 when no button is checked, as after an initial index out of range.
    return group_->checkedId();
}

void SegmentedPicker::setCurrent(int index)
{
    if (auto* b = group_->button(index))
        b->setChecked(true);
}

QAbstractButton* SegmentedPicker::button(int index) const
{
    return group_->button(index);
}

} // namespace corvanta
