/*
 * Turns sync conflict cards into the words shown for them: type names, what happened to the row,
 * side headings, previews, ages and the texts of a bulk resolution. The functions keep no state
 * between calls. The three preview functions share one helper, which picks the fields to show,
 * starts long texts near the point where the two sides part, and cuts the joined result to a fixed
 * length. That helper takes both the side to show and the one to compare it with, so the order of
 * its arguments matters.
 */
#include "account/sync_conflict_labels.h"

#include "core/text.h"

namespace corvanta {

// The table is searched with a lowercased copy, but an unknown type comes back with its stored
// case: "DRAFTS" gives "Draft", while "Media_Items" stays "Media_Items".
QString syncConflictEntityTypeLabel(const QString& entityType)
{
    const QString key = entityType.toLower();
    static const std::pair<QStringList, const char*> labels[] = {
        {{QStringLiteral("posts"), QStringLiteral("post")}, "Post"},
        {{QStringLiteral("drafts"), QStringLiteral("draft")}, "Draft"},
        {{QStringLiteral("variants"), QStringLiteral("variant")}, "Version"},
        {{QStringLiteral("projects"), QStringLiteral("project")}, "Project"},
        {{QStringLiteral("source_items"), QStringLiteral("source_item"), QStringLiteral("sourceitem")}, "Source"},
        {{QStringLiteral("scheduled_posts"), QStringLiteral("scheduled_post")}, "Scheduled post"},
        {{QStringLiteral("publish_logs"), QStringLiteral("publish_log")}, "Publish log"},
        {{QStringLiteral("style_profiles"), QStringLiteral("style_profile"), QStringLiteral("styleprofile")},
            "Voice profile"},
        {{QStringLiteral("bundles"), QStringLiteral("bundle")}, "Bundle"},
    };
    for (const auto& [keys, label] : labels) {
        if (keys.contains(key))
            return QString::fromLatin1(label);
    }
    return entityType;
}

namespace {

// The length of a preview, before the card's painting elides it further.
constexpr qsizetype kPreviewUnits = 240;
// How much of what both sides share shows before the first difference.
constexpr qsizetype kSharedContextUnits = 24;

bool deletedHere(const SyncConflictCard& card)
{
    return isDeletedRowPayload(card.conflict.localPayload);
}

bool deletedElsewhere(const SyncConflictCard& card)
{
    return isDeletedRowPayload(card.conflict.remotePayload);
}

// Null, "", [] and {} all read "(empty)", so a cleared field does not leave a blank on the card.
// Zero and false count as values and come out as "0" and "false". Strings are taken directly
// because dump() would add quotes and escapes.
QString valueText(const Json& value)
{
    if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty()) ||
        (value.is_array() && value.empty()) || (value.is_object() && value.empty()))
        return QStringLiteral("(empty)");
    if (value.is_string())
        return fromStd(value.get<std::string>());
    return fromStd(value.dump());
}

// Line breaks, tabs and runs of spaces become single spaces and the ends are trimmed, so texts
// that differ only in the amount or kind of whitespace can look alike in a preview.
QString oneLine(const QString& text)
{
    return text.simplified();
}

// `text` from a little before the first place it differs from `other`.
QString fromFirstDifference(const QString& text, const QString& other)
{
    // Counts the UTF-16 units both texts share from the start. Both sizes are tested before at(),
    // since one text may be a prefix of the other.
    qsizetype same = 0;
    while (same < text.size() && same < other.size() && text.at(same) == other.at(same))
        ++same;
    // With 24 shared units or fewer the difference is already near the beginning, so the text
    // stays whole and gets no leading ellipsis.
    if (same <= kSharedContextUnits)
        return text;
    // With 100 shared units start is 76, and the loop searches 76 to 99 for a unit that follows a
    // space. Since same is above 24 here, start is at least 1 and at(at - 1) stays in range.
    // Without a space, as in one long word, start stays at 76.
    qsizetype start = same - kSharedContextUnits;
    // From the start of the next word where there is one before the difference, never from
    // inside a surrogate pair.
    for (qsizetype at = start; at < same; ++at) {
        if (text.at(at - 1).isSpace()) {
            start = at;
            break;
        }
    }
    // start is below same, so it is a valid index even when the texts are equal. Stepping back one
    // unit takes in the first half of the pair.
    if (text.at(start).isLowSurrogate())
        --start;
    return QStringLiteral("\u2026") + text.mid(start);
}

