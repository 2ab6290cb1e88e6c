/*
 * Builds the JSON that a push sends for each type of synced row. testRunState puts testPushPayload
 * into a fresh run state; that function picks the payload overload for the row type held by the
 * record. The overloads share small converters that write an absent value as null, so the key is
 * still sent. Source items and posts can also lose one large field, which is then left out
 * altogether.
 */
#include "support/test_sync_payloads.h"

#include "core/text.h"
#include "data/image_data_uri.h"
#include "data/sync/api_date_time.h"

namespace corvanta::testing {

namespace {

// Compared with the bytes of a whole request body, not of the row alone. A body of exactly 95000
// still passes, since only a larger one counts as over.
constexpr qsizetype kLimit = 95000;

Json text(const QString& s)
{
    return jsonText(s);
}
Json text(const std::optional<QString>& s)
{
    // Only an absent value becomes null; an empty string is sent as an empty string.
    return s ? jsonText(*s) : Json();
}
Json number(const std::optional<double>& v)
{
    return v ? Json(*v) : Json();
}
Json list(const QStringList& items)
{
    // Starting from an array makes an empty list come out as [] and not as null.
    Json out = Json::array();
    for (const auto& i : items)
        out.push_back(jsonText(i));
    return out;
}
Json date(Instant t)
{
    return jsonText(formatApiDateTime(t));
}

// Measures the body as if this row were the only one in it, in UTF-8 bytes, so a non-ASCII letter
// counts more than once. For a post the wrapping takes 37 bytes, which leaves 94963 for the row
// before it is over the limit.
qsizetype bodyBytes(const char* table, const Json& payload)
{
    Json body = Json::object();
    body["upserts"][table] = Json::array({payload});
    body["deletes"] = Json::object();
    return jsonCompactUtf8(body).size();
}

Json payload(const SourceItem& r)
{
    Json p = {{"id", text(r.id)}, {"type", text(r.type)}, {"url", text(r.url)}, {"title", text(r.title)},
        {"user_note", text(r.userNote)}, {"tags", list(r.tags)}, {"category", text(r.category)},
        {"bundle_id", text(r.bundleId)}, {"project_id", text(r.projectId)}, {"post_id", text(r.postId)},
        {"created_at", date(r.createdAt)}, {"updated_at", date(r.updatedAt)}};
    // Trimmed only for the checks below: a URL of nothing but spaces counts as empty and is sent
    // untouched.
    const QString url = r.url ? trimText(*r.url) : QString();
    // An image item's data URI is dropped whatever its size, even at 200 bytes; any other URL goes
    // only when the body is over the limit. Erasing the key differs from sending null: the row
    // then says nothing about its URL, rather than saying that it has none.
    if (!url.isEmpty()
        && ((r.type == QLatin1String("image") && isImageDataUri(url)) || bodyBytes("source_items", p) > kLimit))
        p.erase("url");
    return p;
}

Json payload(const Project& r)
{
    return {{"id", text(r.id)}, {"name", text(r.name)}, {"description", text(r.description)},
        {"style_profile_id", text(r.styleProfileId)}, {"status", text(r.status)}, {"created_at", date(r.createdAt)},
        {"updated_at", date(r.updatedAt)}};
}

Json payload(const Post& r)
{
    // The overrides that pass through number() or text() may be absent and are then sent as null,
    // while the strictness and the voice mode switch are written as they stand.
    Json p = {{"id", text(r.id)}, {"project_id", text(r.projectId)}, {"title", text(r.title)},
        {"content_type", text(r.contentType)}, {"goal", text(r.goal)}, {"audience", text(r.audience)},
        {"style_profile_id", text(r.styleProfileId)}, {"tone_override", number(r.toneOverride)},
        {"punchiness_override", number(r.punchinessOverride)}, {"emoji_level_override", text(r.emojiLevelOverride)},
        {"confidence_override", number(r.confidenceOverride)}, {"cover_image_url", text(r.coverImageUrl)},
        {"cover_image_data_uri", text(r.coverImageDataUri)}, {"cover_image_prompt", text(r.coverImagePrompt)},
        {"humanize_strictness", r.humanizeStrictness}, {"draft_template_type", text(r.draftTemplateType)},
        {"polish_instruction", text(r.polishInstruction)}, {"voice_modes_override_enabled", r.voiceModesOverrideEnabled},
        {"voice_modes_override", list(r.voiceModesOverride)}, {"mode_strength_override", number(r.modeStrengthOverride)},
        {"status", text(r.status)}, {"created_at", date(r.createdAt)}, {"updated_at", date(r.updatedAt)}};
    // The size is taken with the image still in the row, and only the embedded cover may go; the
    // cover's URL and prompt stay. An absent or empty cover keeps its key, as removing it would
    // save next to nothing.
    if (bodyBytes("posts", p) > kLimit && r.coverImageDataUri && !r.coverImageDataUri->isEmpty())
        p.erase("cover_image_data_uri");
    return p;
}

Json payload(const Bundle& r)
{
    return {{"id", text(r.id)}, {"name", text(r.name)}, {"anchor_type", text(r.anchorType)},
        {"anchor_ref", text(r.anchorRef)}, {"canonical_draft_id", text(r.canonicalDraftId)}, {"post_id", text(r.postId)},
        {"related_variant_ids", list(r.relatedVariantIds)}, {"notes", text(r.notes)}, {"created_at", date(r.createdAt)},
        {"updated_at", date(r.updatedAt)}};
}

Json payload(const Draft& r)
{
    return {{"id", text(r.id)}, {"canonical_markdown", text(r.canonicalMarkdown)}, {"intent", text(r.intent)},
        {"tone", number(r.tone)}, {"punchiness", number(r.punchiness)}, {"emoji_level", text(r.emojiLevel)},
        {"confidence", number(r.confidence)}, {"audience", text(r.audience)}, {"post_id", text(r.postId)},
        {"content_type", text(r.contentType)}, {"polish_instruction", text(r.polishInstruction)},
        {"polish_excluded_source_ids", list(r.polishExcludedSourceIds)}, {"created_at", date(r.createdAt)},
        {"updated_at", date(r.updatedAt)}};
}

Json payload(const Variant& r)
{
    // The row's body field travels under the key "text", the one name here that differs from its
    // field by more than spelling style.
    return {{"id", text(r.id)}, {"draft_id", text(r.draftId)}, {"platform", text(r.platform)}, {"text", text(r.body)},
        {"created_at", date(r.createdAt)}, {"updated_at", date(r.updatedAt)}};
}

Json payload(const PublishLog& r)
{
    // A log without a posting time sends posted_at as null; the other dates are always written.
    return {{"id", text(r.id)}, {"variant_id", text(r.variantId)}, {"post_id", text(r.postId)},
        {"platform", text(r.platform)}, {"mode", text(r.mode)}, {"status", text(r.status)},
        {"external_url", text(r.externalUrl)}, {"posted_at", r.postedAt ? date(*r.postedAt) : Json()},
        {"created_at", date(r.createdAt)}, {"updated_at", date(r.updatedAt)}};
}

Json payload(const StyleProfile& r)
{
    // The style numbers are written directly here, whereas a post's overrides of them can be null.
    return {{"id", text(r.id)}, {"voice_name", text(r.voiceName)}, {"casual_formal", r.casualFormal},
        {"punchiness", r.punchiness}, {"emoji_level", text(r.emojiLevel)}, {"confidence", r.confidence},
        {"banned_phrases", list(r.bannedPhrases)}, {"personal_traits", list(r.personalTraits)},
        {"voice_modes", list(r.voiceModes)}, {"mode_strength", r.modeStrength},
        {"preferred_discourse_markers", list(r.preferredDiscourseMarkers)},
        {"avoided_discourse_markers", list(r.avoidedDiscourseMarkers)},
        {"differentiation_points", list(r.differentiationPoints)}, {"custom_prompt", text(r.customPrompt)},
        {"surface_habits", r.surfaceHabits}, {"created_at", date(r.createdAt)}, {"updated_at", date(r.updatedAt)}};
}

Json payload(const ScheduledPost& r)
{
    return {{"id", text(r.id)}, {"variant_id", text(r.variantId)}, {"post_id", text(r.postId)},
        {"platform", text(r.platform)}, {"content", text(r.content)}, {"scheduled_for", date(r.scheduledFor)},
        {"status", text(r.status)}, {"external_url", text(r.externalUrl)}, {"created_at", date(r.createdAt)},
        {"updated_at", date(r.updatedAt)}};
}

} // namespace

Json testPushPayload(const SyncRecord& row, SyncRunState&)
{
    // The call is resolved for every row type the record can hold, so a type added to SyncRecord
    // does not compile here until it has a payload overload above.
    return std::visit([](const auto& r) { return payload(r); }, row);
}

SyncRunState testRunState()
{
    SyncRunState state;
    // Without this the state would keep its default payloadOf; nothing else in it is changed.
    state.payloadOf = testPushPayload;
    return state;
}

} // namespace corvanta::testing
