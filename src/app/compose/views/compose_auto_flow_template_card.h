#pragma once

#include "core/task.h"
#include "writing/wizard_templates.h"

#include <QFrame>
#include <QPointer>

class QComboBox;
class QPushButton;

namespace corvanta {

class ComposeController;

// "Auto flow draft guide": the template whose skeleton the auto flow sends, stored on the post,
// and a preview of that skeleton.
class ComposeAutoFlowTemplateCard final : public QFrame {
    Q_OBJECT
public:
    ComposeAutoFlowTemplateCard(ComposeController* controller, QWidget* parent = nullptr);
    void refresh();
    QComboBox* templateField() const { return field_; }
    QPushButton* previewButton() const { return preview_; }

private:
    QPointer<ComposeController> controller_;
    QComboBox* field_ = nullptr;
    QPushButton* preview_ = nullptr;
};

// Shows the skeleton of `type`; returns once the dialog has closed.
Task<void> _showAutoFlowTemplatePreviewDialog(QPointer<QWidget> page, WizardDraftTemplateType type);

} // namespace corvanta
