/*
 * Turns a location string into a page on a stacked widget. matchRoute() splits the location into a
 * path and the query values its page takes, go() hands that match to the view builder and makes
 * the widget it returns the only entry of the stack, and push() and pop() lay pages over it and
 * take them off. The stack and the stacked widget change together. A view builder has to be set
 * before start() or go(), or they throw a StateError.
 */
#include "frame/views/router.h"

#include "core/exception.h"
#include "core/text.h"
#include "frame/views/kestrum_shell_screen.h"
#include "frame/views/route_error_page.h"
#include "account/views/sign_in_gate.h"

#include <QStackedWidget>
#include <QUrl>
#include <QUrlQuery>

namespace corvanta {

namespace {

struct QueryValues {
    QUrlQuery query;
    // The last value of the key, decoded; none when the key is missing.
    std::optional<QString> text(const QString& key) const
    {
        // There is no early exit, so a repeated key ends on its last value: "mode=a&mode=signup"
        // gives "signup". A key present without a value gives an empty string, not none.
        std::optional<QString> found;
        for (const auto& item : query.queryItems(QUrl::FullyDecoded))
            if (item.first == key)
                found = item.second;
        return found;
    }
    bool flag(const QString& key) const
    {
        // Only "1" counts as set, with blanks around it ignored; "true", an empty value and a
        // missing key are all false.
        const auto value = text(key);
        return value && trimText(*value) == QLatin1String("1");
    }
};

// The match is exact and case-sensitive: "/sources" is found, while "/Sources", "/sources/" and an
// empty path are not. Several paths may share a page, as "/" and "/wizard" do.
std::optional<KestrumPage> shellPageForPath(const QString& path)
{
    static const std::pair<const char*, KestrumPage> table[] = {
        {"/", KestrumPage::wizard},
        {"/wizard", KestrumPage::wizard},
        {"/projects", KestrumPage::projects},
        {"/sources", KestrumPage::sources},
        {"/inbox", KestrumPage::sources},
        {"/library", KestrumPage::sources},
        {"/bundles", KestrumPage::bundles},
        {"/bundle-checklist", KestrumPage::bundleChecklist},
        {"/publish", KestrumPage::publish},
        {"/compose", KestrumPage::compose},
        {"/humanize", KestrumPage::humanize},
        {"/publish-checklist", KestrumPage::publishChecklist},
        {"/sync-conflicts", KestrumPage::syncConflicts},
        {"/queue", KestrumPage::queue},
        {"/topics-research", KestrumPage::topicResearch},
        {"/automation", KestrumPage::automation},
        {"/analytics", KestrumPage::analytics},
        {"/history", KestrumPage::history},
        {"/settings", KestrumPage::settings},
    };
    for (const auto& [p, page] : table)
        if (path == QLatin1String(p))
            return page;
    return std::nullopt;
}

} // namespace

// Holds "/auth" plus the paths of the table in shellPageForPath(). Nothing ties the two lists
// together, so a new shell path has to be added to both.
const QStringList& routePaths()
{
    static const QStringList paths = {
        QStringLiteral("/auth"),
        QStringLiteral("/"),
        QStringLiteral("/wizard"),
        QStringLiteral("/projects"),
        QStringLiteral("/sources"),
        QStringLiteral("/inbox"),
        QStringLiteral("/library"),
        QStringLiteral("/bundles"),
        QStringLiteral("/bundle-checklist"),
        QStringLiteral("/publish"),
        QStringLiteral("/compose"),
        QStringLiteral("/humanize"),
        QStringLiteral("/publish-checklist"),
        QStringLiteral("/sync-conflicts"),
        QStringLiteral("/queue"),
        QStringLiteral("/topics-research"),
        QStringLiteral("/automation"),
        QStringLiteral("/analytics"),
        QStringLiteral("/history"),
        QStringLiteral("/settings"),
    };
    return paths;
}

// For example "/compose?draftId=7&autoFlow=1" becomes a shell match for the compose page with
// draftId "7", autoFlow true and wizard false.
RouteMatch matchRoute(const QString& location)
{
    RouteMatch match;
    match.location = location;
    const QUrl url(location, QUrl::TolerantMode);
    match.path = url.path(QUrl::FullyDecoded);
    // The query is split while still encoded and decoded per value in text(), so an escaped
    // separator survives: "draftTemplate=a%26b" gives "a&b" instead of being cut at the ampersand.
    QueryValues q{QUrlQuery(url.query(QUrl::FullyEncoded))};

    if (match.path == QLatin1String("/auth")) {
        match.kind = RouteMatch::Kind::auth;
        // A missing mode compares unequal to "signup", so plain "/auth" leaves signUp false.
        match.signUp = q.text(QStringLiteral("mode")) == QStringLiteral("signup");
        return match;
    }
    const auto page = shellPageForPath(match.path);
    if (!page) {
        match.kind = RouteMatch::Kind::notFound;
        return match;
    }
    match.kind = RouteMatch::Kind::shell;
    KestrumShellArgs& args = match.shell;
    args.page = *page;
    switch (*page) {
    case KestrumPage::compose:
        args.draftId = q.text(QStringLiteral("draftId"));
        args.autoFlow = q.flag(QStringLiteral("autoFlow"));
        args.wizard = q.flag(QStringLiteral("wizard"));
        args.draftTemplate = q.text(QStringLiteral("draftTemplate"));
        args.excludedSources = q.text(QStringLiteral("excludedSources"));
        break;
    case KestrumPage::publish:
        args.bundleId = q.text(QStringLiteral("bundleId"));
        break;
    // Reads the same query key as the compose page, but into a field of its own.
    case KestrumPage::publishChecklist:
        args.checklistDraftId = q.text(QStringLiteral("draftId"));
        break;
    case KestrumPage::history:
        args.variantId = q.text(QStringLiteral("variantId"));
        args.postId = q.text(QStringLiteral("postId"));
        args.platform = q.text(QStringLiteral("platform"));
        args.status = q.text(QStringLiteral("status"));
        args.mode = q.text(QStringLiteral("mode"));
        args.window = q.text(QStringLiteral("window"));
        break;
    // The remaining pages take no query values; whatever the location carries for them is dropped
    // here.
    default:
        break;
    }
    return match;
}

Router::Router(QStackedWidget* pageArea, QObject* parent) : QObject(parent), pageArea_(pageArea)
{}

Router::~Router() = default;

void Router::setViewBuilder(ViewBuilder builder)
{
    builder_ = std::move(builder);
}

void Router::start(const QString& initialLocation)
{
    const QString trimmed = initialLocation.trimmed();
    go(trimmed.isEmpty() ? QStringLiteral("/") : trimmed);
}

void Router::go(const QString& location)
{
    if (!builder_ || !pageArea_)
        throw StateError(QStringLiteral("The router has no page area or view builder."));
    // The builder runs before any state changes, so when it returns null the stack, the location
    // and the shown page stay as they were and no signal is sent.
    QWidget* view = builder_(matchRoute(location));
    if (!view)
        return;
    // The old views may be the ones whose handler called go(): delete them later.
    auto old = std::move(stack_);
    // A moved-from vector has no specified content, so it is emptied before the new view goes to
    // the bottom.
    stack_.clear();
    location_ = location;
    stack_.push_back(view);
    pageArea_->addWidget(view);
    // The new view becomes current before the old pages are removed, so that none of those shows
    // up in between.
    pageArea_->setCurrentWidget(view);
    for (auto& page : old)
        discard(page);
    // Both signals come last, when the stack, the location and the page area already agree, so a
    // handler can read them.
    emit locationChanged(location_);
    emit stackChanged();
}

// Covers the current page without touching location(), so only stackChanged() is sent. The stacked
// widget becomes the parent of the page.
void Router::push(QWidget* page)
{
    if (!page || !pageArea_)
        return;
    stack_.push_back(page);
    pageArea_->addWidget(page);
    pageArea_->setCurrentWidget(page);
    emit stackChanged();
}

bool Router::canPop() const
{
    // The bottom entry is the route view, which only go() replaces; a stack of one therefore has
    // nothing to pop.
    return stack_.size() > 1;
}

void Router::pop()
{
    if (!canPop())
        return;
    QPointer<QWidget> top = stack_.back();
    stack_.pop_back();
    // The page below is shown before the top one is removed. It can be null if it was destroyed
    // elsewhere, as the stack holds guarded pointers.
    if (QWidget* below = currentPage())
        pageArea_->setCurrentWidget(below);
    discard(top);
    emit stackChanged();
}

QWidget* Router::currentPage() const
{
    return stack_.empty() ? nullptr : stack_.back().data();
}

QWidget* Router::routeView() const
{
    return stack_.empty() ? nullptr : stack_.front().data();
}

void Router::discard(QWidget* page)
{
    if (!page)
        return;
    if (pageArea_)
        pageArea_->removeWidget(page);
    // Removing a page from the stacked widget neither deletes it nor changes its parent, so it is
    // hidden until the event loop deletes it.
    page->hide();
    page->deleteLater();
}

// Reading the provider before a router has been supplied runs this factory and throws.
const Provider<Router*> routerProvider(QStringLiteral("routerProvider"),
    [](Ref&) -> Router* { throw StateError(QStringLiteral("The router is not set up.")); });

QWidget* buildRouteView(ProviderContainer& ref, const RouteMatch& match)
{
    switch (match.kind) {
    case RouteMatch::Kind::auth:
        return ref.read(signInGateProvider)->buildSignInScreen(match.signUp);
    case RouteMatch::Kind::shell: {
        // The lambda holds its own copy of the arguments because it may run after `match` is gone.
        // The container is held by pointer and has to outlive it.
        ProviderContainer* container = &ref;
        const KestrumShellArgs args = match.shell;
        return ref.read(signInGateProvider)->protect([container, args] {
            return new KestrumShellScreen(*container, args);
        });
    }
    case RouteMatch::Kind::notFound:
        return new RouteErrorPage(ref, match.location);
    }
    return nullptr;
}

} // namespace corvanta
