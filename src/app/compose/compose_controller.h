#pragma once

#include "compose/auto_flow_rules.h"
#include "compose/compose_cover_rules.h"
#include "compose/compose_covers_controller.h"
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
    ComposeCoversController& covers() const { return *covers_; }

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
    ComposeVariantsController* variantActions_ = nullptr;
    ComposeOverridesController* overrides_ = nullptr;
    ComposePolishController* polish_ = nullptr;
    ComposeCoversController* covers_ = nullptr;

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
