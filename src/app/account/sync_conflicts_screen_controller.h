#pragma once

#include "account/sync_conflict_list_model.h"
#include "core/registry.h"
#include "core/task.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

class SyncConflictResolver;

// The rules of the sync conflicts page without its widgets: the body the live list calls for,
// the summary, each card's state, and the single and bulk resolutions. It reads the list only
// through the registry's live entry and writes only through the resolver.
class SyncConflictsScreenController : public QObject {
    Q_OBJECT
public:
    enum class Body { loading, failed, empty, list };

    struct Deps {
        // Null: the sync engine of the registry, reached only when a resolution is asked for.
        std::shared_ptr<SyncConflictResolver> resolver;
        std::function<void(const QString& text)> showMessage;
        // A failure, shown ahead of ordinary messages (see tellFailure).
        std::function<void(const QString& text)> showFailure;
        // Asks before a bulk resolution: title, text; true to go on.
        std::function<Task<bool>(QString title, QString text)> confirm;
    };

    SyncConflictsScreenController(ProviderContainer& ref, Deps deps, QObject* parent = nullptr);

    Body body() const { return body_; }
    SyncConflictListModel* model() const { return model_; }
    // "3 open conflicts" for the list as shown.
    QString summary() const;

    // Discards the live list and subscribes again.
    void retry();
    void togglePayloads(const QString& conflictId);
    // Keeps one side of one conflict; ignored while that card is busy.
    Task<void> resolveOne(QString conflictId, bool keepLocal);
    // Asks, then settles every conflict shown when asked, one after another, oldest first.
    Task<void> resolveAll(bool keepLocal);

signals:
    // The body or the summary changed.
    void changed();

private:
    void onConflicts(const AsyncValue<std::vector<SyncConflictCard>>& value);
    void show(const QString& text) const;

    ProviderContainer& ref_;
    Deps deps_;
    SyncConflictListModel* model_;
    Body body_ = Body::loading;
    Subscription subscription_;
};

} // namespace corvanta
