#pragma once

#include "core/registry.h"
#include "frame/kestrum_page.h"

#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;

namespace corvanta {

// A location matched against the route table.
struct RouteMatch {
    enum class Kind { auth, shell, notFound };
    Kind kind = Kind::notFound;
    QString location; // as given
    QString path;
    bool signUp = false; // "/auth": mode equals "signup" exactly
    KestrumShellArgs shell; // every other route

    bool operator==(const RouteMatch&) const = default;
};

// The twenty paths of the route table, in table order.
const QStringList& routePaths();

// Matches a location ("/compose?draftId=42"): exact path match, query values
// percent-decoded and verbatim (a key without a value gives an empty text, a missing key
// gives none). Unknown paths give Kind::notFound.
RouteMatch matchRoute(const QString& location);

// The root navigator over the main window's page area. The current route's view is at
// the bottom of the stack; pushed pages cover it (side rail and bottom bar included)
// until popped. Going to a location replaces the whole stack.
class Router : public QObject {
    Q_OBJECT
public:
    using ViewBuilder = std::function<QWidget*(const RouteMatch&)>;

    explicit Router(QStackedWidget* pageArea, QObject* parent = nullptr);
    ~Router() override;

    void setViewBuilder(ViewBuilder builder);
    // Goes to `initialLocation` when it is not blank, else to "/".
    void start(const QString& initialLocation = {});

    void go(const QString& location);
    void push(QWidget* page);
    // Removes the top pushed page; nothing when there is nothing to pop.
    void pop();
    bool canPop() const;

    QString location() const { return location_; }
    QWidget* currentPage() const;
    // The view of the current route (below any pushed pages).
    QWidget* routeView() const;
    int depth() const { return int(stack_.size()); }
    QStackedWidget* pageArea() const { return pageArea_; }

signals:
    void locationChanged(const QString& location);
    void stackChanged();

private:
    void discard(QWidget* page);

    QPointer<QStackedWidget> pageArea_;
    ViewBuilder builder_;
    QString location_;
    std::vector<QPointer<QWidget>> stack_;
};

// The root navigator of the run; start-up sets it.
extern const Provider<Router*> routerProvider;

// Builds the view of a matched location: the sign-in screen for "/auth", the shell behind
// the sign-in gate for every other route, the error page for an unknown path.
QWidget* buildRouteView(ProviderContainer& ref, const RouteMatch& match);

} // namespace corvanta
