/*
 * Puts an empty host widget on the router first and then has the caller's function build the page
 * inside it. The public functions share this path and differ in what they give the router as a way
 * to reopen the page: the first gives nothing, the others give a repeat of the same push. They
 * return the page, or null when there is no router.
 */
#include "frame/views/pushed_page.h"

#include "ui/components/kestrum_app_bar.h"
#include "ui/router.h"

#include <QVBoxLayout>
#include <QWidget>

namespace corvanta {

namespace {

QWidget* pushHosted(
    ProviderContainer& ref, const std::function<QWidget*(QWidget* host)>& build, std::function<void()> reopen)
{
    Router* router = ref.read(routerProvider);
    // Checked before the host is created, so nothing is allocated or built without a router.
    if (!router)
        return nullptr;
    auto* host = new QWidget();
    host->setObjectName(QStringLiteral("PushedPage"));
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    router->push(host, std::move(reopen));
    QWidget* page = build(host);
    layout->addWidget(page);
    return page;
}

} // namespace

QWidget* pushPage(ProviderContainer& ref, const std::function<QWidget*(QWidget* host)>& build)
{
    return pushHosted(ref, build, {});
}

QWidget* pushPage(ProviderContainer& ref, QWidget* (*build)(ProviderContainer& ref, QWidget* host))
{
    // The container outlives every page, so the way back may hold it.
    ProviderContainer* container = &ref;
    return pushHosted(
        ref, [container, build](QWidget* host) { return build(*container, host); },
        [container, build] { pushPage(*container, build); });
}

QWidget* pushReopenablePage(ProviderContainer& ref, std::function<QWidget*(ProviderContainer& ref, QWidget* host)> build)
{
    // The closures copy `build` with all it captured, so those captures must still be valid when
    // the page is reopened later.
    ProviderContainer* container = &ref;
    return pushHosted(
        ref, [container, build](QWidget* host) { return build(*container, host); },
        [container, build] { pushReopenablePage(*container, build); });
}

} // namespace corvanta
