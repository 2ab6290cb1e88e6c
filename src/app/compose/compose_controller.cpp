/*
 * Assembles the compose page out of one shared session and six controllers, one per capability.
 * Each controller works on this object as its session and is also its QObject child, so all of
 * them go when the page does. They don't know each other: where one needs another, the constructor
 * hands it a lambda that goes through this object's pointers at call time. Those lambdas need the
 * pointers set, so the loading begins only after the last controller exists.
 */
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

// The base is initialized before the members, so it gets `deps` while the argument is still whole;
// the move into `deps_` comes after that.
ComposeController::ComposeController(ProviderContainer& ref, ComposeRouteArgs route, Deps deps, QObject* parent)
    : ComposeSession(ref, std::move(route), deps, parent), deps_(std::move(deps))
{
    deps_.clock = clock();
    variantActions_ = new ComposeVariantsController(*this, deps_.variants, this);
    overrides_ = new ComposeOverridesController(*this, this);
    ComposePolishController::Deps polish = deps_.polish;
    // `titles_` is still null here. The lambda captures `this` and looks the pointer up when
    // called, so it must not be called before the titles controller is created below.
    polish.refreshSuggestedTags = [this] { runDetached(titles_->refreshSuggestedTags(std::nullopt, true)); };
    polish_ = new ComposePolishController(*this, std::move(polish), this);
    covers_ = new ComposeCoversController(*this, this);

    titles_ = new ComposeTitlesController(*this, deps_.titles, this);

    // What the auto flow uses of the other capabilities.
    ComposeAutoFlowController::Deps autoFlow = deps_.autoFlow;
    autoFlow.polishRequestInput = [this](const StyleProfile& profile, const std::optional<QString>& personalPrompt,
                                      const QString& markdown, const Json& sourceMaterials,
                                      const std::optional<QString>& instruction) {
        return polish_->polishRequestInput(profile, personalPrompt, markdown, sourceMaterials, instruction);
    };
    autoFlow.requestCoverImage = [this](
                                     QString basePrompt, QString draftId, QString revisionInstruction, QString size) {
        // The argument order changes here: the port takes the base prompt first, while
        // `requestImage` takes the draft id first and the rest as one aggregate, whose empty
        // braces leave three fields at their defaults.
        return covers_->requestImage(
            std::move(draftId), {std::move(basePrompt), std::move(revisionInstruction), {}, {}, {}, std::move(size)});
    };
    autoFlow.saveCoverVersion = [this](std::optional<QString> imageDataUri, std::optional<QString> imageUrl,
                                    std::optional<QString> model, Post post, std::optional<QString> note) {
        return covers_->saveGeneratedVersion(
            std::move(imageDataUri), std::move(imageUrl), std::move(model), std::move(post), std::move(note));
    };
    autoFlow.applyCoverToPost = [this](std::optional<QString> imageDataUri, std::optional<QString> imageUrl, Post post,
                                    std::optional<QString> prompt) {
        return covers_->applyToPost(
            std::move(imageDataUri), std::move(imageUrl), std::move(post), std::move(prompt), true, false);
    };
    autoFlow.generateVariants = [this] { return variantActions_->generate(); };
    autoFlow.refreshTags = [this] { return titles_->refreshSuggestedTags(std::nullopt, true); };
    autoFlow_ = new ComposeAutoFlowController(*this, std::move(autoFlow), this);
    // Comes after all the wiring, since what it sets off may reach any of the controllers.
    start();
    runDetached(covers_->loadPreferences());
}

ComposeController::~ComposeController() = default;

} // namespace corvanta
