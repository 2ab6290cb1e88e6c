/*
 * Supplies the frame for job configuration dialogs: a scrolling column, an optional slot section
 * and the closing buttons. A derived constructor fills column_ from top to bottom, and the
 * position of the slot section follows from when addSlotSection() is called. That call must come
 * before the other slot methods, which use the widgets it creates without checking them. The
 * derived class keeps the data and passes in callbacks for Add Slot and Save.
 */
#include "research/views/job_config_dialog.h"

#include "research/views/job_widgets.h"
#include "ui/dialog_fit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {
constexpr int kJobConfigColumnWidth = 760;
} // namespace

JobConfigDialog::JobConfigDialog(const QString& objectName, const QString& title, QWidget* parent) : QDialog(parent)
{
    setObjectName(objectName);
    setWindowTitle(title);
    setModal(true);
    outer_ = new QVBoxLayout(this);
    content_ = new QWidget();
    column_ = new QVBoxLayout(content_);
    auto* scroll = new DialogBodyScroll(content_, this);
    scroll->setPreferredWidth(kJobConfigColumnWidth);
    // The stretch gives spare height to the scroll area, so the buttons added later stay at the
    // bottom edge.
    outer_->addWidget(scroll, 1);
    fitDialogToScreen(this);
}

// Entries show shown(value) but are looked up by the raw value. With values "a" and "b" and
// current "c", "c" is appended as index 2 and selected. An empty current value that is not listed
// adds nothing, and the box stays on its first entry.
QComboBox* JobConfigDialog::choiceBox(
    const QStringList& values, const QString& current, QString (*shown)(const QString&), QWidget* parent)
{
    auto* box = new QComboBox(parent);
    for (const QString& value : values)
        box->addItem(shown(value), value);
    const int index = box->findData(current);
    if (index >= 0)
        box->setCurrentIndex(index);
    else if (!current.isEmpty()) {
        box->addItem(shown(current), current);
        box->setCurrentIndex(box->count() - 1);
    }
    return box;
}

QString JobConfigDialog::upperCased(const QString& text)
{
    return text.toUpper();
}

void JobConfigDialog::addSlotSection(std::function<void()> onAddSlot)
{
    // Starts without text; clearSlotRows() sets the title that fits the preset.
    slotsHeading_ = buildHeading(QString(), content_);
    column_->addWidget(slotsHeading_);
    slotArea_ = new QWidget(content_);
    slotLayout_ = new QVBoxLayout(slotArea_);
    slotLayout_->setContentsMargins(0, 0, 0, 0);
    column_->addWidget(slotArea_);
    addSlot_ = new QPushButton(QStringLiteral("Add Slot"), content_);
    connect(addSlot_, &QPushButton::clicked, this, std::move(onAddSlot));
    column_->addWidget(addSlot_, 0, Qt::AlignLeft);
}

QList<QWidget*> JobConfigDialog::slotRows() const
{
    // Finds rows by the object name and parent that addSlotRow() gives them, so both must stay in
    // step. Widgets nested inside a row are not searched.
    return slotArea_->findChildren<QWidget*>(QStringLiteral("SlotEditor"), Qt::FindDirectChildrenOnly);
}

void JobConfigDialog::clearSlotRows(bool custom)
{
    // Deleted at once and not with deleteLater(), so that slotRows() does not list old rows beside
    // the new ones. The loop runs over a returned list, which the deletions do not alter.
    for (QWidget* row : slotRows())
        delete row;
    slotsHeading_->setText(custom ? QStringLiteral("Custom Slots") : QStringLiteral("Slots Preview"));
}

QWidget* JobConfigDialog::addSlotRow()
{
    auto* row = new QWidget(slotArea_);
    row->setObjectName(QStringLiteral("SlotEditor"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    slotLayout_->addWidget(row);
    return row;
}

// The row must already have a layout, as those from addSlotRow() do. Label and field are appended,
// so the call order is the order from left to right.
void JobConfigDialog::addLabelledField(QWidget* row, const QString& label, QWidget* field)
{
    auto* name = new QLabel(label, row);
    name->setProperty("role", "secondary");
    name->setBuddy(field);
    field->setAccessibleName(label);
    row->layout()->addWidget(name);
    row->layout()->addWidget(field);
}

void JobConfigDialog::showAddSlot(bool custom, bool canAdd)
{
    // Hidden outside the custom preset; within it, the button stays visible but disabled when no
    // further slot may be added.
    addSlot_->setVisible(custom);
    addSlot_->setEnabled(canAdd);
}

void JobConfigDialog::addButtons(std::function<void()> onSave)
{
    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    save_ = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // onSave() runs before accept(), so the derived dialog's answer is in place when the dialog
    // finishes. It returns nothing and so cannot keep the dialog open.
    connect(save_, &QPushButton::clicked, this, [this, onSave = std::move(onSave)] {
        onSave();
        accept();
    });
    outer_->addWidget(buttons);
}

} // namespace corvanta
