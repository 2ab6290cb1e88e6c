/*
 * Builds a modal form with a title and a body field and keeps the trimmed input as its answer when
 * Generate is clicked. Cancel rejects the dialog and leaves the answer unset. The coroutine at the
 * end creates the dialog and awaits its outcome through askDialog.
 */
#include "frame/views/quick_draft_dialog.h"

#include "core/text.h"
#include "ui/app_icons.h"
#include "ui/dialog_request.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace corvanta {

QuickDraftDialog::QuickDraftDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Quick draft"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* content = new QWidget(this);
    content->setFixedWidth(480);
    auto* fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    auto* titleLabel = new QLabel(QStringLiteral("Title"), content);
    title_ = new QLineEdit(content);
    title_->setObjectName(QStringLiteral("quick-draft-title-field"));
    title_->setPlaceholderText(QStringLiteral("How AI changed my workflow"));
    titleLabel->setBuddy(title_);
    auto* bodyLabel = new QLabel(QStringLiteral("A sentence or two (optional)"), content);
    body_ = new QPlainTextEdit(content);
    body_->setObjectName(QStringLiteral("quick-draft-body-field"));
    body_->setPlaceholderText(QStringLiteral("Gives the AI more to work with"));
    // Tab moves on to the next widget instead of inserting a tab character, so the buttons stay
    // reachable by keyboard.
    body_->setTabChangesFocus(true);
    // Room for four lines plus 16 pixels: a line spacing of 17 gives 84.
    body_->setFixedHeight(body_->fontMetrics().lineSpacing() * 4 + 16);
    fields->addWidget(titleLabel);
    fields->addWidget(title_);
    fields->addWidget(bodyLabel);
    fields->addWidget(body_);
    column->addWidget(content);

    auto* actions = new QHBoxLayout();
    actions->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    generate_ = new QPushButton(
        appIcon(AppIcon::sparkles, palette().color(QPalette::ButtonText)), QStringLiteral("Generate"), this);
    generate_->setDefault(true);
    actions->addWidget(cancel);
    actions->addWidget(generate_);
    column->addLayout(actions);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(generate_, &QPushButton::clicked, this, [this] {
        // Stored before accept(), which ends the dialog, so the answer is ready for whoever reacts
        // to that. Blank fields arrive as empty strings: a present answer does not promise a
        // title.
        answer_ = QuickStartInput{trimText(title_->text()), trimText(body_->toPlainText())};
        accept();
    });
    // Runs on a later pass of the event loop. With title_ as context, the call is dropped if the
    // field is destroyed first.
    QTimer::singleShot(0, title_, [t = title_] { t->setFocus(); });
}

Task<std::optional<QuickStartInput>> askQuickDraftInput(QPointer<QWidget> parent)
{
    auto ask = askDialog(new QuickDraftDialog(parent));
    co_return co_await ask;
}

} // namespace corvanta
