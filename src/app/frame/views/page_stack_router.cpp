#include "frame/views/page_stack_router.h"

#include "account/views/sign_in_gate.h"
#include "core/exception.h"
#include "frame/views/kestrum_shell_screen.h"
#include "frame/views/route_error_page.h"

#include <QStackedWidget>

namespace corvanta {

namespace {

// Rides on the gated shell view: remembers the current shell route, so that the gate can
// build the shell again (after a sign-out and a new sign-in) for the route shown now.
class ShellRouteSlot final : public QObject {
public:
    ShellRouteSlot(ProviderContainer& ref, RouteMatch route) : ref_(ref), route_(std::move(route))
    {
        setObjectName(QStringLiteral("ShellRouteSlot"));
    }

    static ShellRouteSlot* of(QWidget* view)
    {
        if (!view)
            return nullptr;
        for (QObject* child : view->children())
            if (auto* slot = dynamic_cast<ShellRouteSlot*>(child))
                return slot;
        return nullptr;
    }

    QWidget* buildShell()
    {
        shell_ = new KestrumShellScreen(ref_, route_);
        return shell_;
    }

    void show(const RouteMatch& route)
    {
        route_ = route;
        if (shell_)
            shell_->showRoute(route);
    }

private:
    ProviderContainer& ref_;
    RouteMatch route_;
    QPointer<KestrumShellScreen> shell_;
};

} // namespace

PageStackRouter::PageStackRouter(QStackedWidget* pageArea, QObject* parent) : Router(parent), pageArea_(pageArea)
{}

PageStackRouter::~PageStackRouter() = default;

void PageStackRouter::setViewBuilder(ViewBuilder builder)
{
    builder_ = std::move(builder);
}

void PageStackRouter::start(const QString& initialLocation)
{
    const QString trimmed = initialLocation.trimmed();
    go(trimmed.isEmpty() ? QStringLiteral("/") : trimmed);
}

void PageStackRouter::go(const QString& location)
{
    std::function<void()> back;
    if (!location_.isEmpty())
        back = [this, from = location_] { go(from); };
    go(location, std::move(back));
}

void PageStackRouter::go(const QString& location, std::function<void()> back)
{
    if (!builder_ || !pageArea_)
        throw StateError(QStringLiteral("The router has no page area or view builder."));
    // Pushed pages go before the new page is built, so that it finds nothing to pop.
    QPointer<QWidget> current = routeView();
    std::vector<QPointer<QWidget>> pushed;
    if (stack_.size() > 1)
        pushed.assign(stack_.begin() + 1, stack_.end());
    stack_.resize(std::min<std::size_t>(stack_.size(), 1));
    if (current)
        pageArea_->setCurrentWidget(current);
    for (auto& page : pushed)
        discard(page);

    QWidget* view = builder_(matchRoute(location), current.data());
    if (!view) {
        if (!pushed.empty())
            emit stackChanged();
        return;
    }
    // Going to where the user already is keeps the way back from there.
    if (location != location_)
        back_ = std::move(back);
    location_ = location;
    if (view != current) {
        stack_.clear();
        stack_.push_back(view);
        pageArea_->addWidget(view);
        pageArea_->setCurrentWidget(view);
        // The old view may be the one whose handler called go(): delete it later.
        discard(current);
    }
    emit locationChanged(location_);
    emit stackChanged();
}

void PageStackRouter::push(QWidget* page)
{
    if (!page || !pageArea_)
        return;
    stack_.push_back(page);
    pageArea_->addWidget(page);
    pageArea_->setCurrentWidget(page);
    emit stackChanged();
}

bool PageStackRouter::canPop() const
{
    return stack_.size() > 1;
}

void PageStackRouter::pop()
{
    if (!canPop())
        return;
    QPointer<QWidget> top = stack_.back();
    stack_.pop_back();
    if (QWidget* below = currentPage())
        pageArea_->setCurrentWidget(below);
    discard(top);
    emit stackChanged();
}

QWidget* PageStackRouter::currentPage() const
{
    return stack_.empty() ? nullptr : stack_.back().data();
}

QWidget* PageStackRouter::routeView() const
{
    return stack_.empty() ? nullptr : stack_.front().data();
}

void PageStackRouter::discard(QWidget* page)
{
    if (!page)
        return;
    if (pageArea_)
        pageArea_->removeWidget(page);
    page->hide();
    page->deleteLater();
}

QWidget* buildRouteView(ProviderContainer& ref, const RouteMatch& match, QWidget* current)
{
    switch (match.kind) {
    case RouteMatch::Kind::standalone:
        return match.entry->build(ref, match, nullptr);
    case RouteMatch::Kind::shell: {
        if (ShellRouteSlot* slot = ShellRouteSlot::of(current)) {
            slot->show(match);
            return current;
        }
        auto slot = std::make_unique<ShellRouteSlot>(ref, match);
        ShellRouteSlot* raw = slot.get();
        QWidget* view = ref.read(signInGateProvider)->protect([raw] { return raw->buildShell(); });
        slot.release()->setParent(view);
        return view;
    }
    case RouteMatch::Kind::notFound:
        return new RouteErrorPage(ref, match.location);
    }
    return nullptr;
}

} // namespace corvanta
