#pragma once

#include "frame/views/route_table.h"
#include "ui/router.h"

#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace corvanta {

// The main window's router over a stacked page area. Pushed pages cover the route view (side
// rail and bottom bar included) until popped. Going to a location pops every pushed page
// first, then lets the view builder either update the current route view in place (one
// shell for every shell route) or replace it.
class PageStackRouter final : public Router {
public:
    // Given the current route view (or null), returns it to keep it, or a new view.
    using ViewBuilder = std::function<QWidget*(const RouteMatch&, QWidget* current)>;

    explicit PageStackRouter(QStackedWidget* pageArea, QObject* parent = nullptr);
    ~PageStackRouter() override;

    void setViewBuilder(ViewBuilder builder);
    // Goes to `initialLocation` when it is not blank, else to "/".
    void start(const QString& initialLocation = {});

    void go(const QString& location) override;
    void go(const QString& location, std::function<void()> back) override;
    std::function<void()> backAction() const override { return back_; }
    void push(QWidget* page) override;
    void pop() override;
    bool canPop() const override;

    QString location() const override { return location_; }
    QWidget* currentPage() const override;
    QWidget* routeView() const override;
    int depth() const override { return int(stack_.size()); }
    QStackedWidget* pageArea() const override { return pageArea_; }

private:
    void discard(QWidget* page);

    QPointer<QStackedWidget> pageArea_;
    ViewBuilder builder_;
    QString location_;
    std::function<void()> back_;
    std::vector<QPointer<QWidget>> stack_;
};

// Builds the view of a matched location: a standalone route's own view ("/auth"), the error
// page for an unknown path, and for every other route the shell behind the sign-in gate,
// reusing `current` when it already is that shell.
QWidget* buildRouteView(ProviderContainer& ref, const RouteMatch& match, QWidget* current);

} // namespace corvanta
