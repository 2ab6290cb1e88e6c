#pragma once

#include "core/instant.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/projects_table.h"
#include "data/db/tables/source_items_table.h"
#include "data/db/tables/style_profiles_table.h"
#include "publishing/publish_readiness_check.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

// The rules of the publish checklist page without its widgets: which drafts are listed, the
// draft the rubric runs on, its style profile, and the copy and open actions.
class PublishChecklistController : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::function<void(const QString& text)> copyText;
        std::function<void(const QString& text)> showMessage;
        std::function<void(const QString& route)> go;
        std::shared_ptr<const Clock> clock = systemClock();
    };

    // What the page shows, derived from the entries on every change.
    struct View {
        enum class Body { loadingDrafts, draftsError, noDrafts, loadingProfile, profileError, checklist };
        Body body = Body::loadingDrafts;
        QString error;
        std::optional<Project> project;
        std::optional<Post> activePost;
        bool allPosts = false;
        std::vector<Draft> drafts;
        std::optional<Draft> draft;
        std::optional<int> scopedSourceCount;
        std::vector<PublishReadinessCheck> checks;
        int passed = 0;
        int total = 0;
    };

    PublishChecklistController(
        ProviderContainer& ref, std::optional<QString> routeDraftId, Deps deps, QObject* parent = nullptr);

    const View& view() const { return view_; }
    // The draft asked for (by the route or the selector), listed or not.
    const std::optional<QString>& selectedDraftId() const { return selectedId_; }

    void selectDraft(const std::optional<QString>& draftId);
    void setAllPosts(bool on);
    void openInCompose();
    void openCompose();
    void copyReport();
    void copyRevisionPrompt();

signals:
    void changed();

private:
    void followDrafts();
    void recompute();
    void loadProfileFor(std::optional<QString> postId);
    Task<void> fetchProfile(std::optional<QString> postId, int generation);

    ProviderContainer& ref_;
    Deps deps_;
    std::optional<QString> selectedId_;
    bool allPosts_ = false;
    AsyncValue<std::vector<Draft>> drafts_ = AsyncValue<std::vector<Draft>>::loading();
    AsyncValue<std::vector<SourceItem>> sources_ = AsyncValue<std::vector<SourceItem>>::loading();
    std::optional<Post> activePost_;
    std::optional<Project> activeProject_;
    // The profile of the post last asked for; a newer request supersedes an older answer.
    std::optional<std::optional<QString>> profilePostId_;
    int profileGeneration_ = 0;
    bool profileLoading_ = true;
    std::optional<QString> profileError_;
    std::optional<StyleProfile> profile_;
    std::optional<std::optional<QString>> heldProfilePost_;
    View view_;
    Subscription draftsSub_;
    Subscription sourcesSub_;
    Subscription postSub_;
    Subscription projectSub_;
    Subscription profilesSub_;
};

} // namespace corvanta
