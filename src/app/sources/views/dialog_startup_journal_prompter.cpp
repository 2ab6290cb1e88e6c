/*
 * Connects the prompt to the running application's registry, dialog and journal store. Each step
 * looks up what it needs when it is called, then awaits the gate, the dialog or the store. The
 * registry is held through a QPointer, and live() turns a destroyed one into a StateError instead
 * of a dangling reference.
 */
#include "sources/views/dialog_startup_journal_prompter.h"

#include "core/exception.h"
#include "core/registry.h"
#include "config/app_providers.h"
#include "ui/router.h"
#include "sources/journal_context_service.h"
#include "sources/views/startup_journal_dialog.h"

#include <QPointer>
#include <QStackedWidget>

namespace corvanta {

namespace {
ProviderContainer& live(const QPointer<ProviderContainer>& ref)
{
    if (!ref)
        throw StateError(QStringLiteral("The application registry is gone."));
    return *ref;
}
} // namespace

// clock_ copies the pointer before gate_ moves it away. This relies on clock_ being declared ahead
// of gate_, since members are initialised in declaration order.
DialogStartupJournalPrompter::DialogStartupJournalPrompter(ProviderContainer& ref, std::shared_ptr<const Clock> clock)
    : ref_(&ref), clock_(clock), gate_(std::move(clock))
{}

Task<bool> DialogStartupJournalPrompter::shouldShowToday()
{
    // Kept in the coroutine frame across the await, because the gate receives the store only by
    // reference.
    const std::shared_ptr<PreferencesStore> preferences = live(ref_).read(preferencesStoreProvider);
    auto ask = gate_.shouldShowToday(*preferences);
    const bool due = co_await ask;
    co_return due;
}

Task<void> DialogStartupJournalPrompter::markShownToday()
{
    const std::shared_ptr<PreferencesStore> preferences = live(ref_).read(preferencesStoreProvider);
    auto mark = gate_.markShownToday(*preferences);
    co_await mark;
}

Task<std::optional<QString>> DialogStartupJournalPrompter::showDialog()
{
    ProviderContainer& ref = live(ref_);
    Router* router = ref.read(routerProvider);
    // Without a router or a page area the dialog is opened with a null parent.
    QWidget* parent = router && router->pageArea() ? router->pageArea()->window() : nullptr;
    auto show = showStartupJournalDialog(ref, parent);
    const std::optional<QString> text = co_await show;
    co_return text;
}

Task<void> DialogStartupJournalPrompter::saveThought(QString text)
{
    // A local of this coroutine, so the journal service lives until the awaited save has ended.
    JournalContextService deviceOnly(live(ref_).read(preferencesStoreProvider), nullptr, clock_);
    auto save = deviceOnly.saveThought(text);
    co_await save;
}

Override dialogStartupJournalPrompterOverride()
{
    return startupJournalPrompterProvider.overrideWith([](Ref& ref) -> std::shared_ptr<StartupJournalPrompter> {
        return std::make_shared<DialogStartupJournalPrompter>(ref.container());
    });
}

} // namespace corvanta
