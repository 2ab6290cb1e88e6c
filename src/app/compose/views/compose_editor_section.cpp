/*
 * Ties two small compose widgets to the controller's state. The instruction field works both ways:
 * each text change goes to the controller, and applyText brings the controller's text back. The
 * status row only reads: refresh derives its text from the draft row, the editor text and the
 * current time, and skips drawing while that text equals shown_. forget clears this memory so that
 * the row is drawn again.
 */
#include "compose/views/compose_editor_section.h"

#include "compose/compose_controller.h"
#include "compose/compose_screen_rules.h"
#include "compose/views/compose_view_parts.h"
#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"
#include "ui/typing_hold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace corvanta {

namespace {

const QString kInstructionHint =
    QStringLiteral("Example: Summarize the notes first, then get to the point.\n\nPersonal authenticity notes:\n"
                   "- I tried this during launch planning and the team got stuck on tool sprawl.\n"
                   "- The honest takeaway is that matching workflow matters more than model benchmarks.");

} // namespace

ComposeInstructionField::ComposeInstructionField(ComposeController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new QLabel(QStringLiteral("Polish instruction"), this));
    field_ = new QPlainTextEdit(this);
    field_->setPlaceholderText(kInstructionHint);
    field_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Heights follow the font: with a line spacing of 17 px the field may be 84 to 152 px high,
    // and longer text scrolls inside it.
    const int line = field_->fontMetrics().lineSpacing();
    field_->setMinimumHeight(line * 4 + 16);
    field_->setMaximumHeight(line * 8 + 16);
    connect(field_, &QPlainTextEdit::textChanged, this,
        [this] { controller_->setPolishInstructionText(field_->toPlainText()); });
    column->addWidget(field_);
    hold_ = makeTypingHoldLine(this);
    column->addWidget(hold_);
}

void ComposeInstructionField::applyText()
{
    const QString& text = controller_->state().polishInstructionText;
    // Text typed here has already reached the controller, so the two are equal and the field is
    // left alone. setPlainText would move the cursor to the start and drop the undo history.
    if (field_->toPlainText() != text)
        field_->setPlainText(text);
}

void ComposeInstructionField::setTypingHeld(const std::optional<QString>& reason)
{
    // The namespace is spelled out because this method hides the free function of the same name.
    corvanta::setTypingHeld(field_, hold_, reason);
}

ComposeCanonicalStatusRow::ComposeCanonicalStatusRow(ComposeController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    icon_ = new QLabel(this);
    text_ = new QLabel(this);
    row->addWidget(icon_);
    row->addWidget(text_, 1);
}

void ComposeCanonicalStatusRow::refresh()
{
    const ComposeCanonicalStatus status = _buildCanonicalStatusRow(controller_->draftRow(),
        controller_->state().editorText, controller_->state().isApplyingText, controller_->services().now());
    // The whole row hangs on the text: while it is unchanged, colour and icon are not worked out
    // again.
    if (shown_ == status.text)
        return;
    shown_ = status.text;
    text_->setText(status.text);
    if (!status.shown)
        return;
    const QColor color = status.edited ? KestrumColors::amber : KestrumColors::textSecondary;
    text_->setStyleSheet(composeTextColorStyle(color, status.edited ? 1.0 : 0.75));
    icon_->setPixmap(appIcon(status.edited ? AppIcon::pencil : AppIcon::history, color, false, 16).pixmap(16, 16));
}

void ComposeCanonicalStatusRow::forget()
{
    shown_.clear();
}

} // namespace corvanta