// The ellipsis goes on after the cut, so it is not counted in the 240 units.
QString cutPreview(const QString& text)
{
    if (text.size() <= kPreviewUnits)
        return text;
    return cutToUnits(text, kPreviewUnits) + QStringLiteral("\u2026");
}

// The name of a field on a card that disputes more than one.
QString fieldName(const std::string& key)
{
    static const std::pair<const char*, const char*> names[] = {{"canonical_markdown", "Text"}, {"text", "Text"},
        {"user_note", "Note"}, {"polish_instruction", "Instruction"}, {"cover_image_url", "Cover"},
        {"cover_image_data_uri", "Cover image"}, {"cover_image_prompt", "Cover prompt"}};
    for (const auto& [from, to] : names) {
        if (key == from)
            return QString::fromLatin1(to);
    }
    // Unlisted keys are made readable from the key itself: "voice_name" becomes "Voice name", with
    // only the first letter raised.
    QString name = fromStd(key);
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (!name.isEmpty())
        name[0] = name.at(0).toUpper();
    return name;
}

// The field a whole version is known by, per table.
const char* mainKey(const QString& table)
{
    // Names are compared exactly, so only these plural, lowercase forms match, unlike the type
    // label lookup. A table without an entry gives null, and the preview then falls back to the
    // whole payload.
    static const std::pair<const char*, const char*> keys[] = {{"posts", "title"}, {"drafts", "canonical_markdown"},
        {"variants", "text"}, {"projects", "name"}, {"source_items", "title"}, {"bundles", "name"},
        {"style_profiles", "voice_name"}, {"scheduled_posts", "content"}, {"publish_logs", "platform"}};
    for (const auto& [name, key] : keys) {
        if (table == QLatin1String(name))
            return key;
    }
    return nullptr;
}

// Describes side; other serves only to find where a long string should start.
QString preview(const SyncConflictCard& card, const Json& side, const Json& other)
{
    if (isDeletedRowPayload(side))
        return QStringLiteral("Deleted");
    std::vector<std::string> keys = card.disputedKeys;
    // Without disputed fields, one field stands for the row. If the table is unlisted or the
    // payload lacks that field, the raw JSON is shown instead, cut to the same length.
    if (keys.empty()) {
        const char* key = mainKey(card.conflict.entityType);
        if (!key || !side.is_object() || !side.contains(key))
            return cutPreview(oneLine(fromStd(side.dump())));
        keys.push_back(key);
    }
    QStringList parts;
    for (const std::string& key : keys) {
        // A field absent from a payload is read as null and shows as "(empty)". contains() has to
        // come first because operator[] on a const object must not be given a missing key. The
        // static null gives both references something lasting to bind to.
        static const Json null;
        const Json& value = side.is_object() && side.contains(key) ? side[key] : null;
        const Json& against = other.is_object() && other.contains(key) ? other[key] : null;
        QString text = oneLine(valueText(value));
        // Two strings are compared in their one-line form, the form that is shown. A string facing
        // a missing or non-string value is shown from its beginning.
        if (value.is_string() && against.is_string())
            text = fromFirstDifference(text, oneLine(valueText(against)));
        // A single field needs no name; several are told apart by a prefix, as in "Title: A ·
        // Note: B".
        parts.append(keys.size() == 1 ? text : fieldName(key) + QStringLiteral(": ") + text);
    }
    // The limit applies to the joined text, so a long first field can push later ones off the
    // preview.
    return cutPreview(parts.join(QStringLiteral(" \u00B7 ")));
}

QString sideLabel(const QString& whose, bool inTheRow)
{
    return inTheRow ? whose + QStringLiteral(" \u00B7 in the row now") : whose;
}

} // namespace

