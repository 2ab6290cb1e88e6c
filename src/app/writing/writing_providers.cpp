/*
 * Defines the providers that build the writing services, each wiring its service from other
 * providers looked up through the Ref. The lookups sit inside captureless lambdas, so defining a
 * provider reads no other one, and the order in which source files initialise their globals does
 * not matter unless a factory runs during that phase. The service headers are needed here because
 * make_shared must see complete types, while the providers' own header only forward-declares them.
 */
#include "writing/writing_providers.h"

#include "config/app_providers.h"
#include "data/network/network_providers.h"
#include "data/repos/repository_providers.h"
#include "data/sync/sync_providers.h"
#include "writing/cover_image_service.h"
#include "writing/humanize_service.h"
#include "writing/platform_polish_notes_service.h"
#include "writing/post_suggestion_service.h"
#include "writing/style_learning_service.h"
#include "writing/variant_generation_service.h"

namespace corvanta {

namespace {

// A store that cannot be opened only postpones the move of the legacy notes.
std::shared_ptr<PreferencesStore> legacyNotesStore(Ref& ref)
{
    try {
        return ref.watch(preferencesStoreProvider);
    } catch (const std::exception&) {
        // Null stands for "no store" and goes straight into the constructors of the polish notes,
        // variant and humanize services, which therefore have to accept it.
        return nullptr;
    }
}

} // namespace

const Provider<std::shared_ptr<PlatformPolishNotesService>> platformPolishNotesServiceProvider(
    QStringLiteral("platformPolishNotesServiceProvider"), [](Ref& ref) {
        return std::make_shared<PlatformPolishNotesService>(ref.watch(styleProfileRepoProvider), legacyNotesStore(ref));
    });

const Provider<std::shared_ptr<VariantGenerationService>> variantGenerationServiceProvider(
    QStringLiteral("variantGenerationServiceProvider"), [](Ref& ref) {
        return std::make_shared<VariantGenerationService>(ref.watch(httpClientProvider), ref.watch(apiBaseUrlProvider),
            ref.watch(styleProfileRepoProvider), ref.watch(variantRepoProvider), legacyNotesStore(ref));
    });

const Provider<std::shared_ptr<HumanizeService>> humanizeServiceProvider(
    QStringLiteral("humanizeServiceProvider"), [](Ref& ref) {
        // The sync service is what this one takes beyond the arguments of the variant service. C++
        // does not fix the order in which the arguments are evaluated, so no lookup may depend on
        // another having run first.
        return std::make_shared<HumanizeService>(ref.watch(httpClientProvider), ref.watch(apiBaseUrlProvider),
            ref.watch(styleProfileRepoProvider), ref.watch(variantRepoProvider), legacyNotesStore(ref),
            ref.watch(syncServiceProvider));
    });

const Provider<std::shared_ptr<CoverImageService>> coverImageServiceProvider(
    QStringLiteral("coverImageServiceProvider"), [](Ref& ref) {
        return std::make_shared<CoverImageService>(ref.watch(httpClientProvider), ref.watch(apiBaseUrlProvider),
            ref.watch(sourceRepoProvider), ref.watch(postRepoProvider));
    });

const Provider<std::shared_ptr<StyleLearningService>> styleLearningServiceProvider(
    QStringLiteral("styleLearningServiceProvider"), [](Ref& ref) {
        // The preferences store is looked up directly here, not through legacyNotesStore, so a
        // failure to open it leaves this factory as an exception instead of becoming null.
        return std::make_shared<StyleLearningService>(ref.watch(httpClientProvider), ref.watch(apiBaseUrlProvider),
            ref.watch(draftRepoProvider), ref.watch(preferencesStoreProvider));
    });

const Provider<std::shared_ptr<PostSuggestionService>> postSuggestionServiceProvider(
    QStringLiteral("postSuggestionServiceProvider"), [](Ref& ref) {
        return std::make_shared<PostSuggestionService>(ref.watch(httpClientProvider), ref.watch(apiBaseUrlProvider));
    });

} // namespace corvanta
