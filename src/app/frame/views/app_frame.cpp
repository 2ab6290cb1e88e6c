#include "frame/views/app_frame.h"

#include "account/auth_providers.h"
#include "core/transient_message_host.h"
#include "frame/views/page_stack_router.h"
#include "ui/components/modal_backdrop.h"
#include "ui/components/transient_message_overlay.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvanta {

AppFrame::AppFrame(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AppFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pageArea_ = new QStackedWidget(this);
    pageArea_->setObjectName(QStringLiteral("PageArea"));
    layout->addWidget(pageArea_);
    router_ = new PageStackRouter(pageArea_, this);
    overlay_ = new TransientMessageOverlay(this);
    messageHost_ = std::make_shared<OverlayMessageHost>(overlay_);
    backdrop_ = new ModalBackdrop(this);
    // A page's floating controls come and go with the page: the message keeps clear of them.
    connect(router_, &Router::stackChanged, overlay_, &TransientMessageOverlay::placeAgain, Qt::QueuedConnection);
}

AppFrame::~AppFrame() = default;

std::vector<Override> AppFrame::overrides() const
{
    return {
        routerProvider.overrideWithValue(router_),
        messageHostProvider.overrideWithValue(messageHost_),
    };
}

void AppFrame::start(ProviderContainer& ref, const QString& initialLocation)
{
    ProviderContainer* container = &ref;
    router_->setViewBuilder(
        [container](const RouteMatch& match, QWidget* current) { return buildRouteView(*container, match, current); });
    router_->start(initialLocation);
    // A session that ends by itself (not through a page's "/auth") leaves the sign-in screen
    // under the last session's pages and ways back.
    QPointer<PageStackRouter> router(router_);
    sessionEnds_ = authStateChanges(ref)([router](const std::optional<AuthState>& previous, const AuthState& next) {
        if (router && previous && previous->status == AuthStatus::authenticated &&
            next.status != AuthStatus::authenticated)
            router->endSession();
    });
}

} // namespace corvanta
