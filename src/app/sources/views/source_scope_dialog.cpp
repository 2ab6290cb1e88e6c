/*
 * Wraps a SourceScopeSectionWidget in a dialog and turns its state into an assignment. The widget
 * holds the choices while the dialog is open, and submit() reads them only when "Assign" is
 * clicked. A passed check stores the answer and accepts; a failed one leaves answer_ unset and the
 * dialog open. showSourceScopeDialog() creates the dialog and awaits its answer.
 */
#include "sources/views/source_scope_dialog.h"

#include "sources/views/source_scope_section_widget.h"
#include "ui/dialog_message_line.h"
#include "ui/dialog_request.h"
#include "ui/form_dialog_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

SourceScopeDialog::SourceScopeDialog(const std::optional<Post>& activePost, const std::optional<Project>& activeProject,
    std::vector<Post> posts, std::vector<Project> projects, const SourceItem& source,
    QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SourceScopeDialog"));
    setMinimumWidth(420);
    FormDialogFrame frame(this, QStringLiteral("Assign source"));
    QVBoxLayout* root = frame.body();
    auto* name = new QLabel(sourceItemTitle(source), this);
    name->setObjectName(QStringLiteral("SourceScopeDialogTitle"));
    name->setProperty("role", "muted");
    root->addWidget(name);

    section_ = new SourceScopeSectionWidget(
        SourceScopeSection::forAssign(activePost, activeProject, std::move(posts), std::move(projects), source), this);
    root->addWidget(section_);

    message_ = frame.addMessageLine();
    frame.addButton(QStringLiteral("Cancel"), FormDialogFrame::Button::cancel);
    assign_ = frame.addButton(QStringLiteral("Assign"), FormDialogFrame::Button::filled);
    assign_->setObjectName(QStringLiteral("SourceAssignButton"));
    connect(assign_, &QPushButton::clicked, this, &SourceScopeDialog::submit);
}

void SourceScopeDialog::submit()
{
    // A reference into the widget's own section, so it carries the latest choices.
    const SourceScopeSection& s = section_->section();
    if (auto message = s.validate()) {
        message_->setMessage(*message);
        return;
    }
    // Normalised the same way as the dropdown's selection, so the answer names the category that
    // the box shows.
    answer_ = SourceAssignmentFormData{normalizeSourceCategory(s.category()), s.assignment()};
    accept();
}

Task<std::optional<SourceAssignmentFormData>> showSourceScopeDialog(QWidget* page, std::optional<Post> activePost,
    std::optional<Project> activeProject, std::vector<Post> posts, std::vector<Project> projects, SourceItem source)
{
    // The arguments live in the coroutine's frame, so the dialog is built from them and not from
    // the caller's temporaries.
    auto* dialog =
        new SourceScopeDialog(activePost, activeProject, std::move(posts), std::move(projects), source, page);
    auto ask = askDialog(dialog);
    co_return co_await ask;
}

} // namespace corvanta
