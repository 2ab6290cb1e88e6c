#pragma once

#include "core/keyed_list_model.h"
#include "core/registry.h"
#include "core/saved_field.h"
#include "core/task.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"
#include "data/repos/held_post_fields.h"

#include <QObject>
#include <QSet>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

// The polish sources as rows of the Source step; each row knows whether it is included.
class PolishSourceListModel final : public KeyedListModel<SourceItem> {
public:
    enum Role { titleRole = Qt::UserRole + 1, subtitleRole, includedRole, idRole };
    explicit PolishSourceListModel(QObject* parent = nullptr);
    void setExcluded(const QSet<QString>& excluded);
    bool isIncluded(const QString& id) const { return !excluded_.contains(id); }

protected:
    QVariant rowData(const SourceItem& row, int role) const override;

private:
    QSet<QString> excluded_;
};

// The Source step's rules: the scope switches, the polish sources with their include boxes
// (stored as exclusions on the post's latest draft) and the retry of a failed list.
class SourceStepController : public QObject {
    Q_OBJECT
public:
    enum class Body { loading, failed, empty, list };

    explicit SourceStepController(ProviderContainer& ref, QObject* parent = nullptr);

    void setPost(const Post& post);
    // Shows the exclusions of the post's latest draft as its holder holds them now.
    void refreshExcluded();
    Body body() const;
    PolishSourceListModel* model() const { return model_; }
    const QSet<QString>& excluded() const { return excluded_; }
    QString countLine() const;
    bool includeProject() const;
    bool includeGlobal() const;
    void setIncludeProject(bool on);
    void setIncludeGlobal(bool on);
    // Ticks a source in or out for the post, over the exclusions shown. They are stored through
    // the draft's holder (the compose page's too), which stores one choice after another.
    void setIncluded(const QString& sourceId, bool included);
    // Every listed source informs the AI passes again.
    void includeAll();
    void retry();
    // A choice is not stored yet (waiting, on its way, or failed and tried again).
    bool writesPending() const { return queued() || (draftId_ && exclusions_.pending()); }

    // Choices made while the post has no draft yet, in order: the first makes the draft that
    // carries them. Shared with the running drain, so a step that goes away still has them
    // stored.
    struct WriteQueue {
        std::deque<std::pair<Post, std::function<QStringList(const QStringList&)>>> queue;
        bool writing = false;
    };

signals:
    void changed();

private:
    void choose(std::function<QStringList(const QStringList& shown)> change);
    void enqueue(std::function<QStringList(const QStringList& held)> change);
    bool queued() const { return writes_->writing || !writes_->queue.empty(); }
    void show(const QStringList& ids);

    ProviderContainer& ref_;
    std::optional<Post> post_;
    PolishSourceListModel* model_;
    AsyncValue<std::vector<SourceItem>> sources_ = AsyncValue<std::vector<SourceItem>>::loading();
    // The post's latest draft, whose exclusions the step shows; none while it has none.
    std::optional<QString> draftId_;
    SavedField<HeldExclusions> exclusions_;
    QStringList shown_;
    QSet<QString> excluded_;
    std::shared_ptr<WriteQueue> writes_ = std::make_shared<WriteQueue>();
    Subscription sourcesSub_;
    Subscription draftsSub_;
    Subscription projectSwitchSub_;
    Subscription globalSwitchSub_;
};

} // namespace corvanta
