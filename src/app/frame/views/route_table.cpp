/*
 * Turns a location into a page in two steps. matchRoute finds the table row whose path equals the
 * location's path and lets that row's read function copy query values into a RouteMatch; the row's
 * build function then makes the widget from that match. The two functions of a row meet only in
 * the RouteMatch, so a value that a page uses has to be filled in by the reader of the same row.
 * The table is built on first use and stays unchanged, which lets a match point into it.
 */
#include "frame/views/route_table.h"

#include "account/views/sign_in_gate.h"
#include "account/views/sync_conflicts_screen_v2.h"
#include "compose/views/compose_screen.h"
#include "frame/views/home_screen_v2.h"
#include "frame/views/more_screen_v2.h"
#include "operations/views/analytics_screen.h"
#include "operations/views/system_screen_v2.h"
#include "research/views/automation_screen.h"
#include "research/views/topic_research_screen.h"
#include "core/registry.h"
#include "core/text.h"
#include "ui/router.h"
#include "publishing/views/bundle_builder_screen.h"
#include "publishing/views/bundle_publish_checklist_screen.h"
#include "publishing/views/history_screen.h"
#include "publishing/views/publish_console_screen.h"
#include "publishing/views/queue_screen_v2.h"
#include "sources/views/project_screen.h"
#include "sources/views/sources_screen_v2.h"
#include "publishing/views/publish_checklist_screen.h"
#include "wizard/views/compose_screen_v2.h"
#include "writing/views/humanize_screen.h"

#include <QUrl>

