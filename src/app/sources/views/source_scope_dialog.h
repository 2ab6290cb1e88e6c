#pragma once

#include "core/task.h"
#include "sources/source_scope_vocabulary.h"

#include <QDialog>

#include <optional>

class QLabel;
class QPushButton;

namespace corvanta {

class DialogMessageLine;
class SourceScopeSectionWidget;

// "Assign source": the category and scope of one source. "Assign" checks the scope and
// answers a SourceAssignmentFormData; a failed check shows its message in the dialog.
class SourceScopeDialog : public QDialog {
    Q_OBJECT
public:
    SourceScopeDialog(const std::optional<Post>& activePost, const std::optional<Project>& activeProject,
        std::vector<Post> posts, std::vector<Project> projects, const SourceItem& source, QWidget* parent = nullptr);

    const std::optional<SourceAssignmentFormData>& answer() const { return answer_; }
    SourceScopeSectionWidget* scopeSection() const { return section_; }
    QPushButton* assignButton() const { return assign_; }
    // What the last failed check said, above the buttons.
    DialogMessageLine* messageLine() const { return message_; }

    void submit();

private:
    std::optional<SourceAssignmentFormData> answer_;
    SourceScopeSectionWidget* section_ = nullptr;
    QPushButton* assign_ = nullptr;
    DialogMessageLine* message_ = nullptr;
};

Task<std::optional<SourceAssignmentFormData>> showSourceScopeDialog(QWidget* page,
    std::optional<Post> activePost, std::optional<Project> activeProject, std::vector<Post> posts,
    std::vector<Project> projects, SourceItem source);

} // namespace corvanta
