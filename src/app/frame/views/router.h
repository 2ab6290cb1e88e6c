#pragma once

#include "core/registry.h"
#include "frame/views/route_table.h"

#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace corvanta {

// The root navigator over the main window's page area. The current route's view is at
// the bottom of the stack; pushed pages cover it (side rail and bottom bar included)
// until popped. Going to a location pops every pushed page first, then lets the view
// builder either update the current route view in place (one shell for every shell route)
// or replace it.
class Router : public QObject {
    Q_OBJECT
public:
    // Given the current route view (or null), returns it to keep it, or a new view.
    using ViewBuilder = std::function<QWidget*(const RouteMatch&, QWidget* current)>;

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

// Builds the view of a matched location: a standalone route's own view ("/auth"), the error
// page for an unknown path, and for every other route the shell behind the sign-in gate,
// reusing `current` when it already is that shell.
QWidget* buildRouteView(ProviderContainer& ref, const RouteMatch& match, QWidget* current);

} // namespace corvanta
