#include "sources/views/journal_thought_editor_dialog.h"

#include "core/text.h"
#include "ui/dialog_request.h"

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
    setWindowTitle(title);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 18, 20, 16);
    root->setSpacing(14);

    auto* heading = new QLabel(title, this);
    heading->setProperty("role", "heading");
    root->addWidget(heading);

    field_ = new QPlainTextEdit(this);
    field_->setPlainText(initialText);
    field_->setPlaceholderText(QStringLiteral("What's on your mind today? The AI weaves this in."));
    field_->setTabChangesFocus(true);
    const int lines = field_->fontMetrics().lineSpacing() * kVisibleLines;
    field_->setFixedSize(kFieldWidth, lines + int(field_->document()->documentMargin() * 2) + 18);
    field_->moveCursor(QTextCursor::End);
    root->addWidget(field_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setProperty("variant", "text");
    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setProperty("variant", "filled");
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    root->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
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
