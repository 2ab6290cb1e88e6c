/*
 * Asks for a name and one of two ways to begin, and returns both as a single value. The two
 * starting buttons meet in choose(), which differs only in the flag it is given. The name is
 * passed on as the field holds it, so it can be empty or have spaces around it.
 */
#include "writing/views/new_profile_dialog.h"

#include "ui/form_dialog_frame.h"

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
    // QLineEdit takes over the string as changed here, so the capitals are written straight into
    // input. One character replaces one character, which keeps the length and the cursor position
    // valid, and no typing is refused.
    State validate(QString& input, int&) const override
    {
        // Only a lower-case letter at the start or after a space changes: "ada van-dyk" becomes
        // "Ada Van-dyk".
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
    FormDialogFrame frame(this, QStringLiteral("New profile"));
    QVBoxLayout* root = frame.body();
    root->addWidget(new QLabel(QStringLiteral("Voice name"), this));
    name_ = new QLineEdit(suggestedName, this);
    name_->setValidator(new WordCapitalizingValidator(name_));
    name_->setMinimumWidth(360);
    root->addWidget(name_);
    auto* note = new QLabel(QStringLiteral("A copy of the current profile is a good starting point."), this);
    note->setProperty("role", "muted");
    note->setWordWrap(true);
    root->addWidget(note);

    cancel_ = frame.addButton(QStringLiteral("Cancel"), FormDialogFrame::Button::cancel);
    scratch_ = frame.addButton(QStringLiteral("From scratch"), FormDialogFrame::Button::text);
    copy_ = frame.addButton(QStringLiteral("Copy current"), FormDialogFrame::Button::filled);

    connect(scratch_, &QPushButton::clicked, this, [this] { choose(false); });
    connect(copy_, &QPushButton::clicked, this, [this] { choose(true); });
    name_->setFocus();
    // With the suggestion selected, the first key typed replaces it.
    name_->selectAll();
}

void NewProfileDialog::choose(bool copyCurrent)
{
    answer_ = VoiceProfileScreenController::NewProfileChoice{name_->text(), copyCurrent};
    accept();
}

} // namespace corvanta
