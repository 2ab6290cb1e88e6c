/*
 * Builds a form of four prefilled text fields and hands their trimmed contents back when the user
 * chooses Run. The fields sit in a scroll area with the buttons below it, so the buttons stay in
 * view while the form scrolls. The result is stored before the dialog closes; leaving by Cancel
 * stores nothing, which is how a caller tells the two apart.
 */
#include "compose/views/auto_flow_input_dialog.h"

#include "ui/dialog_content_scroll.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanta {

namespace {

constexpr int kContentWidth = 620;

// A multi-line field that grows from `minLines` to `maxLines` before it scrolls.
QPlainTextEdit* linesField(const QString& text, const QString& hint, int minLines, int maxLines, QWidget* parent)
{
    auto* field = new QPlainTextEdit(parent);
    field->setPlaceholderText(hint);
    field->setPlainText(text);
    // Tab moves to the next field instead of typing a tab character, so the form can be walked by
    // keyboard.
    field->setTabChangesFocus(true);
    const int line = field->fontMetrics().lineSpacing();
    // Both frame edges plus 8 pixels of room around the text. With a line spacing of 16 and a
    // frame width of 1 this is 10, so a field of 2 to 3 lines is held between 42 and 58 pixels.
    const int frame = 2 * field->frameWidth() + 8;
    field->setMinimumHeight(line * minLines + frame);
    field->setMaximumHeight(line * maxLines + frame);
    return field;
}

// Stacks a caption over the field and returns the box that now owns it; the caller adds the box,
// not the field, to its layout.
QWidget* labelled(const QString& label, QWidget* field, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new QLabel(label, box));
    field->setParent(box);
    layout->addWidget(field);
    return box;
}

} // namespace

AutoFlowInputDialog::AutoFlowInputDialog(const AutoFlowInput& defaults, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AutoFlowInputDialog"));
    setWindowTitle(QStringLiteral("Auto post flow"));
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* lead = new QLabel(
        QStringLiteral("Prefilled from the selected post and source list. Edit only if you need overrides."), content);
    lead->setWordWrap(true);
    column->addWidget(lead);
    // Created without a parent; labelled() gives it one on the next lines, and from then on the
    // dialog's widget tree owns it.
    project_ = new QLineEdit(defaults.project);
    project_->setPlaceholderText(QStringLiteral("AI DevRel Campaign"));
    column->addWidget(labelled(QStringLiteral("Project"), project_, content));
    topics_ = linesField(defaults.topics, QStringLiteral("Comma or newline separated topics"), 2, 3, content);
    column->addWidget(labelled(QStringLiteral("Topics (optional)"), topics_, content));
    source_ = linesField(
        defaults.sourceDirection, QStringLiteral("Source direction, references, constraints"), 2, 4, content);
    column->addWidget(labelled(QStringLiteral("Source (optional)"), source_, content));
    library_ =
        linesField(defaults.libraryDirection, QStringLiteral("Library context to include in the draft"), 2, 4, content);
    column->addWidget(labelled(QStringLiteral("Library (optional)"), library_, content));
    // Takes up spare height so the fields stay together at the top.
    column->addStretch(1);
    scroll->setWidget(content);
    fitDialogScrollArea(scroll, content, kContentWidth, 0);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setProperty("variant", "text");
    // An auto-default button becomes the default while it has the focus. Turning that off leaves
    // Run as the dialog's default button even when Cancel is focused.
    cancel->setAutoDefault(false);
    auto* run = new QPushButton(QStringLiteral("Run"), this);
    run->setObjectName(QStringLiteral("AutoFlowRun"));
    run->setProperty("variant", "filled");
    run->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(run);
    outer->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(run, &QPushButton::clicked, this, [this] {
        // Filled by position: project, topics, source, library. All four are strings, so a swapped
        // pair would still compile. The answer must be set before accept(), because accept()
        // signals the caller that it may read it.
        answer_ = trimmedAutoFlowInput(
            {project_->text(), topics_->toPlainText(), source_->toPlainText(), library_->toPlainText()});
        accept();
    });
}

} // namespace corvanta
