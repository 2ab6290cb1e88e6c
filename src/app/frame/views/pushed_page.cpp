#include "frame/views/pushed_page.h"

#include "ui/components/kestrum_app_bar.h"
#include "ui/router.h"

#include <QVBoxLayout>
#include <QWidget>

namespace corvanta {

QWidget* pushPage(ProviderContainer& ref, const std::function<QWidget*(QWidget* host)>& build)
{
    Router* router = ref.read(routerProvider);
    if (!router)
        return nullptr;
    auto* host = new QWidget();
    host->setObjectName(QStringLiteral("PushedPage"));
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    router->push(host);
    QWidget* page = build(host);
    layout->addWidget(page);
    return page;
}

} // namespace corvanta
