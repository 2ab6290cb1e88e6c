#pragma once

#include "compose/compose_screen_state.h"
#include "core/instant.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/variants_table.h"
#include "data/repos/shown_post.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvanta {

// --- Route values --------------------------------------------------------------------------

// Trimmed pieces of a comma-separated list, blanks dropped, first-seen order, no repeats.
QStringList _parseExcludedSourceIdsCsv(const std::optional<QString>& csv);
// Ids the backend created start with "draft_"; they choose the backend's own routes.
bool _isServerBackedDraftId(const QString& draftId);
// "/publish-checklist?draftId=<id as a query component>".
QString composePublishChecklistRoute(const QString& draftId);

// --- Load ----------------------------------------------------------------------------------

// Takes a post's style, humanize and voice overrides into the state; without a post they are
// cleared, except the humanize strength, which keeps its value.
void applyPostOverrides(ComposeScreenState& state, const std::optional<Post>& post);

// --- App bar and menu ----------------------------------------------------------------------

inline constexpr int kComposeCompactWidth = 430;
inline constexpr int kComposeVariantsOneRowWidth = 680;

bool showComposeDraftLabelInAppBar(double width);
// The variants header keeps its count and its two buttons on one line from this width up.
bool composeVariantsHeaderInOneRow(double width);
// "Draft " and the first eight characters of the id.
// The page's notice while its draft is gone (ComposeScreenState::draftDeleted).
inline const QString kComposeDraftDeletedText =
    QStringLiteral("This draft was deleted on another device. Its text can no longer be edited here.");
// The page's notice while its post is gone (ComposeScreenState::postDeleted); the guided page
// says the same.
inline const QString kComposePostDeletedText = kPostDeletedElsewhereText;

// "Draft " and the id's first eight units; " (deleted)" after it while the row is gone.
QString composeDraftLabel(const QString& draftId, bool deleted = false);

enum class ComposeAction {
    runAutoFlow,
    polishDraft,
    generateCoverImage,
    generateVariants,
    exportVariantsCsv,
    openPublishChecklist,
    deleteDraft,
};

struct ComposeActionState {
    ComposeAction action;
    QString label; // the tooltip of the button, the text of the menu entry
    bool enabled = false;
    bool busy = false; // shows a progress indicator in place of the icon
};

// The app bar's buttons left to right: run auto flow and polish always, then the five further
// actions unless `compact` (they move into the overflow menu).
std::vector<ComposeActionState> _buildComposeAppBarActions(const ComposeScreenState& state, bool compact);

struct ComposeMenuEntry {
    std::optional<ComposeAction> action; // none: the disabled draft entry
    QString label;
    bool enabled = false;
    bool dividerAfter = false;
};
std::vector<ComposeMenuEntry> _buildComposeToolbarOverflowMenuItems(const ComposeScreenState& state);

// Why the editor and the instruction field hold typing, or none while they take it. The auto
// flow writes both over what they hold, so they wait for it and say so; a polish stores its
// answer only over the text it sent, so typing goes on during one. Neither takes typing for a
// post deleted elsewhere.
std::optional<QString> composeTypingHoldReason(const ComposeScreenState& state);
// The draft editor holds typing for those reasons and while its draft's row is gone; the
// instruction field does not, as it is the post's too.
std::optional<QString> composeEditorHoldReason(const ComposeScreenState& state);
// The notice above the page's sections: its post or its draft is gone; none while loading.
std::optional<QString> composeGoneNotice(const ComposeScreenState& state);
// The auto flow's template choice is fixed while a run uses it.
bool composeAutoFlowTemplateEnabled(const ComposeScreenState& state);

// --- Body ----------------------------------------------------------------------------------

enum class ComposeSection {
    postScopeHeader,
    postTitleRow,
    recentActivity,
    tagSuggestions,
    autoFlowTemplate,
    quickStart,
    autoFlowStatus,
    cover,
    polishContext,
    titleSuggestions,
    styleDebug,
    styleControlOverride,
    voiceModeOverride,
    polishInstruction,
    canonicalStatus,
    draftEditor,
    variantError,
    humanizeStrength,
    variants,
};

struct ComposeSectionInputs {
    bool postActive = false;
    bool wizard = false;
    bool draftRowAvailable = false;
    bool styleProfileResolved = false;
};
// The sections shown, top to bottom.
std::vector<ComposeSection> composeVisibleSections(const ComposeScreenState& state, const ComposeSectionInputs& in);

// Box heights from the body's available height.
int composeEditorBoxHeight(double availableHeight);
int composeVariantsBoxHeight(double availableHeight);

struct ComposeTitleRow {
    QString title; // "No active post selected" without a title
    bool hasTitle = false;
    bool suggestEnabled = false;
    bool copyEnabled = false;
    QString copyTooltip;
};
ComposeTitleRow composeTitleRow(const std::optional<Post>& post);

struct ComposeActivityChip {
    QString label; // "Draft", "Image", "Variants"
    QString text;
};
std::vector<ComposeActivityChip> composeActivityChips(const ComposeScreenState& state, Instant now);

struct ComposeCanonicalStatus {
    bool shown = false;
    bool edited = false;
    QString text;
};
ComposeCanonicalStatus _buildCanonicalStatusRow(
    const std::optional<Draft>& row, const QString& editorText, bool isApplyingText, Instant now);

struct ComposeVariantFilter {
    QStringList keys; // "all", then the distinct platforms in ascending order
    QString current;
    std::vector<Variant> visible;
};
ComposeVariantFilter composeVariantFilter(const std::vector<Variant>& variants, const QString& selected);
// "ALL" for "all", else the key in upper case.
QString composeFilterChipLabel(const QString& key);

// --- Time formats (local time) -------------------------------------------------------------

QString _formatComposeActivityTime(const QDateTime& local);
QString formatComposeTimestamp(Instant time, Instant now);
QString formatComposeActivityStamp(const QString& label, Instant time, Instant now);

} // namespace corvanta
