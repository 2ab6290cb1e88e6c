#pragma once

#include "core/keyed_list_model.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"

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
    // Shows the exclusions the recent drafts hold now.
    void refreshExcluded();
    Body body() const;
    PolishSourceListModel* model() const { return model_; }
    const QSet<QString>& excluded() const { return excluded_; }
    QString countLine() const;
    bool includeProject() const;
    bool includeGlobal() const;
    void setIncludeProject(bool on);
    void setIncludeGlobal(bool on);
    // Ticks a source in or out for the post. Changes are stored one after another, each from
    // the exclusions stored just before it, so quick taps never undo each other.
    void setIncluded(const QString& sourceId, bool included);
    // Every listed source informs the AI passes again.
    void includeAll();
    void retry();
    // Resolves once every queued exclusion write has ended.
    bool writesPending() const { return writes_->writing || !writes_->queue.empty(); }

    // Exclusion writes in order; shared with the running drain, so a step that goes away
    // still has its queued writes stored.
    struct WriteQueue {
        std::deque<std::pair<Post, std::function<QStringList(const QStringList&)>>> queue;
        bool writing = false;
    };

signals:
    void changed();

private:
    void enqueue(std::function<QStringList(const QStringList& stored)> change);

    ProviderContainer& ref_;
    std::optional<Post> post_;
    PolishSourceListModel* model_;
    AsyncValue<std::vector<SourceItem>> sources_ = AsyncValue<std::vector<SourceItem>>::loading();
    QSet<QString> excluded_;
    std::shared_ptr<WriteQueue> writes_ = std::make_shared<WriteQueue>();
    Subscription sourcesSub_;
    Subscription draftsSub_;
    Subscription projectSwitchSub_;
    Subscription globalSwitchSub_;
};

} // namespace corvanta
