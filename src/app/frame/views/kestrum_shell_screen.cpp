#include "frame/views/kestrum_shell_screen.h"

#include "core/registry.h"
#include "core/task.h"
#include "frame/views/router.h"
#include "compose/views/open_fresh_compose_post.h"
#include "frame/views/shell_page_content.h"
#include "operations/analytics_sink.h"
#include "frame/views/primary_navigation.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace corvanta {

KestrumShellScreen::KestrumShellScreen(ProviderContainer& ref, KestrumShellArgs args, QWidget* parent)
    : QWidget(parent), ref_(ref), args_(std::move(args))
{
    setObjectName(QStringLiteral("KestrumShellScreen"));
    const DestinationTap tap = [this](PrimaryDestination d) { onDestinationTapped(d); };

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    rail_ = new PrimarySideRail(currentDestination(), tap, this);
    row->addWidget(rail_);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    content_ = buildShellPageContent(ref_, args_, this);
    column->addWidget(content_, 1);
    bottomNav_ = new PrimaryBottomNav(currentDestination(), tap, this);
    column->addWidget(bottomNav_);
    row->addLayout(column, 1);

    applyLayoutFor(width());
}

void KestrumShellScreen::applyLayoutFor(int width)
{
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
    if (tracked_)
        return;
    tracked_ = true;
    // After the frame in which the shell first appears.
    QPointer<KestrumShellScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            runGuarded([&] { self->trackScreenView(); });
    });
}

void KestrumShellScreen::trackScreenView()
{
    auto sink = ref_.read(analyticsSinkProvider);
    if (sink)
        sink->trackScreenView(kestrumPageScreenRoute(args_.page), Json{{"page", toStd(kestrumPageName(args_.page))}});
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
