/*
 * Turns a synced row, read by wire key through SyncRowReader, into the companion structs of the
 * database tables. Where a column needs a value, a fallback replaces one the reader does not
 * yield; nullable columns keep the empty optional instead. The functions hold no state and store
 * nothing themselves, so the same input gives the same columns. The keys match those the payload
 * builders write, so renaming one means changing both directions.
 */
#include "data/sync/sync_row_columns.h"

#include "data/normalizers/content_type_utils.h"
#include "data/normalizers/discourse_marker_settings.h"
#include "data/sync/sync_row_reader.h"

namespace corvanta {

ProjectsCompanion projectColumns(const SyncRowReader& in)
{
    ProjectsCompanion c;
    c.name = in.plainText("name").value_or(QStringLiteral("Untitled project"));
    c.description = in.plainText("description");
    c.styleProfileId = in.plainText("style_profile_id");
    c.status = in.plainText("status").value_or(QStringLiteral("active"));
    return c;
}

BundlesCompanion bundleColumns(const SyncRowReader& in)
{
    BundlesCompanion c;
    c.name = in.plainText("name").value_or(QStringLiteral("Untitled bundle"));
    c.anchorType = in.plainText("anchor_type").value_or(QStringLiteral("youtube"));
    c.anchorRef = in.plainText("anchor_ref");
    c.canonicalDraftId = in.plainText("canonical_draft_id");
    c.postId = in.plainText("post_id");
    c.notes = in.plainText("notes");
    c.relatedVariantIds = in.textList("related_variant_ids");
    return c;
}

VariantsCompanion variantColumns(const SyncRowReader& in)
{
    VariantsCompanion c;
    // A missing draft id would turn into an empty string here instead of an error, which is why
    // the row has to be checked for it beforehand.
    c.draftId = in.plainText("draft_id").value_or(QString());
    c.platform = in.plainText("platform").value_or(QString());
    // The wire key is `text` while the column is `body`; variantToPayload maps the pair the other
    // way.
    c.body = in.plainText("text").value_or(QString());
    return c;
}

PublishLogsCompanion publishLogColumns(const SyncRowReader& in)
{
    PublishLogsCompanion c;
    c.variantId = in.plainText("variant_id");
    c.postId = in.plainText("post_id");
    c.externalUrl = in.plainText("external_url");
    c.platform = in.plainText("platform").value_or(QString());
    c.mode = in.plainText("mode").value_or(QStringLiteral("assisted"));
    c.status = in.plainText("status").value_or(QStringLiteral("draft"));
    c.postedAt = in.time("posted_at");
    return c;
}

StyleProfilesCompanion styleProfileColumns(const SyncRowReader& in)
{
    StyleProfilesCompanion c;
    c.voiceName = in.plainText("voice_name").value_or(QStringLiteral("Tovin"));
    // The fallback replaces only an empty optional: a 0 that the reader yields stays 0 and does
    // not become 0.6.
    c.casualFormal = in.number("casual_formal").value_or(0.6);
    c.punchiness = in.number("punchiness").value_or(0.7);
    c.emojiLevel = in.plainText("emoji_level").value_or(QStringLiteral("light"));
    c.confidence = in.number("confidence").value_or(0.7);
    c.bannedPhrases = in.textList("banned_phrases");
    c.personalTraits = in.textList("personal_traits");
    c.voiceModes = in.textList("voice_modes");
    c.differentiationPoints = in.textList("differentiation_points");
    c.modeStrength = in.number("mode_strength").value_or(0.4);
    // Both lists go through one call and both columns come from its result. styleProfileToPayload
    // makes the same call on the way out, so reading a column straight from the row would bypass a
    // rule that both directions share.
    const ResolvedDiscourseMarkers markers =
        resolveDiscourseMarkers(in.textList("preferred_discourse_markers"), in.textList("avoided_discourse_markers"));
    c.preferredDiscourseMarkers = markers.preferred;
    c.avoidedDiscourseMarkers = markers.avoided;
    c.customPrompt = in.plainText("custom_prompt");
    c.surfaceHabits = in.object("surface_habits");
    return c;
}

ScheduledPostsCompanion scheduledPostColumns(const SyncRowReader& in, Instant now)
{
    ScheduledPostsCompanion c;
    c.variantId = in.plainText("variant_id");
    c.postId = in.plainText("post_id");
    c.externalUrl = in.plainText("external_url");
    c.platform = in.plainText("platform").value_or(QString());
    c.content = in.plainText("content").value_or(QString());
    // The time comes in as an argument, so no clock is read here. A publish log's `posted_at` has
    // no such fallback and may stay empty.
    c.scheduledFor = in.time("scheduled_for").value_or(now);
    c.status = in.plainText("status").value_or(QStringLiteral("queued"));
    return c;
}

SourceItemsCompanion sourceItemColumns(const SyncRowReader& in)
{
    SourceItemsCompanion c;
    c.type = in.plainText("type").value_or(QStringLiteral("note"));
    c.title = in.plainText("title");
    c.userNote = in.plainText("user_note");
    c.tags = in.textList("tags");
    c.category = in.category("category");
    c.bundleId = in.plainText("bundle_id");
    c.projectId = in.plainText("project_id");
    c.postId = in.plainText("post_id");
    return c;
}

PostsCompanion postColumns(const SyncRowReader& in)
{
    PostsCompanion c;
    c.projectId = in.plainText("project_id");
    c.title = in.plainText("title").value_or(QStringLiteral("Untitled post"));
    // The optional goes in as it is, so the normaliser also settles the content type of a row that
    // names none.
    c.contentType = normalizeContentType(in.plainText("content_type"));
    c.goal = in.plainText("goal");
    c.audience = in.plainText("audience");
    c.status = in.plainText("status").value_or(QStringLiteral("active"));
    return c;
}

DraftsCompanion draftColumns(const SyncRowReader& in)
{
    DraftsCompanion c;
    c.canonicalMarkdown = in.plainText("canonical_markdown").value_or(QString());
    c.intent = in.plainText("intent");
    c.emojiLevel = in.plainText("emoji_level");
    c.audience = in.plainText("audience");
    c.postId = in.plainText("post_id");
    // No fallback, unlike the style profile, where a missing punchiness becomes 0.7: a draft
    // without its own value has to stay distinguishable from one that was set.
    c.tone = in.number("tone");
    c.punchiness = in.number("punchiness");
    c.contentType = std::optional<QString>(normalizeContentType(in.plainText("content_type")));
    return c;
}

} // namespace corvanta
