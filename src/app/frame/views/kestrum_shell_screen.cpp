/*
 * Keeps one frame of side rail, bottom bar and page content while the routes inside it change. A
 * tap on rail or bar reaches onDestinationTapped, which asks the router for a location; a shell
 * route comes back in through showRoute, which swaps the content and updates both navigations.
 * Screen-view reports hang on a due flag shared by showRoute and showEvent, so that none goes out
 * before the widget is visible.
 */
#include "frame/views/kestrum_shell_screen.h"

#include "compose/views/open_fresh_compose_post.h"
#include "core/registry.h"
#include "core/task.h"
#include "frame/views/primary_navigation.h"
#include "operations/analytics_sink.h"
#include "ui/router.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace corvanta {

KestrumShellScreen::KestrumShellScreen(ProviderContainer& ref, const RouteMatch& route, QWidget* parent)
    : QWidget(parent), ref_(ref), route_(route)
{
    setObjectName(QStringLiteral("KestrumShellScreen"));
    const DestinationTap tap = [this](PrimaryDestination d) { onDestinationTapped(d); };

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    rail_ = new PrimarySideRail(currentDestination(), tap, this);
    row->addWidget(rail_);

    column_ = new QVBoxLayout();
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    bottomNav_ = new PrimaryBottomNav(currentDestination(), tap, this);
    column_->addWidget(bottomNav_);
    row->addLayout(column_, 1);

    // Rail, bar and column must exist by now, since showRoute uses all three. route_ already
    // equals `route`, so no page change is seen here; the first report comes from showEvent,
    // because the due flag starts out true.
    showRoute(route);
    applyLayoutFor(width());
}

void KestrumShellScreen::showRoute(const RouteMatch& route)
{
    // Compared before route_ is overwritten. A new route to the same page swaps the content but
    // reports nothing.
    const bool pageChanged = route.shell.page != route_.shell.page;
    route_ = route;
    QWidget* next = route.entry && route.entry->build ? route.entry->build(ref_, route, this) : new QWidget(this);
    // Index 0 keeps the page above the bottom bar, which the constructor put into the column
    // first.
    column_->insertWidget(0, next, 1);
    // Later: the old page may be the one whose handler asked for this route.
    if (QPointer<QWidget> old = content_) {
        column_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    content_ = next;
    rail_->setCurrent(currentDestination());
    bottomNav_->setCurrent(currentDestination());
    if (pageChanged)
        scheduleScreenView();
}

void KestrumShellScreen::applyLayoutFor(int width)
{
    // A width of 899 gets the bar, 900 the rail; exactly one of them is shown.
    wide_ = width >= kWideLayoutMinWidth;
    rail_->setVisible(wide_);
    bottomNav_->setVisible(!wide_);
}

void KestrumShellScreen::resizeEvent(QResizeEvent* event)
{
    applyLayoutFor(event->size().width());
    QWidget::resizeEvent(event);
}

void KestrumShellScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyLayoutFor(width());
    if (screenViewDue_)
        scheduleScreenView();
}

void KestrumShellScreen::scheduleScreenView()
{
    // While hidden the flag stays set, so several page changes before the next show end in one
    // report, for the latest page.
    screenViewDue_ = true;
    if (!isVisible())
        return; // the first show reports it
    screenViewDue_ = false;
    // After the frame in which the page appears.
    QPointer<KestrumShellScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            runGuarded([&] { self->trackScreenView(); });
    });
}

void KestrumShellScreen::trackScreenView()
{
    auto sink = ref_.read(analyticsSinkProvider);
    const KestrumPage page = route_.shell.page;
    if (sink)
        sink->trackScreenView(kestrumPageScreenRoute(page), Json{{"page", toStd(kestrumPageName(page))}});
}

void KestrumShellScreen::onDestinationTapped(PrimaryDestination destination)
{
    if (destination == currentDestination())
        return;
    if (destination == PrimaryDestination::create) {
        runDetached(openFreshComposePost(this, ref_));
        return;
    }
    if (const auto location = destinationLocation(destination))
        ref_.read(routerProvider)->go(*location);
}

} // namespace corvanta
