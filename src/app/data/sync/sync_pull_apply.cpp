#include "data/sync/sync_pull_apply.h"

#include "core/account_clock.h"
#include "core/exception.h"
#include "core/held_edits.h"
#include "core/text.h"
#include "data/db/db_tx.h"
#include "data/db/tables/sync_conflicts_table.h"
#include "data/db/tables/sync_tombstones_table.h"
#include "data/normalizers/content_type_utils.h"
#include "data/sync/cleared_links.h"
#include "data/sync/local_row_read.h"
#include "data/sync/program_made_rows.h"
#include "data/sync/pushed_versions.h"
#include "data/sync/row_bases.h"
#include "data/sync/sync_conflict_resolver.h"
#include "data/sync/sync_row_columns.h"
#include "data/sync/sync_row_payloads.h"
#include "data/sync/sync_row_reader.h"
#include "data/sync/sync_tables.h"
#include "data/sync/sync_value_meaning.h"

#include <QHash>
#include <QSet>
#include <QUrl>

#include <concepts>
#include <functional>
#include <map>
#include <span>
#include <type_traits>

namespace corvanta {

namespace {

const QString kDirty = QStringLiteral("dirty");
const QString kClean = QStringLiteral("clean");
const QString kPrivate = QStringLiteral("private");

struct ApplyContext {
    DbTx& tx;
    SyncRunState& state;
    const Clock& clock;
    const HeldRows* held = nullptr;
    // What the pull learnt of the order of rows the page lists both as a version and a delete.
    const std::map<QString, QHash<QString, PulledPage::Last>>* lastListed = nullptr;
    // Per table, the ids the page's deletes list.
    std::map<QString, QSet<QString>> pageDeletes = {};
    // Per table, those of them the page lists as a version too.
    std::map<QString, QSet<QString>> listedBothWays = {};
};

// The values of one pulled row that every table shares.
struct RowFrame {
    const SyncRowReader& in;
    QString id;
    Instant now;
    Instant rowTime;
    // The local row's values that were left in the database (see readLocalRows).
    const std::vector<std::pair<QString, qint64>>* heldBack = nullptr;

