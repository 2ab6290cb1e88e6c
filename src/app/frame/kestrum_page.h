#pragma once

#include <QString>
#include <optional>

namespace corvanta {

// The page values of the navigation shell, in declared order.
enum class KestrumPage {
    wizard,
    projects,
    sources,
    inbox,
    library,
    compose,
    humanize,
    bundles,
    bundleChecklist,
    publish,
    publishChecklist,
    queue,
    topicResearch,
    automation,
    syncConflicts,
    history,
    analytics,
    settings,
};
inline constexpr int kKestrumPageCount = 18;

// The five primary destinations, in declared order.
enum class PrimaryDestination { home, sources, create, queue, more };
inline constexpr PrimaryDestination kPrimaryDestinations[] = {PrimaryDestination::home, PrimaryDestination::sources,
    PrimaryDestination::create, PrimaryDestination::queue, PrimaryDestination::more};

// The member's name ("bundleChecklist"), as screen-view properties carry it.
QString kestrumPageName(KestrumPage page);
// The route reported as the screen view of a page ("/topics-research" for topicResearch).
QString kestrumPageScreenRoute(KestrumPage page);
PrimaryDestination destinationForPage(KestrumPage page);

QString destinationLabel(PrimaryDestination destination);
// Where a tap goes; create has no location of its own (it starts a fresh post first).
std::optional<QString> destinationLocation(PrimaryDestination destination);

// What a signed-in route hands to the shell: the page and the route's query values.
// Texts are absent when the key was missing; present-but-empty stays an empty text.
struct KestrumShellArgs {
    KestrumPage page = KestrumPage::wizard;
    std::optional<QString> draftId;
    bool autoFlow = false;
    bool wizard = false;
    std::optional<QString> draftTemplate;
    std::optional<QString> excludedSources;
    std::optional<QString> bundleId;
    std::optional<QString> variantId;
    std::optional<QString> checklistDraftId;
    std::optional<QString> postId;
    std::optional<QString> platform;
    std::optional<QString> status;
    std::optional<QString> mode;
    std::optional<QString> window;

    bool operator==(const KestrumShellArgs&) const = default;
};

// The classic compose screen is chosen by the auto-flow or wizard flag, or by a draft
// template or excluded-sources value (an empty value counts); a draft id alone is not enough.
bool usesClassicCompose(const KestrumShellArgs& args);

} // namespace corvanta
