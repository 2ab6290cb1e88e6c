#pragma once

#include "core/loaded_value.h"

#include <QDialog>
#include <QString>
#include <optional>

class QPlainTextEdit;

namespace corvanta {

// Edits one variant's text; "Save" answers the text as typed, "Cancel" nothing. While the
// field holds no edit it follows the variant's row, so a text pulled meanwhile shows here too.
class VariantEditDialog final : public QDialog {
    Q_OBJECT
public:
    VariantEditDialog(const QString& title, const QString& text, QWidget* parent = nullptr);
    const std::optional<QString>& answer() const { return answer_; }
    // The text the field last took from the row: what a save is written over.
    const QString& loadedText() const { return loaded_.base(); }
    QPlainTextEdit* field() const { return field_; }
    // The variant's row now holds `body`.
    void followRow(const QString& body);

private:
    std::optional<QString> answer_;
    LoadedValue<QString> loaded_;
    QPlainTextEdit* field_ = nullptr;
};

} // namespace corvanta
