#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvanta {

// What the two job configuration dialogs share: a scrolling column 760 pixels wide (narrower
// on a small screen), the slot section with "Add Slot", and Cancel / Save below the column.
class JobConfigDialog : public QDialog {
    Q_OBJECT
public:
    QComboBox* presetBox() const { return preset_; }
    QPushButton* addSlotButton() const { return addSlot_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* slotsHeading() const { return slotsHeading_; }
    // One row per listed slot.
    QList<QWidget*> slotRows() const;

    // A drop-down of `values` shown through `shown`; a current value outside them is added, so
    // it stays shown and kept.
    static QComboBox* choiceBox(
        const QStringList& values, const QString& current, QString (*shown)(const QString&), QWidget* parent);
    static QString upperCased(const QString& text);

protected:
    JobConfigDialog(const QString& objectName, const QString& title, QWidget* parent);

    // The slot heading, rows and "Add Slot" at this point of the column.
    void addSlotSection(std::function<void()> onAddSlot);
    // Empties the slot rows and titles the section for the preset.
    void clearSlotRows(bool custom);
    // A new, empty slot row (laid out left to right) at the end of the section.
    QWidget* addSlotRow();
    // A field of a slot row with its name in front, so a filled field still says what it is.
    static void addLabelledField(QWidget* row, const QString& label, QWidget* field);
    void showAddSlot(bool custom, bool canAdd);
    // Cancel and Save under the column; Save runs `onSave` and accepts.
    void addButtons(std::function<void()> onSave);

    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QComboBox* preset_ = nullptr;

private:
    QVBoxLayout* outer_ = nullptr;
    QLabel* slotsHeading_ = nullptr;
    QWidget* slotArea_ = nullptr;
    QVBoxLayout* slotLayout_ = nullptr;
    QPushButton* addSlot_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace corvanta
