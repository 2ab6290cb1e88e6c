#pragma once

#include "frame/kestrum_page.h"
#include "frame/views/route_table.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace corvanta {

class PrimaryBottomNav;
class PrimarySideRail;
class ProviderContainer;

// The frame of every signed-in route: the page content with the side rail (windows 900
// pixels wide or more) or the bottom bar (narrower). Built once; a route switch changes only
// the page content inside it. Reports a screen view when shown and when the page changes.
class KestrumShellScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideLayoutMinWidth = 900;

    KestrumShellScreen(ProviderContainer& ref, const RouteMatch& route, QWidget* parent = nullptr);

    // Replaces the page content with the one of `route` (a shell route).
    void showRoute(const RouteMatch& route);

    const KestrumShellArgs& args() const { return route_.shell; }
    PrimaryDestination currentDestination() const { return destinationForPage(route_.shell.page); }
    bool isWideLayout() const { return wide_; }
    QWidget* pageContent() const { return content_; }
    PrimarySideRail* sideRail() const { return rail_; }
    PrimaryBottomNav* bottomNav() const { return bottomNav_; }

    // The tap rule of rail and bar: nothing for the current destination, a fresh post
    // for create, else the destination's location.
    void onDestinationTapped(PrimaryDestination destination);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyLayoutFor(int width);
    void scheduleScreenView();
    void trackScreenView();

    ProviderContainer& ref_;
    RouteMatch route_;
    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> content_;
    PrimarySideRail* rail_ = nullptr;
    PrimaryBottomNav* bottomNav_ = nullptr;
    bool wide_ = false;
    bool screenViewDue_ = true;
};

} // namespace corvanta
