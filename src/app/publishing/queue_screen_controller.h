#pragma once

#include "core/registry.h"
#include "data/db/app_database.h"
#include "publishing/publish_log_actions.h"
#include "publishing/queue_publish_item_actions.h"
#include "publishing/queue_rules.h"

#include <QObject>
#include <vector>

namespace corvanta {

// One line of the queue list: a day heading, a scheduled item or a publish log.
struct QueueListEntry {
    enum class Kind { heading, scheduled, log };
    Kind kind = Kind::heading;
    // The heading's label as shown (upper case).
    QString heading;
    ScheduledPost item{};
    QString title;
    PublishLog log{};
    bool failed = false;
    // Whether the entry closes its day card (no divider below it).
    bool lastInGroup = false;

    QString key() const;
    bool operator==(const QueueListEntry&) const = default;
};

// What the selected tab shows.
struct QueueTabView {
    enum class State { loading, error, empty, data };
    State state = State::loading;
    // The empty or error text.
    QString message;
    std::vector<QueueListEntry> entries;
};

// The queue page without its widgets: follows the queue, the logs and (for titles) posts,
// drafts and variants across every project; holds the tab; runs the log actions.
class QueueScreenController : public QObject {
    Q_OBJECT
public:
    QueueScreenController(
        ProviderContainer& ref, PublishLogPageDeps logDeps, std::function<Instant()> now, QObject* parent = nullptr);

    QueueTab tab() const { return tab_; }
    void setTab(QueueTab tab);
    const QueueTabView& view() const { return view_; }
    Instant now() const { return now_(); }
    // Discards the failing list of the selected tab so it subscribes again.
    void retry();

    void handleLogAction(const PublishLog& log, QueueLogAction action);
    Task<void> deleteLog(PublishLog log);

signals:
    void changed();

private:
    void recompute();
    QueueTabView scheduledView() const;
    QueueTabView logView(bool failed) const;

    ProviderContainer& ref_;
    PublishLogPageDeps logDeps_;
    std::function<Instant()> now_;
    QueueTab tab_ = QueueTab::scheduled;
    QueueTabView view_;
    AsyncValue<std::vector<ScheduledPost>> items_ = AsyncValue<std::vector<ScheduledPost>>::loading();
    AsyncValue<std::vector<PublishLog>> logs_ = AsyncValue<std::vector<PublishLog>>::loading();
    std::vector<Post> posts_;
    std::vector<Draft> drafts_;
    std::vector<Variant> variants_;
    Subscription itemsSub_, logsSub_, postsSub_, draftsSub_, variantsSub_;
};

} // namespace corvanta
