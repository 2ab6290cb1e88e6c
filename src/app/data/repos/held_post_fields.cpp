/*
 * Turns single columns, or small column groups, of posts, drafts and variants into held fields
 * that pages edit and save through a repo. Each field rests on a row function that builds a
 * companion with just the columns it writes; heldRowField gets that function, and the lookups by
 * row id run it on an empty value to get the same key. Changing the columns a row function sets
 * therefore changes both what is saved and where an unsaved value is found. Column groups and
 * exclusions also carry a fromKept step, which lays a kept form over freshly loaded values.
 */
#include "data/repos/held_post_fields.h"

#include <algorithm>
#include <type_traits>

namespace corvanta {

namespace {

// Every column of the group present: what its key names.
PostsCompanion allHeldColumnsOf(HeldPostColumns which)
{
    // The values are empty placeholders; what counts is that each column of the group is present,
    // since keys and membership tests are made from the present columns.
    PostsCompanion out;
    forHeldPostColumns(which, [&](auto... field) {
        ((out.*field = typename std::remove_cvref_t<decltype(out.*field)>::Type{}), ...);
    });
    return out;
}

PostsCompanion heldTitleRow(const QString& title)
{
    PostsCompanion row;
    row.title = title;
    return row;
}

// The value field `key` of row `rowId` holds that no save has stored yet.
template <typename T>
std::optional<T> heldValueOf(const HeldEdits& holder, const QString& key, const QString& rowId)
{
    // The cast gives null both when nothing is held under the key and when the held value is of
    // another type, so T must be the type the field was created with.
    const auto held = std::dynamic_pointer_cast<detail::HeldValue<T>>(holder.find(key, rowId));
    if (!held || !held->unwritten())
        return std::nullopt;
    return held->sequence.shown();
}

} // namespace

PostsCompanion heldStyleProfileRow(const std::optional<QString>& styleProfileId)
{
    PostsCompanion row;
    row.styleProfileId = repo::trimmedOrNull(styleProfileId);
    return row;
}

// Out-of-range input is pulled to the nearest bound: 1.3 is stored as 1.0 and -0.2 as 0.0.
PostsCompanion heldHumanizeRow(const double& value)
{
    PostsCompanion row;
    row.humanizeStrictness = std::clamp(value, 0.0, 1.0);
    return row;
}

DraftsCompanion heldDraftInstructionRow(const QString& text)
{
    DraftsCompanion row;
    row.polishInstruction = repo::trimmedOrNull(text);
    return row;
}

PostsCompanion heldPostInstructionRow(const QString& text)
{
    PostsCompanion row;
    row.polishInstruction = repo::trimmedOrNull(text);
    return row;
}

// Unlike an instruction, the text is not trimmed, so leading and trailing blanks and an empty text
// are stored as typed.
DraftsCompanion heldDraftTextRow(const QString& text)
{
    DraftsCompanion row;
    row.canonicalMarkdown = text;
    return row;
}

VariantsCompanion heldVariantTextRow(const QString& text)
{
    VariantsCompanion row;
    row.body = text;
    return row;
}

DraftsCompanion heldExclusionsRow(const HeldExclusions& value)
{
    DraftsCompanion row;
    row.polishExcludedSourceIds = value.row;
    return row;
}

HeldExclusions heldExclusionsOf(const Draft& draft)
{
    // The row half stays untidied so that it still equals the stored cell when compared as a base.
    // A row holding " a" and "a" shows just "a" but keeps both here.
    return HeldExclusions{repo::trimmedUniqueIds(draft.polishExcludedSourceIds), draft.polishExcludedSourceIds};
}

HeldExclusions chosenExclusions(const QStringList& ids)
{
    // The reverse of heldExclusionsOf: the page keeps the ids as chosen, while the half that gets
    // written is tidied.
    return HeldExclusions{ids, repo::trimmedUniqueIds(ids)};
}

PostsCompanion heldColumnsOf(HeldPostColumns which, const PostsCompanion& from)
{
    PostsCompanion out;
    forHeldPostColumns(which, [&](auto... field) { ((out.*field = from.*field), ...); });
    return out;
}

HeldField<HeldColumns<PostsCompanion>> heldPostColumns(
    HeldPostColumns which, std::shared_ptr<PostRepo> posts, HeldTell tell)
{
    auto field = heldRowField<HeldColumns<PostsCompanion>, PostRepo, PostsCompanion>(
        std::move(posts), [which](const HeldColumns<PostsCompanion>& value) { return heldColumnsOf(which, value.row); },
        std::move(tell));
    // A default HeldColumns has no column present and so names nothing; the key is built from the
    // whole group instead, whichever columns a save later changes.
    field.key = heldFieldKey(allHeldColumnsOf(which));
    // A kept change of some of the group's columns, over what the row holds in them: the others
    // keep what the page loaded.
    field.fromKept = [which](const Json& form,
                         const HeldColumns<PostsCompanion>& loaded) -> std::optional<HeldColumns<PostsCompanion>> {
        // Gives nothing unless each changed column's "base" value, or each one's "saving" value,
        // equals the loaded one. With a base tone of 0.4, a row still at 0.4 takes the change; a
        // row now at 0.6 takes it only if "saving" holds 0.6.
        const auto change = kept::changeOver(form, kept::columnsJson(heldColumnsOf(which, loaded.row)));
        if (!change)
            return std::nullopt;
        // Decoding throws on a cell of no column kind; such a form then counts as having no usable
        // change.
        try {
            const PostsCompanion typed = kept::companionOf<PostsCompanion>(*change);
            HeldColumns<PostsCompanion> out = loaded;
            // A typed column goes into both halves, so the page shows it and the next save writes
            // it; columns absent from the form keep their loaded values.
            forHeldPostColumns(which, [&](auto... member) {
                const auto take = [&](auto m) {
                    if ((typed.*m).present())
                        out.shown.*m = out.row.*m = typed.*m;
                };
                (take(member), ...);
            });
            return out;
        } catch (...) {
            return std::nullopt;
        }
    };
    return field;
}

QString heldFieldKeyOfKept(const Json& form)
{
    const std::string table = form.value("table", std::string());
    QStringList columns;
    if (const auto edit = form.find("edit"); edit != form.end() && edit->is_object())
        for (auto it = edit->begin(); it != edit->end(); ++it)
            columns << QString::fromStdString(it.key());
    // The empty check matters because all_of is true for an empty list, which would assign a form
    // without changes to the first group.
    if (table == "posts" && !columns.isEmpty()) {
        for (const HeldPostColumns which :
            {HeldPostColumns::styleOverrides, HeldPostColumns::voiceOverride, HeldPostColumns::draftTemplate}) {
            const Json group = kept::columnsJson(allHeldColumnsOf(which));
            // A part of a group is enough: a form changing just the tone gets the key of all four
            // style columns. Columns spread over two groups match none and fall through to the
            // plain key.
            if (std::all_of(columns.begin(), columns.end(), [&](const QString& c) { return group.contains(c.toStdString()); }))
                return heldFieldKey(allHeldColumnsOf(which));
        }
    }
    // For example, table "drafts" with the one edited column "post_id" gives "drafts:post_id".
    return QString::fromStdString(table) + QLatin1Char(':') + columns.join(QLatin1Char(','));
}

HeldField<QString> heldPostTitle(std::shared_ptr<PostRepo> posts, HeldTell tell)
{
    return heldRowField<QString, PostRepo, PostsCompanion>(std::move(posts), heldTitleRow, std::move(tell));
}

std::optional<QString> heldPostTitleOf(const HeldEdits& holder, const QString& postId)
{
    return heldValueOf<QString>(holder, heldFieldKey(heldTitleRow({})), postId);
}

bool isHeldPostTitle(const QString& key)
{
    return key == heldFieldKey(heldTitleRow({}));
}

HeldField<QString> heldPostInstruction(std::shared_ptr<PostRepo> posts, HeldTell tell)
{
    return heldRowField<QString, PostRepo, PostsCompanion>(std::move(posts), heldPostInstructionRow, std::move(tell));
}

HeldField<QString> heldDraftInstruction(std::shared_ptr<DraftRepo> drafts, HeldTell tell)
{
    return heldRowField<QString, DraftRepo, DraftsCompanion>(std::move(drafts), heldDraftInstructionRow, std::move(tell));
}

HeldField<QString> heldDraftText(std::shared_ptr<DraftRepo> drafts, HeldTell tell)
{
    return heldRowField<QString, DraftRepo, DraftsCompanion>(std::move(drafts), heldDraftTextRow, std::move(tell));
}

HeldField<QString> heldVariantText(std::shared_ptr<VariantRepo> variants, HeldTell tell)
{
    return heldRowField<QString, VariantRepo, VariantsCompanion>(std::move(variants), heldVariantTextRow, std::move(tell));
}

void noteDraftPlace(HeldEdits& holder, const Draft& draft)
{
    // A draft without a post has no place to note. The names "post_id", "draft_id" and "platform"
    // must match those placeColumns looks for when an edit outlives its row.
    if (draft.postId && !draft.postId->isEmpty())
        holder.notePlace(QStringLiteral("drafts"), draft.id, Json{{"post_id", toStd(*draft.postId)}});
}

void noteVariantPlace(HeldEdits& holder, const Variant& variant)
{
    holder.notePlace(QStringLiteral("variants"), variant.id,
        Json{{"draft_id", toStd(variant.draftId)}, {"platform", toStd(variant.platform)}});
}

std::optional<QString> heldDraftTextOf(const HeldEdits& holder, const QString& draftId)
{
    return heldValueOf<QString>(holder, heldFieldKey(heldDraftTextRow({})), draftId);
}

HeldField<HeldExclusions> heldDraftExclusions(std::shared_ptr<DraftRepo> drafts, HeldTell tell)
{
    auto field = heldRowField<HeldExclusions, DraftRepo, DraftsCompanion>(
        std::move(drafts), heldExclusionsRow, std::move(tell));
    field.fromKept = [](const Json& form, const HeldExclusions& loaded) -> std::optional<HeldExclusions> {
        // Compares through the row half, so an untidied stored list still matches the base it was
        // kept with.
        const auto change = kept::changeOver(form, kept::columnsJson(heldExclusionsRow(loaded)));
        if (!change)
            return std::nullopt;
        try {
            const DraftsCompanion typed = kept::companionOf<DraftsCompanion>(*change);
            if (!typed.polishExcludedSourceIds.present())
                return std::nullopt;
            return HeldExclusions{repo::trimmedUniqueIds(typed.polishExcludedSourceIds.value()),
                typed.polishExcludedSourceIds.value()};
        } catch (...) {
            return std::nullopt;
        }
    };
    return field;
}

std::optional<QStringList> heldDraftExclusionsOf(const HeldEdits& holder, const QString& draftId)
{
    // An empty list held here means the user cleared the exclusions, which differs from none,
    // where the row's list stands.
    const auto held = heldValueOf<HeldExclusions>(holder, heldFieldKey(heldExclusionsRow({})), draftId);
    return held ? std::optional<QStringList>(held->shown) : std::nullopt;
}

HeldField<double> heldPostHumanize(std::shared_ptr<PostRepo> posts, HeldTell tell)
{
    return heldRowField<double, PostRepo, PostsCompanion>(std::move(posts), heldHumanizeRow, std::move(tell));
}

HeldField<std::optional<QString>> heldPostStyleProfile(std::shared_ptr<PostRepo> posts, HeldTell tell)
{
    // The held type is itself optional: an empty value is a real choice, that the post has no
    // profile of its own.
    return heldRowField<std::optional<QString>, PostRepo, PostsCompanion>(
        std::move(posts), heldStyleProfileRow, std::move(tell));
}

} // namespace corvanta
