#pragma once

#include "core/task.h"
#include "sources/source_scope_vocabulary.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace corvanta {

class DialogMessageLine;
class SourceScopeSectionWidget;

// "Add source": type, category and scope, title, link, text and tags. Save checks the
// entries and answers a SourceFormData; a failed check shows its message in the dialog and
// keeps everything as typed.
class SourceCreateDialog : public QDialog {
    Q_OBJECT
public:
    SourceCreateDialog(const std::optional<Post>& activePost, const std::optional<Project>& activeProject,
        std::vector<Post> posts, std::vector<Project> projects, QWidget* parent = nullptr);

    const std::optional<SourceFormData>& answer() const { return answer_; }

    QComboBox* typeBox() const { return type_; }
    QLineEdit* customTypeField() const { return customType_; }
    QLineEdit* titleField() const { return title_; }
    QLineEdit* linkField() const { return link_; }
    QLabel* linkLabel() const { return linkLabel_; }
    QPlainTextEdit* textField() const { return text_; }
    QLabel* textLabel() const { return textLabel_; }
    QLineEdit* tagsField() const { return tags_; }
    QPushButton* saveButton() const { return save_; }
    // What the last failed check said, above the buttons.
    DialogMessageLine* messageLine() const { return message_; }
    SourceScopeSectionWidget* scopeSection() const { return section_; }
    QString resolvedType() const;

    void submit();

private:
    void layoutForType();

    std::optional<SourceFormData> answer_;
    QComboBox* type_ = nullptr;
    QWidget* customRow_ = nullptr;
    QLineEdit* customType_ = nullptr;
    SourceScopeSectionWidget* section_ = nullptr;
    QLineEdit* title_ = nullptr;
    QWidget* linkRow_ = nullptr;
    QLabel* linkLabel_ = nullptr;
    QLineEdit* link_ = nullptr;
    QLabel* textLabel_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QLineEdit* tags_ = nullptr;
    QPushButton* save_ = nullptr;
    DialogMessageLine* message_ = nullptr;
};

// Opens the dialog over `page` and waits for its answer; nothing when cancelled or dismissed.
Task<std::optional<SourceFormData>> showSourceCreateDialog(QWidget* page,
    std::optional<Post> activePost, std::optional<Project> activeProject, std::vector<Post> posts,
    std::vector<Project> projects);

} // namespace corvanta
