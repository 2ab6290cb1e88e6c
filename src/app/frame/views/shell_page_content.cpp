/*
 * Maps the page value of the shell arguments to the widget that shows it, created under the given
 * parent. The humanize and sync conflict pages get their own screens, and the other cases get a
 * placeholder. Where a page takes query values, they are stored on its placeholder as dynamic
 * properties. Nothing is cached here, so every call builds the content again.
 */
#include "frame/views/shell_page_content.h"

#include "account/views/sync_conflicts_screen_v2.h"
#include "ui/components/placeholder_page.h"
#include "writing/views/humanize_screen.h"

namespace corvanta {

namespace {
QWidget* placeholder(const char* screen, const char* title, AppIcon icon, QWidget* parent)
{
    // The title is read as UTF-8 and may hold any character, while the screen name is read as
    // Latin-1 and should stay plain ASCII.
    return new PlaceholderPage(QString::fromLatin1(screen), QString::fromUtf8(title), icon, parent);
}

// Keeps the values a page receives visible on its stand-in, so that the hand-over can be
// checked before the page itself exists.
void carry(QWidget* page, const char* name, const std::optional<QString>& value)
{
    // A missing value sets no property at all, so it can be told apart from one that was given but
    // empty.
    if (value)
        page->setProperty(name, *value);
}
} // namespace

QWidget* buildShellPageContent(ProviderContainer& ref, const KestrumShellArgs& args, QWidget* parent)
{
    switch (args.page) {
    case KestrumPage::wizard:
        return placeholder("HomeScreenV2", "Home", AppIcon::home, parent);
    case KestrumPage::projects:
        return placeholder("ProjectScreen", "Projects", AppIcon::folder, parent);
    // The three values share one page, so the widget does not tell which of them was asked for.
    case KestrumPage::sources:
    case KestrumPage::inbox:
    case KestrumPage::library:
        return placeholder("SourcesScreenV2", "Sources", AppIcon::book, parent);
    case KestrumPage::compose: {
        // usesClassicCompose() picks between two pages, and only the classic one receives the
        // compose values.
        if (!usesClassicCompose(args))
            return placeholder("ComposeScreenV2", "Compose", AppIcon::sparkles, parent);
        QWidget* page = placeholder("ComposeScreen", "Classic compose", AppIcon::pencil, parent);
        carry(page, "draftId", args.draftId);
        // The flags have no missing state, so they are set even when false. With draftId "7" and
        // only autoFlow on, the page carries draftId "7", autoFlow true and wizard false.
        page->setProperty("autoFlow", args.autoFlow);
        page->setProperty("wizard", args.wizard);
        carry(page, "draftTemplate", args.draftTemplate);
        carry(page, "excludedSources", args.excludedSources);
        return page;
    }
    case KestrumPage::humanize:
        return new HumanizeScreen(ref, parent);
    case KestrumPage::bundles:
        return placeholder("BundleBuilderScreen", "Bundles", AppIcon::layers, parent);
    case KestrumPage::bundleChecklist:
        return placeholder("BundlePublishChecklistScreen", "Bundle checklist", AppIcon::checklist, parent);
    case KestrumPage::publish: {
        QWidget* page = placeholder("PublishConsoleScreen", "Publish console", AppIcon::paperPlane, parent);
        carry(page, "bundleId", args.bundleId);
        return page;
    }
    case KestrumPage::publishChecklist: {
        QWidget* page = placeholder("PublishChecklistScreen", "Publish checklist", AppIcon::checklist, parent);
        // The value comes from checklistDraftId but is stored as "draftId", the name it has in the
        // query.
        carry(page, "draftId", args.checklistDraftId);
        return page;
    }
    case KestrumPage::queue:
        return placeholder("QueueScreenV2", "Queue", AppIcon::paperPlane, parent);
    case KestrumPage::topicResearch:
        return placeholder("TopicResearchScreen", "Topic research", AppIcon::search, parent);
    case KestrumPage::automation:
        return placeholder("AutomationScreen", "Automation", AppIcon::bolt, parent);
    case KestrumPage::syncConflicts:
        return buildSyncConflictsScreen(ref, parent);
    // The six values are independent; each is stored only when the location gave it.
    case KestrumPage::history: {
        QWidget* page = placeholder("HistoryScreen", "History", AppIcon::history, parent);
        carry(page, "variantId", args.variantId);
        carry(page, "postId", args.postId);
        carry(page, "platform", args.platform);
        carry(page, "status", args.status);
        carry(page, "mode", args.mode);
        carry(page, "window", args.window);
        return page;
    }
    case KestrumPage::analytics:
        return placeholder("AnalyticsScreen", "Analytics", AppIcon::chart, parent);
    case KestrumPage::settings:
        return placeholder("MoreScreenV2", "More", AppIcon::moreDots, parent);
    }
    // Reached only by a page value without a case above, which falls back to the same page as
    // wizard. With no default label, a compiler can still warn about an unhandled value.
    return placeholder("HomeScreenV2", "Home", AppIcon::home, parent);
}

} // namespace corvanta
