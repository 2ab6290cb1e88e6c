#pragma once

#include "core/instant.h"
#include "core/registry.h"
#include "data/db/app_database.h"
#include "publishing/history_outline.h"
#include "publishing/publish_log_actions.h"

#include <QObject>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

// The route values of the history page, raw as the route hands them over.
struct HistoryRouteArgs {
    std::optional<QString> variantId{}, postId{}, platform{}, status{}, mode{}, window{};
};

// The history page without its widgets: follows the logs, posts, variants and active post,
// holds the filters, builds the outline and side menu and runs the per-log actions.
// The view and outline are derived on a worker, one derivation at a time; a result for inputs
// that changed meanwhile is dropped and the latest inputs are derived instead.
class HistoryScreenController : public QObject {
    Q_OBJECT
public:
    HistoryScreenController(ProviderContainer& ref, PublishLogPageDeps deps, const HistoryRouteArgs& args,
        std::shared_ptr<const Clock> clock = systemClock(), QObject* parent = nullptr);

    const AsyncValue<std::vector<PublishLog>>& logs() const { return *logs_; }
    const AsyncValue<std::vector<Post>>& posts() const { return *posts_; }
    const AsyncValue<std::vector<Variant>>& variants() const { return *variants_; }
    const std::optional<Post>& activePost() const { return activePost_; }
    const HistoryFilters& filters() const { return filters_; }
    // The route's post id, to be made active after the first frame.
    const std::optional<QString>& pendingPostId() const { return pendingPostId_; }
    // Loading (the lists, or the first outline of them), or the error text of the first failed
    // list ("Failed loading ...: ...").
    bool isLoading() const;
    std::optional<QString> errorText() const;
    // The view and outline match the current lists and filters (nothing is being derived).
    bool isSettled() const { return !deriving_; }
    bool listsReady() const;
    const HistoryView& view() const { return view_; }
    const std::vector<HistoryDateSection>& sections() const { return sections_; }
    HistoryOutlineModel* outlineModel() const { return outline_; }
    std::vector<HistoryPostMenuItem> menuItems() const;
    QString switchSubtitle() const;
    QString emptyMessage() const; // empty when there are sections to show

    void setSearchText(const QString& text);
    void setVersionText(const QString& text);
    void setWindow(HistoryWindow window);
    void setPlatform(const QString& value);
    void setStatus(const QString& value);
    void setMode(const QString& value);
    void setIncludeAllPosts(bool on);
    void selectPost(const HistoryPostMenuItem& item);
    void selectAllPosts();
    // Makes the route's post active; the page calls it once after its first frame.
    void applyRoutePostId();

    // Copies the filtered logs; while the outline is being derived, once it matches the filters.
    void exportCsv();
    Task<void> cloneAsDraft(PublishLog log);
    void openExternalUrl(const QString& url);
    void copyUrl(const QString& url);
    Task<void> deleteLog(PublishLog log);

signals:
    void changed();

private:
    void recompute();
    Task<void> deriveLatest();
    // The search looks through whole titles and goals: reads those the posts list cut, and
    // nothing else of their rows.
    Task<void> readWholeTexts();
    HistoryDeriveInput currentInput() const;
    void apply(HistoryDerived derived);

    ProviderContainer& ref_;
    PublishLogPageDeps deps_;
    std::shared_ptr<const Clock> clock_;
    HistoryFilters filters_;
    std::optional<QString> pendingPostId_;
    // The lists as they arrived, immutable so derivations can read them on their own thread.
    template <typename T>
    using SharedList = std::shared_ptr<const AsyncValue<std::vector<T>>>;
    SharedList<PublishLog> logs_;
    SharedList<Post> posts_;
    SharedList<Variant> variants_;
    std::optional<Post> activePost_;
    bool constructing_ = false;
    bool deriving_ = false;
    bool derivedOnce_ = false;
    bool exportPending_ = false;
    std::uint64_t generation_ = 0;
    std::shared_ptr<HistoryDeriveState> deriveState_ = std::make_shared<HistoryDeriveState>();
    std::size_t derivedLogCount_ = 0;
    HistoryView view_;
    std::vector<HistoryDateSection> sections_;
    HistoryOutlineModel* outline_ = nullptr;
    Subscription logsSub_, postsSub_, variantsSub_, activeSub_;
};

} // namespace corvanta
