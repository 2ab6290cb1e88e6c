#pragma once

#include "core/registry.h"
#include "data/db/app_database.h"

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

class HeldEdits;

// What a scope card shows, worked out from the scope and the two lists.
struct PostScopeView {
    bool loading = true;
    // "Failed loading projects: …" or "Failed loading posts: …"; the card is replaced by it.
    std::optional<QString> failure;
    std::vector<Project> projects;
    std::optional<Project> project;
    // The active project's posts, most recently updated first, each with the title the device
    // holds for it (not stored yet) in place of the stored one.
    std::vector<Post> posts;
    std::optional<Post> post;
};

// One write that brings the stored scope in line with what a card shows.
struct ScopeWrite {
    enum class Kind { project, postWithProject, postOnly };
    Kind kind;
    QString postId;
    QString projectId;

    bool operator==(const ScopeWrite&) const = default;
};

// The post with the active id among the posts, else the first one (the most recently
// updated); none without posts. Unlike the active post entry, no remembered post.
std::optional<Post> shownScopePost(const std::vector<Post>& posts, const std::optional<QString>& activePostId);

// The writes a card makes after its frame, in order: the shown project when the stored id
// differs, then the shown post when the stored id differs (last, so it wins over a
// remembered post the first one made active).
std::vector<ScopeWrite> scopeWritesFor(const PostScopeView& view, const std::optional<QString>& storedProjectId,
    const std::optional<QString>& storedPostId);
void applyScopeWrites(ProviderContainer& ref, const std::vector<ScopeWrite>& writes);

// The chips under a shown post: type, status as stored, audience when there is one.
QStringList postScopeChips(const Post& post);

// The state behind both scope cards. It never writes while it recomputes: the card calls
// settleScope() once its frame has been drawn.
class PostScopeHeaderController : public QObject {
    Q_OBJECT
public:
    explicit PostScopeHeaderController(ProviderContainer& ref, QObject* parent = nullptr);

    const PostScopeView& view() const { return view_; }
    ProviderContainer& ref() const { return ref_; }
    // The writes the current view asks for.
    std::vector<ScopeWrite> pendingWrites() const;
    // Runs the pending writes; nothing when the ids already match or a list failed.
    void settleScope();

signals:
    void changed();

private:
    void recompute();
    // The listed posts with the titles the device holds for them in place of the stored ones
    // (the shown post stays as stored: the "Edit post" dialog loads it).
    void showHeldTitles(PostScopeView& view) const;

    ProviderContainer& ref_;
    PostScopeView view_;
    std::vector<Subscription> subscriptions_;
    std::shared_ptr<HeldEdits> held_;
};

} // namespace corvanta
