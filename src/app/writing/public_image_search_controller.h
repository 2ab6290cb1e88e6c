#pragma once

#include "core/task.h"
#include "writing/public_image_search_service.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

struct PublicImageSearchSelection {
    QString query;
    PublicImageSearchResult result;
};

// The search dialog's rules, free of widgets: which library is chosen, what the body shows,
// and the searches themselves. Only the newest search may show its outcome, so a slow answer
// never lands under a newer query or library.
class PublicImageSearchController : public QObject {
    Q_OBJECT
public:
    using SearchFunction =
        std::function<Task<std::vector<PublicImageSearchResult>>(QString query, PublicImageSearchProvider provider)>;
    struct Deps {
        SearchFunction search;
        // Opens an outside address in the browser; only safe web addresses reach it.
        std::function<void(const QUrl&)> openExternal;
        PublicImageSearchHosts hosts = {};
    };
    enum class Body { progress, error, prompt, hits, noMatches };

    static inline const QString kPromptText =
        QStringLiteral("Search Getty, Openverse, Wikimedia, Unsplash, or Pexels.");
    static QString hintFor(PublicImageSearchProvider provider);
    static QString noteFor(PublicImageSearchProvider provider);

    explicit PublicImageSearchController(Deps deps, QObject* parent = nullptr);

    const QString& query() const { return query_; }
    void setQuery(const QString& text) { query_ = text; }
    PublicImageSearchProvider provider() const { return provider_; }
    const std::vector<PublicImageSearchResult>& hits() const { return hits_; }
    const std::optional<QString>& errorText() const { return error_; }
    bool searching() const { return searching_; }
    bool searched() const { return searched_; }

    Body body() const;
    QString noMatchesText() const;
    QString openSearchPageLabel() const;

    Task<void> runSearch();
    Task<void> selectProvider(PublicImageSearchProvider provider);
    // The library's web search page for the trimmed query; false when it was not opened.
    bool openSearchPage();
    // A hit's page, when it is an http or https address with a host.
    bool openSource(const PublicImageSearchResult& hit);
    PublicImageSearchSelection selectionFor(const PublicImageSearchResult& hit) const;

signals:
    void changed();

private:
    bool openSafe(const QString& address);

    Deps deps_;
    QString query_;
    PublicImageSearchProvider provider_ = PublicImageSearchProvider::getty;
    std::vector<PublicImageSearchResult> hits_;
    std::optional<QString> error_;
    bool searching_ = false;
    bool searched_ = false;
    quint64 generation_ = 0;
};

} // namespace corvanta
