#pragma once

#include <QDialog>
#include <optional>

class QPlainTextEdit;
class QPushButton;

namespace corvanta {

// "Import style profile JSON": a field for a pasted profile document.
class ImportProfileJsonDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImportProfileJsonDialog(QWidget* parent = nullptr);
    QPlainTextEdit* field() const { return field_; }
    QPushButton* importButton() const { return import_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The trimmed text for "Import"; nothing for "Cancel" or dismissal.
    std::optional<QString> answer() const { return answer_; }

private:
    QPlainTextEdit* field_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::optional<QString> answer_;
};

} // namespace corvanta
