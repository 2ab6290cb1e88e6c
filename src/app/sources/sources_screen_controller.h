#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "data/repos/source_repo.h"
#include "sources/source_scope_vocabulary.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

// The row families of the sources list: one icon and colour pair per family.
enum class SourceTypeFamily { note, link, image, transcript, highlight, other };

struct SourceTypeFamilyColors {
    QColor tile;
    QColor icon;
};

// The rules and state of the sources page: search text, type chip and page size make the
// key of one live page query; add, assign and delete go through the source repository and
// the list follows the live query alone.
class SourcesScreenController : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 50;

    struct TypeOption {
        QString key;
        QString label;
    };

    // What the controller needs of the world around it; the page answers with dialogs and
    // messages, tests with scripted answers.
    struct Deps {
        std::function<Task<std::optional<SourceFormData>>(
            std::optional<Post>, std::optional<Project>, std::vector<Post>, std::vector<Project>)>
            askCreate;
        std::function<Task<std::optional<SourceAssignmentFormData>>(
            std::optional<Post>, std::optional<Project>, std::vector<Post>, std::vector<Project>, SourceItem)>
            askScope;
        // Answers true only for "Delete".
        std::function<Task<bool>(QString title, QString text)> confirm;
        std::function<void(QString)> showMessage;
        // A failure, shown ahead of ordinary messages (see tellFailure).
        std::function<void(QString)> showFailure;
    };

    enum class ListState { loading, error, empty, data };

    SourcesScreenController(ProviderContainer& ref, Deps deps, QObject* parent = nullptr);

    static const std::vector<TypeOption>& typeOptions();
    static QString sourceTitle(const SourceItem& item);
    static QString sourceSubtitle(const SourceItem& item);
    static SourceTypeFamily typeFamily(const QString& type);
    static SourceTypeFamilyColors familyColors(SourceTypeFamily family);

    const QString& searchText() const { return searchText_; }
    const QString& typeFilter() const { return typeFilter_; }
    int limit() const { return limit_; }
    SourceItemsPageQuery query() const;

    // The list as the current query last delivered it (kept while a new key loads).
    const AsyncValue<SourceItemsPage>& page() const { return page_; }
    // True while the current key has not delivered yet.
    bool isLoading() const { return loading_; }
    // Counts the deliveries taken over, so that a view redraws its rows only for new data.
    int deliveries() const { return deliveries_; }
    ListState listState() const;
    QString emptyMessage() const;
    static QString errorMessage() { return QStringLiteral("Couldn't load sources."); }
    bool canLoadMore() const;

    void setSearchText(const QString& text);
    void selectType(const QString& key);
    void loadMore();
    void retry();

    Task<void> addSource();
    Task<void> assignScope(SourceItem item);
    Task<void> confirmDelete(SourceItem item);

signals:
    // The state or the delivered page changed.
    void changed();

private:
    struct ScopeInputs {
        std::vector<Project> projects;
        std::vector<Post> posts;
        std::optional<Project> activeProject;
        std::optional<Post> activePost;
    };
    ScopeInputs readScopeInputs();
    void follow();

    ProviderContainer& ref_;
    Deps deps_;
    QString searchText_;
    QString typeFilter_ = QStringLiteral("all");
    int limit_ = kPageSize;
    std::optional<SourceItemsPageQuery> followed_;
    AsyncValue<SourceItemsPage> page_ = AsyncValue<SourceItemsPage>::loading();
    bool loading_ = true;
    int deliveries_ = 0;
    Subscription sub_;
};

} // namespace corvanta
