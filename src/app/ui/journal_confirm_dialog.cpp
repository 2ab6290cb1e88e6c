/*
 * Asks for a yes or no before an action and gives the answer to a coroutine. The constructor ties
 * Cancel to reject() and the confirming button to accept(); ask() creates the dialog, waits
 * through openDialogAndWait, schedules its deletion and compares the code.
 */
#include "ui/journal_confirm_dialog.h"

#include "ui/kestrum_theme.h"
#include "ui/dialog_outcome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

JournalConfirmDialog::JournalConfirmDialog(
    const QString& title, const QString& body, const QString& confirmLabel, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("JournalConfirmDialog"));
    setWindowTitle(title);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 18, 20, 16);
    root->setSpacing(12);

    auto* heading = new QLabel(title, this);
    heading->setProperty("role", "heading");
    root->addWidget(heading);
    auto* text = new QLabel(body, this);
    text->setObjectName(QStringLiteral("ConfirmBody"));
    text->setProperty("role", "secondary");
    text->setWordWrap(true);
    text->setMinimumWidth(320);
    text->setMaximumWidth(440);
    root->addWidget(text);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setProperty("variant", "text");
    confirm_ = new QPushButton(confirmLabel, this);
    confirm_->setProperty("variant", "text");
    // The button's own sheet wins over the application's, which would draw the text variant in the
    // accent colour.
    confirm_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::danger.name()));
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    root->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
}

Task<bool> JournalConfirmDialog::ask(
    const QString& title, const QString& body, const QString& confirmLabel, QWidget* parent)
{
    // The parent may delete the dialog during the wait; the QPointer is then null and nothing is
    // deleted twice.
    QPointer<JournalConfirmDialog> dialog = new JournalConfirmDialog(title, body, confirmLabel, parent);
    auto wait = openDialogAndWait(dialog);
    const std::optional<int> code = co_await wait;
    if (dialog)
        dialog->deleteLater();
    // An empty code, from a dialog destroyed early, compares unequal to Accepted and so counts as
    // no.
    co_return code == QDialog::Accepted;
}

} // namespace corvanta
