/*
 * Repairs two gaps in a bundle: it creates and links a canonical draft from the linked sources,
 * and it adds variants for platforms the bundle doesn't cover yet. Both repairs gather the post,
 * style profile and voice settings, ask the backend, and turn to built-in texts when the answer
 * can't be used. The content type drives both the request and the choice of built-in text. Rows
 * are created first and attached to the bundle afterwards, because the bundle stores their ids.
 * Messages are shown only while the page is still shown.
 */
#include "publishing/bundle_repairs.h"
#include "core/transient_message_host.h"

#include "config/app_providers.h"
#include "core/text.h"
#include "data/network/http_client.h"
#include "data/network/network_providers.h"
#include "data/normalizers/content_type_utils.h"
#include "data/normalizers/style_record_inputs.h"
#include "data/repos/bundle_repo.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_providers.h"
#include "data/repos/repository_providers.h"
#include "data/repos/style_profile_repo.h"
#include "data/repos/variant_repo.h"
#include "sources/journal_context_service.h"
#include "sources/source_material_map.h"
#include "writing/backend_answer.h"
#include "writing/draft_route_request.h"

#include <QHash>

namespace corvanta {

namespace {

// An empty list becomes an empty array, not null, so list fields in the request bodies keep one
// type.
Json texts(const QStringList& list)
{
    Json out = Json::array();
    for (const QString& t : list)
        out.push_back(toStd(t));
    return out;
}

// Absent text becomes an explicit null, so the key still appears in the request body.
Json optionalJson(const std::optional<QString>& text)
{
    return text ? jsonText(*text) : Json(nullptr);
}

// The order of the arguments is the order of preference. Blank values count as absent, the chosen
// one is trimmed, and an empty string means that none had any content.
QString firstNonBlank(std::initializer_list<std::optional<QString>> values)
{
    for (const auto& v : values) {
        if (v && !isBlank(*v))
            return trimText(*v);
    }
    return {};
}

// The fixed text before and after the source list. Both members point to string literals, which
// live for the whole program, so the struct can be returned by value without owning anything.
struct FamilyPieces {
    const char* hook;
    const char* tail;
};

// Each hook ends with the "Sources:" heading and a newline, so the first source line can follow
// directly. Each tail starts with two newlines because the joined source lines end without one.
// Keep both when editing the texts, or the sections run together.
FamilyPieces piecesOf(BundleTemplateFamily family)
{
    switch (family) {
    case BundleTemplateFamily::guide:
        return {"\n\nHook: Practical guide walkthrough from this bundle.\n\nSources:\n",
            "\n\nGuide shape:\n- Setup and prerequisites\n- Step-by-step implementation\n- Verification and "
            "pitfalls\n\nTakeaway: Start with one testable path, then iterate.\n"};
    case BundleTemplateFamily::aiTool:
        return {"\n\nHook: Applied AI tool workflow pulled from this bundle.\n\nSources:\n",
            "\n\nGuide shape:\n- Use-case and setup\n- Prompt template + parameters\n- Guardrails, cost, and failure "
            "modes\n\nTakeaway: Start narrow, measure, then harden.\n"};
    case BundleTemplateFamily::general:
        break;
    }
    return {"\n\nHook: I grouped these sources into one publish wave and extracted a practical angle.\n\nSources:\n",
        "\n\nDraft shape:\n- What changed\n- Why it matters now\n- One tradeoff worth debating\n\nTakeaway: Start with "
        "a concrete step and ask for feedback.\n"};
}

using TemplateTable = QHash<QString, const char*>;

// The three tables are built once, on the first call for whichever family, and live until the
// program ends, so returning a reference is sound. Keys are matched exactly, including case. The
// texts hold bullets and Chinese characters and must be read as UTF-8.
const TemplateTable& templatesOf(BundleTemplateFamily family)
{
    static const TemplateTable guide{
        {"x", "Guide quick take:\n- Problem\n- Fix\n- Verify\nWhat edge case should I add?"},
        {"linkedin", "Guide summary:\n• Setup\n• Implementation steps\n• Verification\nWhat would you change?"},
        {"reddit",
            "Context + implementation tradeoff:\nI tested a practical guide path and saw mixed results.\nWhat "
            "should I benchmark next?"},
        {"facebook", "Guide update:\n- Setup\n- Steps\n- Pitfall to avoid\nThoughts?"},
        {"instagram",
            "Guide carousel caption:\n- Problem\n- Steps\n- Pitfall to avoid\nSave this for your next build."},
        {"xiaohongshu",
            "小红书指南笔记：\n- 场景\n- 步骤\n- 避坑点\n你最想看哪一步的实测细节？\n#经验分享 #教程 #避坑指南"},
        {"youtube",
            "Title: Practical guide breakdown\nDescription:\n- Problem\n- Implementation\n- Verification\nPinned "
            "comment: Which case should I test next?"},
        {"substack",
            "Title: Practical guide walkthrough\n\nSection outline:\n- Setup and prerequisites\n- Step-by-step "
            "implementation\n- Verification and pitfalls\n\nCTA: Which section should I expand?"},
        {"medium",
            "Title: Practical implementation guide\n\nDraft outline:\n- Problem framing\n- Implementation "
            "steps\n- Verification + pitfalls\n- Repro checklist\n\nClose: What edge case should I add?"},
    };
    static const TemplateTable aiTool{
        {"x", "AI tool guide:\n- Prompt shape\n- Guardrail\n- Cost note\nWhat tool should I compare next?"},
        {"linkedin",
            "AI workflow note:\n• Use-case\n• Prompt template\n• Guardrails and cost\nHow are you running this?"},
        {"reddit",
            "AI tooling context + tradeoff:\nI tested a prompt workflow and saw mixed results.\nWhat parameters "
            "would you tune first?"},
        {"facebook",
            "AI tool update:\n- Use-case\n- Prompt template\n- Failure mode to watch\nWould you use this flow?"},
        {"instagram",
            "AI workflow caption:\n- Use-case\n- Prompt template\n- Guardrail to watch\nWould this fit your "
            "workflow?"},
        {"xiaohongshu",
            "小红书AI工具笔记：\n- 使用场景\n- 提示词结构\n- 风险与成本\n你会先优化哪一段？\n#AI工具 #效率提升 #实测"},
        {"youtube",
            "Title: Practical AI tool workflow\nDescription:\n- Use-case\n- Prompt + parameters\n- "
            "Guardrails/cost\nPinned comment: What tool should I test next?"},
        {"substack",
            "Title: Practical AI tool guide\n\nSection outline:\n- Use-case and context\n- Prompt template + "
            "parameters\n- Guardrails, cost, and failure modes\n- Operating checklist\n\nCTA: Which tool "
            "should I benchmark next?"},
        {"medium",
            "Title: AI workflow field guide\n\nDraft outline:\n- Problem framing\n- Prompt strategy\n- "
            "Guardrails + cost controls\n- Lessons learned\n\nClose: What would you tune first?"},
    };
    static const TemplateTable general{
        {"x", "Quick build update:\n- What changed\n- Tradeoff\nWhat would you test next?"},
        {"linkedin", "Build note:\n• Context\n• Decision\n• Result to watch\nHow would you approach this?"},
        {"reddit",
            "Context + tradeoff:\nI tried a lightweight path and got mixed results.\nWhat would you change first?"},
        {"facebook", "Sharing a practical update from this build cycle.\nWhat do you think?"},
        {"instagram", "Build update caption:\n- Context\n- Key decision\n- One takeaway\nWould you try this approach?"},
        {"xiaohongshu", "小红书实测笔记：\n- 场景\n- 做法\n- 结果\n这套流程你会怎么改？\n#经验分享 #内容创作 #方法论"},
        {"youtube",
            "Title: Practical breakdown\nDescription:\n- Context\n- Tradeoff\n- Next step\nPinned comment: What "
            "should I test next?"},
        {"substack",
            "Title: Build decision breakdown\n\nSection outline:\n- Context\n- Decision + tradeoff\n- "
            "Evidence\n- Next action\n\nCTA: Which part deserves a deeper dive?"},
        {"medium",
            "Title: Build decision deep dive\n\nDraft outline:\n- Problem framing\n- Options considered\n- "
            "Chosen path + tradeoff\n- What to test next\n\nClose: How would you approach this?"},
    };
    switch (family) {
    case BundleTemplateFamily::guide:
        return guide;
    case BundleTemplateFamily::aiTool:
        return aiTool;
    // The general family leaves the switch and takes the return below, which also gives the
    // function a result for a value outside the listed cases.
    case BundleTemplateFamily::general:
        break;
    }
    return general;
}

// The post the bundle belongs to: its own, else the active one.
std::optional<QString> bundlePostIdOf(const Bundle& bundle, const std::optional<Post>& active)
{
    if (bundle.postId)
        return bundle.postId;
    // An active post with an empty id counts as no post, so callers get nothing rather than an
    // empty id.
    if (active && !active->id.isEmpty())
        return active->id;
    return std::nullopt;
}

// Without an id the repository isn't asked and the result is empty. The id is taken by reference
// across a suspension, so the caller must keep it alive until the task finishes; both callers hold
// it in a local variable.
Task<std::optional<Post>> readPost(ProviderContainer& ref, const std::optional<QString>& postId)
{
    if (!postId)
        co_return std::nullopt;
    auto repo = ref.read(postRepoProvider);
    auto read = repo->getPostById(*postId);
    co_return co_await read;
}

// No post means no overrides, which leaves the style resolvers with the profile's values alone.
std::optional<PostStyleOverrides> overridesOf(const std::optional<Post>& post)
{
    return post ? std::optional<PostStyleOverrides>(styleOverridesOf(*post)) : std::nullopt;
}

} // namespace

// The order of the tests matters. The AI tool test comes before the guide-like one, so a type that
// satisfies both gets the AI tool texts; only what is left over reaches the broader guide test. A
// type that matches none of them is general.
BundleTemplateFamily bundleTemplateFamily(const std::optional<QString>& contentType)
{
    if (isCodingGuideType(contentType))
        return BundleTemplateFamily::guide;
    if (isAiToolGuideType(contentType))
        return BundleTemplateFamily::aiTool;
    if (isGuideLikeType(contentType))
        return BundleTemplateFamily::guide;
    return BundleTemplateFamily::general;
}

// Builds a complete draft without the backend: the bundle name as heading, the family's hook, one
// line per source, then the family's tail. The result depends on the arguments alone.
QString bundleCanonicalLocalText(
    const QString& bundleName, BundleTemplateFamily family, const std::vector<SourceItem>& linkedSources)
{
    QStringList lines;
    // At most five sources are listed: with seven, the last two are left out here, though the
    // request body still carries all of them.
    for (std::size_t i = 0; i < linkedSources.size() && i < 5; ++i) {
        const SourceItem& s = linkedSources[i];
        // A source with a blank title and the note " Check this " becomes "- Check this". When
        // title, note and address are all blank, the source's type is shown so that the line isn't
        // left empty.
        QString text = firstNonBlank({s.title, s.userNote, s.url});
        lines << QStringLiteral("- ") + (text.isEmpty() ? s.type : text);
    }
    const FamilyPieces pieces = piecesOf(family);
    return QStringLiteral("# ") + bundleName + QString::fromUtf8(pieces.hook) + lines.join(u'\n') +
        QString::fromUtf8(pieces.tail);
}

// A platform without an entry in the family's table gets a one-line placeholder, so the result is
// never empty and each requested platform can still receive a variant.
QString bundleVariantTemplate(BundleTemplateFamily family, const QString& platform)
{
    const TemplateTable& table = templatesOf(family);
    if (const auto it = table.constFind(platform); it != table.constEnd())
        return QString::fromUtf8(*it);
    return QStringLiteral("Platform variant draft");
}

// Puts the gathered settings into the JSON for the draft request. It reads only its argument, so
// defaults and fallbacks must be settled before the call. Optional fields are sent as null, lists
// as arrays.
Json fromSourcesBody(const FromSourcesRequest& r)
{
    Json ids = Json::array();
    Json materials = Json::array();
    // Both arrays are filled in the same pass, so the id and the material at one index belong to
    // the same source.
    for (const auto& s : r.sources) {
        ids.push_back(toStd(s.id));
        materials.push_back(sourceMaterialMap(s));
    }
    Json body = Json::object();
    body["source_ids"] = std::move(ids);
    body["source_materials"] = std::move(materials);
    body["intent"] = toStd(intentForContentType(r.contentType));
    body["tone"] = r.controls.tone;
    body["punchiness"] = r.controls.punchiness;
    body["emoji_level"] = toStd(r.controls.emojiLevel);
    body["confidence"] = r.controls.confidence;
    body["audience"] = toStd(r.audience);
    body["length_target"] = "short";
    body["post_id"] = optionalJson(r.postId);
    body["post_title"] = toStd(r.postTitle);
    body["post_goal"] = optionalJson(r.postGoal);
    body["content_type"] = toStd(r.contentType);
    body["style_traits"] = texts(r.profile.personalTraits);
    body["voice_modes"] = texts(r.voice.voiceModes);
    body["mode_strength"] = r.voice.modeStrength;
    body["humanize_strength"] = r.humanizeStrength;
    body["preferred_discourse_markers"] = texts(r.profile.preferredDiscourseMarkers);
    body["avoided_discourse_markers"] = texts(r.profile.avoidedDiscourseMarkers);
    body["differentiation_points"] = texts(r.profile.differentiationPoints);
    // A profile whose habits aren't a JSON object, null for instance, sends an empty object, so
    // the field has the same type in each request.
    body["surface_habits"] = r.profile.surfaceHabits.is_object() ? r.profile.surfaceHabits : Json::object();
    body["personal_prompt"] = optionalJson(r.personalPrompt);
    body["banned_phrases"] = texts(r.profile.bannedPhrases);
    return body;
}

// Smaller than the draft request: it names the style profile by id and adds the voice settings and
// discourse markers, but no sources or post details. The draft itself is named by the request
// address, not in this body.
Json backfillBody(const QStringList& platforms, const StyleProfile& profile, const EffectiveVoiceModeSettings& voice,
    const QString& contentType)
{
    Json body = Json::object();
    body["platforms"] = texts(platforms);
    body["style_profile_id"] = toStd(profile.id);
    body["voice_modes"] = texts(voice.voiceModes);
    body["mode_strength"] = voice.modeStrength;
    body["preferred_discourse_markers"] = texts(profile.preferredDiscourseMarkers);
    body["avoided_discourse_markers"] = texts(profile.avoidedDiscourseMarkers);
    body["content_type"] = toStd(contentType);
    return body;
}

// Gathers the inputs, builds the local text, tries the backend, then stores and links one draft. A
// failed request doesn't end the repair, because the local text takes over. Errors while reading
// the inputs or while storing and linking lie outside the try block and reach the caller.
Task<void> generateBundleCanonicalDraft(ProviderContainer& ref, BundleRepairDeps deps, BundleReport report)
{
    if (report.linkedSources.empty()) {
        if (deps.shown())
            deps.showMessage(QStringLiteral("Link at least one source first"));
        co_return;
    }
    // Held as a copy, so the whole run works with one active post even if the user switches posts
    // during a wait.
    const std::optional<Post> active = ref.read(activePostProvider);
    const std::optional<QString> postId = bundlePostIdOf(report.bundle, active);
    auto readRecord = readPost(ref, postId);
    const std::optional<Post> record = co_await readRecord;
    // The stored record wins over the active post for style settings. The active post serves when
    // there is no post id or no record was found for it.
    const std::optional<Post> stylePost = record ? record : active;
    // Only the stored record decides the type; without one, or with an empty type, it is
    // "general_post". The value goes into the request, the local text and the stored draft, so the
    // three agree.
    const QString contentType =
        record && !record->contentType.isEmpty() ? record->contentType : QStringLiteral("general_post");

    auto profiles = ref.read(styleProfileRepoProvider);
    auto readProfile = profiles->getProfileForPostId(postId);
    const StyleProfile profile = co_await readProfile;
    const ProfileStyleValues values = styleValuesOf(profile);
    // The journal's local thoughts only: this request must not rewrite the profile.
    JournalContextService journal(ref.read(preferencesStoreProvider));
    auto compose = journal.composePersonalPrompt(profile.customPrompt);
    const std::optional<QString> personalPrompt = co_await compose;

    // The sources come from a list, which leaves inline images out and cuts long texts; the
    // request sends them whole.
    auto complete = ref.read(sourceRepoProvider)->wholeItems(report.linkedSources);
    // Must come before the request and the local text are built, since both read this list.
    report.linkedSources = co_await complete;

    FromSourcesRequest request;
    request.sources = report.linkedSources;
    request.contentType = contentType;
    request.controls = resolvePostStyleControlsForPost(overridesOf(stylePost), values);
    request.voice = resolveVoiceModeSettings(values, overridesOf(stylePost));
    // The first audience that is set wins: the record's, then the active post's, then "engineers".
    // An active post may fill this in even when a record exists but has no audience.
    request.audience = record && record->audience ? *record->audience
        : active && active->audience              ? *active->audience
                                                  : QStringLiteral("engineers");
    request.postId = postId;
    // A record's title is used as it stands. The bundle's name appears only when there is neither
    // a record nor an active post.
    request.postTitle = record ? record->title : active ? active->title : report.bundle.name;
    request.postGoal = record && record->goal ? record->goal : active ? active->goal : std::nullopt;
    // The strictness comes from the same post as the style overrides; 0.7 applies when there is no
    // post at all.
    request.humanizeStrength = stylePost ? stylePost->humanizeStrictness : 0.7;
    request.personalPrompt = personalPrompt;
    request.profile = profile;
    // Built before the request is sent, so a usable text is ready whatever the outcome.
    const QString localText =
        bundleCanonicalLocalText(report.bundle.name, bundleTemplateFamily(contentType), report.linkedSources);

    QString draftId;
    QString markdown;
    bool llmUsed = false;
    try {
        auto client = ref.read(httpClientProvider);
        auto send = postDraftRoute(*client, QUrl(draftsFromSourcesAddress(ref.read(apiBaseUrlProvider))),
            jsonCompact(fromSourcesBody(request)));
        const BackendAnswer answer = co_await send;
        // An unsuccessful answer doesn't throw. It leaves the id and markdown empty, which leads
        // to the local text just as a failed connection does.
        if (answer.succeeded()) {
            const Json object = answer.object();
            // Trimming makes a whitespace-only id or text count as empty in the choice below. A
            // field that isn't there ends up the same way.
            draftId = trimText(optionalTextField(object, "draft_id").value_or(QString()));
            markdown = trimText(optionalTextField(object, "canonical_markdown").value_or(QString()));
            llmUsed = optionalBoolField(object, "llm_used").value_or(false);
        }
    } catch (...) {
        // The built-in guide stands in; an id read before the failure still names the draft.
        markdown.clear();
        llmUsed = false;
    }

    // The stored draft gets the same controls and audience that the request carried, so its
    // settings match whichever text is saved.
    DraftOptions options;
    options.intent = intentForContentType(contentType);
    options.tone = request.controls.tone;
    options.punchiness = request.controls.punchiness;
    options.emojiLevel = request.controls.emojiLevel;
    options.confidence = request.controls.confidence;
    options.audience = request.audience;
    QString text = localText;
    // The backend's text is taken only together with its id. Id "d1" with markdown stores that
    // markdown under "d1"; id "d1" without markdown stores the local text under "d1"; with no id
    // the local text is stored and no id is passed on.
    if (!draftId.isEmpty()) {
        options.id = draftId;
        if (!markdown.isEmpty())
            text = markdown;
    } else {
        llmUsed = false;
    }
    auto drafts = ref.read(draftRepoProvider);
    auto create = drafts->createDraft(text, contentType, postId, options);
    // The link uses the id returned by the repository, not the one from the answer, because the
    // answer may have given none. If creation throws, the bundle's link stays as it was.
    const QString storedId = co_await create;
    auto bundles = ref.read(bundleRepoProvider);
    auto link = bundles->setCanonicalDraftId(report.bundle.id, storedId);
    co_await link;
    if (deps.shown())
        deps.showMessage(llmUsed ? QStringLiteral("Draft linked with AI.")
                                 : QStringLiteral("Draft linked using the built-in guide."));
}

// Finds a draft to attach to, asks the backend for the uncovered platforms, and creates variants
// from its answer or from the templates. The collected ids are added to the bundle in one call at
// the end. Failures inside the try block lead to the templates; those before or after it reach the
// caller.
Task<void> backfillBundleVariants(ProviderContainer& ref, BundleRepairDeps deps, BundleReport report)
{
    if (report.missingPlatforms.isEmpty()) {
        if (deps.shown())
            deps.showMessage(QStringLiteral("No missing platforms to backfill"));
        co_return;
    }
    const std::optional<Post> active = ref.read(activePostProvider);
    const std::optional<QString> postId = bundlePostIdOf(report.bundle, active);
    auto drafts = ref.read(draftRepoProvider);
    // The report's reference draft comes first. The latest draft for the post is looked up only
    // when the report names none, and an empty id counts as none.
    QString targetDraftId = report.referenceDraftId.value_or(QString());
    if (targetDraftId.isEmpty()) {
        auto latest = drafts->getLatestDraft(postId);
        const std::optional<Draft> draft = co_await latest;
        if (draft)
            targetDraftId = draft->id;
    }
    // A variant is created under a draft id, so without one the repair stops here, before anything
    // is created.
    if (targetDraftId.isEmpty()) {
        if (deps.shown())
            tellFailure(deps, QStringLiteral("No draft found to backfill variants"));
        co_return;
    }

    auto variants = ref.read(variantRepoProvider);
    QStringList collected;
    // Declared outside the try block because the template path needs it. If a read fails before
    // the type is worked out, the templates are chosen for "general_post"; if only the request
    // fails, the resolved type is kept.
    QString contentType = QStringLiteral("general_post");
    bool fellBack = false;
    try {
        auto readDraft = drafts->getDraftById(targetDraftId);
        const std::optional<Draft> draft = co_await readDraft;
        auto readRecord = readPost(ref, postId);
        const std::optional<Post> record = co_await readRecord;
        auto profiles = ref.read(styleProfileRepoProvider);
        auto readProfile = profiles->getProfileForPostId(postId);
        const StyleProfile profile = co_await readProfile;
        const EffectiveVoiceModeSettings voice = resolveVoiceModeSettings(styleValuesOf(profile), overridesOf(record));
        const QString draftType = draft ? trimText(draft->contentType.value_or(QString())) : QString();
        // The draft's own type wins over the post's. A draft typed "  " trims to empty, so the
        // post's type is used, or "general_post" if that is empty too.
        contentType = !draftType.isEmpty()             ? draftType
            : record && !record->contentType.isEmpty() ? record->contentType
                                                       : QStringLiteral("general_post");

        auto client = ref.read(httpClientProvider);
        // Unlike the compose page, the backfill does not sync when the backend lacks the draft.
        auto send = postDraftRoute(*client, QUrl(draftVariantsAddress(ref.read(apiBaseUrlProvider), targetDraftId)),
            jsonCompact(backfillBody(report.missingPlatforms, profile, voice, contentType)));
        const BackendAnswer answer = co_await send;
        // Turned into an exception so that a refused request takes the same path as a failed
        // connection.
        if (!answer.succeeded())
            throw std::runtime_error("variants request failed");
        const Json object = answer.object();
        const auto list = object.find("variants");
        std::vector<Json> entries;
        // A "variants" field that is absent or isn't an array leaves the list empty, and elements
        // that aren't objects are dropped. Of two objects and a string, two entries remain.
        if (list != object.end() && list->is_array()) {
            for (const Json& entry : *list) {
                if (entry.is_object())
                    entries.push_back(entry);
            }
        }
        // Checked before the first variant is created. A successful answer with no usable entry
        // thus goes to the templates instead of reporting zero variants.
        if (entries.empty())
            throw std::runtime_error("no variants returned");
        for (const Json& entry : entries) {
            const QString text = optionalTextField(entry, "text").value_or(QString());
            // An entry that names no platform is stored for "x", and one without text is stored
            // with an empty body.
            const QString platform = optionalTextField(entry, "platform").value_or(QStringLiteral("x"));
            std::optional<QString> id = optionalTextField(entry, "id");
            // An empty id is treated like an absent one, so the repository gets no id instead of
            // an empty string.
            if (id && id->isEmpty())
                id.reset();
            auto create = variants->createVariant(text, targetDraftId, platform, id);
            collected << co_await create;
        }
    } catch (...) {
        // Only a flag is set here because C++ doesn't allow co_await inside a handler. The
        // creation of the template variants has to wait until the handler has ended.
        fellBack = true;
    }
    if (fellBack) {
        // Chosen after the try block, so it sees the content type as far as it was resolved.
        const BundleTemplateFamily family = bundleTemplateFamily(contentType);
        for (const QString& platform : report.missingPlatforms) {
            auto create = variants->createVariant(bundleVariantTemplate(family, platform), targetDraftId, platform);
            collected << co_await create;
        }
    }
    auto bundles = ref.read(bundleRepoProvider);
    // Called once with the ids in order of creation, after the loops, so an exception from the
    // template loop leaves the bundle's list untouched.
    auto add = bundles->addRelatedVariantIds(report.bundle.id, collected);
    co_await add;
    // The number counts created variants, not requested platforms. Three template variants read
    // "Backfilled 3 variants (using backup generation)".
    if (deps.shown())
        deps.showMessage(QStringLiteral("Backfilled %1 variants").arg(collected.size()) +
            (fellBack ? QStringLiteral(" (using backup generation)") : QString()));
}

} // namespace corvanta
