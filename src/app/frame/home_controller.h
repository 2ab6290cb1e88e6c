#pragma once

#include "core/instant.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/db/app_database.h"
#include "publishing/social_platform.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

// One row of the queue sections.
struct HomeQueueRow {
    ScheduledPost item;
    QString title;
    // Known platforms get their badge, any other key a letter tile.
    std::optional<SocialPlatform> platform;
    QString letter;
    // "Missed " + stamp on a missed row.
    QString timeText;
    QString pillLabel;
    bool overdue = false;
};

// Everything the home page draws, derived from the live inputs on each delivery.
struct HomeSnapshot {
    QString greetingTitle;
    // Empty when there is nothing to count.
    QString greetingLine;
    bool initialSyncInProgress = false;
    int conflictCount = 0;
    // How many posts are in progress, and the first kDraftRows of them.
    int inProgressCount = 0;
    std::vector<Post> inProgress;
    std::vector<HomeQueueRow> missed;
    std::vector<HomeQueueRow> upcoming;
    bool showNextUp = true;
};

// What the home page does outside itself; the page fills these in.
struct HomePorts {
    // Asks before archiving; true only for "Archive".
    std::function<Task<bool>(QString title, QString text)> confirmArchive;
    // Goes to a route of the route table.
    std::function<void(const QString& location)> go;
};

// The rules of the home page over the registry's live lists: the derived snapshot, the busy
// state and the start, archive and open actions. The page owns it; every action checks after
// each await that its controller still exists.
class HomeController : public QObject {
    Q_OBJECT
public:
    static constexpr int kDraftRows = 5;
    static constexpr int kQueueRows = 3;

    HomeController(ProviderContainer& ref, HomePorts ports, std::shared_ptr<const Clock> clock = systemClock(),
        QObject* parent = nullptr);
    ~HomeController() override;

    const HomeSnapshot& snapshot() const { return snapshot_; }
    bool isBusy() const { return busy_; }
    // "Working…" when no step named itself.
    QString progressText() const;
    // Shared with the quick draft, which drives the same overlay.
    void setBusy(bool busy, std::optional<QString> progressText = std::nullopt);

    // Derives the snapshot again from the current values (also the clock's "now").
    void refresh();

    Task<void> startPost();
    Task<void> archivePost(Post post);
    void openCompose(const Post& post);

signals:
    void snapshotChanged();
    void busyChanged();

private:
    HomeQueueRow queueRow(const ScheduledPost& item, bool overdue, Instant now) const;

    QPointer<ProviderContainer> ref_;
    HomePorts ports_;
    std::shared_ptr<const Clock> clock_;
    std::vector<Subscription> subscriptions_;
    HomeSnapshot snapshot_;
    bool busy_ = false;
    std::optional<QString> progress_;
};

} // namespace corvanta
