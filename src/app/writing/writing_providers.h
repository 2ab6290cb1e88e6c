#pragma once

#include "core/registry.h"

#include <memory>

namespace corvanta {

class CoverImageService;
class HumanizeService;
class PlatformPolishNotesService;
class PostSuggestionService;
class StyleLearningService;
class VariantGenerationService;

// Over the one style-profile repository; the legacy notes come from the preferences store.
extern const Provider<std::shared_ptr<PlatformPolishNotesService>> platformPolishNotesServiceProvider;
// Over the authorising client, the backend base URL and the style-profile and variant repositories.
extern const Provider<std::shared_ptr<VariantGenerationService>> variantGenerationServiceProvider;
extern const Provider<std::shared_ptr<HumanizeService>> humanizeServiceProvider;
// Over the authorising client, the backend base URL and the source and post repositories.
extern const Provider<std::shared_ptr<CoverImageService>> coverImageServiceProvider;
// Over the authorising client, the backend base URL, the draft repository and the preferences.
extern const Provider<std::shared_ptr<StyleLearningService>> styleLearningServiceProvider;
// Over the authorising client and the backend base URL.
extern const Provider<std::shared_ptr<PostSuggestionService>> postSuggestionServiceProvider;

} // namespace corvanta
