/*
 * Builds a small modal form from a list of field descriptions and keeps what was typed when it is
 * confirmed. The answer stays unset until the confirm button is clicked, so a caller can tell a
 * cancelled dialog from one confirmed with empty fields.
 */
#include "frame/views/account_fields_dialog.h"

#include "ui/form_dialog_frame.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

AccountFieldsDialog::AccountFieldsDialog(const Options& options, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AccountFieldsDialog"));
    if (options.width > 0)
        setFixedWidth(options.width);
    FormDialogFrame frame(this, options.title);
    QVBoxLayout* root = frame.body();
    if (options.danger)
        frame.heading()->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::danger.name()));
    if (!options.text.isEmpty()) {
        auto* text = new QLabel(options.text, this);
        text->setWordWrap(true);
        root->addWidget(text);
    }
    for (const Field& f : options.fields) {
        auto* edit = new QLineEdit(f.initial, this);
        edit->setPlaceholderText(f.label);
        edit->setAccessibleName(f.label);
        if (f.obscured)
            edit->setEchoMode(QLineEdit::Password);
        // Passwords are handed on as typed: no trimming, no completion, nothing remembered.
        edit->setInputMethodHints(
            f.obscured ? Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData : f.hints);
        auto* label = new QLabel(f.label, this);
        root->addWidget(label);
        root->addWidget(edit);
        // The order here is the order of the answer and the index that field() takes.
        fields_.push_back(edit);
    }

    cancel_ = frame.addButton(QStringLiteral("Cancel"), FormDialogFrame::Button::cancel);
    // A dangerous action stays the default button, in red text instead of filled.
    confirm_ = frame.addButton(
        options.confirmLabel, options.danger ? FormDialogFrame::Button::text : FormDialogFrame::Button::confirm);
    if (options.danger) {
        confirm_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::danger.name()));
        // Enter confirms even in the plain text style.
        confirm_->setDefault(true);
    }
    connect(confirm_, &QPushButton::clicked, this, [this] {
        QStringList values;
        for (QLineEdit* edit : fields_)
            values << edit->text();
        // Stored before accept(), whose signals may lead a listener to read the answer at once.
        // With no fields this is an empty list, which still counts as confirmed.
        answer_ = values;
        accept();
    });
    if (!fields_.empty())
        fields_.front()->setFocus();
}

} // namespace corvanta
