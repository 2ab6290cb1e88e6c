#pragma once

#include <QDialog>
#include <optional>

class QPlainTextEdit;

namespace corvanta {

// Edits one variant's text; "Save" answers the text trimmed, "Cancel" nothing.
class VariantEditDialog final : public QDialog {
    Q_OBJECT
public:
    VariantEditDialog(const QString& title, const QString& text, QWidget* parent = nullptr);
    const std::optional<QString>& answer() const { return answer_; }
    QPlainTextEdit* field() const { return field_; }

private:
    std::optional<QString> answer_;
    QPlainTextEdit* field_ = nullptr;
};

} // namespace corvanta