    bool isHeldBack(const char* column) const
    {
        if (!heldBack)
            return false;
        for (const auto& entry : *heldBack) {
            if (entry.first == QLatin1String(column))
                return true;
        }
        return false;
    }
    // A kept column whose local value stayed in the database is left out of the write, which
    // then keeps it.
    template <typename T>
    void keepStored(Value<T>& field, const char* column) const
    {
        if (!in.has(column) && isHeldBack(column))
            field = Value<T>();
    }
};

template <typename R>
std::optional<R> selectById(DbTx& tx, const QString& id)
{
    return tx.selectSingleOrNull<R>(Query(Where::eq(QStringLiteral("id"), id)));
}

// Bound arguments per statement when a page's rows are looked up by id.
constexpr std::size_t kIdsPerLookup = 500;
// How much row text a run of pulled rows holds at most (a single larger row is a run alone).
// Small: a run's rows are held as objects, with their local rows and column values, while the
// whole page's text is held too.
constexpr std::size_t kRunTextBytes = 256 * 1024;

// The local rows with the given ids, read a few hundred ids per statement instead of one
// statement per pulled row.
template <typename R>
QHash<QString, R> selectByIds(DbTx& tx, const std::vector<SqlValue>& ids)
{
    QHash<QString, R> found;
    found.reserve(qsizetype(ids.size()));
    for (std::size_t from = 0; from < ids.size(); from += kIdsPerLookup) {
        const auto last = ids.begin() + std::ptrdiff_t(std::min(from + kIdsPerLookup, ids.size()));
        const std::vector<SqlValue> chunk(ids.begin() + std::ptrdiff_t(from), last);
        for (R& row : tx.select<R>(Query(Where::in(QStringLiteral("id"), chunk))))
            found.insert(row.id, std::move(row));
    }
    return found;
}

bool isBlankOrNull(const std::optional<QString>& text)
{
    return !text || trimText(*text).isEmpty();
}

std::optional<QString> nullText()
{
    return std::nullopt;
}

// ---- Per-table rows -------------------------------------------------------------------------

// True when the push sends this item without its url (too large to send), so a row of it
// that comes back without one says nothing about the url.
bool pushLeavesOutUrl(ApplyContext& ctx, const RowFrame& f, const SourceItem& local)
{
    if (!f.isHeldBack("url"))
        return !pushPayloadOf(local).contains("url");
    // A url beyond the batch limit is never read by the push; a smaller one is read whole here.
    const auto whole = selectById<SourceItem>(ctx.tx, local.id);
    return !whole || !pushPayloadOf(*whole).contains("url");
}

SourceItemsCompanion sourceItemRow(ApplyContext& ctx, const RowFrame& f, const std::optional<SourceItem>& local)
{
    const SyncRowReader& in = f.in;
    SourceItemsCompanion c = sourceItemColumns(in);
    const auto type = in.plainText("type");
    const QString effectiveType = trimText(type ? *type : (local ? local->type : QStringLiteral("note"))).toLower();

    const auto rowUrl = in.trimmedText("url");
    std::optional<QString> url = rowUrl;
    bool urlKept = false;
    if (!rowUrl && local && (f.isHeldBack("url") || !isBlankOrNull(local->url)) &&
        (effectiveType == QLatin1String("image") || pushLeavesOutUrl(ctx, f, *local))) {
        url = local->url;
        urlKept = true;
        writeSyncConsoleLine(
            QStringLiteral("sync.pull.source_item.url_preserved source_id=%1 type=%2").arg(f.id, effectiveType));
    }
    c.url = url;
    if (urlKept && f.isHeldBack("url"))
        c.url = Value<std::optional<QString>>();

    const auto captured = in.trimmedText("captured_text");
    if (captured && rowUrl) {
        const QUrl capturedUrl(*rowUrl, QUrl::TolerantMode);
        if (capturedUrl.isValid()) {
            c.extractedUrl = std::optional<QString>(capturedUrl.toString(QUrl::FullyEncoded));
            c.extractedTitle = in.trimmedText("title");
            c.extractedSummary = std::optional<QString>(capturedSummary(*captured));
            c.extractedContent = captured;
            c.extractedAt = std::optional<Instant>(f.rowTime);
            c.extractionStatus = std::optional<QString>(QStringLiteral("ready"));
            c.extractionError = nullText();
        }
    }
    return c;
}

ProjectsCompanion projectRow(ApplyContext&, const RowFrame& f, const std::optional<Project>&)
{
    return projectColumns(f.in);
}

PostsCompanion postRow(ApplyContext&, const RowFrame& f, const std::optional<Post>& local)
{
    const SyncRowReader& in = f.in;
    // Kept columns: a key the row does not carry keeps the local value.
    auto keptText = [&](const char* key, std::optional<QString> Post::*member) {
        return in.has(key) ? in.trimmedText(key) : (local ? (*local).*member : std::nullopt);
    };
    auto keptNumber = [&](const char* key, std::optional<double> Post::*member) {
        return in.has(key) ? in.number(key) : (local ? (*local).*member : std::nullopt);
    };

    PostsCompanion c = postColumns(in);
    c.styleProfileId = keptText("style_profile_id", &Post::styleProfileId);
    c.toneOverride = keptNumber("tone_override", &Post::toneOverride);
    c.punchinessOverride = keptNumber("punchiness_override", &Post::punchinessOverride);
    c.emojiLevelOverride = keptText("emoji_level_override", &Post::emojiLevelOverride);
    c.confidenceOverride = keptNumber("confidence_override", &Post::confidenceOverride);
    std::optional<QString> coverUrl = keptText("cover_image_url", &Post::coverImageUrl);
    std::optional<QString> coverDataUri = keptText("cover_image_data_uri", &Post::coverImageDataUri);
    const std::optional<QString> coverPrompt = keptText("cover_image_prompt", &Post::coverImagePrompt);
    c.humanizeStrictness = in.has("humanize_strictness") ? in.number("humanize_strictness").value_or(0.7)
                                                         : (local ? local->humanizeStrictness : 0.7);
    c.draftTemplateType = keptText("draft_template_type", &Post::draftTemplateType);
    c.polishInstruction = keptText("polish_instruction", &Post::polishInstruction);
    c.voiceModesOverrideEnabled = in.has("voice_modes_override_enabled")
        ? in.flag("voice_modes_override_enabled").value_or(false)
        : (local ? local->voiceModesOverrideEnabled : false);
    c.voiceModesOverride = in.has("voice_modes_override") ? in.textList("voice_modes_override")
                                                          : (local ? local->voiceModesOverride : QStringList());
    c.modeStrengthOverride = keptNumber("mode_strength_override", &Post::modeStrengthOverride);

    // A cover that only this device holds (left out of the push) survives its own row coming back.
    const bool localCover = local && (f.isHeldBack("cover_image_data_uri") || !isBlankOrNull(local->coverImageDataUri));
    bool coverKept = false;
    if (coverPrompt && !coverPrompt->isEmpty() && localCover && !coverDataUri && !coverUrl) {
        coverUrl = local->coverImageUrl;
        coverDataUri = local->coverImageDataUri;
        coverKept = true;
        writeSyncConsoleLine(QStringLiteral("sync.pull.post.cover_image_data_uri_preserved post_id=") + f.id);
    }
    c.coverImageUrl = coverUrl;
    c.coverImageDataUri = coverDataUri;
    c.coverImagePrompt = coverPrompt;
    if (coverKept) {
        if (f.isHeldBack("cover_image_url"))
            c.coverImageUrl = Value<std::optional<QString>>();
        if (f.isHeldBack("cover_image_data_uri"))
            c.coverImageDataUri = Value<std::optional<QString>>();
    }
    f.keepStored(c.styleProfileId, "style_profile_id");
    f.keepStored(c.emojiLevelOverride, "emoji_level_override");
    f.keepStored(c.coverImageUrl, "cover_image_url");
    f.keepStored(c.coverImageDataUri, "cover_image_data_uri");
    f.keepStored(c.coverImagePrompt, "cover_image_prompt");
    f.keepStored(c.draftTemplateType, "draft_template_type");
    f.keepStored(c.polishInstruction, "polish_instruction");
    f.keepStored(c.voiceModesOverride, "voice_modes_override");
    return c;
}

BundlesCompanion bundleRow(ApplyContext&, const RowFrame& f, const std::optional<Bundle>&)
{
    return bundleColumns(f.in);
}

DraftsCompanion draftRow(ApplyContext&, const RowFrame& f, const std::optional<Draft>& local)
{
    const SyncRowReader& in = f.in;
    DraftsCompanion c = draftColumns(in);
    c.confidence = in.has("confidence") ? in.number("confidence") : (local ? local->confidence : std::nullopt);
    c.polishInstruction = in.has("polish_instruction") ? in.trimmedText("polish_instruction")
                                                       : (local ? local->polishInstruction : std::nullopt);
    c.polishExcludedSourceIds = in.has("polish_excluded_source_ids")
        ? in.cleanTextList("polish_excluded_source_ids")
        : (local ? local->polishExcludedSourceIds : QStringList());
    f.keepStored(c.polishInstruction, "polish_instruction");
    f.keepStored(c.polishExcludedSourceIds, "polish_excluded_source_ids");
    return c;
}

// applyUpserts skips a variant row without its draft before this runs.
VariantsCompanion variantRow(ApplyContext&, const RowFrame& f, const std::optional<Variant>&)
{
    return variantColumns(f.in);
}

PublishLogsCompanion publishLogRow(ApplyContext&, const RowFrame& f, const std::optional<PublishLog>&)
{
    return publishLogColumns(f.in);
}

StyleProfilesCompanion styleProfileRow(ApplyContext&, const RowFrame& f, const std::optional<StyleProfile>&)
{
    return styleProfileColumns(f.in);
}

ScheduledPostsCompanion scheduledPostRow(ApplyContext&, const RowFrame& f, const std::optional<ScheduledPost>&)
{
    return scheduledPostColumns(f.in, f.now);
}

// ---- The shared upsert step -------------------------------------------------------------------

// "Keep mine" over a pulled delete: the record's resolution while the kept row has not been
// listed by a pull since. Until then the backend's latest change of the row is that delete, and
// a pull from a cursor a failed push left behind lists it again.
const QString kDeleteOverruled = QStringLiteral("local");
// The same record once a pull has listed the row again: a delete pulled later is a new one.
const QString kDeleteOverruledAndListed = QStringLiteral("local, listed again");

// The overruled-delete records of rows among `ids`.
std::vector<SyncConflict> overruledDeletes(DbTx& tx, const QString& table, const std::vector<SqlValue>& ids)
{
    std::vector<SyncConflict> out;
    if (ids.empty())
        return out;
    for (SyncConflict& record : tx.select<SyncConflict>(Query(Where::eq(QStringLiteral("entity_type"), table) &&
             Where::in(QStringLiteral("entity_id"), ids) && Where::eq(QStringLiteral("resolution"), kDeleteOverruled)))) {
        if (record.resolvedAt && isDeletedRowPayload(record.remotePayload))
            out.push_back(std::move(record));
    }
    return out;
}

void markOverruledDeletesListed(DbTx& tx, const QString& table, const std::vector<SqlValue>& ids)
{
    for (const SyncConflict& record : overruledDeletes(tx, table, ids)) {
        SyncConflictsCompanion change;
        change.resolution = std::optional<QString>(kDeleteOverruledAndListed);
        tx.update(change, Where::eq(QStringLiteral("id"), record.id));
    }
}

// How far another device's stamp must be after this device's push reached the backend to show
// that it was written over that push, in microseconds. Both are in the account's time, so
// only how far two devices' stamps may be apart is in doubt: this device's own doubt about that
// time (the other device knows it about as well), not the size of a jump of the backend's clock
// (both hear it; rows and arrivals around it stay on the time before it for a while). A device
// that never heard the backend knows nothing of the other clocks.
constexpr std::int64_t kUnknownOffsetMicros = 5'000'000;

std::int64_t clockMarginMicros(const Clock& clock)
{
    const auto* account = dynamic_cast<const AccountClock*>(&clock);
    return account ? account->stampDoubtMicros() : kUnknownOffsetMicros;
}

// A pulled version's stamp tells the account's time what the other devices take for now.
void noteStampListed(const Clock& clock, Instant stamped)
{
    if (const auto* account = dynamic_cast<const AccountClock*>(&clock))
        account->noteListedStamp(stamped);
}

// Records the conflict of one row unless a record of that row already holds this other
// version, open or settled: a run whose push failed pulls the same page again, and the
// user, told once, may have decided meanwhile or typed on. A delete carries no version of
// its own, so only an open record of one stands for a later delete of the row. A settled
// record of the same two texts, stamps aside (the other device's version sent again under a
// later stamp), stands too where the row ends on the side its press chose.
void recordConflictOnce(ApplyContext& ctx, const QString& table, const QString& id, const Json& localPayload,
    const Json& remoteRow, Instant now, ConflictRowHolds rowHolds, const std::vector<std::string>& disputed = {})
{
    const auto known = ctx.tx.select<SyncConflict>(
        Query(Where::eq(QStringLiteral("entity_type"), table) && Where::eq(QStringLiteral("entity_id"), id)));
    const bool isDelete = isDeletedRowPayload(remoteRow);
    auto sameTexts = [](const Json& x, const Json& y) {
        return syncConflictDisputedKeys(x, y).empty() && syncConflictDisputedKeys(y, x).empty();
    };
    const QString chosen = rowHolds == ConflictRowHolds::mine ? QStringLiteral("local") : QStringLiteral("remote");
    for (const SyncConflict& record : known) {
        if (record.remotePayload == remoteRow && (!isDelete || !record.resolvedAt))
            return;
        if (!isDelete && record.resolvedAt && record.resolution == chosen &&
            sameTexts(record.localPayload, localPayload) && sameTexts(record.remotePayload, remoteRow))
            return;
    }
    recordSyncConflict(ctx.tx, table, id, localPayload, remoteRow, ctx.state, now, rowHolds, disputed);
}

// The row goes out again as it is, stamp and all.
template <typename Companion>
void pushAgain(ApplyContext& ctx, const QString& id)
{
    Companion pending;
    pending.syncStatus = kDirty;
    ctx.tx.update(pending, Where::eq(QStringLiteral("id"), id));
}

// Rows of a run that have no local row and a delete of this device waiting to be pushed.
struct DeletedHere {
    // By its user.
    QSet<QString> byUser;
    // By the program itself (see automaticTombstoneFor).
    QSet<QString> byProgram;
};

const Json& memberOr(const Json& object, const std::string& key)
{
    static const Json null;
    const auto it = object.is_object() ? object.find(key) : object.end();
    return it == object.end() ? null : *it;
}

// ---- Weighing another device's version --------------------------------------------------------
//
// When a card is made: the one decision, column by column, of what becomes of another device's
// version of a row that this device changed too. Given the base (what this device last had in
// common with the account for the row), this device's pushes since (each with when it reached
// the backend), the row now and the pulled version with their stamps, and how far this device's
// clock may be off the account's (its doubt), it says which columns the row takes from the other
// version, which it keeps, and which are in dispute (a card).
//
// The rules. Column by column against the base: a column only one side changed takes that
// side's value; two changes of the same meaning are no dispute; where both sides changed a
// column to different meanings, the newer stamp takes the row and the other side is an open
// card. A row with no known base cannot tell who changed what: every column where the versions
// differ is on the card. A version that lacks the changes of a push of this device (it holds the
// values from before it) was written without seeing it: its own changes are taken, this
// device's stay in the row and go out again. Only where it is stamped after that push reached
// the backend and was not listed before it can the values not tell an unseen push from a value
// set back on purpose: such a column is in dispute like one both sides changed. Not so where it
// holds an earlier push of this device and has a change of its own in another column: written
// over that push, it never changed this column. A version holding other values there is
// taken as written over the push when stamped well after it arrived (beyond this device's
// doubt), else those columns are in dispute too. A clock never takes a column this device
// changed without a card. Words chosen again by a press show in no value, only in a later stamp:
// this device's push held again by the row, or the other device's words held again by its
// version after a press here kept this device's over them, meet the other side's words in
// dispute.
//
// Who calls it, and who does not:
// - The pull, for every version of another device that the row does not already hold.
// - A pulled delete carries no values and no stamp: nothing is weighed. A row with a change of
//   this device's user that a delete meets is always a card (keepEditsMetByDelete below).
// - A press makes no decision of this kind: it writes the side its card shows and makes no card
//   of the same two versions again (sync_conflict_resolver.h).
// - A page's save weighs its user's edit against the value it loaded (row_edit.h): the other
//   version is then in the row itself, with no stamp of its own to weigh.

// The payload keys a merge weighs: all but the row's identity and stamps.
bool isMergedKey(const std::string& key)
{
    return key != "id" && key != "created_at" && key != "updated_at";
}

// One version this device pushed since the base, as a payload, and by when it reached the
// backend (none while not known).
struct KnownPush {
    Json payload;
    std::optional<Instant> arrivedBy;
};

// What this device knows the pulled version may have been written over: the base from before
// its pushes (none when not known) and the versions it pushed since, oldest first. The base is
// the caller's, which keeps it for as long as this: it may be the row itself, which can be large.
struct KnownVersions {
    const Json* base = nullptr;
    std::vector<KnownPush> pushes;
    // Earlier pushes were folded into the first one kept: a version that holds none of the kept
    // pushes and lacks none may have been written over one of them.
    bool folded = false;
};

// The pulled version: as the backend listed it, as the row would hold it (what the columns
// read as, for a row with no base), and its stamp (none when it cannot be read). Listed before a
// version of this device's own in the same page, it reached the backend before that push:
// `beforeOwn` holds that push's stamp.
struct TheirVersion {
    const Json& listed;
    const Json& asRow;
    std::optional<Instant> stamped;
    std::optional<Instant> beforeOwn = std::nullopt;
};

// Which version of the row the pulled one was written over; the versions are those of the
// KnownVersions weighed, not copies.
struct Weighing {
    // The version it was weighed against: the base, or one of this device's pushes.
    const Json* base = nullptr;
    // The newest push it was written without, whose changes stay in the row.
    const Json* unseenPush = nullptr;
    // Whether it was written over one of the pushes rather than the base.
    bool overPush = false;
    // Columns a push changed that a version lacking it, not stamped well before that push
    // reached the backend, does not hold the change in: set back to the value before it on
    // purpose (a press of a card's button) or written without it, the values cannot tell; or
    // other words written over the value before it, without the push in view.
    std::vector<std::string> setBack;
    // Columns of that push where the version holds the value from before it and shows it was
    // written without the push: with a change of its own in another column, or stamped before
    // any press made over the push could be while holding words an earlier push of this device
    // wrote. This device's newest words stay, with no card of a column the other never changed.
    std::vector<std::string> ownOlder;
};

struct CardDecision {
    Weighing weighing;
    // Changed here and not there (or there only as part of this change), and the columns in
    // dispute that the row keeps: to be pushed.
    std::vector<std::string> kept;
    // The same meaning written in another form: the row keeps its own form.
    std::vector<std::string> sameMeaning;
    // Changed on both sides to different meanings, the values not telling which was written
    // with the other in view: a card.
    std::vector<std::string> disputed;
    // Whether the row takes the pulled version in any column (the disputed ones included, when
    // the pulled version is the newer).
    bool takesTheirs = false;
    // Which version the row holds in the disputed columns: the newer stamp's; on a tie the pulled
    // one's, and a pulled version whose stamp cannot be read does not show that it is newer.
    bool mineInDispute = false;
};

// Which columns of a pulled version of another device are kept from the local row, and which
// are in dispute, from three versions of the row as payloads: the base (none when the account
// had no version of it in common with this device), mine (the local row) and theirs (as pulled).
struct Merge {
    // Changed here and not there (or there only as part of this change): to be pushed.
    std::vector<std::string> fromMine;
    // The same meaning written in another form: the row keeps its own form.
    std::vector<std::string> sameMeaning;
    std::vector<std::string> disputed;
    // Whether theirs differs from mine in any column it does not leave to mine.
    bool takesTheirs = false;
};

Merge mergeVersions(const Json* base, const Json& mine, const Json& theirs, bool mineNewer)
{
    Merge out;
    for (const auto& [key, m] : mine.items()) {
        if (!isMergedKey(key))
            continue;
        const auto t = theirs.is_object() ? theirs.find(key) : theirs.end();
        if (!base) {
            // Nothing in common is known: which side changed a column cannot be told.
            if (t == theirs.end()) {
                if (mineNewer)
                    out.fromMine.push_back(key);
                else
                    out.takesTheirs = true;
            } else if (sameSyncValueMeaning(key, m, *t)) {
                if (m != *t)
                    out.sameMeaning.push_back(key);
            } else {
                out.disputed.push_back(key);
            }
            continue;
        }
        const Json& b = memberOr(*base, key);
        const bool mineChanged = !sameSyncValueMeaning(key, m, b);
        if (t == theirs.end()) {
            // Theirs says nothing of it: the pull reads that as it reads it (a kept column keeps
            // the row's value). A change here stays.
            if (mineChanged)
                out.fromMine.push_back(key);
            else
                out.takesTheirs = true;
            continue;
        }
        if (sameSyncValueMeaning(key, m, *t)) {
            if (m != *t)
                out.sameMeaning.push_back(key);
            continue;
        }
        const bool theirsChanged = !sameSyncValueMeaning(key, *t, b);
        if (!mineChanged) {
            out.takesTheirs = true;
            continue;
        }
        if (!theirsChanged) {
            out.fromMine.push_back(key);
            continue;
        }
        // Changed on both sides: one side may be the other's change plus more.
        if (syncValueHoldsChange(key, b, m, *t)) {
            out.takesTheirs = true;
            continue;
        }
        if (syncValueHoldsChange(key, b, *t, m)) {
            out.fromMine.push_back(key);
            continue;
        }
        out.disputed.push_back(key);
    }
    return out;
}

// What a pulled version of another device shows of one push of this device, in the columns
// that push changed over `base`.
enum class PushSeen {
    // Each holds the value pushed (or that value plus more): written with the push in view.
    holds,
    // Some column holds the value from before the push: written without it, or set back.
    lacks,
    // Other values: written over the push or over what came before it, the values cannot tell.
    cannotTell,
};

PushSeen pushSeen(const Json* base, const Json& pushed, const Json& theirs)
{
    // A column that holds the value pushed shows the push was in view; other values in the
    // other columns it changed are then changes made over it. A push that changed no column (a
    // press keeping this device's words again, stamped anew) shows nothing in the values.
    bool held = false;
    bool other = false;
    bool changedAny = false;
    for (const auto& [key, p] : pushed.items()) {
        if (!isMergedKey(key))
            continue;
        const Json& b = base ? memberOr(*base, key) : memberOr(Json(), key);
        if (base && sameSyncValueMeaning(key, p, b))
            continue;
        changedAny = true;
        const auto t = theirs.find(key);
        if (t == theirs.end())
            continue;
        if (syncValueHoldsChange(key, b, p, *t)) {
            held = true;
            continue;
        }
        if (base && sameSyncValueMeaning(key, *t, b))
            return PushSeen::lacks;
        other = true;
    }
    if (!changedAny)
        return PushSeen::cannotTell;
    return other && !held ? PushSeen::cannotTell : PushSeen::holds;
}

// The columns `pushed` changed over `base` whose value in `theirs` meets `apart` (given the
// column, its value before the push, the push's and theirs).
template <typename Apart>
std::vector<std::string> pushedColumnsWhere(const Json& base, const Json& pushed, const Json& theirs, Apart apart)
{
    std::vector<std::string> out;
    for (const auto& [key, p] : pushed.items()) {
        const Json& b = memberOr(base, key);
        if (!isMergedKey(key) || sameSyncValueMeaning(key, p, b))
            continue;
        const auto t = theirs.find(key);
        if (t != theirs.end() && apart(key, b, p, *t))
            out.push_back(key);
    }
    return out;
}

// The columns `pushed` changed over `base` in which `theirs` holds the value from before.
std::vector<std::string> columnsWithoutPush(const Json& base, const Json& pushed, const Json& theirs)
{
    return pushedColumnsWhere(base, pushed, theirs, [](const std::string& key, const Json& b, const Json&,
                                                        const Json& t) { return sameSyncValueMeaning(key, t, b); });
}

// The columns `pushed` changed over `base` that `theirs` does not hold the change in: the value
// from before, or other words written without the push in view.
std::vector<std::string> columnsNotHoldingPush(const Json& base, const Json& pushed, const Json& theirs)
{
    return pushedColumnsWhere(base, pushed, theirs, [](const std::string& key, const Json& b, const Json& p,
                                                        const Json& t) { return !syncValueHoldsChange(key, b, p, t); });
}

// The columns `pushed` changed over `base` in which `theirs` holds another meaning than the push's.
std::vector<std::string> columnsApartFrom(const Json& base, const Json& pushed, const Json& theirs)
{
    return pushedColumnsWhere(base, pushed, theirs, [](const std::string& key, const Json&, const Json& p,
                                                        const Json& t) { return !sameSyncValueMeaning(key, t, p); });
}

// Whether `theirs` differs from `before` in a column that none of this device's pushes from
// `from` on changed: a change of its own, which is why it was written. Such a version holding
// `before` where those pushes changed it was written over `before` without them, not set back:
// setting a column back takes no change elsewhere, and stamps alone cannot tell the two apart
// while the clocks' distance is not known.
bool changedElsewhere(const Json& before, const std::vector<KnownPush>& pushes, std::size_t from, const Json& theirs)
{
    for (const auto& [key, t] : theirs.items()) {
        const Json& b = memberOr(before, key);
        if (!isMergedKey(key) || sameSyncValueMeaning(key, t, b))
            continue;
        const bool pushedHere = std::any_of(pushes.begin() + static_cast<std::ptrdiff_t>(from), pushes.end(),
            [&](const KnownPush& push) { return !sameSyncValueMeaning(key, memberOr(push.payload, key), b); });
        if (!pushedHere)
            return true;
    }
    return false;
}

// Whether `theirs` holds the value of some push kept, in a column that push changed.
bool holdsAnyPush(const KnownVersions& known, const Json& theirs)
{
    for (std::size_t k = 0; k < known.pushes.size(); ++k) {
        const Json& before = k == 0 ? *known.base : known.pushes[k - 1].payload;
        for (const auto& [key, p] : known.pushes[k].payload.items()) {
            if (!isMergedKey(key) || sameSyncValueMeaning(key, p, memberOr(before, key)))
                continue;
            const auto t = theirs.find(key);
            if (t != theirs.end() && syncValueHoldsChange(key, memberOr(before, key), p, *t))
                return true;
        }
    }
    return false;
}

// The version another device's `theirs` is weighed against. Each push of this device is weighed
// against the one before it (the first against the base): a version that lacks a push (holds
// the values from before it where it changed them) was written without it, and so without every
// later one; among the pushes before, the newest it holds was in view. Where it holds other
// values than a push's, the values cannot tell: only a stamp well after that push reached the
// backend (`stampedWellAfter`) takes it as written over the push. A column of a push that a
// version lacking it, not stamped well before that push arrived (`stampedWellBefore`), does not
// hold the push's change in is in dispute: set back, or other words over the value before it.
// Where it holds the value from before the push and has a change of its own elsewhere
// (`changedElsewhere`), or where that value is words an earlier push wrote and the version is
// stamped no later than the second that push arrived (`stampedByArrival`), it was written without
// the push, not set back by a press made over it: the newest words stay (`ownOlder`).
template <typename StampedWellAfter, typename StampedWellBefore, typename StampedByArrival>
Weighing weighAgainst(const KnownVersions& known, const Json& theirs, StampedWellAfter stampedWellAfter,
    StampedWellBefore stampedWellBefore, StampedByArrival stampedByArrival)
{
    const std::size_t count = known.pushes.size();
    auto seen = [&](std::size_t k) {
        return pushSeen(k == 0 ? known.base : &known.pushes[k - 1].payload, known.pushes[k].payload, theirs);
    };
    std::size_t inView = count;
    for (std::size_t k = 0; k < count; ++k) {
        if (seen(k) != PushSeen::lacks)
            continue;
        if (k > 0 && !stampedWellBefore(known.pushes[k])) {
            const Json& before = known.pushes[k - 1].payload;
            const bool unseen = stampedByArrival(known.pushes[k]);
            const bool overBefore = changedElsewhere(before, known.pushes, k, theirs);
            Weighing out{&known.pushes[k].payload, nullptr, true, {}, {}};
            for (std::string& key : columnsNotHoldingPush(before, known.pushes[k].payload, theirs)) {
                const Json& was = memberOr(before, key);
                const bool ownWords = sameSyncValueMeaning(key, theirs.at(key), was) &&
                    (overBefore ||
                        (unseen && known.base && !sameSyncValueMeaning(key, was, memberOr(*known.base, key))));
                (ownWords ? out.ownOlder : out.setBack).push_back(std::move(key));
            }
            if (k + 1 < count)
                out.unseenPush = &known.pushes.back().payload;
            return out;
        }
        inView = k;
        break;
    }
    if (known.folded && inView == count && count > 0 && !holdsAnyPush(known, theirs)) {
        // Placed nowhere in what is kept: written over the newest push or over a folded one, the
        // values cannot tell. Where it differs from the newest push it is in dispute.
        Weighing out{&known.pushes.back().payload, nullptr, true, {}, {}};
        out.setBack = columnsApartFrom(*known.base, known.pushes.back().payload, theirs);
        return out;
    }
    Weighing out{known.base, nullptr, false, {}, {}};
    for (std::size_t k = inView; k-- > 0;) {
        const PushSeen s = seen(k);
        if (s == PushSeen::holds || (s == PushSeen::cannotTell && stampedWellAfter(known.pushes[k]))) {
            out.base = &known.pushes[k].payload;
            out.overPush = true;
            break;
        }
    }
    if (count > 0 && !(out.overPush && *out.base == known.pushes.back().payload))
        out.unseenPush = &known.pushes.back().payload;
    return out;
}

// Whether `stamped` is at least `marginMicros` after `arrived`; with no margin, in a later
// second (stamps are whole seconds, cut down: one in the second of the arrival may have been
// written before it).
bool stampedAfter(Instant stamped, Instant arrived, std::int64_t marginMicros)
{
    // As differences: the margin may be unbounded.
    return marginMicros > 0 ? stamped.micros() - arrived.micros() >= marginMicros
                            : stamped.seconds() > arrived.seconds();
}

// Whether `version`, stamped `stamped`, holds `earlier` in every column it carries yet was
// written in a later second: the same words chosen again (a press keeping them over the other
// device's, made after `earlier`).
bool restates(const Json& earlier, const Json& version, Instant stamped)
{
    const Json& stamp = memberOr(earlier, "updated_at");
    const std::optional<Instant> earlierAt = stamp.is_string() ? readSyncDate(stamp.get<std::string>()) : std::nullopt;
    if (!earlierAt || stamped.seconds() <= earlierAt->seconds())
        return false;
    for (const auto& [key, value] : version.items()) {
        if (isMergedKey(key) && !sameSyncValueMeaning(key, value, memberOr(earlier, key)))
            return false;
    }
    return true;
}

// The columns this device's pushes up to `upTo` changed over the base.
std::vector<std::string> columnsPushedSince(const KnownVersions& known, const Json& upTo)
{
    std::vector<std::string> out;
    if (!known.base)
        return out;
    for (const auto& [key, value] : upTo.items()) {
        if (isMergedKey(key) && !sameSyncValueMeaning(key, value, memberOr(*known.base, key)))
            out.push_back(key);
    }
    return out;
}

// Values this device's pushes wrote, column by column: words of its own, once sent.
using OwnWords = std::vector<std::pair<std::string, Json>>;

// The values `known`'s pushes changed over the version before each.
OwnWords ownWordsPushed(const KnownVersions& known)
{
    OwnWords out;
    if (!known.base)
        return out;
    for (std::size_t k = 0; k < known.pushes.size(); ++k) {
        const Json& before = k == 0 ? *known.base : known.pushes[k - 1].payload;
        for (const auto& [key, p] : known.pushes[k].payload.items()) {
            if (isMergedKey(key) && !sameSyncValueMeaning(key, p, memberOr(before, key)))
                out.emplace_back(key, p);
        }
    }
    return out;
}

// The decision for one pulled version of another device. `mineStamp` is the row's stamp;
// `doubtMicros` how far this device's clock may be off the account's.
// `metBefore` says whether this device's words in column `key` already met `value` on a card:
// kept over it by a press here, or in dispute with it on a card still open. `rowUnsent` says the
// row holds an edit not pushed yet; `ownEarlier` words this device pushed that a version weighed
// earlier in the run left out of `known`; `chosenTheirs` whether `value` in `key` is the other
// device's side of a card, chosen by a press here or still open.
CardDecision decideCard(const KnownVersions& known, const Json& mine, Instant mineStamp, const TheirVersion& theirs,
    std::int64_t doubtMicros, const std::function<bool(const std::string& key, const Json& value)>& metBefore,
    bool rowUnsent = false, const OwnWords& ownEarlier = {},
    const std::function<bool(const std::string& key, const Json& value)>& chosenTheirs = [](const std::string&,
        const Json&) { return false; })
{
    // A push that reached the backend after the pulled version did, as the listing shows, was
    // not in view of it, whatever the clocks say (this device's pushes are stamped in turn).
    auto arrivedAfterTheirs = [&](const KnownPush& push) {
        const Json& stamp = memberOr(push.payload, "updated_at");
        const std::optional<Instant> at = stamp.is_string() ? readSyncDate(stamp.get<std::string>()) : std::nullopt;
        return theirs.beforeOwn && at && *at >= *theirs.beforeOwn;
    };
    // Each other push is placed against the pulled version's stamp by when it reached the
    // backend, in the account's time: only this device's doubt about that time is in question.
    auto stampedAfterPush = [&](const KnownPush& push, std::int64_t marginMicros) {
        return theirs.stamped && push.arrivedBy && !arrivedAfterTheirs(push) &&
            stampedAfter(*theirs.stamped, *push.arrivedBy, marginMicros);
    };
    // Where their version holds what an earlier push wrote, the values place it; stamps only
    // tell a version written without the later push from one set back on purpose. With no
    // account time known, clocks are taken as a few seconds apart there: only a column both
    // sides changed to different meanings waits on an answer.
    const std::int64_t placedMicros = doubtMicros == AccountClock::kUnboundedDoubt ? kUnknownOffsetMicros : doubtMicros;
    // A stamp in the second the push landed may have been written before it (stamps are cut
    // down to whole seconds): placed before it, as with the first push.
    auto stampedWellBefore = [&](const KnownPush& push) {
        return arrivedAfterTheirs(push) ||
            (theirs.stamped && push.arrivedBy &&
                (placedMicros < push.arrivedBy->micros() - theirs.stamped->micros() ||
                    theirs.stamped->seconds() == push.arrivedBy->seconds()));
    };
    const Weighing weighing = weighAgainst(
        known, theirs.listed, [&](const KnownPush& push) { return stampedAfterPush(push, doubtMicros); },
        stampedWellBefore,
        [&](const KnownPush& push) {
            return arrivedAfterTheirs(push) || (theirs.stamped && push.arrivedBy && !stampedAfterPush(push, 0));
        });

    // A version whose stamp cannot be read does not show that it is newer. On a tie the row
    // takes theirs, as the device that wrote it keeps it, and this device's words are the ones
    // kept aside: both devices end on one text.
    const bool mineNewer = !theirs.stamped || mineStamp > *theirs.stamped;
    // With nothing in common known, the two are compared as the row would hold each: a value
    // the pull reads into the row's form (a content type left out) differs in nothing.
    Merge merge = weighing.base ? mergeVersions(weighing.base, mine, theirs.listed, mineNewer)
                                : mergeVersions(nullptr, mine, theirs.asRow, mineNewer);
    for (const std::string& key : weighing.setBack) {
        std::erase(merge.fromMine, key);
        if (std::find(merge.disputed.begin(), merge.disputed.end(), key) == merge.disputed.end())
            merge.disputed.push_back(key);
    }
    for (const std::string& key : weighing.ownOlder) {
        std::erase(merge.disputed, key);
        if (std::find(merge.fromMine.begin(), merge.fromMine.end(), key) == merge.fromMine.end())
            merge.fromMine.push_back(key);
    }
    // Holding none of this device's pushes since the base, yet stamped after they reached the
    // backend: the values cannot tell unseen pushes from values set back on purpose (a press of
    // a card's button over this device's words is one). Such a column is in dispute. One that
    // holds an earlier push and lacks a later one shows what it saw. A later second is enough
    // here, where "well after" above needs the doubt: this only makes a card, that takes a column
    // without one.
    if (weighing.unseenPush && weighing.base && !weighing.overPush && stampedAfterPush(known.pushes.back(), 0)) {
        for (const std::string& key : columnsWithoutPush(*weighing.base, *weighing.unseenPush, theirs.listed)) {
            const auto kept = std::find(merge.fromMine.begin(), merge.fromMine.end(), key);
            if (kept != merge.fromMine.end()) {
                merge.fromMine.erase(kept);
                merge.disputed.push_back(key);
            }
        }
    }

    // The row holds this device's own push again, every column as pushed, under a later stamp:
    // a press that kept these words over the other device's, made after the version weighed was
    // written over the push and not seen by it. Where that version put other words in place of
    // the push's (not the push's words plus more), two choices meet: in dispute, not a change of
    // theirs alone.
    if (weighing.overPush && restates(*weighing.base, mine, mineStamp)) {
        for (const std::string& key : columnsPushedSince(known, *weighing.base)) {
            const Json& m = memberOr(mine, key);
            const auto t = theirs.listed.find(key);
            if (t == theirs.listed.end() || sameSyncValueMeaning(key, m, *t) ||
                syncValueHoldsChange(key, memberOr(*known.base, key), m, *t) ||
                std::find(merge.disputed.begin(), merge.disputed.end(), key) != merge.disputed.end())
                continue;
            std::erase(merge.fromMine, key);
            merge.disputed.push_back(key);
        }
    }
    // The other way round: theirs holds the base in every column yet was written after it, and
    // holds there the words this device's own, not yet pushed, already met on a card (a press
    // here kept them over those, or the card is open). The other device chose its words again
    // (a press there) without seeing these: two choices meet, and the newer stamp takes the row.
    // (A version put back as it was, after a delete the press was about, is no such choice.)
    if (weighing.base && !weighing.overPush && known.pushes.empty() && theirs.stamped &&
        restates(*weighing.base, theirs.listed, *theirs.stamped)) {
        for (const std::string& key : std::vector<std::string>(merge.fromMine)) {
            const auto t = theirs.listed.find(key);
            if (t == theirs.listed.end() || sameSyncValueMeaning(key, memberOr(mine, key), *t) || !metBefore(key, *t))
                continue;
            std::erase(merge.fromMine, key);
            merge.disputed.push_back(key);
        }
    }

    // Words this device sent, written again by the other device (a press there choosing them),
    // meet words typed here over them and not sent yet: a press never writes a side's older words
    // over its newer ones, so the newer words stay, with no card of two texts of this device.
    // Not where the row holds the other device's words a press here chose (two choices meet), nor
    // where the row's words were sent: seen there, a press may have let them go.
    if (rowUnsent && !merge.disputed.empty()) {
        const OwnWords pushed = ownWordsPushed(known);
        auto sentHere = [&](const std::string& key, const Json& value) {
            auto same = [&](const std::pair<std::string, Json>& w) {
                return w.first == key && sameSyncValueMeaning(key, w.second, value);
            };
            return std::any_of(pushed.begin(), pushed.end(), same) ||
                std::any_of(ownEarlier.begin(), ownEarlier.end(), same);
        };
        for (const std::string& key : std::vector<std::string>(merge.disputed)) {
            const auto t = theirs.listed.find(key);
            const Json& m = memberOr(mine, key);
            if (t == theirs.listed.end() || !sentHere(key, *t) || sentHere(key, m) || chosenTheirs(key, m))
                continue;
            std::erase(merge.disputed, key);
            merge.fromMine.push_back(key);
        }
    }

    CardDecision out;
    out.weighing = weighing;
    out.sameMeaning = std::move(merge.sameMeaning);
    out.disputed = merge.disputed;
    out.mineInDispute = mineNewer;
    out.kept = std::move(merge.fromMine);
    out.takesTheirs = merge.takesTheirs;
    // Changed on both sides to different meanings: the newer stamp takes the row, the other side
    // is an open card.
    if (!out.disputed.empty()) {
        if (mineNewer)
            out.kept.insert(out.kept.end(), out.disputed.begin(), out.disputed.end());
        else
            out.takesTheirs = true;
    }
    return out;
}

// The base's life. It is taken when a clean row first turns dirty (row_bases.h) and kept over
// this device's pushes: its own version listed back by a pull says nothing of the other
// devices, which may still write over the older base. It ends only when another device's
// version is weighed: the row then holds that version, clean (the row is its own base), or with
// this device's changes over it (that version is the new base). See baseAfterPull.

// What becomes of a row's base entry once a pulled version is applied.
enum class BaseAfter {
    // Stays as it is: this device's own version came back to a clean row, which holds it.
    kept,
    // Stays, this device's own version being the latest push it knows of the row (the row was
    // edited again, or its push's answer never came).
    keptWithPush,
    // Gone: the row holds the account's version, clean, and is its own base.
    ended,
    // The pulled version: the row holds this device's changes over it.
    theirs,
};

BaseAfter baseAfterPull(bool ownVersion, bool hadEntry, bool rowDirty)
{
    if (ownVersion && hadEntry)
        return rowDirty ? BaseAfter::keptWithPush : BaseAfter::kept;
    if (ownVersion && !rowDirty)
        return BaseAfter::kept;
    return rowDirty ? BaseAfter::theirs : BaseAfter::ended;
}

// One pulled row as the first pass of a run reads it, before anything of the run is written.
template <typename R, typename Companion>
struct PulledRow {
    const Json* row = nullptr;
    QString id;
    std::optional<Instant> stamped;
    std::optional<LocalRow<R>> local;
    // Built over the local row; set when there is one (and it is not private).
    std::optional<Companion> theirs;
    // The local row already holds every value of theirs.
    bool holds = false;
    // Whether this device pushed the pulled version, once looked up.
    bool ownLooked = false;
    bool own = false;
    // For this device's own version: by when it reached the backend.
    std::optional<Instant> ownArrived;
    // The stamp of the first version of this device's own of the row the page lists after this
    // one (in the same run of rows), when there is one.
    std::optional<Instant> ownListedLater;
    // Whether the row has a base entry (see baseAfterPull).
    bool hasBase = false;
};

template <typename R, typename Build>
class RunOfRows {
public:
    using Companion = std::invoke_result_t<Build, ApplyContext&, const RowFrame&, const std::optional<R>&>;
    using Pulled = PulledRow<R, Companion>;

