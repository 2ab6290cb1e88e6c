#pragma once

#include "core/busy_guard.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/projects_table.h"
#include "data/db/tables/source_items_table.h"

#include <QObject>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

class HeldEdits;

// The Topic step's rules: the project the post is filed under, the tags suggested from its
// title and sources, and the auto-draft written from its title and included sources.
class TopicStepController : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::function<void(const QString& text)> showMessage;
        std::function<void(const QString& text)> copyText;
        // Asks before the auto-draft replaces a draft that holds text; true to replace. Without
        // it such a draft is never replaced.
        std::function<Task<bool>()> confirmReplace;
    };

    TopicStepController(ProviderContainer& ref, Deps deps, QObject* parent = nullptr);

    void setPost(const Post& post);
    const std::optional<Post>& post() const { return post_; }
    const std::vector<Project>& projects() const { return projects_; }
    const std::vector<SourceItem>& polishSources() const { return sources_; }

    QString projectTitle() const;
    QString projectSubtitle() const;
    // Files the post under a project (none: no project) and makes that project active.
    Task<void> applyProject(std::optional<QString> projectId);

    QStringList tags() const;
    void copyOne(const QString& tag);
    void copyAll();

    bool autoDraftRunning() const { return autoDraft_.isBusy(); }
    const std::optional<QString>& autoDraftError() const { return autoDraftError_; }
    // The auto-draft's text is kept and not stored yet (the database takes no writes now): why,
    // until the draft's holder has written it.
    const std::optional<QString>& autoDraftHeld() const { return autoDraftHeld_; }
    Task<void> runAutoDraft();

signals:
    void changed();

private:
    void watchHeldAutoDraft(const std::shared_ptr<HeldEdits>& holder, const QString& draftId, const QString& markdown,
        std::exception_ptr cause);
    void stopWatchingHeld();

    ProviderContainer& ref_;
    Deps deps_;
    std::optional<Post> post_;
    std::vector<Project> projects_;
    std::vector<SourceItem> sources_;
    BusyGuard autoDraft_;
    std::optional<QString> autoDraftError_;
    std::optional<QString> autoDraftHeld_;
    QString heldDraftId_;
    QString heldMarkdown_;
    QMetaObject::Connection heldWatch_;
    Subscription projectsSub_;
    Subscription sourcesSub_;
    Subscription draftsSub_;
};

} // namespace corvanta
