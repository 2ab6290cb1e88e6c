/*
 * Shows the preview text of one draft template in a scrollable, read-only label with a Close
 * button below. Everything is built once in the constructor from the template type, which picks
 * both the window title and the text, so another template needs a new dialog.
 */
#include "compose/views/auto_flow_template_preview_dialog.h"

#include "compose/title_suggestions.h"
#include "ui/dialog_content_scroll.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanta {

namespace {
constexpr int kContentWidth = 680;
constexpr int kFontPixels = 13;
} // namespace

AutoFlowTemplatePreviewDialog::AutoFlowTemplatePreviewDialog(WizardDraftTemplateType type, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AutoFlowTemplatePreviewDialog"));
    setWindowTitle(titleTemplateLabel(type));
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    text_ = new QLabel(buildWizardDraftTemplatePreview(type), content);
    text_->setObjectName(QStringLiteral("AutoFlowTemplatePreviewText"));
    // Shown literally: with automatic detection, text that looks like markup could be rendered as
    // rich text and lose its tags.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    // A label is not selectable by default; these flags allow copying by mouse and by keyboard.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A fixed-width font keeps the characters of the template aligned in columns.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(kFontPixels);
    text_->setFont(mono);
    column->addWidget(text_);
    column->addStretch(1);
    scroll->setWidget(content);
    fitDialogScrollArea(scroll, content, kContentWidth, 0);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(true);
    buttons->addWidget(close);
    outer->addLayout(buttons);
    // Close ends with the Accepted result while Escape ends with Rejected; neither carries an
    // answer.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace corvanta