// The order of the checks decides the wording: a row deleted on both sides reads "Deleted on
// another device", and the origin counts only when neither side is a deletion.
QString syncConflictChangeText(const SyncConflictCard& card)
{
    if (deletedElsewhere(card))
        return QStringLiteral("Deleted on another device");
    if (deletedHere(card))
        return QStringLiteral("Changed on another device after you deleted it");
    if (!card.origin)
        return QStringLiteral("Changed on this device and on another device");
    switch (*card.origin) {
    // Uses rowHeld, while the side headings use rowHoldsNow, so this sentence and the "in the row
    // now" mark come from different fields and can disagree.
    case ConflictOrigin::pulled:
        return card.rowHeld == ConflictRowHolds::theirs ? QStringLiteral("Another device's version replaced your edit")
                                                        : QStringLiteral("Also changed on another device; your edit stayed");
    case ConflictOrigin::pageSave:
        return QStringLiteral("You saved over a change from another device");
    case ConflictOrigin::keptEdit:
        return QStringLiteral("Your edit from the last session came back after this changed");
    }
    return QStringLiteral("Changed on this device and on another device");
}

// An unset origin gives the "this device" wording, and an unset rowHoldsNow adds no "in the row
// now", because an empty optional equals no value.
QString syncConflictMineLabel(const SyncConflictCard& card)
{
    return sideLabel(card.origin == ConflictOrigin::keptEdit ? QStringLiteral("Mine \u00B7 kept from your last session")
                                                             : QStringLiteral("Mine \u00B7 this device"),
        card.rowHoldsNow == ConflictRowHolds::mine);
}

QString syncConflictTheirsLabel(const SyncConflictCard& card)
{
    // A kept edit met what was written to its row since, here or elsewhere.
    return sideLabel(card.origin == ConflictOrigin::keptEdit ? QStringLiteral("Theirs \u00B7 written since")
                                                             : QStringLiteral("Theirs \u00B7 another device"),
        card.rowHoldsNow == ConflictRowHolds::theirs);
}

QString syncConflictMinePreview(const SyncConflictCard& card)
{
    return preview(card, card.conflict.localPayload, card.conflict.remotePayload);
}

QString syncConflictTheirsPreview(const SyncConflictCard& card)
{
    return preview(card, card.conflict.remotePayload, card.conflict.localPayload);
}

// The row's text is compared with mine, not theirs, so a long one begins near where it departs
// from this device's version. A card without disputed fields gives an empty string too.
QString syncConflictRowNowPreview(const SyncConflictCard& card)
{
    if (!card.rowNow || card.rowHoldsNow || card.disputedKeys.empty())
        return QString();
    return preview(card, *card.rowNow, card.conflict.localPayload);
}

QString syncConflictRelativeTime(Instant detectedAt, Instant now)
{
    // Units are truncated: 119 seconds is "1m ago", 90 minutes "1h ago", 6 days and 23 hours "6d
    // ago". Days are spans of 24 hours, not calendar days.
    const std::int64_t micros = now.micros() - detectedAt.micros();
    const std::int64_t minutes = micros / (60LL * 1'000'000);
    const std::int64_t hours = minutes / 60;
    const std::int64_t days = hours / 24;
    if (micros < 0 || minutes < 1)
        return QStringLiteral("just now");
    if (hours < 1)
        return QStringLiteral("%1m ago").arg(minutes);
    if (days < 1)
        return QStringLiteral("%1h ago").arg(hours);
    if (days < 7)
        return QStringLiteral("%1d ago").arg(days);
    // English names whatever the system locale. QDate counts months from 1, hence the minus one in
    // the index.
    static const char* const months[] = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = detectedAt.toLocalDateTime().date();
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(months[date.month() - 1])).arg(date.day());
}

QString openSyncConflictsSummary(qsizetype count)
{
    // Only 1 is singular; zero gives "0 open conflicts".
    return QStringLiteral("%1 open conflict%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString bulkResolveTitle(qsizetype count, bool keepLocal)
{
    return QStringLiteral("Resolve all %1 with %2?")
        .arg(count)
        .arg(keepLocal ? QStringLiteral("mine") : QStringLiteral("theirs"));
}

QString bulkResolveText(bool keepLocal)
{
    return keepLocal ? QStringLiteral("Local changes will be kept for all open conflicts.")
                     : QStringLiteral("Remote changes will be kept for all open conflicts.");
}

QString bulkResolveOutcome(int resolved, const QString& lastError, bool anyFailed)
{
    if (!anyFailed)
        return QStringLiteral("Resolved %1.").arg(resolved);
    // The error text is inserted last, so a "%1" inside it stays as it is instead of being taken
    // for a placeholder.
    return QStringLiteral("Resolved %1 \u00B7 last error: %2").arg(resolved).arg(lastError);
}

} // namespace corvanta
