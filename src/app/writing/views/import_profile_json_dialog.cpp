/*
 * Wraps one text field in a form and hands its trimmed text back as the answer once Import is
 * clicked; the text is not parsed here, and an empty field gives an empty string, not an unset
 * answer.
 */
#include "writing/views/import_profile_json_dialog.h"

#include "core/text.h"
#include "ui/form_dialog_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {
constexpr int kMinLines = 10;
constexpr int kMaxLines = 18;
} // namespace

ImportProfileJsonDialog::ImportProfileJsonDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ImportProfileJsonDialog"));
    FormDialogFrame form(this, QStringLiteral("Import style profile JSON"));
    field_ = new QPlainTextEdit(this);
    field_->setPlaceholderText(QString::fromUtf8("{\n  \"voice_name\": \"Tovin\",\n  \u2026\n}"));
    // Tab moves on to the buttons instead of typing a tab into the text.
    field_->setTabChangesFocus(true);
    // With a line spacing of 16 and a frame of 10, the height may range from 170 to 298 pixels.
    const int line = field_->fontMetrics().lineSpacing();
    const int frame = int(field_->document()->documentMargin() * 2) + field_->frameWidth() * 2;
    field_->setMinimumSize(480, line * kMinLines + frame);
    field_->setMaximumHeight(line * kMaxLines + frame);
    form.body()->addWidget(field_);

    cancel_ = form.addButton(QStringLiteral("Cancel"), FormDialogFrame::Button::cancel);
    import_ = form.addButton(QStringLiteral("Import"), FormDialogFrame::Button::filled);
    // The answer is stored before accept(), so it is there for code that runs when the dialog
    // finishes.
    connect(import_, &QPushButton::clicked, this, [this] {
        answer_ = trimText(field_->toPlainText());
        accept();
    });
    field_->setFocus();
}

} // namespace corvanta