    RunOfRows(ApplyContext& ctx, const QString& table, Build build) : ctx_(ctx), table_(table), build_(build)
    {
        // Cards are few: the rows that have one are read once for the whole page.
        for (const Row& row : ctx_.tx.customSelect(QStringLiteral("SELECT DISTINCT entity_id FROM sync_conflicts "
                                                                  "WHERE resolved_at IS NULL AND entity_type = ?"),
                 {SqlValue(table_)}))
            rowsWithCards_.insert(row.at(0).toText());
    }

    // Reads the row against `local` (none when there is no local row).
    Pulled read(const Json& row, std::optional<LocalRow<R>> local, Instant now) const
    {
        Pulled p;
        p.row = &row;
        const SyncRowReader in(row, table_);
        p.id = *in.plainText("id");
        p.stamped = in.time("updated_at");
        if (p.stamped)
            noteStampListed(ctx_.clock, *p.stamped);
        p.local = std::move(local);
        if (!p.local)
            return p;
        if constexpr (std::same_as<R, SourceItem>) {
            if (normalizeSourceCategory(p.local->row.category) == kPrivate)
                return p;
        }
        const RowFrame frame{in, p.id, now, p.stamped.value_or(now), &p.local->heldBack};
        p.theirs = build_(ctx_, frame, std::optional<R>(p.local->row));
        p.holds = localRowHolds(ctx_.tx, *p.local, *p.theirs);
        return p;
    }

