/*
 * Sends texts to the backend for rewriting and stores the results over variants. polish builds one
 * request from a post, its style profile and its sources; polishText returns that text, while
 * humanizeOne adds platform instructions, cuts the text to the platform's limit and stores it.
 * humanizeStoredVariant takes another route: it pushes the variant first, then names it by id and
 * lets the backend rewrite its own copy. Both storing routes pass replaceVariantBody the text the
 * rewrite was based on, and report whether it was stored.
 */
#include "writing/humanize_service.h"

#include "core/text.h"
#include "data/network/http_client.h"
#include "data/network/metered_request.h"
#include "data/network/url_paths.h"
#include "data/repos/style_profile_repo.h"
#include "data/repos/variant_repo.h"
#include "data/sync/sync_service.h"
#include "sources/source_material_map.h"
#include "writing/backend_answer.h"
#include "writing/draft_route_request.h"
#include "writing/platform_variant_policy.h"
#include "writing/polish_request_payload.h"

namespace corvanta {

namespace {

std::optional<QString> nonBlank(const std::optional<QString>& text)
{
    // Blank text counts as absent, so a value_or after this call falls back for "  " as it does
    // for an unset value; " hi " comes back as "hi".
    if (!text || isBlank(*text))
        return std::nullopt;
    return trimText(*text);
}

} // namespace

HumanizeException::HumanizeException(int statusCode, std::optional<QString> detail)
    : AppException(serviceFailureText(QStringLiteral("Humanize"), statusCode, detail)), statusCode_(statusCode),
      detail_(std::move(detail))
{}

VariantPushException::VariantPushException(QString cause)
    : AppException(QStringLiteral("The variant's latest text could not be synced, so it was not sent")),
      cause_(std::move(cause))
{}

HumanizeService::HumanizeService(std::shared_ptr<HttpClient> client, QString apiBaseUrl,
    std::shared_ptr<StyleProfileRepo> styleProfiles, std::shared_ptr<VariantRepo> variants,
    std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<SyncService> sync)
    : client_(std::move(client)), apiBaseUrl_(std::move(apiBaseUrl)), styleProfiles_(styleProfiles),
      variants_(std::move(variants)), sync_(std::move(sync)), notes_(std::move(styleProfiles), std::move(preferences))
{}

QString HumanizeService::_clampToLimit(const QString& platform, const QString& text)
{
    const std::optional<int> limit = platformVariantCharLimit(platform);
    // Lengths are in UTF-16 units, so an emoji outside the basic plane counts as two. A platform
    // without a limit keeps its text whole.
    if (limit && text.size() > *limit)
        return cutToUnits(text, *limit);
    return text;
}

Task<HumanizeService::Polished> HumanizeService::polish(
    Post post, QString markdown, std::vector<SourceItem> sources, std::optional<QString> instruction)
{
    auto readProfile = styleProfiles_->getProfileForPostId(post.id);
    const StyleProfile profile = co_await readProfile;

    PolishRequestInput input;
    input.canonicalMarkdown = std::move(markdown);
    for (const SourceItem& item : sources)
        input.sourceMaterials.push_back(sourceMaterialMap(item));
    input.styleProfileId = profile.id;
    // An override on the post wins over the profile whenever it is set, whatever its value; the
    // emoji level must also be more than blanks to win.
    input.tone = post.toneOverride.value_or(profile.casualFormal);
    input.punchiness = post.punchinessOverride.value_or(profile.punchiness);
    input.confidence = post.confidenceOverride.value_or(profile.confidence);
    input.emojiLevel = nonBlank(post.emojiLevelOverride).value_or(profile.emojiLevel);
    input.bannedPhrases = profile.bannedPhrases;
    input.styleTraits = profile.personalTraits;
    input.voiceModes = profile.voiceModes;
    input.modeStrength = profile.modeStrength;
    input.preferredDiscourseMarkers = profile.preferredDiscourseMarkers;
    input.avoidedDiscourseMarkers = profile.avoidedDiscourseMarkers;
    input.differentiationPoints = profile.differentiationPoints;
    input.surfaceHabits = profile.surfaceHabits;
    input.personalPrompt = profile.customPrompt;
    input.polishInstruction = std::move(instruction);
    input.strictness = post.humanizeStrictness;
    input.contentType = post.contentType;
    const PreparedPolishRequest prepared = buildPolishRequestPayload(input);

    // One body, sent once: this service takes none of the compose page's smaller-body retries.
    auto send = postDraftRoute(*client_, QUrl(draftPolishPreviewAddress(apiBaseUrl_)), jsonCompact(prepared.body));
    const BackendAnswer answer = co_await send;
    if (!answer.succeeded())
        throw HumanizeException(answer.status, answer.errorDetail());
    Json decoded = answer.object();
    const QString text = trimText(optionalTextField(decoded, "canonical_markdown").value_or(QString()));
    // This exception carries the status of a request that succeeded, so the status alone does not
    // tell a caller what went wrong.
    if (text.isEmpty())
        throw HumanizeException(answer.status, QStringLiteral("Empty body returned"));
    // The whole answer travels with the text because humanizeOne still reads "llm_used" from it.
    co_return Polished{text, std::move(decoded)};
}

Task<QString> HumanizeService::polishText(Post post, QString markdown, std::vector<SourceItem> sources)
{
    // Copied out before the call: the order in which arguments are evaluated is not fixed, so
    // reading it beside std::move(post) could find it already emptied.
    const std::optional<QString> instruction = post.polishInstruction;
    auto run = polish(std::move(post), std::move(markdown), std::move(sources), instruction);
    const Polished polished = co_await run;
    co_return polished.text;
}

Task<HumanizeResult> HumanizeService::humanizeOne(
    Post post, std::vector<SourceItem> sources, Variant variant, std::optional<QString> polishInstruction)
{
    auto readNote = notes_.getNote(variant.platform);
    const std::optional<QString> note = co_await readNote;

    // The order is the caller's instruction, the post's own, then the platform note, with a blank
    // line between them. "Shorter", no post instruction and the note "no hashtags" for platform
    // "x" give "Shorter" followed by "For x: no hashtags". With no parts, no instruction is passed
    // at all.
    QStringList parts;
    if (const auto given = nonBlank(polishInstruction))
        parts.append(*given);
    if (const auto own = nonBlank(post.polishInstruction))
        parts.append(*own);
    if (note && !note->isEmpty())
        parts.append(QStringLiteral("For ") + variant.platform + QStringLiteral(": ") + *note);
    const std::optional<QString> instruction =
        parts.isEmpty() ? std::nullopt : std::optional<QString>(parts.join(QStringLiteral("\n\n")));

    // The post is moved only now, after its instruction was read. The variant's body is copied,
    // because the write below still compares against it.
    auto run = polish(std::move(post), variant.body, std::move(sources), instruction);
    const Polished polished = co_await run;
    const bool llmUsed = optionalBoolField(polished.answer, "llm_used").value_or(false);
    const QString kept = _clampToLimit(variant.platform, polished.text);
    // Only over the text sent: a newer text (an edit, another device's change pulled while the
    // request ran) is never replaced by a rewrite of the older one.
    auto write = variants_->replaceVariantBody(variant.id, variant.body, kept);
    const bool stored = co_await write;
    // The third value is true only when the limit shortened the text: 300 units cut to 280 gives
    // true. The rewrite is returned even if it was not stored.
    co_return HumanizeResult{kept, llmUsed, kept.size() < polished.text.size(), stored};
}

Task<StoredVariantRewrite> HumanizeService::humanizeStoredVariant(
    QString variantId, QString styleProfileId, double strictness, std::optional<QString> contentType)
{
    // The backend rewrites what it holds: an edit or a polish not yet pushed would be lost.
    QString pushed;
    try {
        auto push = sync_->pushVariantChange(variantId);
        // Keeps the body as the push returned it; this is the text the backend rewrites and the
        // base for the write at the end.
        pushed = (co_await push).body;
    } catch (...) {
        // Any push failure stops the run before the rewrite is requested, and its description is
        // kept as the cause.
        throw VariantPushException(describeException(std::current_exception()));
    }
    // No text is sent, only how to rewrite. An absent content type goes out as null, so the key is
    // present either way.
    const Json body{{"style_profile_id", toStd(styleProfileId)}, {"strictness", strictness},
        {"content_type", contentType ? Json(toStd(*contentType)) : Json()}};
    // Trailing slashes are stripped so that a base address with or without one gives the same
    // path, and the id is encoded to remain a single path segment.
    const QUrl url(stripTrailingSlashes(apiBaseUrl_) + QStringLiteral("/variants/") + encodePathSegment(variantId) +
        QStringLiteral("/humanize"));
    auto send = meteredPost(*client_, url, body);
    HttpResponse response = co_await send;
    auto read = readBackendAnswer(std::move(response));
    const BackendAnswer answer = co_await read;
    if (!answer.succeeded())
        throw HumanizeException(answer.status, std::nullopt);
    // With exceptions turned off, malformed JSON yields a discarded value, which is not an object;
    // it therefore ends in the same format error as a list or a bare string.
    const Json decoded = Json::parse(toStd(answer.text), nullptr, false);
    if (!decoded.is_object())
        throw FormatException(QStringLiteral("The answer is not a JSON object"));
    // A missing field, a value that is not a string and blank text all become an empty string here
    // and share one error.
    const auto field = decoded.find("text");
    const QString text =
        field != decoded.end() && field->is_string() ? fromStd(field->get<std::string>()).trimmed() : QString();
    if (text.isEmpty())
        throw AppException(QStringLiteral("Humanize returned empty text"));
    // Compares with the pushed text and not with a fresh read, so an edit made while the request
    // ran is kept and stored comes back false.
    auto store = variants_->replaceVariantBody(variantId, pushed, text);
    const bool stored = co_await store;
    co_return StoredVariantRewrite{text, stored};
}

} // namespace corvanta