namespace corvanta {

// The loop runs to the end on purpose, so that a later duplicate replaces an earlier one:
// "a=1&a=2" gives "2". A plus sign stays a plus; a space has to be written as %20.
std::optional<QString> RouteQuery::text(const QString& key) const
{
    std::optional<QString> found;
    for (const auto& item : query_.queryItems(QUrl::FullyDecoded))
        if (item.first == key)
            found = item.second;
    return found;
}

// "wizard=1" is true, while "wizard=true", "wizard=" and a missing key are all false.
bool RouteQuery::flag(const QString& key) const
{
    const auto value = text(key);
    return value && trimText(*value) == QLatin1String("1");
}

namespace {

// --- Typed query values ----------------------------------------------------------------

void readSignUp(const RouteQuery& q, RouteMatch& m)
{
    // A missing key compares unequal to the text, so it gives false. The value is not trimmed and
    // case counts: "SignUp" is false as well.
    m.signUp = q.text(QStringLiteral("mode")) == QStringLiteral("signup");
}

void readCompose(const RouteQuery& q, RouteMatch& m)
{
    // The text values stay optional, so a page can tell a missing key from one given without a
    // value. The two flags cannot make that difference.
    m.shell.draftId = q.text(QStringLiteral("draftId"));
    m.shell.autoFlow = q.flag(QStringLiteral("autoFlow"));
    m.shell.wizard = q.flag(QStringLiteral("wizard"));
    m.shell.draftTemplate = q.text(QStringLiteral("draftTemplate"));
    m.shell.excludedSources = q.text(QStringLiteral("excludedSources"));
}

void readPublish(const RouteQuery& q, RouteMatch& m)
{
    m.shell.bundleId = q.text(QStringLiteral("bundleId"));
}

void readPublishChecklist(const RouteQuery& q, RouteMatch& m)
{
    // Reads the same "draftId" key as the compose route but stores it in a field of its own, so
    // the two pages do not share a value.
    m.shell.checklistDraftId = q.text(QStringLiteral("draftId"));
}

void readHistory(const RouteQuery& q, RouteMatch& m)
{
    m.shell.variantId = q.text(QStringLiteral("variantId"));
    m.shell.postId = q.text(QStringLiteral("postId"));
    m.shell.platform = q.text(QStringLiteral("platform"));
    m.shell.status = q.text(QStringLiteral("status"));
    m.shell.mode = q.text(QStringLiteral("mode"));
    m.shell.window = q.text(QStringLiteral("window"));
}

// --- Pages -------------------------------------------------------------------------------

QWidget* signInPage(ProviderContainer& ref, const RouteMatch& m, QWidget*)
{
    // The parent is not passed on, so whoever calls this has to place the returned widget.
    return ref.read(signInGateProvider)->buildSignInScreen(m.signUp);
}

QWidget* homePage(ProviderContainer& ref, const RouteMatch&, QWidget* parent)
{
    return new HomeScreenV2(ref, systemClock(), parent);
}

QWidget* projectsPage(ProviderContainer& ref, const RouteMatch&, QWidget* parent)
{
    return buildProjectScreen(ref, parent);
}

QWidget* sourcesPage(ProviderContainer& ref, const RouteMatch&, QWidget* parent)
{
    return new SourcesScreenV2(ref, parent);
}

QWidget* bundlesPage(ProviderContainer& ref, const RouteMatch&, QWidget* parent)
{
    return new BundleBuilderScreen(ref, parent);
}

QWidget* bundleChecklistPage(ProviderContainer& ref, const RouteMatch&, QWidget* parent)
{
    return new BundlePublishChecklistScreen(ref, parent);
}

QWidget* publishPage(ProviderContainer& ref, const RouteMatch& m, QWidget* parent)
{
    return new PublishConsoleScreen(ref, m.shell.bundleId, parent);
}

QWidget* composePage(ProviderContainer& ref, const RouteMatch& m, QWidget* parent)
{
    const KestrumShellArgs& args = m.shell;
    // The newer screen receives only the draft id. The flags, the template and the excluded
    // sources reach a page only through the classic branch below, so a new compose value has to be
    // considered in both.
    if (!usesClassicCompose(args))
        return buildComposeScreenV2(ref, args.draftId, parent);
    // The values are passed by position, so their order must match the members of
    // ComposeRouteArgs.
    return buildComposeScreen(ref,
        ComposeRouteArgs{args.draftId, args.autoFlow, args.wizard, args.draftTemplate, args.excludedSources}, parent);
}

QWidget* humanizePage(ProviderContainer& ref, const RouteMatch&, QWidget* parent)
{
    return new HumanizeScreen(ref, parent);
}

QWidget* publishChecklistPage(ProviderContainer& ref, const RouteMatch& m, QWidget* parent)
{
    return new PublishChecklistScreen(ref, m.shell.checklistDraftId, parent);
}

QWidget* syncConflictsPage(ProviderContainer& ref, const RouteMatch&, QWidget* parent)
{
    // Gone to from Home or the System page, under a tab that leads nowhere while it is selected:
    // back to where the user was, or to the System page, which lists the conflicts, when no page
    // led here.
    ProviderContainer* container = &ref;
    return buildSyncConflictsScreen(ref, parent, [container] {
        // The router is looked up when the user leaves, not when the page is built, and without
        // one the action does nothing.
        Router* router = container->read(routerProvider);
        if (!router)
            return;
        // Holds a copy of the action, so the function stays alive while it runs even if going back
        // destroys the place it came from.
        if (const std::function<void()> back = router->backAction())
            back();
        else
            returnToSystemScreen(*container);
    });
}

QWidget* queuePage(ProviderContainer& ref, const RouteMatch&, QWidget* parent)
{
    return new QueueScreenV2(ref, parent);
}

QWidget* topicResearchPage(ProviderContainer& ref, const RouteMatch&, QWidget* parent)
{
    return new TopicResearchScreen(ref, parent);
}

QWidget* automationPage(ProviderContainer& ref, const RouteMatch&, QWidget* parent)
{
    return new AutomationScreen(ref, parent);
}

QWidget* analyticsPage(ProviderContainer& ref, const RouteMatch&, QWidget* parent)
{
    return new AnalyticsScreen(ref, systemClock(), parent);
}

QWidget* historyPage(ProviderContainer& ref, const RouteMatch& m, QWidget* parent)
{
    const KestrumShellArgs& a = m.shell;
    // Six values passed by position: keep them in the order of the members of HistoryRouteArgs,
    // since swapping two texts could go unnoticed by the compiler.
    return new HistoryScreen(
        ref, HistoryRouteArgs{a.variantId, a.postId, a.platform, a.status, a.mode, a.window}, parent);
}

QWidget* morePage(ProviderContainer& ref, const RouteMatch&, QWidget* parent)
{
    return new MoreScreenV2(ref, parent);
}

} // namespace

const std::vector<RouteEntry>& routeTable()
{
    using P = KestrumPage;
    // Several paths may share one page: "/" and "/wizard" both build the home page, and "/inbox"
    // and "/library" build the sources page. A row without a page value, here "/auth", stands
    // alone outside the shell. The paths are all different, so the order of the rows does not
    // affect matching, only the order of routePaths(). The vector must not change after it is
    // built, because matches keep pointers to its rows.
    static const std::vector<RouteEntry> table = {
        {QStringLiteral("/auth"), std::nullopt, readSignUp, signInPage},
        {QStringLiteral("/"), P::wizard, nullptr, homePage},
        {QStringLiteral("/wizard"), P::wizard, nullptr, homePage},
        {QStringLiteral("/projects"), P::projects, nullptr, projectsPage},
        {QStringLiteral("/sources"), P::sources, nullptr, sourcesPage},
        {QStringLiteral("/inbox"), P::sources, nullptr, sourcesPage},
        {QStringLiteral("/library"), P::sources, nullptr, sourcesPage},
        {QStringLiteral("/bundles"), P::bundles, nullptr, bundlesPage},
        {QStringLiteral("/bundle-checklist"), P::bundleChecklist, nullptr, bundleChecklistPage},
        {QStringLiteral("/publish"), P::publish, readPublish, publishPage},
        {QStringLiteral("/compose"), P::compose, readCompose, composePage},
        {QStringLiteral("/humanize"), P::humanize, nullptr, humanizePage},
        {QStringLiteral("/publish-checklist"), P::publishChecklist, readPublishChecklist, publishChecklistPage},
        {QStringLiteral("/sync-conflicts"), P::syncConflicts, nullptr, syncConflictsPage},
        {QStringLiteral("/queue"), P::queue, nullptr, queuePage},
        {QStringLiteral("/topics-research"), P::topicResearch, nullptr, topicResearchPage},
        {QStringLiteral("/automation"), P::automation, nullptr, automationPage},
        {QStringLiteral("/analytics"), P::analytics, nullptr, analyticsPage},
        {QStringLiteral("/history"), P::history, readHistory, historyPage},
        {QStringLiteral("/settings"), P::settings, nullptr, morePage},
    };
    return table;
}

const QStringList& routePaths()
{
    // Derived from the table once, so the two lists cannot drift apart.
    static const QStringList paths = [] {
        QStringList out;
        for (const RouteEntry& e : routeTable())
            out.append(e.path);
        return out;
    }();
    return paths;
}

RouteMatch matchRoute(const QString& location)
{
    // Starts as notFound with no entry, and stays that way unless a row matches.
    RouteMatch match;
    match.location = location;
    const QUrl url(location, QUrl::TolerantMode);
    // The decoded path is compared whole and with case: "/queue/" and "/Queue" do not match
    // "/queue", and an empty location does not match "/".
    match.path = url.path(QUrl::FullyDecoded);
    for (const RouteEntry& entry : routeTable()) {
        if (entry.path != match.path)
            continue;
        match.entry = &entry;
        // The page value alone decides the kind, so giving a row a page moves its view into the
        // shell.
        match.kind = entry.page ? RouteMatch::Kind::shell : RouteMatch::Kind::standalone;
        if (entry.page)
            match.shell.page = *entry.page;
        // The query is handed over still encoded, so that it is split into pairs before any
        // decoding. With "draftId=a%26b" the value becomes "a&b"; decoded first, the "&" would
        // split it and leave only "a".
        if (entry.readQuery)
            entry.readQuery(RouteQuery(QUrlQuery(url.query(QUrl::FullyEncoded))), match);
        return match;
    }
    // No row matched: the location and path are filled in, but entry is null, so check the kind
    // before using it.
    return match;
}

} // namespace corvanta