    // Whether looking up the pulled version among this device's pushes can change what is done.
    static bool needsOwnLookup(const Pulled& p, const DeletedHere& deletedHere)
    {
        if (!p.stamped)
            return false;
        if (!p.local)
            return deletedHere.byUser.contains(p.id) || deletedHere.byProgram.contains(p.id);
        // A version the row holds changes the row's base only when it is another device's.
        return p.theirs && (!p.holds || p.hasBase);
    }

    // Looks the pulled versions up among this device's pushes, in sets.
    void lookUpOwn(std::vector<Pulled*> rows, Instant now)
    {
        std::vector<PushedVersionKey> keys;
        keys.reserve(rows.size());
        for (const Pulled* p : rows)
            keys.push_back(PushedVersionKey{p->id, *p->stamped, p->row});
        const auto found = findPushedVersions(ctx_.tx, table_, keys, now);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i]->ownLooked = true;
            rows[i]->own = found[i].has_value();
            rows[i]->ownArrived = found[i] ? found[i]->arrivedBy : std::nullopt;
        }
    }

    void apply(Pulled& p, const DeletedHere& deletedHere, const QHash<QString, StoredRowBase>& bases, Instant now,
        std::vector<SqlValue>& settled)
    {
        const Json& row = *p.row;
        const QString& id = p.id;
        const SyncRowReader in(row, table_);
        const Instant rowTime = p.stamped.value_or(now);
        if (!p.ownLooked && needsOwnLookup(p, deletedHere))
            lookUpOwn({&p}, now);

        if (!p.local) {
            // Deleted here and not pushed yet (a run pulls first): the delete goes out with this
            // run's push, so a copy coming back, this device's own included, must not bring the
            // row back. Another device's version, which the user had not seen when deleting, is
            // kept beside it.
            if (deletedHere.byUser.contains(id)) {
                if (!p.own)
                    recordConflictOnce(ctx_, table_, id, deletedRowPayload(id), row, now, ConflictRowHolds::mine);
                return;
            }
            if (deletedHere.byProgram.contains(id)) {
                if (p.own)
                    return;
                // The program deleted it by itself, judging from a copy older than this edit of
                // another device: the edit wins, and the delete is not sent.
                ctx_.tx.deleteWhere<SyncTombstone>(Where::eq(QStringLiteral("id"), automaticTombstoneId(table_, id)));
            }
            ctx_.tx.upsert(clean(build_(ctx_, RowFrame{in, id, now, rowTime}, std::nullopt), in, id, rowTime, now));
            return;
        }
        if (!p.theirs) {
            writeSyncConsoleLine(QStringLiteral("sync.pull.source_item.private_preserved source_id=") + id);
            return;
        }
        const R& local = p.local->row;
        const bool dirty = local.syncStatus == kDirty;
        if (p.own && p.hasBase && p.ownArrived)
            // Kept with the base: the push is forgotten once listed, while the base stays.
            noteSyncRowBaseArrival(ctx_.tx, table_, id, *p.ownArrived);
        if (p.holds && dirty && local.updatedAt > rowTime) {
            // A newer local edit that means what the account holds: it stays as it is (its push
            // changes nothing), weighed from now on against that version.
            settleBase(baseAfterPull(p.own, p.hasBase, true), id, theirsCells(wholeOf(p), *p.theirs, rowTime), settled);
            return;
        }
        if (p.holds) {
            // This device's own push coming back, or a version that means what the row holds:
            // nothing of the row is unpushed. Most rows of a pull after a push are these:
            // rewritten only where the stamps differ.
            Companion companion = clean(*p.theirs, in, id, rowTime, now);
            if (FieldCodec<Instant>::write(local.updatedAt) != FieldCodec<Instant>::write(rowTime) ||
                FieldCodec<Instant>::write(local.createdAt) != FieldCodec<Instant>::write(companion.createdAt.value()) ||
                local.syncStatus != kClean)
                ctx_.tx.upsert(companion);
            settleBase(baseAfterPull(p.own, p.hasBase, false), id, Json(), settled);
            return;
        }
        // Theirs as the read built it, built again where it was let go for the read of the row.
        auto theirs = [&]() -> Companion& {
            if (!p.theirs)
                p.theirs = build_(ctx_, RowFrame{in, id, now, rowTime, &p.local->heldBack}, std::optional<R>(local));
            return *p.theirs;
        };
        // Both let go before a write that takes theirs: with a large value, each holds it once more.
        std::optional<R> wholeRow = wholeOf(p, true);
        const R& whole = *wholeRow;
        Json mine = pushPayloadOf(whole);
        const auto entry = bases.constFind(id);

        if (p.own) {
            // One of this device's own versions, never another device's: a pull from before this
            // device's latest pushes lists earlier ones too (a change log, a run that ended before
            // it stored its position), and a version pushed alone may land after a newer one. An
            // edit made here since stays, weighed from now on against that version; a newer
            // version pushed from here goes out again, as it is.
            if (dirty) {
                settleBase(baseAfterPull(true, p.hasBase, true), id, theirsCells(whole, theirs(), rowTime), settled);
                return;
            }
            if (local.updatedAt > rowTime && findPushedVersion(ctx_.tx, table_, id, local.updatedAt, mine)) {
                const Json cells = theirsCells(whole, theirs(), rowTime);
                pushAgain<Companion>(ctx_, id);
                settleBase(baseAfterPull(true, p.hasBase, true), id, cells, settled);
                return;
            }
            ctx_.tx.upsert(clean(theirs(), in, id, rowTime, now));
            ownBack_.push_back(OwnBack{id, *p.stamped, &row});
            settleBase(baseAfterPull(true, p.hasBase, false), id, Json(), settled);
            return;
        }

        // Another device's version, weighed against what this device had in common with the
        // account (see decideCard).
        const std::optional<Instant> listedArrival =
            entry == bases.constEnd() ? std::nullopt : entry->arrivedAt;
        std::optional<Json> storedBase;
        const KnownVersions known = knownVersions(id, entry, bases, dirty, mine, listedArrival, storedBase);
        // Read only with no base known (see decideCard).
        const Json asRow = known.base ? Json() : theirsAsRow(whole, theirs(), rowTime);
        const CardDecision decision =
            decideCard(known, mine, local.updatedAt, TheirVersion{row, asRow, p.stamped, p.ownListedLater},
                clockMarginMicros(ctx_.clock),
                [&](const std::string& key, const Json& value) {
                    return onTheirSideOfACard(id, key, value, QStringLiteral("local"));
                },
                dirty, ownSentEarlier_.value(id),
                [&](const std::string& key, const Json& value) {
                    return onTheirSideOfACard(id, key, value, QStringLiteral("remote"));
                });
        if (dirty && !known.pushes.empty()) {
            // A later version of the row in this run is weighed against this one: what this
            // device sent before it is still its own.
            OwnWords& sent = ownSentEarlier_[id];
            for (auto& word : ownWordsPushed(known))
                sent.push_back(std::move(word));
        }
        if (!decision.disputed.empty())
            recordConflictOnce(ctx_, table_, id, mine, row, now,
                decision.mineInDispute ? ConflictRowHolds::mine : ConflictRowHolds::theirs, decision.disputed);
        // The base a dirty outcome keeps: the pulled version as the row would hold it.
        auto cells = [&] { return theirsCells(whole, theirs(), rowTime); };
        if (dirty && !decision.takesTheirs && decision.disputed.empty()) {
            // The row already holds the outcome and goes out as it is. (One kept over a
            // conflict goes out stamped after the version kept aside: the device that wrote it
            // then sees it as written after its own, and does not keep its version a second time.)
            // Theirs may hold the base's values under a newer stamp (another client putting back
            // a version it deleted): the row goes out stamped after it, or a backend that keeps
            // the newer stamp drops the push and this device's words reach no other.
            if (p.stamped && local.updatedAt <= *p.stamped) {
                Companion restamped;
                restamped.updatedAt = p.stamped->plusSeconds(1);
                ctx_.tx.update(restamped, Where::eq(QStringLiteral("id"), id));
            }
            settleBase(baseAfterPull(false, p.hasBase, true), id, cells(), settled);
            carryUnseenPushes(id, entry, bases, dirty, whole, decision.weighing, {});
            return;
        }
        // Theirs, in the forms the row holds, with this device's changes over it. With none of
        // them, the row as the read built it over the local row.
        std::optional<Json> merged;
        if (!decision.sameMeaning.empty() || !decision.kept.empty()) {
            merged = row;
            for (const std::string& key : decision.sameMeaning)
                (*merged)[key] = mine.at(key);
            for (const std::string& key : decision.kept)
                (*merged)[key] = mine.at(key);
        }
        if (rowsWithCards_.contains(id))
            followPulledVersion(ctx_.tx, table_, id, mine, merged ? *merged : row);
        if (decision.kept.empty()) {
            wholeRow.reset();
            mine = Json();
        }
        Companion companion = merged
            ? build_(ctx_, RowFrame{SyncRowReader(*merged, table_), id, now, rowTime, &p.local->heldBack},
                  std::optional<R>(local))
            : std::move(theirs());
        if (decision.kept.empty()) {
            merged.reset();
            p.theirs.reset();
            ctx_.tx.upsert(clean(std::move(companion), in, id, rowTime, now));
            settleBase(baseAfterPull(false, p.hasBase, false), id, Json(), settled);
            return;
        }
        // An edit not on the account yet: it stays dirty and goes out with the next push,
        // stamped no earlier than theirs.
        companion.id = id;
        companion.createdAt = in.time("created_at").value_or(now);
        // Stamped just after the version it was kept over, or at its own edit when that is later
        // (a stamp never goes back; a version whose stamp cannot be read orders nothing), not at
        // the pull: a press or an edit made elsewhere after these words were typed stays newer,
        // even when they are sent after it.
        companion.updatedAt = p.stamped ? std::max(p.stamped->plusSeconds(1), local.updatedAt) : local.updatedAt;
        // A row already pushed goes out again as it was, in answer to theirs, which took nothing
        // of it: the choice is made now, after theirs reached the backend. Stamped before that,
        // the other device would read it as written before its push arrived, keep its own in
        // turn, and the two would answer each other without end.
        if (!dirty && !decision.takesTheirs)
            companion.updatedAt = std::max(companion.updatedAt.value(), now.plusSeconds(1));
        companion.syncStatus = kDirty;
        ctx_.tx.upsert(companion);
        // With no base known, the columns kept here were kept by their stamp alone, their other
        // side on the card: the row as written is what the two devices now share, so the
        // other device's answer to it is weighed as a change of its own.
        settleBase(baseAfterPull(false, p.hasBase, true), id,
            decision.weighing.base ? cells() : theirsCells(whole, companion, rowTime), settled);
        if (decision.weighing.base)
            carryUnseenPushes(id, entry, bases, dirty, whole, decision.weighing, decision.disputed);
    }

