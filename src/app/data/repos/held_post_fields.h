#pragma once

#include "data/repos/draft_repo.h"
#include "data/repos/held_row_field.h"
#include "data/repos/post_repo.h"
#include "data/repos/variant_repo.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The fields of posts, drafts and versions that pages hold, each named here once: every page showing one
// holds it in this form under this key (its table and columns), so a device has one pending
// value for it and one order of its saves, whichever pages show it.
namespace corvanta {

// A group of a row's columns edited together: as the page shows them (in the form the row
// stores them) and as the row holds them once the value is stored (the columns the user did
// not change keep what the row held). Two values are one when they show the same.
template <typename C>
struct HeldColumns {
    C shown{};
    C row{};
    bool operator==(const HeldColumns& other) const { return shown == other.shown; }
};

// The post's column groups.
enum class HeldPostColumns { styleOverrides, voiceOverride, draftTemplate };

// Calls `fn` with the companion's members of the group's columns.
template <typename Fn>
void forHeldPostColumns(HeldPostColumns which, Fn&& fn)
{
    switch (which) {
    case HeldPostColumns::styleOverrides:
        fn(&PostsCompanion::toneOverride, &PostsCompanion::punchinessOverride, &PostsCompanion::confidenceOverride,
            &PostsCompanion::emojiLevelOverride);
        break;
    case HeldPostColumns::voiceOverride:
        fn(&PostsCompanion::voiceModesOverrideEnabled, &PostsCompanion::voiceModesOverride,
            &PostsCompanion::modeStrengthOverride);
        break;
    case HeldPostColumns::draftTemplate:
        fn(&PostsCompanion::draftTemplateType);
        break;
    }
}

// The columns of `which` taken from `from`, the others absent.
PostsCompanion heldColumnsOf(HeldPostColumns which, const PostsCompanion& from);

using HeldTell = std::function<void(const QString&)>;

// A group of the post's columns: only the columns that differ from the base are written.
HeldField<HeldColumns<PostsCompanion>> heldPostColumns(
    HeldPostColumns which, std::shared_ptr<PostRepo> posts, HeldTell tell);
// The key of the held field a kept form (kept::editForm, holding only the columns its user
// changed) belongs to: the group its columns are part of, else its own columns.
QString heldFieldKeyOfKept(const Json& form);
// The post's title, as typed.
HeldField<QString> heldPostTitle(std::shared_ptr<PostRepo> posts, HeldTell tell);
// The title the device's holder holds for post `postId` that no save has stored yet (typed on a
// page, or a dialog's whose save is waiting or failed); none when the row's title stands.
std::optional<QString> heldPostTitleOf(const HeldEdits& holder, const QString& postId);
// Whether a change the holder tells of (HeldEdits::heldChanged) is one of a post's title.
bool isHeldPostTitle(const QString& key);
// The post's polish instruction (the notes for the AI), as typed: stored trimmed, none when empty.
HeldField<QString> heldPostInstruction(std::shared_ptr<PostRepo> posts, HeldTell tell);
// The draft's polish instruction, the same way.
HeldField<QString> heldDraftInstruction(std::shared_ptr<DraftRepo> drafts, HeldTell tell);
// The post's humanize strength, stored within 0..1.
HeldField<double> heldPostHumanize(std::shared_ptr<PostRepo> posts, HeldTell tell);
// The post's own style profile: trimmed, none when empty.
HeldField<std::optional<QString>> heldPostStyleProfile(std::shared_ptr<PostRepo> posts, HeldTell tell);

// The draft's text, as typed.
HeldField<QString> heldDraftText(std::shared_ptr<DraftRepo> drafts, HeldTell tell);
// The text the device's holder holds for draft `draftId` that no save has stored yet (typed on
// the compose page, or an auto-draft whose save is waiting or failed); none when the row's
// text stands.
std::optional<QString> heldDraftTextOf(const HeldEdits& holder, const QString& draftId);

// A version's text, as typed.
HeldField<QString> heldVariantText(std::shared_ptr<VariantRepo> variants, HeldTell tell);

// Where a draft and a version belong, noted with the device's holder for the words kept of them
// (HeldEdits::notePlace): a draft's post; a version's draft and platform.
void noteDraftPlace(HeldEdits& holder, const Draft& draft);
void noteVariantPlace(HeldEdits& holder, const Variant& variant);

// The sources a draft leaves out of the AI passes: as a page shows them, and as the draft holds
// them once they are stored (trimmed, without blanks or repeats).
using HeldExclusions = HeldColumns<QStringList>;
// The exclusions as the draft's row holds them.
HeldExclusions heldExclusionsOf(const Draft& draft);
// Exclusions a page chose.
HeldExclusions chosenExclusions(const QStringList& ids);
HeldField<HeldExclusions> heldDraftExclusions(std::shared_ptr<DraftRepo> drafts, HeldTell tell);
// The exclusions the device's holder holds for draft `draftId` that no save has stored yet;
// none when the row's stand.
std::optional<QStringList> heldDraftExclusionsOf(const HeldEdits& holder, const QString& draftId);

// The rows those fields write, for pages that wrap their saves.
PostsCompanion heldPostInstructionRow(const QString& text);
DraftsCompanion heldDraftInstructionRow(const QString& text);
DraftsCompanion heldDraftTextRow(const QString& text);
VariantsCompanion heldVariantTextRow(const QString& text);
DraftsCompanion heldExclusionsRow(const HeldExclusions& value);
PostsCompanion heldHumanizeRow(const double& value);
PostsCompanion heldStyleProfileRow(const std::optional<QString>& styleProfileId);

// A writer's choice of `value` for a held field (a pick, a reset, a dialog's save), not typing:
// it replaces what the holder holds, also when taking it back to the base after the row took
// another value meanwhile (the choice then goes over that value).
template <typename T>
void chooseHeld(SavedField<T>& field, const T& value)
{
    if (const auto shown = field.edit(value); shown && !(*shown == value))
        field.edit(value);
}

// Stores `value` in a held field of row `rowId` for a writer that shows no field of its own (an
// action of a list): through the device's holder of that field, after a value held there and
// over what the row holds. `loaded` is what the row held as the writer read it. Throws when
// the value was not stored (the holder keeps it and tries again).
template <typename T>
Task<void> storeHeld(HeldEdits& holder, QString name, HeldField<T> field, QString rowId, T loaded, T value)
{
    SavedField<T> saved(holder, std::move(name), 0, std::move(field));
    saved.load(rowId, std::move(loaded));
    chooseHeld(saved, value);
    auto write = saved.saveAwaited();
    co_await write;
}

// Stores `value`, made from what field `field` of row `rowId` showed as `asked` (a generated
// answer), through the device's holder of that field: only while the holder, or the row when it
// holds nothing unwritten, still shows `asked`; `row` is what the row holds now. False when a
// newer value came meanwhile (it stays). Throws when the value was not stored (the holder keeps
// it and tries again).
template <typename T>
Task<bool> storeHeldOver(HeldEdits& holder, QString name, HeldField<T> field, QString rowId, T row, T asked, T value)
{
    SavedField<T> saved(holder, std::move(name), 0, std::move(field));
    saved.load(rowId, std::move(row));
    if (!(saved.shown() == asked))
        co_return false;
    chooseHeld(saved, value);
    auto write = saved.saveAwaited();
    co_await write;
    co_return true;
}

} // namespace corvanta
