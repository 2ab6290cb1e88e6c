#include "frame/views/page_stack_router.h"

#include "account/views/sign_in_gate.h"
#include "core/exception.h"
#include "frame/views/kestrum_shell_screen.h"
#include "frame/views/route_error_page.h"

#include <QStackedWidget>

namespace corvanta {

namespace {

// Far more steps than a user retraces; the oldest go first.
constexpr std::size_t kTrailLimit = 64;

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
    go(location, location_.isEmpty() ? std::function<void()>() : wayBackToHere());
}

void PageStackRouter::go(const QString& location, std::function<void()> back)
{
    if (!builder_ || !pageArea_)
        throw StateError(QStringLiteral("The router has no page area or view builder."));
    const RouteMatch match = matchRoute(location);
    // Kept before the page is built, so that its app bar finds the way back. Going to where the
    // user already is keeps the way back from there; the sign-in screen starts afresh and is no
    // place to lead back to.
    bool recorded = false;
    if (match.kind == RouteMatch::Kind::standalone) {
        trail_.clear();
    } else if (!leadingBack_ && !sessionEnded_ && back && location != location_ &&
        matchRoute(location_).kind != RouteMatch::Kind::standalone) {
        trail_.push_back(std::move(back));
        recorded = true;
        if (trail_.size() > kTrailLimit)
            trail_.erase(trail_.begin());
    }
    // Pushed pages go before the new page is built, so that it finds nothing to pop.
    QPointer<QWidget> current = routeView();
    std::vector<QPointer<QWidget>> pushed;
    for (std::size_t i = 1; i < stack_.size(); ++i)
        pushed.push_back(stack_[i].page);
    stack_.resize(std::min<std::size_t>(stack_.size(), 1));
    if (current)
        pageArea_->setCurrentWidget(current);
    for (auto& page : pushed)
        discard(page);

    QWidget* view = builder_(match, current.data());
    if (!view) {
        if (recorded)
            trail_.pop_back();
        if (!pushed.empty())
            emit stackChanged();
        return;
    }
    location_ = location;
    sessionEnded_ = false;
    if (view != current) {
        stack_.clear();
        stack_.push_back({view, {}});
        pageArea_->addWidget(view);
        pageArea_->setCurrentWidget(view);
        // The old view may be the one whose handler called go(): delete it later.
        discard(current);
    }
    emit locationChanged(location_);
    emit stackChanged();
}

std::function<void()> PageStackRouter::wayBackToHere() const
{
    // The pages pushed over the route come back in order, up to the first that cannot.
    std::vector<std::function<void()>> reopen;
    for (std::size_t i = 1; i < stack_.size() && stack_[i].reopen; ++i)
        reopen.push_back(stack_[i].reopen);
    QPointer<PageStackRouter> self(const_cast<PageStackRouter*>(this));
    return [self, from = location_, reopen = std::move(reopen)] {
        if (!self)
            return;
        self->go(from);
        for (const auto& open : reopen)
            open();
    };
}

std::function<void()> PageStackRouter::backAction() const
{
    if (trail_.empty())
        return {};
    QPointer<PageStackRouter> self(const_cast<PageStackRouter*>(this));
    return [self] {
        if (self)
            self->leadBack();
    };
}

void PageStackRouter::leadBack()
{
    if (trail_.empty() || leadingBack_)
        return;
    const std::function<void()> back = std::move(trail_.back());
    trail_.pop_back();
    // Where it leads is not a new step on the trail.
    leadingBack_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{leadingBack_};
    back();
}

void PageStackRouter::push(QWidget* page)
{
    push(page, {});
}

void PageStackRouter::push(QWidget* page, std::function<void()> reopen)
{
    if (!page || !pageArea_)
        return;
    stack_.push_back({page, std::move(reopen)});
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
    QPointer<QWidget> top = stack_.back().page;
    stack_.pop_back();
    if (QWidget* below = currentPage())
        pageArea_->setCurrentWidget(below);
    discard(top);
    emit stackChanged();
}

void PageStackRouter::endSession()
{
    // Before any page goes: nobody is there to answer their questions.
    emit sessionEnding();
    trail_.clear();
    // The page shown now is the sign-in screen: no place to lead back to either.
    sessionEnded_ = true;
    if (!canPop())
        return;
    std::vector<QPointer<QWidget>> pushed;
    for (std::size_t i = 1; i < stack_.size(); ++i)
        pushed.push_back(stack_[i].page);
    stack_.resize(1);
    if (QWidget* view = routeView())
        pageArea_->setCurrentWidget(view);
    for (auto& page : pushed)
        discard(page);
    emit stackChanged();
}

QWidget* PageStackRouter::currentPage() const
{
    return stack_.empty() ? nullptr : stack_.back().page.data();
}

QWidget* PageStackRouter::routeView() const
{
    return stack_.empty() ? nullptr : stack_.front().page.data();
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