    // Whether a card of the row, settled here for `side` ("local" or "remote") or still open, had
    // `value` in `key` on the other device's side. Read only when a decision asks, which is seldom.
    bool onTheirSideOfACard(const QString& id, const std::string& key, const Json& value, const QString& side)
    {
        const std::vector<SyncConflict> cards = ctx_.tx.select<SyncConflict>(
            Query(Where::eq(QStringLiteral("entity_type"), table_) && Where::eq(QStringLiteral("entity_id"), id) &&
                (Where::eq(QStringLiteral("resolution"), side) || Where::isNull(QStringLiteral("resolved_at")))));
        return std::any_of(cards.begin(), cards.end(), [&](const SyncConflict& card) {
            const auto other = card.remotePayload.is_object() ? card.remotePayload.find(key) : card.remotePayload.end();
            return other != card.remotePayload.end() && sameSyncValueMeaning(key, *other, value);
        });
    }

    // The pulled version becomes the base, written without this device's pushes after
    // `weighing.base`. Those pushes are still on the account, and another device may take them
    // in before it writes again: each stays in the entry as the new base with the push's changes
    // over it, so a later version holding one is merged over it. In a column in dispute the other
    // device keeps its own value when it meets the push.
    void carryUnseenPushes(const QString& id, typename QHash<QString, StoredRowBase>::const_iterator entry,
        const QHash<QString, StoredRowBase>& bases, bool dirty, const R& whole, const Weighing& weighing,
        const std::vector<std::string>& disputed)
    {
        if (!weighing.unseenPush || entry == bases.constEnd() || !entry->base)
            return;
        std::vector<Json> chain = entry->pushes;
        if (!dirty)
            chain.push_back(rowBaseCells(whole));
        std::vector<Json> payloads;
        for (const Json& cells : chain) {
            const auto record = recordFromRowBase<R>(cells);
            if (!record)
                return;
            payloads.push_back(pushPayloadOf(*record));
        }
        std::size_t seen = 0;
        if (weighing.overPush) {
            const auto at = std::find(payloads.begin(), payloads.end(), *weighing.base);
            if (at == payloads.end())
                return;
            seen = std::size_t(at - payloads.begin()) + 1;
        }
        const QHash<QString, StoredRowBase> now = readSyncRowBases(ctx_.tx, table_, {SqlValue(id)});
        if (!now.contains(id) || !now.value(id).base)
            return;
        Json version = *now.value(id).base;
        const Json* before = seen == 0 ? &*entry->base : &chain[seen - 1];
        for (std::size_t k = seen; k < chain.size(); ++k) {
            for (const auto& [key, value] : chain[k].items()) {
                const auto was = before->find(key);
                if (key != "sync_status" && std::find(disputed.begin(), disputed.end(), key) == disputed.end() &&
                    (was == before->end() || *was != value))
                    version[key] = value;
            }
            noteSyncRowBasePushed(ctx_.tx, table_, id, version);
            before = &chain[k];
        }
    }

