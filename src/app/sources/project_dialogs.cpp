/*
 * Runs the project and post dialogs as coroutines that ask through the host, check the answer,
 * write through a repository and report the result. The page and the container can both go away
 * during a wait, so they are held weakly and tested before the selection or a message is touched.
 * Editing does more: it follows the stored row while the form is open and keeps in loaded the base
 * that the save compares with.
 */
#include "sources/project_dialogs.h"

#include "core/loaded_value.h"
#include "core/text.h"
#include "data/normalizers/content_type_utils.h"
#include "data/repos/content_repo_support.h"
#include "data/repos/form_edit.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/project_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "data/repos/style_profile_repo.h"

namespace corvanta {

namespace {

// The fields the edit form changes, in the form the project stores them.
ProjectsCompanion projectStoredFields(
    const QString& name, const std::optional<QString>& description, const QString& status)
{
    ProjectsCompanion row;
    row.name = trimText(name);
    row.description = repo::trimmedOrNull(description);
    row.status = status;
    return row;
}

void message(const ProjectDialogHost& host, const QString& text)
{
    // With the page gone there is nowhere to show the text, so it is dropped.
    if (host.page && host.showMessage)
        host.showMessage(text);
}

} // namespace

QStringList projectStatusOptions()
{
    return {QStringLiteral("active"), QStringLiteral("archived")};
}

QStringList postContentTypeOptions()
{
    return {QStringLiteral("general_post"), QStringLiteral("coding_guide"), QStringLiteral("ai_tool_guide"),
        QString::fromUtf16(kCustomContentTypeOption)};
}

QString projectFormInitialStatus(const QString& status)
{
    // A status outside the options, such as "paused", gives "active".
    return projectStatusOptions().contains(status) ? status : QStringLiteral("active");
}

// Merges a changed row into the open form, field by field. A field the user left alone takes the
// row's value, and loaded moves with it; an edited field keeps both the user's value and the old
// base. With "Plan" loaded and shown, a row named "Plan B" changes both, but after the user typed
// "Plan C" neither moves.
ProjectFormAnswer followProjectRow(const ProjectFormAnswer& shown, Project& loaded, const Project& row)
{
    ProjectFormAnswer out = shown;
    if (!LoadedValue(loaded.name).edited(shown.name)) {
        out.name = row.name;
        loaded.name = row.name;
    }
    // The form has no null, so a missing description is compared as an empty text.
    if (!LoadedValue(loaded.description.value_or(QString())).edited(shown.description)) {
        out.description = row.description.value_or(QString());
        loaded.description = row.description;
    }
    // A status picked as it was loaded is no edit either.
    if (!LoadedValue(loaded.status).edited(shown.pickedStatus.value_or(loaded.status))) {
        // Clearing the pick lets the row's status show: with "active" loaded and picked, a row
        // with "archived" leaves no pick and "archived" in loaded.
        out.pickedStatus.reset();
        loaded.status = row.status;
    }
    return out;
}

QString deleteProjectConfirmText(const QString& projectName)
{
    return QString::fromUtf8("“") + projectName +
        QString::fromUtf8("” will be deleted. Its posts will become unassigned.");
}

Task<void> showCreateProjectDialog(ProjectDialogHost host, ProviderContainer& ref)
{
    // ref is a plain reference and cannot tell whether its container still lives, so this pointer
    // is tested before ref is used after a wait.
    QPointer<ProviderContainer> container(&ref);
    auto ask =
        host.askProject({QStringLiteral("New project"), QStringLiteral("Create"), QString(), QString(), std::nullopt});
    const std::optional<ProjectFormAnswer> answer = co_await ask;
    if (!answer || !host.page || !container)
        co_return;
    const QString name = trimText(answer->name);
    if (name.isEmpty()) {
        message(host, QStringLiteral("Project name is required."));
        co_return;
    }
    auto create = ref.read(projectRepoProvider)->createProject(name, answer->description);
    const QString id = co_await create;
    // The project is already stored here; a closed page only skips the selection and the message.
    if (!host.page || !container)
        co_return;
    setActiveProjectSelection(ref, id, std::nullopt, false);
    message(host, QStringLiteral("Project created."));
}

Task<void> showEditProjectDialog(ProjectDialogHost host, ProviderContainer& ref, Project project)
{
    QPointer<ProviderContainer> container(&ref);
    // A list row holds the start of long texts; the form edits and saves the whole project.
    if (project.textsCut) {
        auto read = ref.read(projectRepoProvider)->getProjectById(project.id);
        const std::optional<Project> whole = co_await read;
        // A project that can no longer be read ends the dialog before the form opens.
        if (!whole || !host.page || !container)
            co_return;
        project = *whole;
    }
    // What the save writes over: the project as opened, with what the form followed since.
    auto loaded = std::make_shared<Project>(project);
    // Shared between the form and the row listener: the listener reads the form's fields through
    // shown and fills them through show, and ignores rows until both are set.
    auto link = std::make_shared<ProjectFormLink>();
    // A pull may change the project while the form is open; it follows the whole row.
    Subscription rowChanges = ref.listen(
        projectRowStreamProvider(project.id),
        [loaded, link](const auto&, const AsyncValue<std::vector<Project>>& rows) {
            if (!link->shown || !link->show)
                return;
            for (const Project& row : rows.valueOr({})) {
                if (row.id == loaded->id) {
                    // This call updates loaded in place, so it has to come before the next line
                    // reads loaded->status.
                    const ProjectFormAnswer next = followProjectRow(link->shown(), *loaded, row);
                    link->show(next, next.pickedStatus.value_or(loaded->status));
                }
            }
        },
        false);
    auto ask = host.askProject({QStringLiteral("Edit project"), QStringLiteral("Save"), project.name,
        project.description.value_or(QString()), project.status, link});
    const std::optional<ProjectFormAnswer> answer = co_await ask;
    // Closed before loaded is used for the save, so a late row cannot move the base away from what
    // the form showed when the user answered.
    rowChanges.close();
    if (!answer || !host.page || !container)
        co_return;
    if (trimText(answer->name).isEmpty()) {
        message(host, QStringLiteral("Project name is required."));
        co_return;
    }
    // An unknown stored status is shown as "active" but kept unless the user picks one.
    const QString status = answer->pickedStatus.value_or(loaded->status);
    // Only what the user changed is written, over the project as the form showed it: another
    // device's change of the other fields stays.
    ProjectsCompanion rowLoaded;
    rowLoaded.name = loaded->name;
    rowLoaded.description = loaded->description;
    rowLoaded.status = loaded->status;
    // The loaded and the answered values both pass through projectStoredFields, so tidying is not
    // taken for an edit: a stored "Plan " left alone gives "Plan" on both sides, while rowLoaded
    // keeps the value as loaded.
    const auto [base, edit] = repo::FormEdit::of(rowLoaded,
        projectStoredFields(loaded->name, loaded->description, loaded->status),
        projectStoredFields(answer->name, answer->description, status));
    auto update = ref.read(projectRepoProvider)->saveEdit(project.id, base, edit);
    const repo::EditOutcome outcome = co_await update;
    if (!host.page || !container)
        co_return;
    // Told once: the other device's version is kept in the sync conflicts.
    message(host, outcome.conflict ? repo::kEditConflictMessage : QStringLiteral("Project updated."));
}

Task<void> confirmDeleteProject(ProjectDialogHost host, ProviderContainer& ref, Project project)
{
    QPointer<ProviderContainer> container(&ref);
    // Taken before the wait: the delete runs once confirmed, even after the page has closed.
    const std::shared_ptr<ProjectRepo> repo = ref.read(projectRepoProvider);
    auto ask = host.confirm(QStringLiteral("Delete project?"), deleteProjectConfirmText(project.name));
    const bool confirmed = co_await ask;
    // Only the answer is tested, because the delete needs neither the page nor the container.
    if (!confirmed)
        co_return;
    auto drop = repo->deleteProject(project.id);
    co_await drop;
    if (!container)
        co_return;
    // The selection is cleared even with the page closed, as long as the container lives, so it
    // does not go on naming the deleted project.
    clearProjectSelectionState(*container, project.id);
    message(host, QStringLiteral("Project deleted."));
}

Task<void> showCreatePostDialog(ProjectDialogHost host, ProviderContainer& ref, Project project)
{
    QPointer<ProviderContainer> container(&ref);
    auto ask = host.askPost();
    const std::optional<PostFormAnswer> answer = co_await ask;
    if (!answer || !host.page || !container)
        co_return;
    const QString title = trimText(answer->title);
    const bool custom = answer->contentTypeOption == QString::fromUtf16(kCustomContentTypeOption);
    if (title.isEmpty()) {
        message(host, QStringLiteral("Post title is required."));
        co_return;
    }
    // The custom type is required only with the custom option; with another option a blank one
    // passes.
    if (custom && trimText(answer->customType).isEmpty()) {
        message(host, QStringLiteral("Custom content type is required."));
        co_return;
    }
    // Taken before the profile is awaited: nothing tests the container between that wait and
    // createPost, and this pointer keeps the repository alive through both.
    const std::shared_ptr<PostRepo> posts = ref.read(postRepoProvider);
    auto profile = ref.read(styleProfileRepoProvider)->getSelectedProfileIdOrDefault();
    const QString styleProfileId = co_await profile;
    NewPost post;
    post.contentType = resolveContentTypeInput(answer->customType, answer->contentTypeOption);
    post.projectId = project.id;
    post.title = title;
    post.goal = answer->goal;
    post.audience = answer->audience;
    post.styleProfileId = styleProfileId;
    auto create = posts->createPost(std::move(post));
    const QString id = co_await create;
    // The post exists by now, so a page closed during the save loses only the selection and the
    // message.
    if (!host.page || !container)
        co_return;
    setActivePostSelection(ref, id, project.id);
    message(host, QStringLiteral("Post created."));
}

} // namespace corvanta
