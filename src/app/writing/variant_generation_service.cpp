/*
 * Asks the backend for platform versions of a draft and files each answer under the right variant.
 * generate and regenerateOne both run through request, the first for the whole platform list, the
 * second for one platform with regeneration forced. request reads the profile and the existing
 * variants, adds the constraints of each platform, posts the body and then picks a row for each
 * answered entry. The variants must be read before the post, because their bodies from that moment
 * go along with each write for comparison.
 */
#include "writing/variant_generation_service.h"

#include "core/text.h"
#include "data/network/http_client.h"
#include "data/repos/style_profile_repo.h"
#include "data/repos/variant_repo.h"
#include "writing/backend_answer.h"
#include "writing/draft_route_request.h"
#include "writing/platform_variant_policy.h"

#include <QHash>

#include <algorithm>

namespace corvanta {

// The base class is initialised before the members, so the message is built from `detail` before
// it is moved away.
VariantGenerationException::VariantGenerationException(int statusCode, std::optional<QString> detail)
    : AppException(serviceFailureText(QStringLiteral("Generate"), statusCode, detail)), statusCode_(statusCode),
      detail_(std::move(detail))
{}

const QStringList& VariantGenerationService::allPlatforms()
{
    static const QStringList platforms = {QStringLiteral("x"), QStringLiteral("linkedin"), QStringLiteral("threads"),
        QStringLiteral("bluesky"), QStringLiteral("reddit"), QStringLiteral("facebook"), QStringLiteral("instagram"),
        QStringLiteral("xiaohongshu"), QStringLiteral("youtube"), QStringLiteral("substack"), QStringLiteral("medium")};
    return platforms;
}

// styleProfiles is copied for its own member and moved only into notes_, since both need the repo;
// moving it twice would leave one of them with a null pointer.
VariantGenerationService::VariantGenerationService(std::shared_ptr<HttpClient> client, QString apiBaseUrl,
    std::shared_ptr<StyleProfileRepo> styleProfiles, std::shared_ptr<VariantRepo> variants,
    std::shared_ptr<PreferencesStore> preferences)
    : client_(std::move(client)), apiBaseUrl_(std::move(apiBaseUrl)), styleProfiles_(styleProfiles),
      variants_(std::move(variants)), notes_(std::move(styleProfiles), std::move(preferences))
{}

// The user's note is appended to a local copy of the policy, after the built-in style notes, so it
// affects only this request.
Task<Json> VariantGenerationService::_constraintsFor(QString platform)
{
    PlatformVariantPolicy policy = platformVariantPolicy(platform);
    auto read = notes_.getNote(platform);
    const std::optional<QString> note = co_await read;
    if (note && !note->isEmpty())
        policy.styleNotes.append(*note);
    co_return policy.toJson();
}

// The parameters are taken by value because the coroutine suspends several times and still needs
// them afterwards. `match` names the platform whose text is to be handed back in Stored, and
// `matchVariantId` the row that text should go into; without `match` no text is handed back.
Task<VariantGenerationService::Stored> VariantGenerationService::request(QString canonicalMarkdown,
    std::optional<QString> contentType, QString draftId, QStringList platforms, std::optional<QString> postId,
    double humanizeStrength, bool forceRegenerate, std::optional<QString> match, std::optional<QString> matchVariantId)
{
    auto readProfile = styleProfiles_->getProfileForPostId(postId);
    const StyleProfile profile = co_await readProfile;

    auto readVariants = variants_->getVariantsForDraft(draftId);
    const std::vector<Variant> existing = co_await readVariants;
    // What each variant held when the request started: an answer is stored only over that.
    QHash<QString, QString> sentBodies;
    // The one version each platform keeps: an answer goes into it whatever id it carries.
    QHash<QString, QString> versionOf;
    // Tells which platform a known id belongs to, so that an id in the answer can be checked
    // before it is used.
    QHash<QString, QString> platformOf;
    for (const Variant& variant : existing) {
        const QString key = normalizeVariantPlatform(variant.platform);
        sentBodies.insert(variant.id, variant.body);
        platformOf.insert(variant.id, key);
        // The first variant listed for a platform becomes its target; later ones do not replace
        // it.
        if (!versionOf.contains(key))
            versionOf.insert(key, variant.id);
    }
    // Blank bodies are left out, so a draft whose variants are all blank counts as not yet
    // generated.
    Json previous = Json::object();
    for (const Variant& variant : existing) {
        if (isBlank(variant.body))
            continue;
        previous[toStd(normalizeVariantPlatform(variant.platform))] = toStd(variant.body);
    }

    Json constraints = Json::object();
    for (const QString& platform : platforms) {
        auto build = _constraintsFor(platform);
        constraints[toStd(platform)] = co_await build;
    }

    Json body = Json::object();
    body["platforms"] = textList(platforms);
    body["style_profile_id"] = toStd(profile.id);
    body["tone"] = profile.casualFormal;
    body["punchiness"] = profile.punchiness;
    body["confidence"] = profile.confidence;
    body["emoji_level"] = toStd(profile.emojiLevel);
    body["content_type"] = contentType ? jsonText(*contentType) : Json(nullptr);
    body["canonical_markdown"] = toStd(canonicalMarkdown);
    body["voice_modes"] = textList(profile.voiceModes);
    body["mode_strength"] = profile.modeStrength;
    // A strength outside the range is pulled to its edge: 1.4 is sent as 1.0.
    body["humanize_strength"] = std::clamp(humanizeStrength, 0.0, 1.0);
    body["preferred_discourse_markers"] = textList(profile.preferredDiscourseMarkers);
    body["avoided_discourse_markers"] = textList(profile.avoidedDiscourseMarkers);
    body["surface_habits"] = profile.surfaceHabits.is_object() ? profile.surfaceHabits : Json::object();
    body["platform_constraints"] = std::move(constraints);
    // Worked out before `previous` is moved into the body. It reports whether earlier text
    // existed, not whether regeneration was forced: regenerateOne on a draft without text sends
    // regenerate as true but gets false here.
    const bool regenerated = !previous.empty();
    body["regenerate"] = forceRegenerate || regenerated;
    if (regenerated)
        body["previous_variants"] = std::move(previous);

    auto post = postDraftRoute(*client_, QUrl(draftVariantsAddress(apiBaseUrl_, draftId)), jsonCompact(body));
    const BackendAnswer answer = co_await post;
    if (!answer.succeeded())
        throw VariantGenerationException(answer.status, answer.errorDetail());

    const Json decoded = answer.object();
    Stored stored;
    stored.regenerated = regenerated;
    stored.status = answer.status;
    const auto list = decoded.find("variants");
    // A successful answer without a list of variants is no error at this point: generate reports a
    // count of zero, while regenerateOne throws because no text was matched.
    if (list == decoded.end() || !list->is_array())
        co_return stored;
    const QString wanted = match ? normalizeVariantPlatform(*match) : QString();
    for (const Json& entry : *list) {
        if (!entry.is_object())
            continue;
        const QString platform = trimText(optionalTextField(entry, "platform").value_or(QString()));
        const QString text = optionalTextField(entry, "text").value_or(QString());
        std::optional<QString> id = optionalTextField(entry, "id");
        if (platform.isEmpty())
            continue;
        // Rows are looked up by the normalised name, while the write, the limit and the report use
        // the name as answered, trimmed.
        const QString key = normalizeVariantPlatform(platform);
        const bool isMatch = match && key == wanted;
        const bool ownVersion = id && platformOf.value(*id) == key;
        // Picks the row, the caller's shown variant first. Next, an id that already belongs to
        // this platform stands, and otherwise the platform's known version replaces it. With x in
        // row a1 and medium in row b2, an x answer carrying b2 goes into a1, while a threads
        // answer carrying b2 loses its id. An unknown, non-blank id on a platform without a
        // version is kept.
        if (isMatch && matchVariantId)
            id = matchVariantId;
        else if (!ownVersion && versionOf.contains(key))
            id = versionOf.value(key);
        else if (!ownVersion && id && (isBlank(*id) || platformOf.contains(*id)))
            id.reset(); // a blank id, or another platform's version: a new row is what is meant
        // The limit is applied before storing, and the same fitted text is handed back, so what
        // regenerateOne returns equals what was offered to the repo.
        const QString fitted = enforcePlatformVariantLimit(platform, text);
        const std::optional<QString> over =
            id && sentBodies.contains(*id) ? std::optional<QString>(sentBodies.value(*id)) : std::nullopt;
        auto write = variants_->storeGenerated(fitted, draftId, platform, id, over);
        const std::optional<QString> storedId = co_await write;
        // No stored id means that the write did not take place; the platform is then listed in
        // keptNewer instead of being counted.
        const bool written = storedId.has_value();
        if (storedId) {
            // A platform answered twice goes on in the version its first answer made.
            sentBodies.insert(*storedId, fitted);
            platformOf.insert(*storedId, key);
            if (!versionOf.contains(key))
                versionOf.insert(key, *storedId);
        }
        if (written)
            ++stored.count;
        else
            stored.keptNewer.append(platform);
        // The text is handed back even when it was not written, and matchStored tells the two
        // cases apart. If several entries match, the last one stands.
        if (isMatch) {
            stored.matchText = fitted;
            stored.matchStored = written;
        }
    }
    co_return stored;
}

// Names no match, so only the counts and the platforms that were not written come back, not the
// texts.
Task<VariantGenerationResult> VariantGenerationService::generate(QString canonicalMarkdown,
    std::optional<QString> contentType, QString draftId, std::optional<QString> postId, double humanizeStrength)
{
    auto run = request(std::move(canonicalMarkdown), std::move(contentType), std::move(draftId), allPlatforms(),
        std::move(postId), humanizeStrength, false, std::nullopt);
    const Stored stored = co_await run;
    co_return VariantGenerationResult{stored.count, stored.regenerated, stored.keptNewer};
}

// `platform` is copied into the request rather than moved, because the error text below still
// needs it. The exception can carry a success status, since it reports a missing text and not a
// failed call.
Task<RegeneratedVariant> VariantGenerationService::regenerateOne(QString canonicalMarkdown, std::optional<QString> contentType,
    QString draftId, QString platform, std::optional<QString> postId, double humanizeStrength,
    std::optional<QString> shownVariantId)
{
    auto run = request(std::move(canonicalMarkdown), std::move(contentType), std::move(draftId), {platform},
        std::move(postId), humanizeStrength, true, platform, std::move(shownVariantId));
    const Stored stored = co_await run;
    if (!stored.matchText)
        throw VariantGenerationException(stored.status, QStringLiteral("No body returned for ") + platform);
    co_return RegeneratedVariant{*stored.matchText, stored.matchStored};
}

} // namespace corvanta
