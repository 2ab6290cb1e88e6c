#pragma once

#include "core/task.h"
#include "sources/source_scope_vocabulary.h"

#include <QDialog>

#include <functional>
#include <optional>

class QPushButton;

namespace corvanta {

class ProviderContainer;
class SourceScopeSectionWidget;

// "Assign source": the category and scope of one source. "Assign" checks the scope and
// answers a SourceAssignmentFormData.
class SourceScopeDialog : public QDialog {
    Q_OBJECT
public:
    SourceScopeDialog(const std::optional<Post>& activePost, const std::optional<Project>& activeProject,
        std::vector<Post> posts, std::vector<Project> projects, const SourceItem& source,
        std::function<void(QString)> showMessage, QWidget* parent = nullptr);

    const std::optional<SourceAssignmentFormData>& answer() const { return answer_; }
    SourceScopeSectionWidget* scopeSection() const { return section_; }
    QPushButton* assignButton() const { return assign_; }

    void submit();

private:
    std::function<void(QString)> showMessage_;
    std::optional<SourceAssignmentFormData> answer_;
    SourceScopeSectionWidget* section_ = nullptr;
    QPushButton* assign_ = nullptr;
};

Task<std::optional<SourceAssignmentFormData>> showSourceScopeDialog(ProviderContainer& ref, QWidget* page,
    std::optional<Post> activePost, std::optional<Project> activeProject, std::vector<Post> posts,
    std::vector<Project> projects, SourceItem source);

} // namespace corvanta