    // This device's own versions taken back in this run are remembered in the form the rows now
    // hold them, read in one go. Before a row is written again, and at the end of the run.
    void rememberOwnVersions()
    {
        if (ownBack_.empty())
            return;
        std::vector<SqlValue> ids;
        ids.reserve(ownBack_.size());
        for (const OwnBack& own : ownBack_)
            ids.emplace_back(own.id);
        const QHash<QString, R> stored = selectByIds<R>(ctx_.tx, ids);
        for (const OwnBack& own : ownBack_) {
            if (const auto it = stored.constFind(own.id); it != stored.constEnd())
                rememberAsSameVersion(ctx_.tx, table_, own.id, own.stamp, *own.version, pushPayloadOf(*it));
        }
        ownBack_.clear();
    }

private:
    struct OwnBack {
        QString id;
        Instant stamp;
        // The pulled version, alive for the run.
        const Json* version;
    };

    // The local row as a whole, its large values included: those the pulled version holds too
    // shared with it, the others read. With `letTheirsGo`, the pulled version as built is let go
    // before such a read, which would hold its large values beside the row's (it can be built
    // again).
    R wholeOf(Pulled& p, bool letTheirsGo = false) const
    {
        if (p.local->isWhole())
            return p.local->row;
        if (p.theirs) {
            if (std::optional<R> filled = localRowFilledFrom(ctx_.tx, *p.local, *p.theirs))
                return std::move(*filled);
        }
        if (letTheirsGo)
            p.theirs.reset();
        return selectById<R>(ctx_.tx, p.id).value_or(p.local->row);
    }

    // The pulled version as the row would hold it, as a payload.
    static Json theirsAsRow(R record, const Companion& theirs, Instant rowTime)
    {
        record = withCompanion(record, theirs);
        record.updatedAt = rowTime;
        return pushPayloadOf(record);
    }

    // The cells of the pulled version as the row would hold it, for a base.
    static Json theirsCells(R record, const Companion& theirs, Instant rowTime)
    {
        record = withCompanion(record, theirs);
        record.updatedAt = rowTime;
        record.syncStatus = kClean;
        return rowBaseCells(record);
    }

    Companion clean(Companion companion, const SyncRowReader& in, const QString& id, Instant rowTime, Instant now) const
    {
        companion.id = id;
        companion.createdAt = in.time("created_at").value_or(now);
        companion.updatedAt = rowTime;
        companion.syncStatus = kClean;
        return companion;
    }

    // Carries out what baseAfterPull decided; `cells` are the pulled version's, as the row would
    // hold it. Ended bases go in sets, at the end of the run or before a row is read again.
    void settleBase(BaseAfter after, const QString& id, const Json& cells, std::vector<SqlValue>& settled)
    {
        switch (after) {
        case BaseAfter::kept:
            return;
        case BaseAfter::keptWithPush:
            noteSyncRowBasePushed(ctx_.tx, table_, id, cells);
            return;
        case BaseAfter::ended:
            settled.emplace_back(id);
            return;
        case BaseAfter::theirs:
            writeSyncRowBase(ctx_.tx, table_, id, cells);
            return;
        }
    }

    // What the row's base entry and the row itself tell of the versions it was weighed
    // against. With no entry, a clean row holds the account's version (it is its own base) and a
    // dirty one has none known; an entry that knows no base tells none either.
    // The base, when the entry holds one, is kept in `storedBase`.
    KnownVersions knownVersions(const QString& id, typename QHash<QString, StoredRowBase>::const_iterator entry,
        const QHash<QString, StoredRowBase>& bases, bool dirty, const Json& mine, std::optional<Instant> listedArrival,
        std::optional<Json>& storedBase)
    {
        KnownVersions known;
        if (entry == bases.constEnd()) {
            if (!dirty)
                known.base = &mine;
            return known;
        }
        const std::optional<R> baseRecord = entry->base ? recordFromRowBase<R>(*entry->base) : std::nullopt;
        if (!baseRecord)
            return known;
        storedBase = pushPayloadOf(*baseRecord);
        known.base = &*storedBase;
        known.folded = entry->folded > 0;
        std::vector<Json> pushes;
        for (const Json& cells : entry->pushes) {
            if (const auto record = recordFromRowBase<R>(cells))
                pushes.push_back(pushPayloadOf(*record));
        }
        // A clean row with an entry holds the version this device last pushed.
        if (!dirty && (pushes.empty() || pushes.back() != mine))
            pushes.push_back(mine);
        const std::vector<std::optional<Instant>> arrivals = arrivalsOf(id, pushes, listedArrival);
        for (std::size_t k = 0; k < pushes.size(); ++k)
            known.pushes.push_back(KnownPush{std::move(pushes[k]), arrivals[k]});
        return known;
    }

    // By when each of this device's pushes of row `id` reached the backend; none while that is
    // not known. A push a pull has listed back is known by `listedArrival`, the arrival of the
    // row's latest listed push.
    std::vector<std::optional<Instant>> arrivalsOf(
        const QString& id, const std::vector<Json>& pushes, std::optional<Instant> listedArrival)
    {
        std::vector<std::optional<Instant>> out(pushes.size());
        std::vector<PushedVersionKey> keys;
        std::vector<std::size_t> at;
        for (std::size_t k = 0; k < pushes.size(); ++k) {
            const auto stamp = memberOr(pushes[k], "updated_at");
            const auto stampTime = stamp.is_string() ? readSyncDate(stamp.get<std::string>()) : std::nullopt;
            if (!stampTime)
                continue;
            keys.push_back(PushedVersionKey{id, *stampTime, &pushes[k]});
            at.push_back(k);
        }
        if (keys.empty())
            return out;
        const auto found = findPushedVersions(ctx_.tx, table_, keys);
        for (std::size_t i = 0; i < keys.size(); ++i)
            out[at[i]] = found[i] ? found[i]->arrivedBy : listedArrival;
        return out;
    }

    ApplyContext& ctx_;
    const QString& table_;
    Build build_;
    QSet<QString> rowsWithCards_;
    // Per row: words this device pushed that a version weighed earlier in the run ended the
    // knowledge of (the row's base moved past them).
    QHash<QString, OwnWords> ownSentEarlier_;
    std::vector<OwnBack> ownBack_;
};

