#pragma once

#include "frame/kestrum_page.h"

#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <optional>
#include <vector>

class QWidget;

namespace corvanta {

class ProviderContainer;
struct RouteEntry;

// The query of a location, read as the routes need it.
class RouteQuery {
public:
    explicit RouteQuery(QUrlQuery query = {}) : query_(std::move(query)) {}
    // The last value of the key, percent-decoded and verbatim; none when the key is missing,
    // an empty text when it has no value.
    std::optional<QString> text(const QString& key) const;
    // True exactly when the trimmed value is "1".
    bool flag(const QString& key) const;

private:
    QUrlQuery query_;
};

// A location matched against the route table.
struct RouteMatch {
    // standalone: the view covers the whole window (the sign-in route); shell: a page
    // inside the navigation shell.
    enum class Kind { standalone, shell, notFound, auth = standalone };
    Kind kind = Kind::notFound;
    QString location; // as given
    QString path;
    const RouteEntry* entry = nullptr;
    bool signUp = false; // "/auth": mode equals "signup" exactly
    KestrumShellArgs shell; // shell routes

    bool operator==(const RouteMatch&) const = default;
};

// One row of the route table. Adding a route adds a row here (and its page).
struct RouteEntry {
    QString path;
    // The shell's page value; none for a view that stands alone, covering the shell.
    std::optional<KestrumPage> page;
    // Copies the typed query values this route takes into the match; null when it takes none.
    void (*readQuery)(const RouteQuery& query, RouteMatch& match) = nullptr;
    // The page content inside the shell, or the whole view of a standalone route.
    QWidget* (*build)(ProviderContainer& ref, const RouteMatch& match, QWidget* parent) = nullptr;
};

// The routes in table order.
const std::vector<RouteEntry>& routeTable();
// Their paths, in table order.
const QStringList& routePaths();

// Matches a location ("/compose?draftId=42"): exact path match, query values read by the
// matched route. Unknown paths give Kind::notFound.
RouteMatch matchRoute(const QString& location);

} // namespace corvanta
