/*
 * Builds one dialog in two variants, chosen by kind, and turns what the user typed into a
 * CoverRevision. The constructor lays out the widgets and wires the buttons. Confirming fills
 * answer_ and then accepts, while Cancel rejects and leaves answer_ empty, so a caller can tell a
 * cancelled dialog from one confirmed with blank fields.
 */
#include "wizard/views/cover_instruction_dialog.h"

#include "core/text.h"
#include "ui/app_icons.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Fixes the height to the given number of text lines plus 16 px: with a line spacing of 17, three
// lines give 67 px. Longer text scrolls inside the field.
QPlainTextEdit* field(const QString& placeholder, int lines, QWidget* parent)
{
    auto* edit = new QPlainTextEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * lines + 16);
    return edit;
}

// Maps text that trims to nothing to nullopt, so a field left blank reads as "not given" rather
// than as an empty string.
std::optional<QString> trimmedOrNone(const QString& text)
{
    const QString t = trimText(text);
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

} // namespace

CoverInstructionDialog::CoverInstructionDialog(Kind kind, const QString& currentPrompt, QWidget* parent)
    : QDialog(parent)
{
    const bool revise = kind == Kind::revise;
    setObjectName(revise ? QStringLiteral("CoverReviseDialog") : QStringLiteral("CoverReferenceDialog"));
    setWindowTitle(revise ? QStringLiteral("Revise cover") : QStringLiteral("Cover from reference"));
    setFixedWidth(480);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(windowTitle(), this);
    title->setProperty("role", "heading");
    layout->addWidget(title);
    const QString prompt = trimText(currentPrompt);
    // The prompt box appears just for a revision that has a prompt to show. Its height is capped
    // at 140 px, so a long prompt scrolls instead of stretching the dialog.
    if (revise && !prompt.isEmpty()) {
        auto* label = new QLabel(QStringLiteral("Current prompt"), this);
        label->setProperty("role", "muted");
        layout->addWidget(label);
        auto* box = new QScrollArea(this);
        box->setWidgetResizable(true);
        box->setMaximumHeight(140);
        auto* text = new QLabel(prompt, box);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->setWidget(text);
        layout->addWidget(box);
    }
    if (!revise) {
        auto* note = new QLabel(QStringLiteral("Reference image is included in the request."), this);
        note->setProperty("role", "muted");
        layout->addWidget(note);
    }
    layout->addWidget(new QLabel(revise ? QStringLiteral("What to change") : QStringLiteral("How to vary it"), this));
    change_ = field(revise ? QStringLiteral("Warmer palette, tighter crop, stronger focal subject")
                           : QStringLiteral("Same composition but warmer, sharper focus"),
        3, this);
    layout->addWidget(change_);
    layout->addWidget(new QLabel(QStringLiteral("Avoid (optional)"), this));
    avoid_ = field(revise ? QStringLiteral("No text, no UI, no clutter") : QString(), 2, this);
    layout->addWidget(avoid_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    confirm_ = new QPushButton(appIcon(AppIcon::sparkles, KestrumColors::onAccent, false, 16),
        revise ? QStringLiteral("Regenerate") : QStringLiteral("Generate"), this);
    confirm_->setProperty("variant", "filled");
    buttons->addWidget(cancel);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The lambda copies revise and prompt because both are constructor locals, gone by the time of
    // the click.
    connect(confirm_, &QPushButton::clicked, this, [this, revise, prompt] {
        CoverRevision r;
        // A reference request leaves basePrompt unset, even if the caller passed a current prompt.
        if (revise)
            r.basePrompt = trimmedOrNone(prompt);
        r.revisionInstruction = trimmedOrNone(change_->toPlainText());
        r.negativePrompt = trimmedOrNone(avoid_->toPlainText());
        // Stored before accept(), so code that reacts to the dialog closing already finds the
        // answer.
        answer_ = r;
        accept();
    });
    change_->setFocus();
}

} // namespace corvanta