// A row listed again later in the run of rows: where the later copy is a version of this
// device's own, the first copy (another device's, to be weighed) reached the backend before it.
template <typename Run, typename Pulled>
void noteOwnListedLater(Run& run, const QString& table, const std::vector<const Json*>& valid,
    const std::vector<bool>& again, const QHash<QString, std::size_t>& firstAt, std::vector<Pulled>& pulled, Instant now)
{
    std::vector<Pulled> later;
    std::vector<std::size_t> laterOf;
    for (std::size_t i = 0; i < valid.size(); ++i) {
        if (!again[i])
            continue;
        const SyncRowReader in(*valid[i], table);
        const auto first = firstAt.constFind(*in.plainText("id"));
        if (first == firstAt.constEnd() || !pulled[*first].theirs || pulled[*first].holds)
            continue;
        Pulled copy;
        copy.row = valid[i];
        copy.id = first.key();
        copy.stamped = in.time("updated_at");
        if (!copy.stamped)
            continue;
        later.push_back(std::move(copy));
        laterOf.push_back(*first);
    }
    if (later.empty())
        return;
    std::vector<Pulled*> lookups;
    for (Pulled& copy : later)
        lookups.push_back(&copy);
    run.lookUpOwn(std::move(lookups), now);
    for (std::size_t k = 0; k < later.size(); ++k) {
        Pulled& first = pulled[laterOf[k]];
        if (later[k].own && !first.ownListedLater)
            first.ownListedLater = later[k].stamped;
    }
}

template <typename R, typename Build>
void applyUpserts(ApplyContext& ctx, const QString& table, const PulledRows& rows, Build build)
{
    using Run = RunOfRows<R, Build>;
    using Pulled = typename Run::Pulled;
    Run run(ctx, table, build);
    // A row listed twice in one page sees what its first copy wrote.
    QSet<QString> written;
    const QSet<QString>& deletes = ctx.pageDeletes[table];
    QSet<QString>& bothWays = ctx.listedBothWays[table];
    // Bases are kept only for rows edited here since the account last had them: most pulls
    // meet none, and then look none up.
    bool anyBase = hasSyncRowBases(ctx.tx, table);
    std::vector<Pulled> pulled;
    // Rows come a run at a time, with the local rows of that run: a page of large rows is
    // never held whole, here or as its local rows. What the rows are weighed against (the
    // local rows, this device's pushes, the bases) is read for the whole run, in sets.
    rows.forEachRun(kIdsPerLookup, kRunTextBytes, [&](std::span<const Json> runRows) {
        const Instant now = ctx.clock.now();
        std::vector<SqlValue> ids;
        ids.reserve(runRows.size());
        std::vector<const Json*> valid;
        valid.reserve(runRows.size());
        for (const Json& row : runRows) {
            const SyncRowReader in(row, table);
            const auto id = in.plainText("id");
            if (!id || id->isEmpty())
                continue;
            if constexpr (std::same_as<R, Variant>) {
                const auto draftId = in.plainText("draft_id");
                if (!draftId || draftId->isEmpty())
                    continue;
            }
            ids.emplace_back(*id);
            valid.push_back(&row);
            if (deletes.contains(*id))
                bothWays.insert(*id);
        }
        markOverruledDeletesListed(ctx.tx, table, ids);
        const QHash<QString, LocalRow<R>> before = readLocalRows<R>(ctx.tx, ids);
        std::vector<SqlValue> tombstoneIds;
        tombstoneIds.reserve(2 * ids.size());
        for (const SqlValue& id : ids) {
            if (!before.contains(id.toText())) {
                tombstoneIds.emplace_back(table + QLatin1Char(':') + id.toText());
                tombstoneIds.emplace_back(automaticTombstoneId(table, id.toText()));
            }
        }
        DeletedHere deletedHere;
        for (const SyncTombstone& tombstone : selectByIds<SyncTombstone>(ctx.tx, tombstoneIds)) {
            if (tombstone.id == automaticTombstoneId(table, tombstone.entityId))
                deletedHere.byProgram.insert(tombstone.entityId);
            else
                deletedHere.byUser.insert(tombstone.entityId);
        }

        pulled.clear();
        pulled.reserve(valid.size());
        std::vector<bool> again(valid.size(), false);
        QHash<QString, std::size_t> seen;
        for (std::size_t i = 0; i < valid.size(); ++i) {
            const QString id = ids[i].toText();
            if (written.contains(id) || seen.contains(id)) {
                again[i] = true;
                pulled.emplace_back();
                continue;
            }
            seen.insert(id, i);
            const auto local = before.constFind(id);
            pulled.push_back(run.read(*valid[i], local == before.constEnd() ? std::nullopt : std::optional(*local), now));
        }
        std::vector<Pulled*> lookups;
        std::vector<SqlValue> differing;
        if (anyBase) {
            std::vector<SqlValue> withLocal;
            for (const Pulled& p : pulled) {
                if (p.theirs)
                    withLocal.emplace_back(p.id);
            }
            const QSet<QString> withBase = syncRowBaseIds(ctx.tx, table, withLocal);
            for (Pulled& p : pulled)
                p.hasBase = p.theirs && withBase.contains(p.id);
        }
        for (std::size_t i = 0; i < pulled.size(); ++i) {
            if (again[i])
                continue;
            if (Run::needsOwnLookup(pulled[i], deletedHere))
                lookups.push_back(&pulled[i]);
            if (pulled[i].theirs && !pulled[i].holds)
                differing.emplace_back(pulled[i].id);
        }
        run.lookUpOwn(std::move(lookups), now);
        noteOwnListedLater<Run>(run, table, valid, again, seen, pulled, now);
        const QHash<QString, StoredRowBase> bases =
            anyBase ? readSyncRowBases(ctx.tx, table, differing) : QHash<QString, StoredRowBase>();

        // Rows that ended holding the account's version: their bases go, in sets.
        std::vector<SqlValue> settled;
        for (std::size_t i = 0; i < pulled.size(); ++i) {
            const QString id = ids[i].toText();
            if (again[i]) {
                run.rememberOwnVersions();
                // Its first copy may have kept a base.
                forgetSyncRowBases(ctx.tx, table, settled);
                settled.clear();
                anyBase = true;
                const QHash<QString, LocalRow<R>> current = readLocalRows<R>(ctx.tx, {SqlValue(id)});
                const auto local = current.constFind(id);
                Pulled p = run.read(*valid[i], local == current.constEnd() ? std::nullopt : std::optional(*local), now);
                const QHash<QString, StoredRowBase> base = readSyncRowBases(ctx.tx, table, {SqlValue(id)});
                p.hasBase = base.contains(id);
                run.apply(p, deletedHere, base, now, settled);
            } else {
                run.apply(pulled[i], deletedHere, bases, now, settled);
            }
            written.insert(id);
        }
        run.rememberOwnVersions();
        if (anyBase)
            forgetSyncRowBases(ctx.tx, table, settled);
    });
}

// ---- Deletes ---------------------------------------------------------------------------------

std::vector<SqlValue> sqlIds(const QStringList& ids)
{
    std::vector<SqlValue> out;
    out.reserve(std::size_t(ids.size()));
    for (const QString& id : ids)
        out.emplace_back(id);
    return out;
}

template <typename R>
void deleteIds(DbTx& tx, const std::vector<SqlValue>& ids)
{
    tx.deleteWhere<R>(Where::in(QStringLiteral("id"), ids));
}

void unlinkVariants(DbTx& tx, const std::vector<SqlValue>& ids)
{
    clearLinksToDeletedRows(tx, QStringLiteral("variants"), ids);
    deleteIds<Variant>(tx, ids);
}

// The rows among `ids` with an unpushed change of this device's user: a row the program made
// by itself that nobody edited since holds nothing the user wrote.
template <typename R>
std::vector<R> rowsChangedByUser(DbTx& tx, const QString& table, const Where& ids)
{
    std::vector<R> rows = tx.select<R>(Query(ids && Where::eq(QStringLiteral("sync_status"), kDirty)));
    std::vector<Json> payloads;
    payloads.reserve(rows.size());
    for (const R& row : rows)
        payloads.push_back(pushPayloadOf(row));
    const QSet<QString> programMade = rowsStillAsProgramMade(tx, table, payloads);
    std::erase_if(rows, [&](const R& row) { return programMade.contains(row.id); });
    return rows;
}

// Rows among `ids` with an edit not pushed yet, or with a value typed here that no save has
// stored yet: the device that deleted them cannot have seen it. Each is kept as a conflict
// against the delete, which still takes the row away; the typed value joins it when written.
// Not weighed by decideCard: a delete has no values to compare and no stamp to order.
template <typename R>
void keepEditsMetByDelete(ApplyContext& ctx, const QString& table, const std::vector<SqlValue>& ids)
{
    if (ids.empty())
        return;
    const Instant now = ctx.clock.now();
    const auto keep = [&](const R& local) {
        recordConflictOnce(ctx, table, local.id, pushPayloadOf(local), deletedRowPayload(local.id), now, ConflictRowHolds::theirs);
    };
    for (const R& local : rowsChangedByUser<R>(ctx.tx, table, Where::in(QStringLiteral("id"), ids)))
        keep(local);
    std::vector<SqlValue> held;
    for (const SqlValue& id : ids) {
        if (ctx.held && ctx.held->contains(table, id.toText()))
            held.push_back(id);
    }
    if (!held.empty()) {
        for (const R& local : ctx.tx.select<R>(
                 Query(Where::in(QStringLiteral("id"), held) && Where::ne(QStringLiteral("sync_status"), kDirty))))
            keep(local);
    }
}

// Which the page listed last of row `id`, listed both as a version and as a delete, as the pull
// learnt it; none when it could not.
std::optional<PulledPage::Last> lastListedOf(const ApplyContext& ctx, const QString& table, const QString& id)
{
    if (!ctx.lastListed)
        return std::nullopt;
    const auto learnt = ctx.lastListed->find(table);
    if (learnt == ctx.lastListed->end())
        return std::nullopt;
    const auto last = learnt->second.constFind(id);
    if (last == learnt->second.constEnd())
        return std::nullopt;
    return *last;
}

// The pulled deletes of `table`, without those of rows kept by "Keep mine" over that same
// delete and not pushed since (see kDeleteOverruled): the delete pulled again was decided.
template <typename R>
QStringList deletesOf(ApplyContext& ctx, const PulledPage& page, const QString& table)
{
    const auto it = page.deletes.find(table);
    if (it == page.deletes.end())
        return {};
    QStringList ids = it->second;
    // A row the page lists as a version too: a version listed after its delete brought the row
    // back (an undo elsewhere, a push over the delete), and the account holds it. Where the
    // order is unknown the version stands as well: the account may hold the row, and a row
    // kept here that the account deleted is only a copy on this device (see
    // noteRowsOfUnknownOrder).
    if (const auto both = ctx.listedBothWays.find(table); both != ctx.listedBothWays.end()) {
        ids.removeIf([&](const QString& id) {
            return both->second.contains(id) && lastListedOf(ctx, table, id) != PulledPage::Last::deletion;
        });
    }
    if (ids.isEmpty())
        return ids;
    const auto values = sqlIds(ids);
    QSet<QString> overruled;
    for (const SyncConflict& record : overruledDeletes(ctx.tx, table, values))
        overruled.insert(record.entityId);
    if (overruled.isEmpty())
        return ids;
    for (const R& local : ctx.tx.select<R>(
             Query(Where::in(QStringLiteral("id"), values) && Where::eq(QStringLiteral("sync_status"), kDirty)))) {
        if (overruled.contains(local.id))
            ids.removeAll(local.id);
    }
    return ids;
}

