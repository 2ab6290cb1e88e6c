/*
 * Translates the shell's pages and primary destinations into the names, routes, labels and tap
 * locations used for them, and picks the classic compose screen from a route's arguments. Each
 * function is a plain lookup that shares no state, so they can be called in any order. The tables
 * do agree by value: each location a destination gives is also the screen route of a page grouped
 * under that destination, as "/queue" is for the queue page. A new page needs a case in all three
 * page switches.
 */
#include "frame/kestrum_page.h"

namespace corvanta {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// page added without a name.
QString kestrumPageName(KestrumPage page)
{
    switch (page) {
    case KestrumPage::wizard:
        return QStringLiteral("wizard");
    case KestrumPage::projects:
        return QStringLiteral("projects");
    case KestrumPage::sources:
        return QStringLiteral("sources");
    case KestrumPage::inbox:
        return QStringLiteral("inbox");
    case KestrumPage::library:
        return QStringLiteral("library");
    case KestrumPage::compose:
        return QStringLiteral("compose");
    case KestrumPage::humanize:
        return QStringLiteral("humanize");
    case KestrumPage::bundles:
        return QStringLiteral("bundles");
    case KestrumPage::bundleChecklist:
        return QStringLiteral("bundleChecklist");
    case KestrumPage::publish:
        return QStringLiteral("publish");
    case KestrumPage::publishChecklist:
        return QStringLiteral("publishChecklist");
    case KestrumPage::queue:
        return QStringLiteral("queue");
    case KestrumPage::topicResearch:
        return QStringLiteral("topicResearch");
    case KestrumPage::automation:
        return QStringLiteral("automation");
    case KestrumPage::syncConflicts:
        return QStringLiteral("syncConflicts");
    case KestrumPage::history:
        return QStringLiteral("history");
    case KestrumPage::analytics:
        return QStringLiteral("analytics");
    case KestrumPage::settings:
        return QStringLiteral("settings");
    }
    // Reached only by a value outside the enumerators, such as 18 cast to KestrumPage; the caller
    // then gets a null text, for which isEmpty() is true.
    return {};
}

// Routes are spelled out because they cannot be derived from the names: bundleChecklist gives
// "/bundle-checklist", but topicResearch gives a plural "/topics-research".
QString kestrumPageScreenRoute(KestrumPage page)
{
    switch (page) {
    case KestrumPage::wizard:
        return QStringLiteral("/wizard");
    case KestrumPage::projects:
        return QStringLiteral("/projects");
    case KestrumPage::sources:
        return QStringLiteral("/sources");
    case KestrumPage::inbox:
        return QStringLiteral("/inbox");
    case KestrumPage::library:
        return QStringLiteral("/library");
    case KestrumPage::compose:
        return QStringLiteral("/compose");
    case KestrumPage::humanize:
        return QStringLiteral("/humanize");
    case KestrumPage::bundles:
        return QStringLiteral("/bundles");
    case KestrumPage::bundleChecklist:
        return QStringLiteral("/bundle-checklist");
    case KestrumPage::publish:
        return QStringLiteral("/publish");
    case KestrumPage::publishChecklist:
        return QStringLiteral("/publish-checklist");
    case KestrumPage::queue:
        return QStringLiteral("/queue");
    case KestrumPage::topicResearch:
        return QStringLiteral("/topics-research");
    case KestrumPage::automation:
        return QStringLiteral("/automation");
    case KestrumPage::syncConflicts:
        return QStringLiteral("/sync-conflicts");
    case KestrumPage::history:
        return QStringLiteral("/history");
    case KestrumPage::analytics:
        return QStringLiteral("/analytics");
    case KestrumPage::settings:
        return QStringLiteral("/settings");
    }
    return {};
}

// The grouping does not follow the declared order: history is declared after syncConflicts, yet it
// belongs to queue while syncConflicts belongs to more.
PrimaryDestination destinationForPage(KestrumPage page)
{
    switch (page) {
    case KestrumPage::wizard:
        return PrimaryDestination::home;
    case KestrumPage::projects:
    case KestrumPage::sources:
    case KestrumPage::inbox:
    case KestrumPage::library:
        return PrimaryDestination::sources;
    case KestrumPage::compose:
    case KestrumPage::humanize:
    case KestrumPage::bundles:
    case KestrumPage::bundleChecklist:
        return PrimaryDestination::create;
    case KestrumPage::publish:
    case KestrumPage::publishChecklist:
    case KestrumPage::queue:
    case KestrumPage::history:
        return PrimaryDestination::queue;
    case KestrumPage::topicResearch:
    case KestrumPage::automation:
    case KestrumPage::syncConflicts:
    case KestrumPage::analytics:
    case KestrumPage::settings:
        return PrimaryDestination::more;
    }
    // A value outside the enumerators lands on home, as this return type has no empty value.
    return PrimaryDestination::home;
}

QString destinationLabel(PrimaryDestination destination)
{
    switch (destination) {
    case PrimaryDestination::home:
        return QStringLiteral("Home");
    case PrimaryDestination::sources:
        return QStringLiteral("Sources");
    case PrimaryDestination::create:
        return QStringLiteral("Create");
    case PrimaryDestination::queue:
        return QStringLiteral("Queue");
    case PrimaryDestination::more:
        return QStringLiteral("More");
    }
    return {};
}

std::optional<QString> destinationLocation(PrimaryDestination destination)
{
    switch (destination) {
    case PrimaryDestination::home:
        return QStringLiteral("/wizard");
    case PrimaryDestination::sources:
        return QStringLiteral("/sources");
    case PrimaryDestination::create:
        // No location is a regular answer here, so callers must test the result before using it. A
        // value outside the enumerators gives the same result.
        return std::nullopt;
    case PrimaryDestination::queue:
        return QStringLiteral("/queue");
    case PrimaryDestination::more:
        return QStringLiteral("/settings");
    }
    return std::nullopt;
}

bool usesClassicCompose(const KestrumShellArgs& args)
{
    // Only these five fields count. The page is not looked at, so arguments for inbox with
    // autoFlow set also give true, while a bundleId or mode alone gives false.
    return args.classic || args.autoFlow || args.wizard || args.draftTemplate.has_value() || args.excludedSources.has_value();
}

} // namespace corvanta
