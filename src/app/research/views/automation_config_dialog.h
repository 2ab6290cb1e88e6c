#pragma once

#include "core/task.h"
#include "research/automation_config_form.h"

#include <QDialog>
#include <QPointer>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace corvanta {

// Edits a copy of an automation configuration draft; answers the built draft on Save.
class AutomationConfigDialog : public QDialog {
    Q_OBJECT
public:
    AutomationConfigDialog(const AutomationConfigDraft& draft, const std::optional<QString>& postTitle,
        const QString& projectName, QWidget* parent);

    std::optional<AutomationConfigDraft> answer() const { return answer_; }
    const AutomationConfigForm& form() const { return form_; }

    QComboBox* presetBox() const { return preset_; }
    QPushButton* addSlotButton() const { return addSlot_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* slotsHeading() const { return slotsHeading_; }
    // One row per listed slot: its three drop-downs.
    QList<QWidget*> slotRows() const;

private:
    void rebuildSlots();

    AutomationConfigForm form_;
    std::optional<AutomationConfigDraft> answer_;
    QComboBox* preset_ = nullptr;
    QLabel* slotsHeading_ = nullptr;
    QWidget* slotArea_ = nullptr;
    QVBoxLayout* slotLayout_ = nullptr;
    QPushButton* addSlot_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Opens the dialog over `page` and waits: the saved draft, or nothing on Cancel or dismissal.
Task<std::optional<AutomationConfigDraft>> showAutomationConfigDialog(
    QPointer<QWidget> page, AutomationConfigDraft draft, std::optional<QString> postTitle, QString projectName);

} // namespace corvanta
