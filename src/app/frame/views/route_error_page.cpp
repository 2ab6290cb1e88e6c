/*
 * Centres a panel that names the location that was not found and offers a button leading to "/".
 */
#include "frame/views/route_error_page.h"

#include "core/registry.h"
#include "ui/components/empty_state.h"
#include "ui/router.h"

#include <QVBoxLayout>

namespace corvanta {

RouteErrorPage::RouteErrorPage(ProviderContainer& ref, const QString& location, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RouteErrorPage"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    // The button's lambda keeps this pointer and reads the router only when clicked, so the
    // container must outlive the page.
    ProviderContainer* container = &ref;
    layout->addWidget(new EmptyState(
                          AppIcon::search, QStringLiteral("Page not found: %1").arg(location), QStringLiteral("Home"),
                          [container] { container->read(routerProvider)->go(QStringLiteral("/")); }, this),
        0, Qt::AlignCenter);
    layout->addStretch(1);
}

} // namespace corvanta
