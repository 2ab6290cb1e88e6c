#include "publishing/edit_post_form.h"

#include "core/text.h"
#include "data/normalizers/content_type_utils.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"

namespace corvanta {

const QStringList& editPostContentTypeChoices()
{
    static const QStringList choices{QStringLiteral("general_post"), QStringLiteral("coding_guide"),
        QStringLiteral("ai_tool_guide"), QString::fromUtf16(kCustomContentTypeOption)};
    return choices;
}

const QStringList& editPostStatusChoices()
{
    static const QStringList choices{QStringLiteral("active"), QStringLiteral("archived")};
    return choices;
}

QString editPostStatusShown(const QString& stored)
{
    return editPostStatusChoices().contains(stored) ? stored : QStringLiteral("active");
}

EditPostForm EditPostForm::fromPost(const Post& post, const std::vector<Project>& projects)
{
    EditPostForm form;
    form.title = post.title;
    const QStringList& choices = editPostContentTypeChoices();
    if (choices.indexOf(post.contentType) >= 0 && post.contentType != QString::fromUtf16(kCustomContentTypeOption)) {
        form.contentTypeChoice = post.contentType;
    } else {
        form.contentTypeChoice = QString::fromUtf16(kCustomContentTypeOption);
        form.customContentType = post.contentType;
    }
    form.goal = post.goal.value_or(QString());
    form.audience = post.audience.value_or(QString());
    const QString current = trimText(post.projectId.value_or(QString()));
    const bool known = std::any_of(projects.begin(), projects.end(), [&](const Project& p) { return p.id == current; });
    if (known)
        form.projectId = current;
    else if (!projects.empty())
        form.projectId = projects.front().id;
    form.status = post.status;
    return form;
}

std::optional<QString> editPostValidationError(const EditPostForm& form)
{
    if (isBlank(form.title))
        return QStringLiteral("Post title is required");
    if (form.contentTypeChoice == QString::fromUtf16(kCustomContentTypeOption) && isBlank(form.customContentType))
        return QStringLiteral("Custom content type is required");
    if (!form.projectId || isBlank(*form.projectId))
        return QStringLiteral("Project is required for a post");
    return std::nullopt;
}

Task<bool> saveEditedPost(
    ProviderContainer& ref, Post post, EditPostForm form, std::function<void(QString, int)> showMessage)
{
    if (const auto error = editPostValidationError(form)) {
        showMessage(*error, 4000);
        co_return false;
    }
    const QString projectId = trimText(*form.projectId);
    PostEdit edit;
    edit.title = trimText(form.title);
    edit.contentType = resolveContentTypeInput(form.customContentType, form.contentTypeChoice);
    edit.projectId = projectId;
    edit.goal = form.goal;
    edit.audience = form.audience;
    edit.status = form.status;
    // The repository clears a missing profile; the post keeps its own.
    edit.styleProfileId = post.styleProfileId;
    const auto posts = ref.read(postRepoProvider);
    // Tasks are named before they are awaited: GCC 12 destroys temporaries of a co_await
    // expression twice.
    auto update = posts->updatePost(post.id, std::move(edit));
    co_await update;

    const QString previousProject = trimText(post.projectId.value_or(QString()));
    if (!previousProject.isEmpty() && previousProject != projectId)
        removeRememberedPostForProject(ref, post.id, previousProject);
    setActivePostSelection(ref, post.id, projectId);
    showMessage(QStringLiteral("Post updated"), 4000);
    co_return true;
}

} // namespace corvanta
