#pragma once

#include "core/instant.h"
#include "core/json.h"
#include "writing/wizard_templates.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvanta {

// Everything the classic compose page shows and edits, in one value. The controller owns the
// only instance; every compose operation reads and writes these fields.
struct ComposeScreenState {
    // Texts of the three editable fields (the view mirrors them).
    QString editorText;
    QString polishInstructionText;
    QString voiceModesOverrideText;

    // Loaded draft and load flags.
    std::optional<QString> draftId;
    std::optional<QString> loadedPostId;
    bool isLoading = true;
    bool isApplyingText = false;
    // Why the last load failed; the page shows it with "Retry" instead of loading for ever.
    std::optional<QString> loadError;
    // The loaded draft's row went away under the page (deleted on another device and pulled):
    // the page stays on it, its editor takes no typing and its draft actions are off until the
    // row is back.
    bool draftDeleted = false;
    // The loaded post's row went away under the page (deleted on another device and pulled):
    // the page stays on its draft and post, and takes no more typing until the user picks a post.
    bool postDeleted = false;
    QStringList initialWizardExcludedSourceIds;
    QStringList excludedPolishSourceIds; // insertion order, no repeats
    WizardDraftTemplateType draftTemplateType = WizardDraftTemplateType::defaultDraft;

    // Messages.
    std::optional<QString> statusError;
    std::optional<QString> variantError;

    // Busy flags.
    bool isGeneratingVariants = false;
    bool isRegeneratingVisibleVariants = false;
    bool isPolishingDraft = false;
    bool isGeneratingCoverImage = false;
    bool isRunningAutoFlow = false;
    bool isRefreshingTags = false;
    bool isRefreshingTitles = false;
    bool isBackfillingMissingVariants = false;
    bool isRepairingLegacyLinkedIn = false;
    QSet<QString> busyVariantIds;
    QMap<QString, QString> variantPolishInstructions;

    // Cover preferences.
    QString coverImageSize = QStringLiteral("1024x1024");
    QString coverImageVisualStyle = QStringLiteral("auto");

    // Auto flow.
    std::optional<QString> autoFlowStatus;
    std::optional<bool> autoFlowReady;
    bool entryAutoFlowStarted = false;

    // Humanize, style and voice overrides of the post.
    double humanizeStrictness = 0.7;
    bool styleControlOverridesEnabled = false;
    std::optional<double> toneOverride;
    std::optional<double> punchinessOverride;
    std::optional<double> confidenceOverride;
    std::optional<QString> emojiLevelOverride;
    bool voiceModesOverrideEnabled = false;
    QString voiceModePreset = QStringLiteral("custom");
    std::optional<double> modeStrengthOverride;

    // Variant list.
    QString variantPlatformFilter = QStringLiteral("all");
    std::optional<Json> lastStyleControls;
    std::optional<QString> lastStyleAnchorMethod;
    std::optional<int> lastStyleAnchorCount;

    // Activity stamps.
    std::optional<Instant> lastDraftPolishedAt;
    std::optional<Instant> lastCoverGeneratedAt;
    std::optional<Instant> lastVariantsGeneratedAt;

    // Suggestions.
    std::optional<QStringList> suggestedTags;
    std::optional<bool> suggestedTagsLlmUsed;
    std::optional<QString> suggestedTagsSignature;
    std::optional<QStringList> titleSuggestions;
    std::optional<bool> titleSuggestionsLlmUsed;
    std::optional<QString> titleSuggestionsSignature;
};

} // namespace corvanta
