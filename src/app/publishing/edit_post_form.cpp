#include "publishing/edit_post_form.h"

#include "core/held_edits.h"
#include "core/loaded_value.h"
#include "core/text.h"
#include "data/normalizers/content_type_utils.h"
#include "data/repos/content_repo_support.h"
#include "data/repos/form_edit.h"
#include "data/repos/held_post_fields.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/shown_post.h"

namespace corvanta {

namespace {

// The fields the dialog edits, in the form the post stores them.
PostsCompanion storedFields(const QString& title, const QString& contentType, const std::optional<QString>& projectId,
    const std::optional<QString>& goal, const std::optional<QString>& audience, const QString& status)
{
    PostsCompanion row;
    row.title = trimText(title);
    row.contentType = normalizeContentType(contentType);
    row.projectId = repo::trimmedOrNull(projectId);
    row.goal = repo::trimmedOrNull(goal);
    row.audience = repo::trimmedOrNull(audience);
    row.status = status;
    return row;
}

} // namespace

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

EditPostForm followPostRow(
    const EditPostForm& shown, Post& loaded, const Post& row, const std::vector<Project>& projects)
{
    const EditPostForm was = EditPostForm::fromPost(loaded, projects);
    const EditPostForm now = EditPostForm::fromPost(row, projects);
    EditPostForm out = shown;
    const auto follow = [](const auto& shownValue, const auto& wasValue, auto&& take) {
        if (!LoadedValue(wasValue).edited(shownValue))
            take();
    };
    follow(shown.title, was.title, [&] {
        out.title = now.title;
        loaded.title = row.title;
    });
    // The choice and the custom text are one value: the stored content type.
    follow(std::pair(shown.contentTypeChoice, shown.customContentType),
        std::pair(was.contentTypeChoice, was.customContentType), [&] {
            out.contentTypeChoice = now.contentTypeChoice;
            out.customContentType = now.customContentType;
            loaded.contentType = row.contentType;
        });
    follow(shown.goal, was.goal, [&] {
        out.goal = now.goal;
        loaded.goal = row.goal;
    });
    follow(shown.audience, was.audience, [&] {
        out.audience = now.audience;
        loaded.audience = row.audience;
    });
    follow(shown.projectId, was.projectId, [&] {
        out.projectId = now.projectId;
        loaded.projectId = row.projectId;
    });
    follow(shown.status, was.status, [&] {
        out.status = now.status;
        loaded.status = row.status;
    });
    return out;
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

EditPostTitle::EditPostTitle(ProviderContainer& ref, const Post& stored)
    : field_(*ref.read(heldEditsProvider), QStringLiteral("edit post title"), 0,
          heldPostTitle(ref.read(postRepoProvider), [conflict = conflict_](const QString&) { *conflict = true; }))
{
    field_.load(stored.id, stored.title);
}

Post EditPostTitle::shown(const Post& row)
{
    Post out = row;
    if (row.id == field_.rowId()) {
        field_.follow(row.title);
        out.title = field_.shown();
    }
    return out;
}

Task<void> EditPostTitle::save(const QString& title)
{
    chooseHeld(field_, trimText(title));
    return field_.saveAwaited();
}

Task<bool> saveEditedPost(ProviderContainer& ref, Post post, EditPostForm form,
    std::function<void(QString, int)> showMessage, EditPostTitle* title)
{
    if (const auto error = editPostValidationError(form)) {
        showMessage(*error, 4000);
        co_return false;
    }
    const QString projectId = trimText(*form.projectId);
    // Only what the user changed is written, over the post as the dialog loaded it: another
    // device's change of any other field stays. The post keeps its own style profile.
    PostsCompanion loaded;
    loaded.title = post.title;
    loaded.contentType = post.contentType;
    loaded.projectId = post.projectId;
    loaded.goal = post.goal;
    loaded.audience = post.audience;
    loaded.status = post.status;
    auto [base, edit] = repo::FormEdit::of(loaded,
        storedFields(post.title, post.contentType, post.projectId, post.goal, post.audience, post.status),
        storedFields(form.title, resolveContentTypeInput(form.customContentType, form.contentTypeChoice), projectId,
            form.goal, form.audience, form.status));
    // The title has one writer on the device, its holder: a title typed on another page and
    // not stored yet is stored before this one, never after it.
    const bool titleChanged = edit.title.present();
    base.title = Value<QString>::absent();
    edit.title = Value<QString>::absent();
    std::optional<EditPostTitle> ownTitle;
    if (titleChanged && !title)
        title = &ownTitle.emplace(ref, post);
    if (titleChanged) {
        auto store = title->save(form.title);
        co_await store;
    }
    const auto posts = ref.read(postRepoProvider);
    // Tasks are named before they are awaited: GCC 12 destroys temporaries of a co_await
    // expression twice.
    auto update = posts->saveEdit(post.id, base, edit);
    const repo::EditOutcome outcome = co_await update;
    if (!outcome.found) {
        // Deleted on another device while the dialog was open: the edit went into the version
        // kept against that delete, or nowhere, and the user is told which; the scope stays.
        showMessage(outcome.keptOverDelete ? repo::kEditConflictMessage : kPostDeletedElsewhereText, 4000);
        co_return outcome.keptOverDelete;
    }
    // The post's own source items go where the user moved it.
    if (edit.projectId.present()) {
        auto move = posts->moveSourceItemsToProject(post.id, projectId);
        co_await move;
    }

    const QString previousProject = trimText(post.projectId.value_or(QString()));
    if (!previousProject.isEmpty() && previousProject != projectId)
        removeRememberedPostForProject(ref, post.id, previousProject);
    setActivePostSelection(ref, post.id, projectId);
    // Told once: the other device's version is kept in the sync conflicts.
    const bool titleConflict = title && title->conflict();
    showMessage(
        outcome.conflict || titleConflict ? repo::kEditConflictMessage : QStringLiteral("Post updated"), 4000);
    co_return true;
}

} // namespace corvanta
