#pragma once

#include "wizard/cover_step_controller.h"

#include <QDialog>
#include <optional>

class QPlainTextEdit;
class QPushButton;

namespace corvanta {

// The two instruction dialogs of the Cover step: "Revise cover" (showing the current prompt)
// and "Cover from reference".
class CoverInstructionDialog final : public QDialog {
    Q_OBJECT
public:
    enum class Kind { revise, reference };

    CoverInstructionDialog(Kind kind, const QString& currentPrompt, QWidget* parent = nullptr);

    const std::optional<CoverRevision>& answer() const { return answer_; }
    QPlainTextEdit* changeField() const { return change_; }
    QPlainTextEdit* avoidField() const { return avoid_; }
    QPushButton* confirmButton() const { return confirm_; }

private:
    std::optional<CoverRevision> answer_;
    QPlainTextEdit* change_ = nullptr;
    QPlainTextEdit* avoid_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

} // namespace corvanta
