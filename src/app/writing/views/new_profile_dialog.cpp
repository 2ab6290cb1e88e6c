#include "writing/views/new_profile_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Each word capitalised as it is typed, the way the field's keyboard would.
class WordCapitalizingValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        for (qsizetype i = 0; i < input.size(); ++i) {
            if ((i == 0 || input.at(i - 1).isSpace()) && input.at(i).isLower())
                input[i] = input.at(i).toUpper();
        }
        return Acceptable;
    }
};

} // namespace

NewProfileDialog::NewProfileDialog(const QString& suggestedName, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NewProfileDialog"));
    setWindowTitle(QStringLiteral("New profile"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 18, 20, 16);
    root->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("New profile"), this);
    heading->setProperty("role", "heading");
    root->addWidget(heading);
    root->addWidget(new QLabel(QStringLiteral("Voice name"), this));
    name_ = new QLineEdit(suggestedName, this);
    name_->setValidator(new WordCapitalizingValidator(name_));
    name_->setMinimumWidth(360);
    root->addWidget(name_);
    auto* note = new QLabel(QStringLiteral("A copy of the current profile is a good starting point."), this);
    note->setProperty("role", "muted");
    note->setWordWrap(true);
    root->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setProperty("variant", "text");
    scratch_ = new QPushButton(QStringLiteral("From scratch"), this);
    scratch_->setProperty("variant", "text");
    copy_ = new QPushButton(QStringLiteral("Copy current"), this);
    copy_->setProperty("variant", "filled");
    buttons->addWidget(cancel_);
    buttons->addWidget(scratch_);
    buttons->addWidget(copy_);
    root->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(scratch_, &QPushButton::clicked, this, [this] { choose(false); });
    connect(copy_, &QPushButton::clicked, this, [this] { choose(true); });
    name_->setFocus();
    name_->selectAll();
}

void NewProfileDialog::choose(bool copyCurrent)
{
    answer_ = VoiceProfileScreenController::NewProfileChoice{name_->text(), copyCurrent};
    accept();
}

} // namespace corvanta
