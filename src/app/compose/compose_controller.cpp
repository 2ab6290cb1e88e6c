#include "compose/compose_controller.h"

#include "compose/composer_links.h"
#include "config/app_providers.h"
#include "data/repos/repository_providers.h"
#include "core/transient_message_host.h"
#include "platform/clipboard.h"
#include "platform/link_opener.h"
#include "platform/preferences_store.h"
#include "publishing/assisted_publish_policy.h"
#include "sources/journal_providers.h"

namespace corvanta {

ComposeController::ComposeController(ProviderContainer& ref, ComposeRouteArgs route, Deps deps, QObject* parent)
    : ComposeSession(ref, std::move(route), deps, parent), deps_(std::move(deps))
{
    deps_.clock = clock();
    draftRepo_ = ref.read(draftRepoProvider);
    journalContextService_ = ref.read(journalContextServiceProvider);
    variantActions_ = new ComposeVariantsController(*this, deps_.variants, this);
    overrides_ = new ComposeOverridesController(*this, this);
    ComposePolishController::Deps polish = deps_.polish;
    polish.refreshSuggestedTags = [this] { runDetached(_refreshSuggestedTags(std::nullopt, true)); };
    polish_ = new ComposePolishController(*this, std::move(polish), this);
    covers_ = new ComposeCoversController(*this, this);
    connect(this, &ComposeSession::postDraftLoaded, this,
        [this] { runDetached(_refreshSuggestedTags(std::nullopt, true)); });
    // What data arriving starts is started here, never from drawing.
    connect(this, &ComposeSession::changed, this, &ComposeController::maybeRunEntryAutoFlow);
    start();
    runDetached(covers_->loadPreferences());
}

ComposeController::~ComposeController() = default;

} // namespace corvanta
