#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "publishing/edit_post_form.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace corvanta {

// "Edit post": title, content type, goal, audience, project and status of one post. It only
// collects the values; saveEditedPost() validates and writes them after it closed.
class EditPostDialog : public QDialog {
    Q_OBJECT
public:
    EditPostDialog(const Post& post, const std::vector<Project>& projects, QWidget* parent = nullptr);

    // The values as the dialog holds them (text fields included).
    EditPostForm form() const;
    // The post as the dialog loaded it, with the fields it has followed since: what a save
    // writes over.
    const Post& loaded() const { return loaded_; }
    // The post as the database holds it now: shown in the fields the user has not edited.
    void followRow(const Post& row);

    QLineEdit* titleField() const { return title_; }
    QComboBox* contentTypeBox() const { return contentType_; }
    QLineEdit* customTypeField() const { return customType_; }
    QPlainTextEdit* goalField() const { return goal_; }
    QLineEdit* audienceField() const { return audience_; }
    QComboBox* projectBox() const { return project_; }
    QWidget* noProjectWarning() const { return noProject_; }
    QComboBox* statusBox() const { return status_; }

private:
    void chooseContentType();

    EditPostForm initial_;
    Post loaded_;
    std::vector<Project> projects_;
    bool statusPicked_ = false;
    QLineEdit* title_ = nullptr;
    QComboBox* contentType_ = nullptr;
    QWidget* customRow_ = nullptr;
    QLineEdit* customType_ = nullptr;
    QPlainTextEdit* goal_ = nullptr;
    QLineEdit* audience_ = nullptr;
    QComboBox* project_ = nullptr;
    QWidget* noProject_ = nullptr;
    QComboBox* status_ = nullptr;
};

// Opens the dialog over `context` with the current projects and, after "Save", saves the post.
// True when it was saved; a failing write reaches the caller.
Task<bool> showEditPostDialog(QWidget* context, ProviderContainer& ref, Post post);

} // namespace corvanta
