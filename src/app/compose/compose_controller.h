#pragma once

#include "compose/auto_flow_rules.h"
#include "compose/compose_cover_rules.h"
#include "compose/compose_session.h"
#include "compose/compose_overrides_controller.h"
#include "compose/compose_polish_controller.h"
#include "compose/compose_variants_controller.h"
#include "compose/compose_variant_outcomes.h"
#include "compose/title_suggestions.h"
#include "data/db/tables/style_profiles_table.h"
#include "publishing/assisted_publish_confirm.h"
#include "core/debouncer.h"
#include "core/instant.h"
#include "core/json.h"
#include "core/quit_coordinator.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"
#include "data/db/tables/style_profiles_table.h"
#include "data/db/tables/variants_table.h"
#include "data/network/http_response.h"
#include "writing/cover_image_service.h"
#include "writing/polish_request_payload.h"
#include "writing/public_image_search_controller.h"
#include "writing/title_cover_format.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

class Clipboard;
class CoverImageGenerationPreferences;
class DraftRepo;
class JournalContextService;
class LinkOpener;
class PostRepo;
class TransientMessageHost;

// The classic compose page without its widgets: the one state, the draft it loads or creates,
// the autosaves and their flush, and the small shared operations every compose action uses.
// The page is "open" for as long as this object lives; every operation checks that after each
// wait. Pending edits are written when the page closes, reloads or the application quits.
class ComposeController : public ComposeSession {
    Q_OBJECT
public:
    struct Deps : ComposeSession::Deps {
        // --- Polish and humanize ---------------------------------------------------------------
        ComposePolishController::Deps polish;

        // --- Variant actions ---------------------------------------------------------------
        ComposeVariantsController::Deps variants;
        // The "Title suggestions" dialog; answers how it was left.
        std::function<Task<TitleSuggestionsDialogChoice>(TitleSuggestionsDialogContent)> titleSuggestionsDialog;

        // --- Auto flow -----------------------------------------------------------------------
        // The run's input dialog, prefilled with the defaults; the four texts trimmed, or none.
        std::function<Task<std::optional<AutoFlowInput>>(AutoFlowInput defaults)> askAutoFlowInput;
    };

    // Reads the repositories, parses the route and starts the first load (without waiting).
    ComposeController(ProviderContainer& ref, ComposeRouteArgs route, Deps deps, QObject* parent = nullptr);
    ~ComposeController() override;

    ComposeVariantsController& variantActions() const { return *variantActions_; }
    ComposeOverridesController& overrides() const { return *overrides_; }
    ComposePolishController& polish() const { return *polish_; }

    // --- Covers: generation, versions, imports, saving, preferences, title covers ----------
    // The dialogs and panels the cover operations ask; the page fills them, tests script them.
    struct CoverPorts {
        // The preview of a generated image; a revision request when the user chose "Revise".
        std::function<Task<std::optional<ComposeCoverRevisionRequest>>(std::optional<Post>, CoverImageResult)> preview;
        std::function<Task<std::optional<ComposeCoverRevisionRequest>>(std::optional<QString> currentPrompt)> revision;
        std::function<Task<std::optional<ComposeCoverReferenceRequest>>()> reference;
        // "Use image URL as cover": the field's text, trimmed (also empty), or none.
        std::function<Task<std::optional<QString>>()> imageUrl;
        std::function<Task<std::optional<PublicImageSearchSelection>>(
            QString query, PublicImageSearchController::SearchFunction search)>
            publicImageSearch;
        std::function<Task<std::optional<TitleCoverDialogResult>>(QByteArray bytes, QString title, QString fileName)>
            titleCover;
        // The save panel: the chosen path, or none when cancelled.
        std::function<Task<std::optional<QString>>(QString suggestedName, QString confirmLabel)> savePath;
        // Shows a saved file in the file manager; its outcome is ignored.
        std::function<Task<void>(QString path)> reveal;
    };
    void setCoverPorts(CoverPorts ports) { coverPorts_ = std::move(ports); }
    struct CoverGenerateArgs {
        std::optional<QString> basePrompt;
        std::optional<QString> revisionInstruction;
        std::optional<QString> negativePrompt;
        std::optional<QString> referenceImageUrl;
        std::optional<QString> referenceImageDataUri;
        std::optional<QString> size;
    };
    // The active post's cover versions, newest first (loading until the first read).
    const AsyncValue<std::vector<SourceItem>>& coverVersions() const { return coverVersions_; }

    Task<void> _generateCoverImage(CoverGenerateArgs args = {});
    Task<CoverImageResult> _requestCoverImage(std::optional<QString> basePrompt, QString draftId,
        std::optional<QString> revisionInstruction, QString size, std::optional<QString> negativePrompt = std::nullopt,
        std::optional<QString> referenceImageUrl = std::nullopt,
        std::optional<QString> referenceImageDataUri = std::nullopt);
    Task<void> _saveGeneratedCoverVersion(std::optional<QString> imageDataUri, std::optional<QString> imageUrl,
        std::optional<QString> model, Post post, std::optional<QString> noteText);
    Task<void> _applyCoverImageToPost(std::optional<QString> imageDataUri, std::optional<QString> imageUrl, Post post,
        std::optional<QString> prompt, bool persistRemoteImage = true, bool showSnackBar = true);
    Task<std::optional<QString>> _downloadImageAsDataUri(QString address);
    // The preview's "Open image" and "Copy URL".
    void openCoverImageUrl(const QString& imageUrl);
    void copyCoverImageUrl(const QString& imageUrl);

