#pragma once

#include "frame/kestrum_page.h"

#include <QWidget>

namespace corvanta {

class PrimaryBottomNav;
class PrimarySideRail;
class ProviderContainer;

// The frame of every signed-in route: the page content with the side rail (windows 900
// pixels wide or more) or the bottom bar (narrower). Reports a screen view once shown.
class KestrumShellScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideLayoutMinWidth = 900;

    KestrumShellScreen(ProviderContainer& ref, KestrumShellArgs args, QWidget* parent = nullptr);

    const KestrumShellArgs& args() const { return args_; }
    PrimaryDestination currentDestination() const { return destinationForPage(args_.page); }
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
    void trackScreenView();

    ProviderContainer& ref_;
    KestrumShellArgs args_;
    QWidget* content_ = nullptr;
    PrimarySideRail* rail_ = nullptr;
    PrimaryBottomNav* bottomNav_ = nullptr;
    bool wide_ = false;
    bool tracked_ = false;
};

} // namespace corvanta
