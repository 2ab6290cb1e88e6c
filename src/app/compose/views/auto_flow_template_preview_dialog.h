#pragma once

#include "writing/wizard_templates.h"

#include <QDialog>

class QLabel;

namespace corvanta {

// The skeleton of one draft template with its placeholders, to read or copy.
class AutoFlowTemplatePreviewDialog final : public QDialog {
    Q_OBJECT
public:
    AutoFlowTemplatePreviewDialog(WizardDraftTemplateType type, QWidget* parent = nullptr);
    QLabel* previewText() const { return text_; }

private:
    QLabel* text_ = nullptr;
};

} // namespace corvanta
