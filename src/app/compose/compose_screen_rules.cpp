/*
 * Works out what the compose page shows from its state: which buttons and menu entries are
 * enabled, which sections appear, which notice holds typing, and how labels, heights and times
 * read. The functions keep nothing between calls, and only applyPostOverrides writes to the state,
 * so the rest can be called again on each redraw. The app bar and the overflow menu take their
 * shared actions from the same private builders, which keeps their enabled rules alike. Functions
 * that show times take the current instant from the caller and pass it down one formatting chain.
 */
#include "compose/compose_screen_rules.h"

#include "core/text.h"
#include "data/normalizers/post_style_controls.h"
#include "data/normalizers/style_record_inputs.h"
#include "data/normalizers/voice_mode_settings.h"

#include <QUrl>
#include <algorithm>
#include <array>
#include <set>

namespace corvanta {

// No value and a blank value both give an empty list. " b, a,,b" gives "b" and "a": the empty
// piece is dropped and the second "b" is already held. The comparison is case-sensitive, so "A"
// and "a" would both stay.
QStringList _parseExcludedSourceIdsCsv(const std::optional<QString>& csv)
{
    QStringList ids;
    if (!csv || isBlank(*csv))
        return ids;
    for (const QString& piece : trimText(*csv).split(QLatin1Char(','))) {
        const QString id = trimText(piece);
        if (!id.isEmpty() && !ids.contains(id))
            ids.append(id);
    }
    return ids;
}

// Spaces around the id are ignored, but the prefix is case-sensitive: " draft_7" passes and
// "Draft_7" does not.
bool _isServerBackedDraftId(const QString& draftId)
{
    return trimText(draftId).startsWith(QLatin1String("draft_"));
}

// The encoded bytes are plain ASCII, so reading them as Latin-1 loses nothing. An id "a&b" becomes
// "a%26b"; left raw, the "&" would end the parameter after "a".
QString composePublishChecklistRoute(const QString& draftId)
{
    // Percent-encoded so that the route reader gives back exactly this id.
    return QStringLiteral("/publish-checklist?draftId=") + QString::fromLatin1(QUrl::toPercentEncoding(draftId));
}

void applyPostOverrides(ComposeScreenState& state, const std::optional<Post>& post)
{
    if (post) {
        // This switch is worked out from the post's style overrides, while the voice switch below
        // is copied as the post holds it.
        state.styleControlOverridesEnabled = hasExplicitPostStyleControlOverrides(styleOverridesOf(*post));
        state.toneOverride = post->toneOverride;
        state.punchinessOverride = post->punchinessOverride;
        state.confidenceOverride = post->confidenceOverride;
        state.emojiLevelOverride = post->emojiLevelOverride;
        state.humanizeStrictness = post->humanizeStrictness;
        state.voiceModesOverrideEnabled = post->voiceModesOverrideEnabled;
        state.modeStrengthOverride = post->modeStrengthOverride;
        // The list becomes the editable text of the voice field; storedPostValuesOf in the session
        // turns that text back into a list when the page saves.
        state.voiceModesOverrideText = post->voiceModesOverride.join(QStringLiteral(", "));
    } else {
        state.styleControlOverridesEnabled = false;
        state.toneOverride.reset();
        state.punchinessOverride.reset();
        state.confidenceOverride.reset();
        state.emojiLevelOverride.reset();
        state.voiceModesOverrideEnabled = false;
        state.modeStrengthOverride.reset();
        state.voiceModesOverrideText.clear();
    }
    // Must come after both branches, because the preset is derived from the text they have just
    // set; taken earlier it would describe the previous post's modes.
    state.voiceModePreset = voiceModePresetForText(state.voiceModesOverrideText);
}

// The limit itself counts as wide enough: 430 shows the label, 429.5 does not.
bool showComposeDraftLabelInAppBar(double width)
{
    return width >= kComposeCompactWidth;
}

bool composeVariantsHeaderInOneRow(double width)
{
    return width >= kComposeVariantsOneRowWidth;
}

// An id "draft_12345" reads "Draft draft_12": the prefix uses six of the eight units, leaving two
// to tell such drafts apart.
QString composeDraftLabel(const QString& draftId, bool deleted)
{
    return QStringLiteral("Draft ") + cutToUnits(draftId, 8) + (deleted ? QStringLiteral(" (deleted)") : QString());
}

namespace {

// A draft to act on: loaded, and its row and its post's still there.
bool hasDraft(const ComposeScreenState& s)
{
    // The id stays set while the row is gone, so having an id is not enough and both deletion
    // flags are checked as well.
    return s.draftId.has_value() && !s.draftDeleted && !s.postDeleted;
}

// Enabled and busy are separate answers: a running auto flow disables the button without showing
// progress on it, while the cover's own run does both.
ComposeActionState coverAction(const ComposeScreenState& s)
{
    return {ComposeAction::generateCoverImage, QStringLiteral("Generate cover image"),
        hasDraft(s) && !s.isGeneratingCoverImage && !s.isRunningAutoFlow, s.isGeneratingCoverImage};
}

// Regenerating the visible variants blocks this action too, since both produce variants, but only
// a full generation marks the button busy.
ComposeActionState variantsAction(const ComposeScreenState& s)
{
    return {ComposeAction::generateVariants, QStringLiteral("Generate variants"),
        hasDraft(s) && !s.isGeneratingVariants && !s.isRegeneratingVisibleVariants && !s.isRunningAutoFlow,
        s.isGeneratingVariants};
}

// For actions without a busy flag of their own: they need a draft and wait for the auto flow, but
// not for a polish, cover or variants run.
ComposeActionState plainDraftAction(const ComposeScreenState& s, ComposeAction action, const char* label)
{
    return {action, QString::fromLatin1(label), hasDraft(s) && !s.isRunningAutoFlow, false};
}

} // namespace

std::vector<ComposeActionState> _buildComposeAppBarActions(const ComposeScreenState& s, bool compact)
{
    std::vector<ComposeActionState> actions{
        {ComposeAction::runAutoFlow, QStringLiteral("Run auto flow"), hasDraft(s) && !s.isRunningAutoFlow,
            s.isRunningAutoFlow},
        {ComposeAction::polishDraft, QStringLiteral("Polish draft"),
            hasDraft(s) && !s.isPolishingDraft && !s.isRunningAutoFlow, s.isPolishingDraft},
    };
    // The first two actions stay in the bar at any width, which is why the overflow menu does not
    // list them.
    if (compact)
        return actions;
    actions.push_back(coverAction(s));
    actions.push_back(variantsAction(s));
    actions.push_back(plainDraftAction(s, ComposeAction::exportVariantsCsv, "Export variants CSV"));
    actions.push_back(plainDraftAction(s, ComposeAction::openPublishChecklist, "Open publish checklist"));
    actions.push_back(plainDraftAction(s, ComposeAction::deleteDraft, "Delete draft"));
    return actions;
}

// The draft's label comes first as a disabled entry without an action, followed by a divider. It
// appears whenever an id is loaded, also for a deleted draft, whose label then says so.
std::vector<ComposeMenuEntry> _buildComposeToolbarOverflowMenuItems(const ComposeScreenState& s)
{
    std::vector<ComposeMenuEntry> entries;
    if (s.draftId)
        entries.push_back({std::nullopt, composeDraftLabel(*s.draftId, s.draftDeleted), false, true});
    const ComposeActionState cover = coverAction(s);
    // A menu entry has no busy field, so work in progress is told in its text instead.
    entries.push_back({cover.action,
        s.isGeneratingCoverImage ? QStringLiteral("Generate cover image (working...)") : cover.label, cover.enabled});
    const ComposeActionState variants = variantsAction(s);
    // Wider than the busy flag of variantsAction: regenerating the visible variants also reads as
    // working here.
    const bool variantsWorking = s.isGeneratingVariants || s.isRegeneratingVisibleVariants;
    entries.push_back({variants.action,
        variantsWorking ? QStringLiteral("Generate variants (working...)") : variants.label, variants.enabled});
    for (const auto& [action, label] :
        std::array<std::pair<ComposeAction, const char*>, 3>{{{ComposeAction::exportVariantsCsv, "Export variants CSV"},
            {ComposeAction::openPublishChecklist, "Open publish checklist"},
            {ComposeAction::deleteDraft, "Delete draft"}}}) {
        const ComposeActionState entry = plainDraftAction(s, action, label);
        entries.push_back({entry.action, entry.label, entry.enabled});
    }
    return entries;
}

std::optional<QString> composeEditorHoldReason(const ComposeScreenState& s)
{
    // With both rows gone this is skipped and the post's text is returned below, as in
    // composeGoneNotice. With only the draft gone, its text wins over the auto flow's.
    if (s.draftDeleted && !s.postDeleted)
        return kComposeDraftDeletedText;
    return composeTypingHoldReason(s);
}

std::optional<QString> composeGoneNotice(const ComposeScreenState& s)
{
    // During a reload draftDeleted may still speak of the previous draft, until watchDraft clears
    // it, so no notice is given yet.
    if (s.isLoading)
        return std::nullopt;
    if (s.postDeleted)
        return kComposePostDeletedText;
    if (s.draftDeleted)
        return kComposeDraftDeletedText;
    return std::nullopt;
}

std::optional<QString> composeTypingHoldReason(const ComposeScreenState& s)
{
    // Checked before the auto flow, whose text promises that typing resumes when the run ends; for
    // a deleted post that would not hold.
    if (s.postDeleted)
        return kComposePostDeletedText;
    if (!s.isRunningAutoFlow)
        return std::nullopt;
    return QStringLiteral("The auto flow is writing this draft. You can type again when it finishes.");
}

bool composeAutoFlowTemplateEnabled(const ComposeScreenState& s)
{
    return !s.isRunningAutoFlow;
}

// The order of the pushes is the order on the page, so a new section belongs at its place here.
// With no post, no stamps and each input false, nine sections remain, from postScopeHeader to
// variants.
std::vector<ComposeSection> composeVisibleSections(const ComposeScreenState& s, const ComposeSectionInputs& in)
{
    using S = ComposeSection;
    std::vector<S> out{S::postScopeHeader, S::postTitleRow};
    // The same three stamps that composeActivityChips reads, so the section never appears without
    // a chip; a new stamp has to be added in both places.
    if (s.lastDraftPolishedAt || s.lastCoverGeneratedAt || s.lastVariantsGeneratedAt)
        out.push_back(S::recentActivity);
    if (in.postActive)
        out.push_back(S::tagSuggestions);
    out.push_back(S::autoFlowTemplate);
    if (in.wizard)
        out.push_back(S::quickStart);
    if (s.autoFlowStatus)
        out.push_back(S::autoFlowStatus);
    if (in.postActive)
        out.push_back(S::cover);
    out.push_back(S::polishContext);
    if (in.postActive)
        out.push_back(S::titleSuggestions);
    if (s.lastStyleControls)
        out.push_back(S::styleDebug);
    if (in.postActive && in.styleProfileResolved)
        out.push_back(S::styleControlOverride);
    out.push_back(S::voiceModeOverride);
    out.push_back(S::polishInstruction);
    if (in.draftRowAvailable)
        out.push_back(S::canonicalStatus);
    out.push_back(S::draftEditor);
    if (s.variantError)
        out.push_back(S::variantError);
    out.push_back(S::humanizeStrength);
    out.push_back(S::variants);
    return out;
}

int composeEditorBoxHeight(double availableHeight)
{
    // Takes 24 percent of the height within 180 to 320: 1000 gives 240, 600 gives 144 and is
    // raised to 180, 1500 gives 360 and is cut to 320. Clamping before the cast keeps the value
    // within int range.
    return static_cast<int>(std::clamp(availableHeight * 0.24, 180.0, 320.0));
}

int composeVariantsBoxHeight(double availableHeight)
{
    // Takes 32 percent within 220 to 420: 1000 gives 320, 600 gives 192 and is raised to 220, 1400
    // gives 448 and is cut to 420.
    return static_cast<int>(std::clamp(availableHeight * 0.32, 220.0, 420.0));
}

ComposeTitleRow composeTitleRow(const std::optional<Post>& post)
{
    ComposeTitleRow row;
    const QString title = post ? trimText(post->title) : QString();
    row.hasTitle = !title.isEmpty();
    row.title = row.hasTitle ? title : QStringLiteral("No active post selected");
    // Depends on the post alone, so a post with a blank title can still ask for suggestions, while
    // copying needs a title.
    row.suggestEnabled = post.has_value();
    row.copyEnabled = row.hasTitle;
    row.copyTooltip = row.hasTitle ? QStringLiteral("Copy post title") : QStringLiteral("No title to copy");
    return row;
}

std::vector<ComposeActivityChip> composeActivityChips(const ComposeScreenState& s, Instant now)
{
    std::vector<ComposeActivityChip> chips;
    const auto add = [&](const char* label, const std::optional<Instant>& at) {
        if (at)
            chips.push_back(
                {QString::fromLatin1(label), formatComposeActivityStamp(QString::fromLatin1(label), *at, now)});
    };
    // The chips keep this fixed order whichever stamp is newest, and a stamp that is not set adds
    // none.
    add("Draft", s.lastDraftPolishedAt);
    add("Image", s.lastCoverGeneratedAt);
    add("Variants", s.lastVariantsGeneratedAt);
    return chips;
}

ComposeCanonicalStatus _buildCanonicalStatusRow(
    const std::optional<Draft>& row, const QString& editorText, bool isApplyingText, Instant now)
{
    ComposeCanonicalStatus status;
    if (!row)
        return status;
    status.shown = true;
    // While the page itself is putting texts in, a difference is not the user's edit. Otherwise
    // the comparison is exact, so one added space already counts as editing.
    status.edited = !isApplyingText && editorText != row->canonicalMarkdown;
    status.text = status.edited ? QStringLiteral("Canonical editing now")
                                : QStringLiteral("Canonical updated ") + formatComposeTimestamp(row->updatedAt, now);
    return status;
}

ComposeVariantFilter composeVariantFilter(const std::vector<Variant>& variants, const QString& selected)
{
    ComposeVariantFilter filter;
    // The set both sorts and removes repeats: platforms b, a, b give the keys "all", "a", "b".
    std::set<QString> platforms;
    for (const Variant& v : variants)
        platforms.insert(v.platform);
    filter.keys.append(QStringLiteral("all"));
    for (const QString& p : platforms)
        filter.keys.append(p);
    // A selected platform whose last variant has gone falls back to "all", so the list is not left
    // empty by a filter that has no key. The page's stored choice is not changed here.
    filter.current = filter.keys.contains(selected) ? selected : QStringLiteral("all");
    for (const Variant& v : variants)
        if (filter.current == QLatin1String("all") || v.platform == filter.current)
            filter.visible.push_back(v);
    return filter;
}

QString composeFilterChipLabel(const QString& key)
{
    return key == QLatin1String("all") ? QStringLiteral("ALL") : key.toUpper();
}

QString _formatComposeActivityTime(const QDateTime& local)
{
    const int hour = local.time().hour();
    // Hours 0 and 12 both read 12, and 13 reads 1. So 00:05 becomes "12:05 AM" and 13:07 becomes
    // "1:07 PM"; only the minute is padded to two digits.
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour12)
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString formatComposeTimestamp(Instant time, Instant now)
{
    // English month names whatever the system's language.
    static const std::array<const char*, 12> kMonths{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime local = time.toLocalDateTime();
    // Compares local calendar days, not elapsed hours: a stamp from 11:50 PM read at 12:10 AM
    // already carries its date.
    if (local.date() == now.toLocalDateTime().date())
        return _formatComposeActivityTime(local);
    // Months count from 1 and the array from 0, so March reads index 2, as in "Mar 5, 1:07 PM".
    // The year is not shown.
    return QStringLiteral("%1 %2, %3")
        .arg(QString::fromLatin1(kMonths[static_cast<std::size_t>(local.date().month() - 1)]))
        .arg(local.date().day())
        .arg(_formatComposeActivityTime(local));
}

// The label is part of the text, as in "Draft 1:07 PM", so a chip's text can stand without its
// separate label.
QString formatComposeActivityStamp(const QString& label, Instant time, Instant now)
{
    return label + QLatin1Char(' ') + formatComposeTimestamp(time, now);
}

} // namespace corvanta
