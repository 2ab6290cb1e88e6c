/*
 * Declares a dialog that takes default texts, lets the user edit them and keeps the result for the
 * caller to read after it closes.
 */
#pragma once

#include "compose/auto_flow_rules.h"

#include <QDialog>
#include <optional>

class QLineEdit;
class QPlainTextEdit;

namespace corvanta {

// "Auto post flow": the four directions of a run, prefilled; "Run" answers them trimmed.
class AutoFlowInputDialog final : public QDialog {
    Q_OBJECT
public:
    AutoFlowInputDialog(const AutoFlowInput& defaults, QWidget* parent = nullptr);
    // Empty until Run is clicked, so an empty value after closing means the user backed out.
    const std::optional<AutoFlowInput>& answer() const { return answer_; }

    // The live input widgets, still owned by the dialog; their text is untrimmed, unlike answer().
    QLineEdit* projectField() const { return project_; }
    QPlainTextEdit* topicsField() const { return topics_; }
    QPlainTextEdit* sourceField() const { return source_; }
    QPlainTextEdit* libraryField() const { return library_; }

private:
    QLineEdit* project_ = nullptr;
    QPlainTextEdit* topics_ = nullptr;
    QPlainTextEdit* source_ = nullptr;
    QPlainTextEdit* library_ = nullptr;
    std::optional<AutoFlowInput> answer_;
};

} // namespace corvanta
