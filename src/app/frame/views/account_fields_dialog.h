#pragma once

#include <QDialog>
#include <QStringList>
#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;

namespace corvanta {

// A dialog of the Settings page: a title, an optional text and a few text fields; its
// confirm button answers the fields' texts exactly as typed, anything else answers nothing.
class AccountFieldsDialog : public QDialog {
    Q_OBJECT
public:
    struct Field {
        QString label;
        QString initial;
        bool obscured = false;
        // For a plain field: what the keyboard should offer (e-mail characters).
        Qt::InputMethodHints hints = Qt::ImhNone;
    };
    struct Options {
        QString title;
        QString text;
        std::vector<Field> fields;
        QString confirmLabel = QStringLiteral("Save");
        bool danger = false;
        // 0 keeps the toolkit's default width.
        int width = 0;
    };

    AccountFieldsDialog(const Options& options, QWidget* parent);

    std::optional<QStringList> answer() const { return answer_; }
    QLineEdit* field(int index) const { return fields_.at(std::size_t(index)); }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    std::vector<QLineEdit*> fields_;
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::optional<QStringList> answer_;
};

} // namespace corvanta