// Rows the page lists as a version and as a delete whose order could not be learnt stay as the
// version left them, without a card: said on the console, as the account may not hold them.
void noteRowsOfUnknownOrder(const ApplyContext& ctx)
{
    for (const auto& [table, ids] : ctx.listedBothWays) {
        QStringList unknown;
        for (const QString& id : ids) {
            if (!lastListedOf(ctx, table, id))
                unknown.append(id);
        }
        if (unknown.isEmpty())
            continue;
        unknown.sort();
        const qsizetype kept = unknown.size();
        constexpr qsizetype kIdsShown = 20;
        if (kept > kIdsShown)
            unknown.resize(kIdsShown);
        writeSyncConsoleLine(QStringLiteral("sync.pull.delete_order_unknown table=%1 kept=%2 ids=%3%4")
                                 .arg(table)
                                 .arg(kept)
                                 .arg(unknown.join(QLatin1Char(',')), kept > kIdsShown ? QStringLiteral(",...") : QString()));
    }
}

void applyDeletes(ApplyContext& ctx, const PulledPage& page)
{
    DbTx& tx = ctx.tx;
    noteRowsOfUnknownOrder(ctx);
    QSet<QString> removedVariants;
    QSet<QString> removedDrafts;

    if (const QStringList ids = deletesOf<SourceItem>(ctx, page, QStringLiteral("source_items")); !ids.isEmpty()) {
        // An item made private here left a tombstone whose delete comes back; the item itself
        // stays on this device, as the upserts leave it alone too.
        QSet<QString> kept;
        for (const SourceItem& item : tx.select<SourceItem>(Query(Where::in(QStringLiteral("id"), sqlIds(ids))))) {
            if (normalizeSourceCategory(item.category) == kPrivate || item.syncStatus == QLatin1String("local")) {
                kept.insert(item.id);
                writeSyncConsoleLine(QStringLiteral("sync.pull.source_item.private_preserved source_id=") + item.id);
            }
        }
        QStringList removable;
        for (const QString& id : ids) {
            if (!kept.contains(id))
                removable.append(id);
        }
        if (!removable.isEmpty()) {
            keepEditsMetByDelete<SourceItem>(ctx, QStringLiteral("source_items"), sqlIds(removable));
            deleteIds<SourceItem>(tx, sqlIds(removable));
        }
    }
    if (const QStringList ids = deletesOf<Post>(ctx, page, QStringLiteral("posts")); !ids.isEmpty()) {
        const auto values = sqlIds(ids);
        keepEditsMetByDelete<Post>(ctx, QStringLiteral("posts"), values);
        clearLinksToDeletedRows(tx, QStringLiteral("posts"), values);
        deleteIds<Post>(tx, values);
    }
    if (const QStringList ids = deletesOf<Project>(ctx, page, QStringLiteral("projects")); !ids.isEmpty()) {
        const auto values = sqlIds(ids);
        keepEditsMetByDelete<Project>(ctx, QStringLiteral("projects"), values);
        clearLinksToDeletedRows(tx, QStringLiteral("projects"), values);
        deleteIds<Project>(tx, values);
    }
    if (const QStringList ids = deletesOf<Bundle>(ctx, page, QStringLiteral("bundles")); !ids.isEmpty()) {
        const auto values = sqlIds(ids);
        keepEditsMetByDelete<Bundle>(ctx, QStringLiteral("bundles"), values);
        clearLinksToDeletedRows(tx, QStringLiteral("bundles"), values);
        deleteIds<Bundle>(tx, values);
    }
    if (const QStringList ids = deletesOf<ScheduledPost>(ctx, page, QStringLiteral("scheduled_posts")); !ids.isEmpty()) {
        keepEditsMetByDelete<ScheduledPost>(ctx, QStringLiteral("scheduled_posts"), sqlIds(ids));
        deleteIds<ScheduledPost>(tx, sqlIds(ids));
    }
    if (const QStringList ids = deletesOf<PublishLog>(ctx, page, QStringLiteral("publish_logs")); !ids.isEmpty()) {
        keepEditsMetByDelete<PublishLog>(ctx, QStringLiteral("publish_logs"), sqlIds(ids));
        deleteIds<PublishLog>(tx, sqlIds(ids));
    }
    // A variant edit kept against a delete of its draft needs the draft to come back with it:
    // the draft, as this device has it, is kept against the delete too.
    if (const QStringList ids = deletesOf<Draft>(ctx, page, QStringLiteral("drafts")); !ids.isEmpty()) {
        std::vector<SqlValue> draftsOfEditedVariants;
        for (const Variant& variant : rowsChangedByUser<Variant>(
                 tx, QStringLiteral("variants"), Where::in(QStringLiteral("draft_id"), sqlIds(ids))))
            draftsOfEditedVariants.emplace_back(variant.draftId);
        if (!draftsOfEditedVariants.empty()) {
            const Instant now = ctx.clock.now();
            for (const Draft& draft : tx.select<Draft>(Query(Where::in(QStringLiteral("id"), draftsOfEditedVariants) &&
                     Where::ne(QStringLiteral("sync_status"), kDirty))))
                recordConflictOnce(
                    ctx, QStringLiteral("drafts"), draft.id, pushPayloadOf(draft), deletedRowPayload(draft.id), now,
                    ConflictRowHolds::theirs);
        }
    }
    if (const QStringList ids = deletesOf<Variant>(ctx, page, QStringLiteral("variants")); !ids.isEmpty()) {
        for (const QString& id : ids)
            removedVariants.insert(id);
        keepEditsMetByDelete<Variant>(ctx, QStringLiteral("variants"), sqlIds(ids));
        unlinkVariants(tx, sqlIds(ids));
    }
    if (const QStringList ids = deletesOf<Draft>(ctx, page, QStringLiteral("drafts")); !ids.isEmpty()) {
        const auto values = sqlIds(ids);
        for (const QString& id : ids)
            removedDrafts.insert(id);
        keepEditsMetByDelete<Draft>(ctx, QStringLiteral("drafts"), values);
        QStringList variantIds;
        for (const Variant& variant : tx.select<Variant>(Query(Where::in(QStringLiteral("draft_id"), values))))
            variantIds.append(variant.id);
        if (!variantIds.isEmpty()) {
            // The device that deleted the draft could only delete the variants it knew; any
            // other one still lives on the backend and would come back to the other devices
            // while this one drops it. Telling the backend keeps the databases alike.
            keepEditsMetByDelete<Variant>(ctx, QStringLiteral("variants"), sqlIds(variantIds));
            const Instant now = ctx.clock.now();
            for (const QString& id : variantIds) {
                removedVariants.insert(id);
                tx.upsert(tombstoneFor(QStringLiteral("variants"), id, now));
            }
            unlinkVariants(tx, sqlIds(variantIds));
        }
        deleteIds<Draft>(tx, values);
    }
    if (!removedVariants.isEmpty() || !removedDrafts.isEmpty()) {
        const Instant now = ctx.clock.now();
        noteCanonicalDraftsCleared(tx, sqlIds(QStringList(removedDrafts.begin(), removedDrafts.end())));
        for (const Bundle& bundle : tx.select<Bundle>()) {
            QStringList remaining;
            for (const QString& id : bundle.relatedVariantIds) {
                if (!removedVariants.contains(id))
                    remaining.append(id);
            }
            const bool dropped = remaining.size() != bundle.relatedVariantIds.size();
            const bool clearCanonical = bundle.canonicalDraftId && removedDrafts.contains(*bundle.canonicalDraftId);
            if (!dropped && !clearCanonical)
                continue;
            BundlesCompanion change;
            change.relatedVariantIds = remaining;
            if (clearCanonical)
                change.canonicalDraftId = std::optional<QString>();
            // A bundle with unpushed edits stays dirty, or those edits would never be pushed. A
            // clean one keeps its stamp: every device prunes the same version alike, whenever the
            // delete reaches it, so the devices' rows stay equal.
            if (bundle.syncStatus == kDirty) {
                change.updatedAt = now;
                change.syncStatus = kDirty;
            } else {
                change.syncStatus = kClean;
            }
            tx.update(change, Where::eq(QStringLiteral("id"), bundle.id));
        }
    }
    if (const QStringList ids = deletesOf<StyleProfile>(ctx, page, QStringLiteral("style_profiles")); !ids.isEmpty()) {
        keepEditsMetByDelete<StyleProfile>(ctx, QStringLiteral("style_profiles"), sqlIds(ids));
        deleteIds<StyleProfile>(tx, sqlIds(ids));
    }
    if (!page.deletes.empty())
        closeSyncConflictsOfDeletedRows(tx, ctx.clock.now(), QStringLiteral("remote"));
}

const PulledRows& upsertsOf(const PulledPage& page, const QString& table)
{
    static const PulledRows none;
    const auto it = page.upserts.find(table);
    return it == page.upserts.end() ? none : it->second;
}

} // namespace

void applyPulledPage(DbTx& tx, const PulledPage& page, SyncRunState& state, const Clock& clock, const HeldRows* held)
{
    ApplyContext ctx{tx, state, clock, held, &page.lastListed};
    for (const auto& [table, ids] : page.deletes)
        ctx.pageDeletes[table] = QSet<QString>(ids.begin(), ids.end());
    preparePushedVersions(tx);
    prepareSyncRowBases(tx);
    const auto& order = syncTableOrder();
    applyUpserts<SourceItem>(ctx, order[0], upsertsOf(page, order[0]), sourceItemRow);
    applyUpserts<Project>(ctx, order[1], upsertsOf(page, order[1]), projectRow);
    applyUpserts<Post>(ctx, order[2], upsertsOf(page, order[2]), postRow);
    applyUpserts<Bundle>(ctx, order[3], upsertsOf(page, order[3]), bundleRow);
    applyUpserts<Draft>(ctx, order[4], upsertsOf(page, order[4]), draftRow);
    applyUpserts<Variant>(ctx, order[5], upsertsOf(page, order[5]), variantRow);
    applyUpserts<PublishLog>(ctx, order[6], upsertsOf(page, order[6]), publishLogRow);
    applyUpserts<StyleProfile>(ctx, order[7], upsertsOf(page, order[7]), styleProfileRow);
    applyUpserts<ScheduledPost>(ctx, order[8], upsertsOf(page, order[8]), scheduledPostRow);
    applyDeletes(ctx, page);
    // A row deleted earlier and listed again: the links its delete cleared here come back.
    restoreClearedLinks(tx, clock.now());
}

} // namespace corvanta
