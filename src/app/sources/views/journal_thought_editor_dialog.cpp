/*
 * Asks for one piece of text and hands it back as an optional that a coroutine can await. Save
 * writes the trimmed text into savedText_ before it accepts, and ask() gives askDialog a reader
 * that picks that value up. Nothing else writes savedText_, so a dialog closed in another way
 * answers nothing.
 */
#include "sources/views/journal_thought_editor_dialog.h"

#include "core/text.h"
#include "ui/dialog_request.h"
#include "ui/form_dialog_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

JournalThoughtEditorDialog::JournalThoughtEditorDialog(
    const QString& title, const QString& initialText, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("JournalThoughtEditorDialog"));
    FormDialogFrame frame(this, title);
    QVBoxLayout* root = frame.body();

    field_ = new QPlainTextEdit(this);
    field_->setPlainText(initialText);
    field_->setPlaceholderText(QStringLiteral("What's on your mind today? The AI weaves this in."));
    field_->setTabChangesFocus(true);
    const int lines = field_->fontMetrics().lineSpacing() * kVisibleLines;
    // Fixed height for six lines: with a line spacing of 16 and a document margin of 4 that is 96
    // + 8 + 18 = 122 pixels.
    field_->setFixedSize(kFieldWidth, lines + int(field_->document()->documentMargin() * 2) + 18);
    field_->moveCursor(QTextCursor::End);
    root->addWidget(field_);

    cancel_ = frame.addButton(QStringLiteral("Cancel"), FormDialogFrame::Button::cancel);
    save_ = frame.addButton(QStringLiteral("Save"), FormDialogFrame::Button::filled);

    connect(save_, &QPushButton::clicked, this, [this] {
        // Stored ahead of accept(), which finishes the dialog and may let the waiting reader run.
        savedText_ = trimText(field_->toPlainText());
        accept();
    });
    field_->setFocus();
}

Task<std::optional<QString>> JournalThoughtEditorDialog::ask(
    const QString& title, const QString& initialText, QWidget* parent)
{
    auto ask = askDialog(new JournalThoughtEditorDialog(title, initialText, parent),
        [](JournalThoughtEditorDialog& d) { return d.savedText(); });
    const std::optional<QString> text = co_await ask;
    co_return text;
}

} // namespace corvanta
