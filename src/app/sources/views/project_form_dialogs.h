#pragma once

#include "sources/project_dialogs.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace corvanta {

class ProviderContainer;

// The form shared by "New project" and "Edit project". It does not validate: its callers do,
// after it has closed.
class ProjectFormDialog : public QDialog {
    Q_OBJECT
public:
    ProjectFormDialog(const ProjectFormRequest& request, QWidget* parent = nullptr);

    // The fields when confirmed; none when cancelled or closed.
    std::optional<ProjectFormAnswer> answer() const;

    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* descriptionField() const { return description_; }
    // Null without a status.
    QComboBox* statusPicker() const { return status_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QComboBox* status_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::optional<QString> pickedStatus_;
};

// "New post": title, content type (with a custom type), goal and audience.
class PostFormDialog : public QDialog {
    Q_OBJECT
public:
    explicit PostFormDialog(QWidget* parent = nullptr);

    std::optional<PostFormAnswer> answer() const;

    QLineEdit* titleField() const { return title_; }
    QComboBox* contentTypePicker() const { return type_; }
    QLineEdit* customTypeField() const { return custom_; }
    QPlainTextEdit* goalField() const { return goal_; }
    QLineEdit* audienceField() const { return audience_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QLineEdit* title_ = nullptr;
    QComboBox* type_ = nullptr;
    QWidget* customRow_ = nullptr;
    QLineEdit* custom_ = nullptr;
    QPlainTextEdit* goal_ = nullptr;
    QLineEdit* audience_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// The real dialogs and messages for the workspace operations run from `page`.
ProjectDialogHost projectDialogHost(QWidget* page, ProviderContainer& ref);

} // namespace corvanta
