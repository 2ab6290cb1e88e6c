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
// shell for every shell route) or replace it. Every go leaves a way back on a trail, so that
// the page gone to leads back to where the user was, and from there further back.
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
    std::function<void()> backAction() const override;
    void push(QWidget* page) override;
    void push(QWidget* page, std::function<void()> reopen) override;
    void pop() override;
    bool canPop() const override;
    // The session's pushed pages and every way back go with it: the sign-in screen is on top,
    // and no Back leads the next session, perhaps another account's, into them. Every page is
    // told first (sessionEnding), so that what it holds unsaved is kept.
    void endSession();

    QString location() const override { return location_; }
    QWidget* currentPage() const override;
    QWidget* routeView() const override;
    int depth() const override { return int(stack_.size()); }
    QStackedWidget* pageArea() const override { return pageArea_; }

private:
    struct Entry {
        QPointer<QWidget> page;
        std::function<void()> reopen; // pushed pages that can be opened again
    };

    void discard(QWidget* page);
    void leadBack();
    std::function<void()> wayBackToHere() const;

    QPointer<QStackedWidget> pageArea_;
    ViewBuilder builder_;
    QString location_;
    std::vector<std::function<void()>> trail_; // ways back, the latest last
    bool leadingBack_ = false;
    bool sessionEnded_ = false; // until the next location is gone to
    std::vector<Entry> stack_;
};

// Builds the view of a matched location: a standalone route's own view ("/auth"), the error
// page for an unknown path, and for every other route the shell behind the sign-in gate,
// reusing `current` when it already is that shell.
QWidget* buildRouteView(ProviderContainer& ref, const RouteMatch& match, QWidget* current);

} // namespace corvanta