    Task<void> _applyCoverVersionToPost(Post post, SourceItem item);
    Task<void> _editCoverVersionWithPrompt(SourceItem item);
    Task<void> deleteCoverVersion(SourceItem item);

    Task<void> _generateCoverImageFromReferenceUrl();
    Task<void> _importCoverImageFromUrl(Post post);
    Task<void> _importCoverImageFromLocalFile(Post post);
    Task<void> _importCoverImageFromPublicLibrary(Post post);
    Task<void> _saveImportedCoverVersion(QString note, Post post, QString location);

    Task<void> _saveCoverImageWithPicker(
        std::optional<QString> dataUri, std::optional<QString> imageUrl, std::optional<QString> title);
    Task<void> _saveAndRevealCoverImage(
        std::optional<QString> dataUri, std::optional<QString> imageUrl, std::optional<QString> title);
    Task<void> _saveCoverImageFromLightbox(
        std::optional<QString> dataUri, std::optional<QString> imageUrl, std::optional<QString> title);

    Task<void> _loadCoverImageGenerationPrefs();
    void _updateCoverImageSizePreference(const QString& value);
    void _updateCoverImageVisualStylePreference(const QString& value);
    // The cover card's "Revise cover" and "Clear post cover".
    Task<void> reviseCover(Post post);
    Task<void> clearPostCover(Post post);

    Task<void> _createTitleCoverImage(Post post);
    Task<void> _showTitleCoverImageDialog(QByteArray bytes, Post post, QString fileName);
    Task<void> _saveTitleCoverVersion(QString dataUri, QString description, Post post);
    // --- End of covers ------------------------------------------------------------------------
    // --- Tag refresh ----------------------------------------------------------------------------
    Task<void> _refreshSuggestedTags(
        std::optional<std::vector<SourceItem>> scopedSources = std::nullopt, bool silent = false);
    void _copySuggestedTag(const QString& tag);
    void _copySuggestedTags(const QStringList& tags);

    // --- Title suggestions ------------------------------------------------------------------
    // The stored backend titles while they belong to the current inputs, else the local ones;
    // `scopedSources` is the post's scoped list, less the polish exclusions here.
    QStringList _effectiveTitleSuggestions(const std::vector<SourceItem>& scopedSources, int limit = 4) const;
    // "AI" or "Backup" for the info line.
    QString titleSuggestionOriginLabel(const std::vector<SourceItem>& scopedSources) const;
    Task<void> _refreshTitleSuggestions(std::vector<SourceItem> scopedSources, bool silent = false);
    Task<void> _applyTitleSuggestion(QString title);
    // The title row's "Suggest": refreshes silently first when the stored titles belong to old
    // inputs, then opens the dialog; `scopedSources` is empty while they are not available.
    Task<void> _showTitleSuggestionsDialog(std::vector<SourceItem> scopedSources, bool sourcesLoading);

    // --- Auto flow: one command from a bare draft to a publishable post ----------------------
    // Every AI step falls back to a local result; only errors outside those fallbacks fail a run.
    Task<void> _runAutoFlowFromDialog();
    Task<AutoFlowInput> _buildAutoFlowDialogDefaults();
    // Never fails its caller; the outcome ends in `autoFlowStatus` / `autoFlowReady`.
    Task<void> _runAutoFlow(AutoFlowInput input);
    Task<AutoFlowDraftResult> _generateDraftForAutoFlow(AutoFlowInput input, QString draftId);
    // True when a cover, generated or drawn here, was stored.
    Task<bool> _generateCoverImageForAutoFlow(
        bool applyToPost, QString draftId, Post post, QString compositionHint, QString size);
    Task<bool> _createAutoFlowLocalFallbackCover(
        bool applyToPost, QString draftId, Post post, QString reason, QString size);
    Task<AutoFlowReadiness> _evaluateAutoFlowReadiness(QString draftId, QString text);
    // The template card's choice: used at once, stored on the post without waiting.
    void setAutoFlowTemplate(WizardDraftTemplateType type);
    // --- End of auto flow ---------------------------------------------------------------------

private:
    Deps deps_;
    std::shared_ptr<DraftRepo> draftRepo_;
    std::shared_ptr<JournalContextService> journalContextService_;
    std::shared_ptr<CoverImageGenerationPreferences> coverImagePreferences_;
    ComposeVariantsController* variantActions_ = nullptr;
    ComposeOverridesController* overrides_ = nullptr;
    ComposePolishController* polish_ = nullptr;

    // Covers.
    void watchCoverVersions();
    void trackCoverEvent(QString status, Json properties);
    Task<void> createCoverVersion(
        Post post, QString kind, QString titlePrefix, QString location, std::optional<QString> note);
    CoverPorts coverPorts_;
    AsyncValue<std::vector<SourceItem>> coverVersions_ = AsyncValue<std::vector<SourceItem>>::loading();
    Subscription coverVersionsSub_;
    std::optional<QString> coverVersionsPostId_;
    // Counts generations that produced an image, so a caller can tell whether its run did.
    int coverImagesProduced_ = 0;

    // Auto flow.
    struct AutoFlowRun;
    Task<bool> runAutoFlowSteps(AutoFlowInput input, std::shared_ptr<AutoFlowRun> run);
    // Checked on every change of the state: starts the route's run once, after the frame.
    void maybeRunEntryAutoFlow();
    Task<void> runEntryAutoFlow();
    // The dialog's defaults; on a failure, none after logging it under `logEvent` and telling the user.
    Task<std::optional<AutoFlowInput>> autoFlowDefaultsOrReport(QString logEvent);
};

} // namespace corvanta
