#pragma once

#include "compose/auto_flow_rules.h"
#include "compose/compose_auto_flow_controller.h"
#include "compose/compose_cover_rules.h"
#include "compose/compose_covers_controller.h"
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
    ComposeCoversController& covers() const { return *covers_; }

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
    // Polish, humanize and overrides.
    void trackDraftPolish(const QString& status, Json properties);
    void trackVariantEvent(const Variant& variant, const QString& status, Json properties);

    ComposeVariantsController* variantActions_ = nullptr;
    ComposeOverridesController* overrides_ = nullptr;
    ComposeTitlesController* titles_ = nullptr;
    ComposeAutoFlowController* autoFlow_ = nullptr;
    ComposeCoversController* covers_ = nullptr;

    // The polish request of the draft text with the profile's and the page's style settings;
    // shared by the draft polish and the auto flow's draft step.
    PolishRequestInput polishRequestInput(const StyleProfile& profile, const std::optional<QString>& personalPrompt,
        const QString& markdown, const Json& sourceMaterials, const std::optional<QString>& instruction) const;
};

} // namespace corvanta
