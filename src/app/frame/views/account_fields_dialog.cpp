#include "frame/views/account_fields_dialog.h"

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
    setWindowTitle(options.title);
    if (options.width > 0)
        setFixedWidth(options.width);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 18, 20, 16);
    root->setSpacing(12);

    auto* heading = new QLabel(options.title, this);
    heading->setProperty("role", "heading");
    if (options.danger)
        heading->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::danger.name()));
    root->addWidget(heading);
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
        fields_.push_back(edit);
    }

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setProperty("variant", "text");
    confirm_ = new QPushButton(options.confirmLabel, this);
    confirm_->setProperty("variant", options.danger ? "text" : "filled");
    if (options.danger)
        confirm_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::danger.name()));
    confirm_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    root->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, [this] {
        QStringList values;
        for (QLineEdit* edit : fields_)
            values << edit->text();
        answer_ = values;
        accept();
    });
    if (!fields_.empty())
        fields_.front()->setFocus();
}

} // namespace corvanta
