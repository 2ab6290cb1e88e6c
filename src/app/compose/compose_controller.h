#pragma once

#include "compose/auto_flow_rules.h"
#include "compose/compose_auto_flow_controller.h"
#include "compose/compose_cover_rules.h"
#include "compose/compose_covers_controller.h"
#include "compose/compose_session.h"
#include "compose/compose_overrides_controller.h"
#include "compose/compose_polish_controller.h"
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
        // --- Polish and humanize ---------------------------------------------------------------
        ComposePolishController::Deps polish;

        // --- Variant actions ---------------------------------------------------------------
        ComposeVariantsController::Deps variants;
        // --- Titles and tags ----------------------------------------------------------------
        ComposeTitlesController::Deps titles;
        // --- Auto flow: its input dialog; its ports to the other capabilities are wired here --
        ComposeAutoFlowController::Deps autoFlow;
    };

    // Reads the repositories, parses the route and starts the first load (without waiting).
    ComposeController(ProviderContainer& ref, ComposeRouteArgs route, Deps deps, QObject* parent = nullptr);
    ~ComposeController() override;

    ComposeVariantsController& variantActions() const { return *variantActions_; }
    ComposeOverridesController& overrides() const { return *overrides_; }
    ComposePolishController& polish() const { return *polish_; }
    ComposeCoversController& covers() const { return *covers_; }
    ComposeTitlesController& titles() const { return *titles_; }
    ComposeAutoFlowController& autoFlow() const { return *autoFlow_; }

private:
    Deps deps_;
    ComposeVariantsController* variantActions_ = nullptr;
    ComposeOverridesController* overrides_ = nullptr;
    ComposePolishController* polish_ = nullptr;
    ComposeCoversController* covers_ = nullptr;
    ComposeTitlesController* titles_ = nullptr;
    ComposeAutoFlowController* autoFlow_ = nullptr;
};

} // namespace corvanta
