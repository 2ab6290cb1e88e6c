#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "data/db/app_database.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

// The statuses the project form offers, in order.
QStringList projectStatusOptions();
// The content type options of the new-post form, in order ("__custom__" last).
QStringList postContentTypeOptions();
// The status the form starts on: the given one when offered, else "active".
QString projectFormInitialStatus(const QString& status);

// The project form as confirmed. `pickedStatus` holds the last status the user picked, none
// when the picker was never touched.
struct ProjectFormAnswer {
    QString name;
    QString description;
    std::optional<QString> pickedStatus;
};

// How an open edit form is reached while it is open: the form sets both when it opens; the
// operation reads what the form shows and hands it newer values when the row changes (with the
// status the picker shows: the picked one, else the project's).
struct ProjectFormLink {
    std::function<ProjectFormAnswer()> shown;
    std::function<void(const ProjectFormAnswer& values, const QString& status)> show;
};

// What the project form is opened with. A status adds the status picker; a link (editing)
// lets the form follow its row.
struct ProjectFormRequest {
    QString title;
    QString confirmLabel;
    QString name;
    QString description;
    std::optional<QString> status;
    std::shared_ptr<ProjectFormLink> link = nullptr;
};

// The project changed while its edit form is open (another device's edit pulled): the values
// the form should show. Fields the user has not edited take the row's values and `loaded` (what
// the save writes over) takes them too; edited fields stay as typed.
ProjectFormAnswer followProjectRow(const ProjectFormAnswer& shown, Project& loaded, const Project& row);

struct PostFormAnswer {
    QString title;
    QString contentTypeOption;
    QString customType;
    QString goal;
    QString audience;
};

// How the dialog operations reach the page that runs them. `page` is the liveness check:
// once it is gone nothing is selected or reported (a confirmed delete still runs).
struct ProjectDialogHost {
    QPointer<QObject> page;
    // Answers none when the form was cancelled or dismissed.
    std::function<Task<std::optional<ProjectFormAnswer>>(ProjectFormRequest)> askProject;
    std::function<Task<std::optional<PostFormAnswer>>()> askPost;
    // The destructive confirmation: title, text; true to go on.
    std::function<Task<bool>(QString title, QString text)> confirm;
    std::function<void(const QString&)> showMessage;
};

// The four operations of the workspace. Write failures are not caught: they reach the caller.
Task<void> showCreateProjectDialog(ProjectDialogHost host, ProviderContainer& ref);
Task<void> showEditProjectDialog(ProjectDialogHost host, ProviderContainer& ref, Project project);
Task<void> confirmDeleteProject(ProjectDialogHost host, ProviderContainer& ref, Project project);
Task<void> showCreatePostDialog(ProjectDialogHost host, ProviderContainer& ref, Project project);

// The text of the delete confirmation.
QString deleteProjectConfirmText(const QString& projectName);

} // namespace corvanta
