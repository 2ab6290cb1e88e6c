#pragma once

#include "core/task.h"
#include "research/automation_config_form.h"
#include "research/views/job_config_dialog.h"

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
class AutomationConfigDialog : public JobConfigDialog {
    Q_OBJECT
public:
    AutomationConfigDialog(const AutomationConfigDraft& draft, const std::optional<QString>& postTitle,
        const QString& projectName, QWidget* parent);

    std::optional<AutomationConfigDraft> answer() const { return answer_; }
    const AutomationConfigForm& form() const { return form_; }

private:
    void rebuildSlots();

    AutomationConfigForm form_;
    std::optional<AutomationConfigDraft> answer_;
};

// Opens the dialog over `page` and waits: the saved draft, or nothing on Cancel or dismissal.
Task<std::optional<AutomationConfigDraft>> showAutomationConfigDialog(
    QPointer<QWidget> page, AutomationConfigDraft draft, std::optional<QString> postTitle, QString projectName);

} // namespace corvanta
