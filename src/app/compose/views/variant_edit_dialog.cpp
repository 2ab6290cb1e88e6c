/*
 * Edits a text in a plain field and hands it back through an optional that only "Save" fills.
 * While the dialog is open, followRow() can bring in a newer text from outside; loaded_ decides
 * whether the field may take it.
 */
#include "compose/views/variant_edit_dialog.h"

#include "ui/dialog_fit.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

namespace corvanta {

namespace {
constexpr int kFieldWidth = 560;
constexpr int kMinLines = 8;
constexpr int kMaxLines = 16;
} // namespace

VariantEditDialog::VariantEditDialog(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent), loaded_(text)
{
    setObjectName(QStringLiteral("VariantEditDialog"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    field_ = new QPlainTextEdit(this);
    field_->setPlaceholderText(QStringLiteral("Variant text"));
    field_->setPlainText(text);
    field_->setFixedWidth(kFieldWidth);
    const int line = field_->fontMetrics().lineSpacing();
    // What the field needs in height besides its lines. With a line spacing of 16 and a frame of 1
    // it is 10, so the field is between 8 * 16 + 10 = 138 and 16 * 16 + 10 = 266 high.
    const int frame = 2 * field_->frameWidth() + 8;
    field_->setMinimumHeight(line * kMinLines + frame);
    field_->setMaximumHeight(line * kMaxLines + frame);
    layout->addWidget(field_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("save"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Set before accept(), so it is there when the dialog ends. A cleared field answers an
        // empty string, which differs from no answer.
        answer_ = field_->toPlainText();
        accept();
    });
    layout->addWidget(buttons);
    fitDialogToScreen(this);
}

void VariantEditDialog::followRow(const QString& body)
{
    if (!loaded_.follow(field_->toPlainText(), body))
        return;
    // Replacing the text sends the cursor to the start, so its place is kept, cut to the new
    // length: 40 becomes 25 in a text of 25 characters.
    const int position = std::min(field_->textCursor().position(), static_cast<int>(body.size()));
    field_->setPlainText(body);
    QTextCursor cursor = field_->textCursor();
    cursor.setPosition(position);
    field_->setTextCursor(cursor);
}

} // namespace corvanta
