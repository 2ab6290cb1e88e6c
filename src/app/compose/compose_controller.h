#pragma once

#include "compose/auto_flow_rules.h"
#include "compose/compose_auto_flow_controller.h"
#include "compose/compose_cover_rules.h"
#include "compose/compose_session.h"
#include "compose/compose_overrides_controller.h"
#include "compose/compose_titles_controller.h"
#include "compose/compose_variants_controller.h"
#include "compose/compose_variant_outcomes.h"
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
        // The variant polish note dialog: title, global instruction (empty when none), the
        // remembered note, the platform in upper case; the trimmed note, none when cancelled.
        std::function<Task<std::optional<QString>>(
            QString title, QString globalInstruction, QString note, QString platform)>
            askVariantPolishNote;

        // --- Variant actions ---------------------------------------------------------------
        ComposeVariantsController::Deps variants;
        // The titles dialog; the sources port is wired here.
        ComposeTitlesController::Deps titles;
        // The auto flow's input dialog; the ports to the other capabilities are wired here.
        ComposeAutoFlowController::Deps autoFlow;
    };

    // Reads the repositories, parses the route and starts the first load (without waiting).
    ComposeController(ProviderContainer& ref, ComposeRouteArgs route, Deps deps, QObject* parent = nullptr);
    ~ComposeController() override;

    ComposeVariantsController& variantActions() const { return *variantActions_; }
    ComposeOverridesController& overrides() const { return *overrides_; }
    ComposeTitlesController& titles() const { return *titles_; }
    ComposeAutoFlowController& autoFlow() const { return *autoFlow_; }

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
    // --- Polish, humanize, tag refresh and style overrides -----------------------------------
    Task<void> _polishDraft();
    // Posts the full body; a 422 retries once with the compatibility body, a 413 once with the
    // minimal body, all under one idempotency key. Transport errors propagate.
    Task<HttpResponse> _postPolishRequestWithRetry(PreparedPolishRequest compatibility, PreparedPolishRequest full,
        PreparedPolishRequest minimal, QString logPrefix, QString uri);
    static void _logPolishFailureResponse(const PreparedPolishRequest& body, int statusCode, const QString& detailBody,
        const QString& logPrefix, const QString& uri);
    static void _flushLogs();
    // The 12 newest sources of the active post's scope with the current switches.
    Task<std::vector<SourceItem>> recentScopeSources();
    void _togglePolishSource(const QString& sourceId);
    void useAllPolishSources();
    Task<void> _polishVariant(Variant variant);
    Task<bool> _polishVariantInternal(Variant variant, QString note);
    Task<void> _humanizeVariant(Variant variant);
    Task<bool> _humanizeVariantInternal(Variant variant, bool showMessage);
    Task<void> _humanizeVisibleVariants(std::vector<Variant> variants);
    Task<StyleProfile> polishStyleProfile();
    Task<void> refreshStyleProfile();

private:
    Deps deps_;
    std::shared_ptr<DraftRepo> draftRepo_;
    std::shared_ptr<JournalContextService> journalContextService_;
    std::shared_ptr<CoverImageGenerationPreferences> coverImagePreferences_;
    // Polish, humanize and overrides.
    void trackDraftPolish(const QString& status, Json properties);
    void trackVariantEvent(const Variant& variant, const QString& status, Json properties);

    ComposeVariantsController* variantActions_ = nullptr;
    ComposeOverridesController* overrides_ = nullptr;
    ComposeTitlesController* titles_ = nullptr;
    ComposeAutoFlowController* autoFlow_ = nullptr;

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

    // The polish request of the draft text with the profile's and the page's style settings;
    // shared by the draft polish and the auto flow's draft step.
    PolishRequestInput polishRequestInput(const StyleProfile& profile, const std::optional<QString>& personalPrompt,
        const QString& markdown, const Json& sourceMaterials, const std::optional<QString>& instruction) const;
};

} // namespace corvanta
