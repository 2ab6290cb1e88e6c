/*
 * Holds two small question dialogs and the coroutines that show them and wait for the result. In
 * each dialog a button stores the answer before accepting, and the coroutine hands that answer on.
 * An empty result means that nothing was chosen or that the page was already gone.
 */
#include "wizard/views/drill_in_dialogs.h"

#include "core/text.h"
#include "ui/dialog_request.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

// The answer has three states: true for the edits, false for the original, and empty after Cancel.
// Callers must test for a value first, as false is a real choice.
SaveBeforePostDialog::SaveBeforePostDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Unsaved edits"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("You have edits that aren't saved. Post which version?"), this);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // ActionRole does not make the button box emit accepted, so this button needs its own click
    // handler to close the dialog.
    auto* original = buttons->addButton(QStringLiteral("Original"), QDialogButtonBox::ActionRole);
    auto* edits = buttons->addButton(QStringLiteral("Save + post edits"), QDialogButtonBox::AcceptRole);
    edits->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(original, &QPushButton::clicked, this, [this] {
        answer_ = false;
        accept();
    });
    connect(edits, &QPushButton::clicked, this, [this] {
        answer_ = true;
        accept();
    });
    layout->addWidget(buttons);
}

PolishNoteDialog::PolishNoteDialog(const QString& title, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Polish note"), this));
    note_ = new QPlainTextEdit(this);
    note_->setPlaceholderText(QStringLiteral("e.g. tighter hook, more concrete proof, shorter ending"));
    note_->setFixedHeight(note_->fontMetrics().lineSpacing() * 4 + 16);
    layout->addWidget(note_);
    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    auto* polish = buttons->addButton(QStringLiteral("Polish"), QDialogButtonBox::AcceptRole);
    polish->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(polish, &QPushButton::clicked, this, [this] {
        // Pressing Polish with a blank field yields an empty string, which differs from the
        // nullopt of a cancelled dialog.
        answer_ = trimText(note_->toPlainText());
        accept();
    });
    layout->addWidget(buttons);
    note_->setFocus();
}

Task<std::optional<bool>> askSaveBeforePost(QPointer<QWidget> page)
{
    // The QPointer turns null once the page is destroyed, in which case there is no parent to show
    // the dialog on.
    if (!page)
        co_return std::nullopt;
    auto asked = askDialog(new SaveBeforePostDialog(page));
    const std::optional<bool> answer = co_await asked;
    co_return answer;
}

// Takes its arguments by value, so the coroutine holds its own copies and does not depend on the
// caller's variables.
Task<std::optional<QString>> askPolishNote(QPointer<QWidget> page, QString title)
{
    if (!page)
        co_return std::nullopt;
    auto asked = askDialog(new PolishNoteDialog(title, page));
    const std::optional<QString> answer = co_await asked;
    co_return answer;
}

} // namespace corvanta
