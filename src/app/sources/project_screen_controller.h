#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "data/db/app_database.h"
#include "sources/project_dialogs.h"
#include "sources/project_workspace_rules.h"

#include <QObject>
#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

// The projects workspace without its widgets: every value comes from the live entries of the
// database and the post scope; the only own state is the selected pane.
class ProjectScreenController : public QObject {
    Q_OBJECT
public:
    struct Deps {
        ProjectDialogHost dialogs;
        std::function<void(const QString& route)> go;
    };

    ProjectScreenController(ProviderContainer& ref, Deps deps, QObject* parent = nullptr);

    ProjectPane pane() const { return pane_; }
    void setPane(ProjectPane pane);

    const AsyncValue<std::vector<Project>>& projects() const { return projects_; }
    const std::optional<Project>& project() const { return project_; }
    const AsyncValue<std::vector<Post>>& scopedPosts() const { return scopedPosts_; }
    const std::optional<Post>& activePost() const { return activePost_; }
    const AsyncValue<std::vector<Post>>& allPosts() const { return allPosts_; }
    const AsyncValue<std::vector<StyleProfile>>& styleProfiles() const { return styleProfiles_; }

    // The unassigned posts to offer under the project's posts; empty while all posts load or
    // when they failed.
    std::vector<Post> legacyPosts() const;

    void pickProject(const QString& projectId);
    void selectPost(const Post& post);
    void openPost(const Post& post);
    void openSettings();

    Task<void> newProject();
    Task<void> editProject();
    Task<void> deleteProject();
    Task<void> newPost();
    // Moves an unassigned post into the shown project; its own style profile is cleared so it
    // follows the project's default.
    Task<void> moveHere(Post post);
    Task<void> setProjectStyleProfile(std::optional<QString> styleProfileId);
    Task<void> setPostStyleProfile(std::optional<QString> styleProfileId);

signals:
    void changed();

private:
    void refresh();
    // The post's own style profile, over the one `post` holds.
    Task<void> storePostStyleProfile(const Post& post, std::optional<QString> styleProfileId);

    ProviderContainer& ref_;
    Deps deps_;
    ProjectPane pane_ = ProjectPane::overview;
    AsyncValue<std::vector<Project>> projects_ = AsyncValue<std::vector<Project>>::loading();
    std::optional<Project> project_;
    AsyncValue<std::vector<Post>> scopedPosts_ = AsyncValue<std::vector<Post>>::loading();
    std::optional<Post> activePost_;
    AsyncValue<std::vector<Post>> allPosts_ = AsyncValue<std::vector<Post>>::loading();
    AsyncValue<std::vector<StyleProfile>> styleProfiles_ = AsyncValue<std::vector<StyleProfile>>::loading();
    std::vector<Subscription> subscriptions_;
};

} // namespace corvanta
