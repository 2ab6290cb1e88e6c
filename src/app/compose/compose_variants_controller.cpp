/*
 * Drives the variants of the compose page's draft: requests them from the backend, stores the
 * answers, undoes a regeneration, fills gaps in the list, and carries out the actions on a single
 * variant. Both request paths save the editor text, push the draft, build the body from the
 * resolved style profile, post it and store the items one by one. Writes over existing texts carry
 * the text they started from, so one changed meanwhile is kept and reported. Flags in the
 * session's edit state keep list repairs from starting beside a request. Coroutines that use the
 * page after a wait check a QPointer first.
 */
#include "compose/compose_variants_controller.h"

#include "compose/composer_links.h"
#include "logging/user_error_log.h"
#include "publishing/assisted_publish_policy.h"
#include "platform/link_opener.h"
#include "writing/draft_route_request.h"

#include "compose/compose_queue_action.h"
#include "compose/compose_screen_rules.h"
#include "compose/compose_variant_rules.h"
#include "compose/variant_publish_actions.h"
#include "core/exception.h"
#include "core/text.h"
#include "core/transient_message_host.h"
#include "data/network/metered_request.h"
#include "data/network/network_providers.h"
#include "data/network/readable_error_detail.h"
#include "data/repos/draft_repo.h"
#include "data/repos/repository_providers.h"
#include "data/repos/stream_providers.h"
#include "data/repos/style_profile_repo.h"
#include "data/repos/variant_repo.h"
#include "data/sync/sync_providers.h"
#include "data/sync/sync_service.h"
#include "logging/app_logger.h"
#include "operations/analytics_service.h"
#include "platform/clipboard.h"
#include "publishing/assisted_publish_service.h"
#include "writing/platform_variant_policy.h"
#include "writing/polish_request.h"

#include <QDebug>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace corvanta {

namespace {

// Reported as the route of every usage event that goes through track().
const QString kComposeRoute = QStringLiteral("/compose");

// An outcome, followed by which answers were not stored because their variant had taken a
// newer text during the request.
QString withNewerTextsKept(const QString& outcome, const QStringList& keptNewer)
{
    // With nothing kept the outcome stands alone, with no trailing space.
    if (keptNewer.isEmpty())
        return outcome;
    return outcome + QLatin1Char(' ') + newerVariantTextsKeptMessage(keptNewer);
}

// noquote() matters here: qInfo() would otherwise put the QString in quotation marks and escape
// its special characters.
void consoleLine(const QString& line)
{
    qInfo().noquote() << line;
}

// Text for log lines and analytics. What the user reads about a failure comes from userErrorText()
// or loggedUserErrorText() instead.
QString failureText(std::exception_ptr error)
{
    return describeException(std::move(error));
}

// Analytics never holds up or fails the operation that reports.
Task<void> track(std::shared_ptr<AnalyticsService> analytics, QString name, QString status, QString area,
    AnalyticsUsageOptions options)
{
    // A null service is what analyticsOf() returns when the provider cannot be read; the event is
    // then dropped silently.
    if (!analytics)
        co_return;
    // The callers start this through runDetached() and do not wait for it, so an exception would
    // have no one to handle it and ends here.
    try {
        // The strings and options are by-value parameters, so they live in the coroutine's own
        // frame and can be moved on even though the caller has long continued.
        auto sent = analytics->trackUsage(
            std::move(name), kComposeRoute, std::move(status), std::move(area), std::move(options));
        co_await sent;
    } catch (...) {}
}

// Reading a provider can throw, and generate() and confirmPosted() call this outside their try
// blocks. Null stands for "no reporting" and is understood by track().
std::shared_ptr<AnalyticsService> analyticsOf(ProviderContainer& ref)
{
    try {
        return ref.read(analyticsServiceProvider);
    } catch (...) {
        return nullptr;
    }
}

// The object answer of a variants request; anything else fails with its own text.
Json decodeVariantsAnswer(const QString& text)
{
    // The checks build on each other: the text must parse, then be an object, and only then is
    // "variants" looked up. A failure is thrown as a FormatException, which the catch blocks of
    // generate() and regenerateVisible() turn into the page's error text.
    const std::optional<Json> answer = tryParseJson(text);
    if (!answer || !answer->is_object())
        throw FormatException(QStringLiteral("Variants answer is not a JSON object"));
    // An empty list passes. generate() then works with the locally built items alone, while
    // regenerateVisible() has nothing to store.
    const auto it = answer->find("variants");
    if (it == answer->end() || !it->is_array())
        throw FormatException(QStringLiteral("Variants answer has no \"variants\" list"));
    return *answer;
}

// Each distinct reason once, in the order of the items. Reasons "quota", " quota " and "" give the
// single entry "quota", because they are trimmed before the comparison and blank ones are skipped.
QStringList fallbackReasons(const std::vector<Json>& items)
{
    QStringList reasons;
    for (const Json& item : items) {
        const QString reason = trimText(jsonString(item, "fallback_reason"));
        if (!reason.isEmpty() && !reasons.contains(reason))
            reasons.append(reason);
    }
    return reasons;
}

// Items that carry a true "llm_used". generate() reports the rest as fallbacks: 9 items with 7
// counted here give a fallback_count of 2.
int aiCount(const std::vector<Json>& items)
{
    int count = 0;
    for (const Json& item : items)
        if (jsonBool(item, "llm_used"))
            ++count;
    return count;
}

// Plain functions rather than capturing lambdas: the coroutines below keep them across waits.
AnalyticsUsageOptions generateUsage(
    const std::optional<QString>& postId, const QString& draftId, bool nested, Json properties)
{
    // The platform stays unset because one generate event stands for all the requested platforms
    // together.
    AnalyticsUsageOptions o;
    o.postId = postId;
    o.draftId = draftId;
    o.nestedInAutoFlow = nested;
    o.properties = std::move(properties);
    return o;
}

AnalyticsUsageOptions confirmUsage(
    const QString& platform, const std::optional<QString>& postId, const QString& variantId, Json properties)
{
    // This event concerns one variant, so platform and variant id are set, while the draft id and
    // the auto-flow mark keep their defaults.
    AnalyticsUsageOptions o;
    o.platform = platform;
    o.postId = postId;
    o.variantId = variantId;
    o.properties = std::move(properties);
    return o;
}

// Counts only what the sync added or changed: the variants the draft already had are no
// sign that the timed-out request finished on the backend.
Task<int> recoverTimedOut(
    std::shared_ptr<SyncService> sync, std::shared_ptr<VariantRepo> variants, QString draftId, VariantStamps before)
{
    // The sync has to finish before the second read, since it is what brings over variants the
    // backend completed after the local timeout. Any failure is only logged and counts as nothing
    // recovered, so the caller goes on to report the original timeout.
    try {
        auto run = sync->syncNow();
        co_await run;
        auto read = variants->getVariantsForDraft(draftId);
        const std::vector<Variant> after = co_await read;
        co_return countRecoveredVariants(before, after);
    } catch (...) {
        consoleLine(QStringLiteral("compose.variants.recover_after_timeout_failed draftId=") + draftId +
            QStringLiteral(" error=") + failureText(std::current_exception()) + QStringLiteral(" stack="));
    }
    co_return 0;
}

} // namespace

// --- Shared steps of generate and regenerate -----------------------------------------------

ComposeVariantsController::ComposeVariantsController(ComposeSession& session, Deps deps, QObject* parent)
    : QObject(parent), session_(session), deps_(std::move(deps))
{
    // The list's repairs start when the list or the generation state changes, never from drawing.
    connect(&session_, &ComposeSession::changed, this, &ComposeVariantsController::checkListRepairs);
    // The listener can be called at a time when the controller is gone; the QPointer is null by
    // then and the delivery is ignored.
    QPointer<ComposeVariantsController> self(this);
    postedLogsSub_ = session_.ref().listen(
        publishLogsStreamProvider,
        [self](const auto&, const AsyncValue<std::vector<PublishLog>>& logs) {
            if (!self)
                return;
            // The map is rebuilt whole from each delivery instead of being merged, so a log that
            // disappears also leaves the map. A delivery without a value counts as an empty list.
            self->postedLogs_ = latestPostedLogsByVariantId(logs.valueOr({}));
            emit self->postedLogsChanged();
        },
        true);
}

// Connected to the session's change signal, so it can run many times in a row. It is cheap to
// repeat because each repair has its own flag that stops a second start while the first is
// pending.
void ComposeVariantsController::checkListRepairs()
{
    const ComposeScreenState& state = session_.state();
    const std::vector<Variant>* list = session_.variants().valueOrNull();
    // An empty list starts nothing: a draft that has no variants at all is not filled with
    // fallback texts, only one that already has some and lacks others.
    if (state.isLoading || state.loadError || !state.draftId || !list || list->empty())
        return;
    scheduleMissingBackfill(*list);
    scheduleLegacyLinkedInRepair(*list);
}

// Sends the draft ahead of a variants request. A failure is logged and not passed on, so the
// request is still made; if the backend then does not know the draft, postVariants() has a full
// sync as a second chance.
Task<void> ComposeVariantsController::pushDraft(QString draftId)
{
    try {
        auto sync = session_.ref().read(syncServiceProvider);
        co_await sync->syncDraftForVariantGeneration(draftId);
    } catch (...) {
        consoleLine(QStringLiteral("compose.variants.sync_before_generate_failed draftId=") + draftId +
            QStringLiteral(" error=") + failureText(std::current_exception()) + QStringLiteral(" stack="));
    }
}

// The draft was pushed before; a backend that still does not know it gets one full sync and
// the same request again under the same key.
Task<BackendAnswer> ComposeVariantsController::postVariants(QString draftId, Json body)
{
    // static_pointer_cast does no check at run time, so whatever the provider hands out must
    // really be an HttpClient.
    auto client = std::static_pointer_cast<HttpClient>(session_.ref().read(httpClientProvider));
    auto sync = session_.ref().read(syncServiceProvider);
    const QUrl url(draftVariantsAddress(session_.ref().read(apiBaseUrlProvider), draftId));
    DraftRouteOptions options;
    // The callback holds its own shared pointer to the sync service, so the service lives as long
    // as the callback may be called.
    options.syncOnDraftNotFound = [sync]() -> Task<void> {
        auto run = sync->syncNow();
        co_await run;
    };
    // The client is passed by reference. The local shared pointer keeps it alive until the answer
    // has arrived, which is why the call is awaited here and not handed back as a task.
    auto sent = postDraftRoute(*client, url, jsonCompact(body), std::move(options));
    co_return co_await sent;
}

// --- Generate --------------------------------------------------------------------------------

Task<void> ComposeVariantsController::generate()
{
    if (!session_.editState().draftId)
        co_return;
    // Services, ids and the base address are read before the first wait. Later steps work from
    // these copies, so they need neither the page nor the session, and the answers go to the draft
    // that was open at the start.
    QPointer<ComposeVariantsController> self(this);
    const QString draftId = *session_.editState().draftId;
    auto variantRepo = session_.ref().read(variantRepoProvider);
    auto sync = session_.ref().read(syncServiceProvider);
    const QString apiBaseUrl = session_.ref().read(apiBaseUrlProvider);
    auto analytics = analyticsOf(session_.ref());
    const std::optional<QString> postId =
        session_.activePost() ? std::optional<QString>(session_.activePost()->id) : std::nullopt;
    // Taken once at the start, so all events of one run agree even if the auto flow ends in
    // between.
    const bool nested = session_.editState().isRunningAutoFlow;
    runDetached(
        track(analytics, QStringLiteral("variants_generate"), QStringLiteral("requested"), QStringLiteral("variant"),
            generateUsage(postId, draftId, nested, Json{{"platform_count", composeVariantPlatforms().size()}})));

    // Raised before the listeners are told: a repair check that follows sees a running generation
    // and starts nothing. Every way out that still has a page must lower it again, or the repairs
    // stay blocked.
    session_.editState().isGeneratingVariants = true;
    session_.editState().variantError.reset();
    session_.notifyChanged();

    QString editorText = session_.editState().editorText;
    // Declared outside the try block because the timeout branch below it compares against these
    // stamps.
    VariantStamps before;
    // C++ does not allow co_await inside a catch handler. The exception is therefore carried out
    // of it here, so that the recovery after a timeout can wait for a sync.
    std::exception_ptr failure;
    try {
        // The user's unsaved edit is saved first; a newer text the draft took is the one sent.
        auto save = session_.saveDraftTextFirst();
        // This returned text replaces the one read above. The fallback texts and the LinkedIn
        // repair further down are built from it, so they match the draft the backend worked on.
        editorText = co_await save;
        if (!self)
            co_return;
        // Comes after the save, so that the pushed draft already holds the user's latest edit.
        auto push = pushDraft(draftId);
        co_await push;
        if (!self)
            co_return;
        // Read after the push and before the request. This one list is the base for three things:
        // the stamps for timeout recovery, the previous texts sent along, and the check that no
        // newer text is overwritten.
        const std::vector<Variant> previous = co_await variantRepo->getVariantsForDraft(draftId);
        if (!self)
            co_return;
        before = variantStamps(previous);
        const std::optional<Post> post = session_.activePost();
        const std::optional<QString> profilePostId = post ? std::optional<QString>(post->id) : std::optional<QString>();
        // Without an active post the id is empty, and the session decides which profile applies.
        auto resolve = session_.styleProfileForPost(profilePostId);
        const StyleProfile profile = co_await resolve;
        if (!self)
            co_return;
        const PreviousVariants previousByPlatform = _previousVariantsByPlatform(previous, composeVariantPlatforms());
        const Json body = _buildVariantsRequestPayload(composeVariantsRequestInput(session_.editState(), profile,
            post ? std::optional<QString>(post->contentType) : std::nullopt, composeVariantPlatforms(),
            previousByPlatform));
        auto sent = postVariants(draftId, body);
        const BackendAnswer answer = co_await sent;
        if (!answer.succeeded()) {
            // The detail is logged even when it is missing, as a JSON null, so failed requests
            // have the same keys in the log.
            const std::optional<QString> detail = readableErrorDetailFromBody(answer.text);
            composeLogInfo(QStringLiteral("compose.variants.request_failed"),
                Json{{"draft_id", toStd(draftId)}, {"status_code", answer.status},
                    {"detail", detail ? Json(toStd(*detail)) : Json(nullptr)}});
            // Status 503 with the detail "Busy" reads "Generate failed: 503 (Busy)"; without a
            // detail, or with an empty one, it ends after the number. The exception goes to the
            // catch block below.
            throw AppException(detail && !detail->isEmpty()
                    ? QStringLiteral("Generate failed: %1 (%2)").arg(answer.status).arg(*detail)
                    : QStringLiteral("Generate failed: %1").arg(answer.status));
        }
        // From here the run does not stop when the page is closed: the answer has been produced
        // and is still stored. Only the lines that touch the session ask for self.
        const Json decoded = decodeVariantsAnswer(answer.text);
        if (self)
            captureStyleMetaFromResponse(session_.editState(), decoded);
        // Platforms the answer left out get a locally built item, so the counts and the storing
        // loop below cover those as well.
        const std::vector<Json> items = _ensureExpectedVariantsPresent(editorText, variantAnswerItems(decoded));
        const int n = static_cast<int>(items.size());
        const int a = aiCount(items);
        const QStringList reasons = fallbackReasons(items);

        // Two views of the same list. The first is keyed by platform, and a later insert replaces
        // an earlier one: bodies "A" then "B" for one platform leave "B". The second is keyed by
        // variant id and keeps both, since each variant is guarded by its own text.
        QHash<QString, QString> newestPrevious;
        QHash<QString, QString> sentBodies;
        for (const Variant& v : previous) {
            newestPrevious.insert(trimText(v.platform).toLower(), v.body);
            sentBodies.insert(v.id, v.body);
        }
        int changedCount = 0;
        int repaired = 0;
        QStringList keptNewer;
        for (const Json& item : items) {
            const QString platform = variantAnswerItemPlatform(item);
            const QString text = jsonString(item, "text");
            // The repair may change the text, so the result is what gets stored and compared. Only
            // items it altered are counted as repaired.
            const QString newText = _normalizeLegacyLinkedInOutlineVariant(text, editorText, platform);
            if (newText != text)
                ++repaired;
            // Stored only over the text its variant had when the request started.
            const std::optional<QString> id = jsonOptString(item, "id");
            // Empty when the item has no id or its id was not in the list at the start; there is
            // then no earlier text to hold the store to.
            const std::optional<QString> over =
                id && sentBodies.contains(*id) ? std::optional<QString>(sentBodies.value(*id)) : std::nullopt;
            auto store = variantRepo->storeGenerated(newText, draftId, platform, id, over);
            const std::optional<QString> stored = co_await store;
            // No id back means the variant had taken a newer text during the request. It is listed
            // by platform for the closing message and is not counted as changed.
            if (!stored) {
                keptNewer << platform.toUpper();
                continue;
            }
            // Compared with the newest text of the same platform, trimmed and lower-cased as in
            // the map. If it was "Hi" and is "Hi" again, nothing changed. A platform without an
            // earlier variant yields an empty string, so any non-empty text counts.
            if (newText != newestPrevious.value(trimText(platform).toLower()))
                ++changedCount;
        }
        // Logged before the check for the page, because the repaired texts have been stored
        // whether or not the page is still open.
        if (repaired > 0)
            composeLogInfo(QStringLiteral("compose.variants.legacy_linkedin_outline_repaired"),
                Json{{"draft_id", toStd(draftId)}, {"count", repaired}, {"api_base_url", toStd(apiBaseUrl)}});
        if (!self)
            co_return;
        // The state is settled first, as after a plain success. A problem named by the answer is
        // put on top of it below, since the variants themselves are stored.
        session_.editState().lastVariantsGeneratedAt = session_.services().now();
        session_.editState().isGeneratingVariants = false;
        session_.editState().variantError.reset();
        session_.notifyChanged();
        // Taken from the texts that were sent along, not from the number of variants, so variants
        // with only empty texts count as no previous ones.
        const bool hadPrevious = !previousByPlatform.empty();
        // An issue is not thrown: it takes the place of the normal outcome, both as the page's
        // error text and in the message, where it gets the failure tone.
        const std::optional<QString> issue = _variantServerIssueMessage(decoded, changedCount, hadPrevious, items);
        if (issue) {
            session_.editState().variantError = issue;
            session_.notifyChanged();
        }
        session_.services().showSnackBarWithLog(
            withNewerTextsKept(
                issue ? *issue : generateOutcomeMessage({n, a, changedCount, hadPrevious, !reasons.isEmpty()}),
                keptNewer),
            QStringLiteral("variants"), issue ? std::optional(MessageTone::failure) : std::nullopt);
        // The fallback count is the remainder: 9 items of which 6 used the model are reported as
        // 9, 6 and 3.
        runDetached(track(analytics, QStringLiteral("variants_generate"), QStringLiteral("succeeded"),
            QStringLiteral("variant"),
            generateUsage(
                postId, draftId, nested, Json{{"variant_count", n}, {"llm_count", a}, {"fallback_count", n - a}})));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    // After a timeout the backend may still have finished the work, so one sync looks for its
    // results. With none found, the run falls through to the ordinary failure path and reports the
    // first exception.
    if (isTimeoutError(failure)) {
        auto recovery = recoverTimedOut(sync, variantRepo, draftId, before);
        const int recovered = co_await recovery;
        if (recovered > 0) {
            if (!self)
                co_return;
            // Recovered variants end the run as a success: time stamp set, flag lowered, error
            // cleared. The analytics event is marked so that it can be told from an answered
            // request.
            session_.editState().lastVariantsGeneratedAt = session_.services().now();
            session_.editState().isGeneratingVariants = false;
            session_.editState().variantError.reset();
            session_.notifyChanged();
            session_.services().showSnackBarWithLog(
                QStringLiteral("Generate timed out locally, recovered %1 server variants via sync.").arg(recovered),
                QStringLiteral("variants"));
            runDetached(track(analytics, QStringLiteral("variants_generate"), QStringLiteral("succeeded"),
                QStringLiteral("variant"),
                generateUsage(
                    postId, draftId, nested, Json{{"variant_count", recovered}, {"recovered_after_timeout", true}})));
            co_return;
        }
    }
    // Log and analytics get the full description, and before the check for the page, so a failure
    // is recorded even when the page has been closed. The page itself shows the wording from
    // userErrorText().
    const QString text = failureText(failure);
    composeLogException(failure, QStringLiteral("compose.variants.generate"), Json{{"draft_id", toStd(draftId)}});
    runDetached(track(analytics, QStringLiteral("variants_generate"), QStringLiteral("failed"),
        QStringLiteral("variant"), generateUsage(postId, draftId, nested, Json{{"error", toStd(text)}})));
    if (!self)
        co_return;
    // The flag is lowered together with setting the error, before the single notification, so
    // listeners never see an error beside a running generation.
    session_.editState().isGeneratingVariants = false;
    session_.editState().variantError = QStringLiteral("Variant generation failed: ") + userErrorText(failure);
    session_.notifyChanged();
}

// Gives the timeout recovery of generate() to other callers, with the same count. They must take
// the stamps before they send their request, or changes made by it would not show.
Task<int> ComposeVariantsController::recoverAfterTimeout(QString draftId, VariantStamps before)
{
    // Both services are read before the wait; after it nothing of the controller is used.
    auto recovery = recoverTimedOut(
        session_.ref().read(syncServiceProvider), session_.ref().read(variantRepoProvider), draftId, std::move(before));
    const int recovered = co_await recovery;
    co_return recovered;
}

// --- Regenerate visible and undo ---------------------------------------------------------------

std::vector<Variant> ComposeVariantsController::visibleVariants() const
{
    // A list that has not loaded counts as empty, so callers get no variants instead of an error.
    return composeVariantFilter(session_.variants().valueOr({}), session_.state().variantPlatformFilter).visible;
}

// Requests new texts only for the platforms on view. The variants come by value, so the run keeps
// the list it was started with even when the filter or the list changes during the waits.
Task<void> ComposeVariantsController::regenerateVisible(std::vector<Variant> visible)
{
    if (!session_.editState().draftId)
        co_return;
    QPointer<ComposeVariantsController> self(this);
    const QString draftId = *session_.editState().draftId;
    // Checked before any flag is raised, so this early return leaves no state to reset.
    const QStringList platforms = regenerationPlatforms(visible);
    if (platforms.isEmpty()) {
        session_.services().showMessage(QStringLiteral("No visible platforms to regenerate"));
        co_return;
    }
    // These copies serve twice: they say which variant an answer belongs to and which text it may
    // replace, and they are what the undo puts back.
    std::vector<VariantSnapshot> saved;
    for (const Variant& v : visible)
        saved.push_back(VariantSnapshot::fromVariant(v));
    auto variantRepo = session_.ref().read(variantRepoProvider);
    const QString apiBaseUrl = session_.ref().read(apiBaseUrlProvider);

    // As in generate(), the flag is up before the notification, which keeps the list repairs out
    // while texts are being replaced one by one.
    session_.editState().isRegeneratingVisibleVariants = true;
    session_.editState().variantError.reset();
    session_.notifyChanged();

    QString editorText = session_.editState().editorText;
    std::exception_ptr failure;
    try {
        auto save = session_.saveDraftTextFirst();
        editorText = co_await save;
        if (!self)
            co_return;
        // Saved first and pushed second, as in generate(), so that the backend rewrites the
        // current draft.
        auto push = pushDraft(draftId);
        co_await push;
        if (!self)
            co_return;
        const std::optional<Post> post = session_.activePost();
        const std::optional<QString> profilePostId = post ? std::optional<QString>(post->id) : std::optional<QString>();
        auto resolve = session_.styleProfileForPost(profilePostId);
        const StyleProfile profile = co_await resolve;
        if (!self)
            co_return;
        // The newest visible text of each normalised key.
        PreviousVariants previous;
        // Later entries replace the text but keep the position of the first one. Keys k1 "A", k2
        // "B", k1 "C" become k1 "C", k2 "B", which holds the first-seen key order that
        // PreviousVariants asks for.
        for (const Variant& v : visible) {
            const QString key = _normalizedPlatform(v.platform);
            const QString text = trimText(v.body);
            // A blank text is passed over, so it does not displace an earlier text of the same
            // key.
            if (text.isEmpty())
                continue;
            auto it = std::find_if(previous.begin(), previous.end(), [&](const auto& p) { return p.first == key; });
            if (it == previous.end())
                previous.emplace_back(key, text);
            else
                it->second = text;
        }
        // Only the visible platforms are requested, where generate() asks for the full set.
        const Json body = _buildVariantsRequestPayload(composeVariantsRequestInput(session_.editState(), profile,
            post ? std::optional<QString>(post->contentType) : std::nullopt, platforms, previous));
        auto sent = postVariants(draftId, body);
        const BackendAnswer answer = co_await sent;
        if (!answer.succeeded())
            throw AppException(QStringLiteral("Regenerate failed: %1").arg(answer.status));
        // As in generate(), an answer that has arrived is stored even if the page was closed
        // meanwhile.
        const Json decoded = decodeVariantsAnswer(answer.text);
        if (self)
            captureStyleMetaFromResponse(session_.editState(), decoded);
        // No fallback items are added here: a platform the answer leaves out simply keeps the text
        // it has.
        const std::vector<Json> items = variantAnswerItems(decoded);
        const int n = static_cast<int>(items.size());
        const int a = aiCount(items);
        const QStringList reasons = fallbackReasons(items);

        int changedCount = 0;
        int repaired = 0;
        QStringList created;
        QStringList keptNewer;
        // What this run wrote over each saved copy: the undo goes back only over that.
        QHash<QString, QString> written;
        for (const Json& item : items) {
            const QString platform = variantAnswerItemPlatform(item);
            const QString text = jsonString(item, "text");
            const QString newText = _normalizeLegacyLinkedInOutlineVariant(text, editorText, platform);
            if (newText != text)
                ++repaired;
            // Trimmed so that stray spaces do not spoil the match with a saved copy. The result
            // can be empty, which is dealt with where a new variant is stored.
            std::optional<QString> id = jsonOptString(item, "id");
            if (id)
                id = trimText(*id);
            // Decides between the two branches: a saved copy that fits the item is overwritten in
            // place, and an item without one becomes a new variant.
            const std::optional<VariantSnapshot> target = regenerationTarget(saved, id, platform);
            if (target) {
                // Only over the text the request started from: a newer one stays.
                auto store = variantRepo->replaceVariantBody(target->id, target->body, newText);
                const bool stored = co_await store;
                // Refused because the text is no longer the saved one. It is not entered in
                // written either, so the undo does not take it for a text of this run.
                if (!stored) {
                    keptNewer << target->platform.toUpper();
                    continue;
                }
                // Entered even when the new text equals the old one, because it records what was
                // stored. Only a real difference raises the count that decides whether Undo is
                // offered.
                written.insert(target->id, newText);
                if (newText != target->body)
                    ++changedCount;
            } else {
                // An id that is empty after trimming is treated as no id at all, so that no
                // variant is stored under an empty one.
                const std::optional<QString> newId = id && !id->isEmpty() ? id : std::optional<QString>();
                auto store = variantRepo->storeGenerated(newText, draftId, platform, newId, std::nullopt);
                const std::optional<QString> stored = co_await store;
                if (!stored) {
                    keptNewer << platform.toUpper();
                    continue;
                }
                // The id comes from the repository and not from the answer, which may have had
                // none. The undo deletes by exactly these ids.
                created.append(*stored);
                ++changedCount;
            }
        }
        if (repaired > 0)
            composeLogInfo(QStringLiteral("compose.variants.legacy_linkedin_outline_repaired"),
                Json{{"draft_id", toStd(draftId)}, {"count", repaired}, {"api_base_url", toStd(apiBaseUrl)},
                    {"visible_platform_count", platforms.size()}});
        if (!self)
            co_return;
        session_.editState().lastVariantsGeneratedAt = session_.services().now();
        session_.editState().isRegeneratingVisibleVariants = false;
        session_.editState().variantError.reset();
        session_.notifyChanged();
        // Previous variants are taken as given: a run without visible platforms ended at the top.
        const std::optional<QString> issue = _variantServerIssueMessage(decoded, changedCount, true, items);
        if (issue) {
            session_.editState().variantError = issue;
            session_.notifyChanged();
        }
        const QString message = withNewerTextsKept(
            issue ? *issue : regenerateOutcomeMessage({n, a, changedCount, !reasons.isEmpty()}), keptNewer);
        if (session_.services().messages()) {
            // The current message is taken down first; it may still offer the Undo of an earlier
            // run.
            session_.services().messages()->hideCurrent();
            TransientMessage shown{message, 6000, std::nullopt, true};
            // Undo is offered only if something changed, and the message then stays until it is
            // dismissed instead of going after its default duration.
            if (changedCount > 0) {
                shown.durationMs = TransientMessage::kUntilDismissed;
                // The action runs long after this coroutine has ended, so it holds its own copies
                // of the ids and texts. The controller is held only through the QPointer, and a
                // click after it is gone does nothing.
                shown.action =
                    TransientMessage::Action{QStringLiteral("Undo"), [self, created, saved, written] {
                                                 if (self)
                                                     runDetached(self->undoRegeneration(created, saved, written));
                                             }};
            }
            session_.services().messages()->show(std::move(shown));
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Lowered on failure as well, since the flag blocks both list repairs for as long as it is
    // set.
    session_.editState().isRegeneratingVisibleVariants = false;
    session_.editState().variantError = QStringLiteral("Variant regeneration failed: ") +
        loggedUserErrorText(failure, QStringLiteral("compose.variants.regenerate_visible"));
    session_.notifyChanged();
}

// Reverses one run from the three records it kept: the variants it created, the copies taken
// before it, and the texts it wrote over them by variant id.
Task<void> ComposeVariantsController::undoRegeneration(
    QStringList createdIds, std::vector<VariantSnapshot> saved, QHash<QString, QString> written)
{
    QPointer<ComposeVariantsController> self(this);
    auto variantRepo = session_.ref().read(variantRepoProvider);
    QStringList keptNewer;
    try {
        // Variants the run added are deleted by id. They have no saved copy, so the loop after
        // this one does not bring them back.
        for (const QString& id : createdIds)
            co_await variantRepo->deleteVariantById(id);
        // A copy goes back only over what the run wrote (or the copy itself where it wrote
        // nothing); a text changed since, here or on another device, stays.
        for (const VariantSnapshot& copy : saved) {
            // Each variant is read again just before it is handled, because it may have been
            // deleted or edited since the run.
            const std::optional<Variant> current = co_await variantRepo->getVariantById(copy.id);
            bool restored = true;
            if (!current) {
                // A variant deleted in the meantime is created again under its old id, with its
                // old draft and platform.
                auto recreate =
                    variantRepo->storeGenerated(copy.body, copy.draftId, copy.platform, copy.id, std::nullopt);
                restored = (co_await recreate).has_value();
            } else {
                // The middle argument is the text that must still be there. With saved "A" and
                // written "B", the variant returns to "A" only while it reads "B". If the run
                // wrote nothing, "A" is expected and replaced by "A", so the text stays as it is.
                auto revert = variantRepo->replaceVariantBody(copy.id, written.value(copy.id, copy.body), copy.body);
                restored = co_await revert;
            }
            // A variant that was not put back is named in the closing message, like the kept ones
            // after a request.
            if (!restored)
                keptNewer << copy.platform.toUpper();
        }
    } catch (...) {
        if (self)
            session_.services().showFailure(QStringLiteral("Undo failed: ") +
                loggedUserErrorText(std::current_exception(), QStringLiteral("compose.variants.undo")));
        co_return;
    }
    if (self)
        session_.services().showMessage(withNewerTextsKept(
            QStringLiteral("Reverted regenerated variants (%1).").arg(saved.size()), keptNewer));
}

// --- Item actions ------------------------------------------------------------------------------

Task<void> ComposeVariantsController::openComposer(QString platform, QString text)
{
    const AssistedPublishPolicy policy = assistedPublishPolicyForPlatform(platform);
    // Copied before the link is tried, because each of the messages below tells the user that the
    // text can be pasted by hand.
    if (session_.services().clipboard())
        session_.services().clipboard()->setText(text);
    // Empty for a platform without a composer address. That is an ordinary outcome and not shown
    // as a failure.
    const std::optional<QUrl> address = composerUriForPlatform(platform, text);
    if (!address) {
        session_.services().showMessage(QStringLiteral("Copied text. No composer URL configured for ") + platform);
        co_return;
    }
    // A missing link opener counts the same as one that could not open the address.
    const bool opened = session_.services().linkOpener() && session_.services().linkOpener()->openExternal(*address);
    if (opened)
        session_.services().showMessage(policy.openedSnack);
    else
        session_.services().showFailure(QStringLiteral("Copied text. Unable to open composer for ") + platform);
}

Task<void> ComposeVariantsController::copyText(QString text)
{
    if (session_.services().clipboard())
        session_.services().clipboard()->setText(text);
    session_.services().showMessage(QStringLiteral("Copied variant text"));
    co_return;
}

Task<void> ComposeVariantsController::edit(Variant variant)
{
    // Without an edit dialog there is no way to ask for a new text, so the action does nothing.
    if (!deps_.editVariantText)
        co_return;
    QPointer<ComposeVariantsController> self(this);
    auto variantRepo = session_.ref().read(variantRepoProvider);
    const QString label = variant.platform.toUpper();
    const QString title = QStringLiteral("Edit %1 variant").arg(label);
    auto ask = deps_.editVariantText(title, variant);
    const std::optional<TextEdit> result = co_await ask;
    // No result means that the dialog gave back no edit; nothing is written and nothing is shown.
    if (!self || !result)
        co_return;
    // Checked after trimming, so a text of only spaces is refused as empty too.
    const QString saved = trimText(result->text);
    if (saved.isEmpty()) {
        session_.services().showFailure(QStringLiteral("Variant text cannot be empty"));
        co_return;
    }
    // The text may come back shorter. It is this limited form that is compared and saved, while
    // the trimmed input is kept to tell whether anything was cut.
    const QString stored = enforcePlatformVariantLimit(variant.platform, saved);
    // Unchanged text is not written: the variant may have taken a newer text meanwhile.
    if (result->text == result->base || stored == result->base)
        co_return;
    // Both records set only the body: the text the edit began from and the new one. The repository
    // needs the pair to recognise a text that changed while the dialog was open.
    VariantsCompanion base;
    base.body = result->base;
    VariantsCompanion edit;
    edit.body = stored;
    auto save = variantRepo->saveEdit(variant.id, base, edit);
    const repo::EditOutcome outcome = co_await save;
    if (!self || !outcome.found)
        co_return;
    // A conflict has its own message, and the success text below must not follow it.
    if (outcome.conflict) {
        session_.services().showMessage(repo::kEditConflictMessage);
        co_return;
    }
    // Shorter than the input means the limit cut it: 300 typed and 280 stored, with a limit of
    // 280, adds "(trimmed to 280 chars)". These are QString lengths in UTF-16 units, so many emoji
    // count as two.
    const std::optional<int> limit = platformCharLimit(variant.platform);
    session_.services().showMessage(limit && stored.size() < saved.size()
            ? QStringLiteral("Updated %1 variant (trimmed to %2 chars)").arg(label).arg(*limit)
            : QStringLiteral("Updated %1 variant").arg(label));
}

Task<void> ComposeVariantsController::remove(Variant variant)
{
    QPointer<ComposeVariantsController> self(this);
    // Taken before the question is asked, so a confirmed delete is carried out even if the page
    // closes meanwhile. Only the message at the end needs the page.
    auto variantRepo = session_.ref().read(variantRepoProvider);
    const QString label = variant.platform.toUpper();
    auto ask = session_.services().confirm(QStringLiteral("Delete %1 variant?").arg(label),
        QStringLiteral("This removes the variant from local storage."), QStringLiteral("Delete"));
    const bool yes = co_await ask;
    if (!yes)
        co_return;
    co_await variantRepo->deleteVariantById(variant.id);
    if (self)
        session_.services().showMessage(QStringLiteral("Deleted %1 variant").arg(label));
}

// --- Repairs scheduled by the list -------------------------------------------------------------

void ComposeVariantsController::scheduleMissingBackfill(const std::vector<Variant>& variants)
{
    // A generation or regeneration stores its variants one at a time, so the list looks incomplete
    // halfway through. Filling it then would add fallbacks for platforms whose texts are about to
    // arrive.
    if (!session_.editState().draftId || session_.editState().isBackfillingMissingVariants ||
        session_.editState().isGeneratingVariants || session_.editState().isRegeneratingVisibleVariants)
        return;
    const QStringList missing = missingComposePlatforms(variants);
    // Two devices that open the same draft each fill in the platforms it lacks; once the other
    // device's copies arrive, one of them gives way.
    if (missing.isEmpty() && redundantFallbackVariants(variants).empty())
        return;
    // Raised now and not when the work begins: further change signals can come before the frame
    // ends, and each would schedule the same work again. backfillMissing() lowers it.
    session_.editState().isBackfillingMissingVariants = true;
    const QString draftId = *session_.editState().draftId;
    runAfterFrame([draftId, missing](ComposeVariantsController& c) { return c.backfillMissing(draftId, missing); });
}

// Runs after the frame with the platforms that were missing when it was scheduled. It first
// removes surplus fallback copies and then adds the missing ones, with a separate try block for
// each step so that one failing does not stop the other.
Task<void> ComposeVariantsController::backfillMissing(QString draftId, QStringList missing)
{
    QPointer<ComposeVariantsController> self(this);
    auto variantRepo = session_.ref().read(variantRepoProvider);
    // The list that scheduled this may be an older delivery (a generation storing its answer
    // one variant at a time): only platforms still missing now are filled, never twice.
    if (session_.editState().isGeneratingVariants || session_.editState().isRegeneratingVisibleVariants) {
        // A request that began between the scheduling and this point takes precedence. The flag
        // must still be lowered, or no later check could start a backfill.
        session_.editState().isBackfillingMissingVariants = false;
        co_return;
    }
    // Stays empty if the read below fails, so nothing is deleted without a current list.
    std::vector<Variant> redundant;
    try {
        auto read = variantRepo->getVariantsForDraft(draftId);
        const std::vector<Variant> current = co_await read;
        const QStringList stillMissing = missingComposePlatforms(current);
        QStringList kept;
        // Only platforms in both lists remain. If k1 and k2 were missing at scheduling and k1 has
        // been stored since, only k2 is filled. Platforms that went missing later are left to the
        // next check.
        for (const QString& platform : missing)
            if (stillMissing.contains(platform))
                kept << platform;
        missing = kept;
        redundant = redundantFallbackVariants(current);
    } catch (...) {
        // Without a current list it is unknown what is still missing, and filling from the old one
        // could create duplicates.
        missing.clear();
    }
    // Its delete reaches the backend, so the other devices drop the same copy. Only the copy as
    // read here goes: one edited since (here, or on another device and pulled) stays.
    try {
        for (const Variant& v : redundant) {
            auto removing = variantRepo->deleteRedundantVariant(v);
            co_await removing;
        }
    } catch (...) {
        consoleLine(QStringLiteral("compose.variants.backfill_duplicate_failed draft_id=") + draftId +
            QStringLiteral(" error=") + failureText(std::current_exception()) + QStringLiteral(" stack="));
    }
    try {
        for (const QString& platform : missing) {
            // Asked again before each platform, since a request can start during any of the waits
            // in this loop.
            if (self &&
                (session_.editState().isGeneratingVariants || session_.editState().isRegeneratingVisibleVariants))
                break;
            const QString text = self ? session_.editState().editorText : QString();
            auto store = variantRepo->createFallbackVariant(_composeVariantFallback(platform, text), draftId, platform);
            co_await store;
        }
    } catch (...) {
        consoleLine(QStringLiteral("compose.variants.backfill_missing_failed draft_id=") + draftId +
            QStringLiteral(" missing=") + missing.join(QLatin1Char(',')) + QStringLiteral(" error=") +
            failureText(std::current_exception()) + QStringLiteral(" stack="));
    }
    // Lowered after both steps, whether they succeeded or were logged as failed.
    if (self)
        session_.editState().isBackfillingMissingVariants = false;
}

void ComposeVariantsController::scheduleLegacyLinkedInRepair(const std::vector<Variant>& variants)
{
    // This has a flag of its own, apart from the backfill's, so the two repairs can be scheduled
    // from the same list.
    if (!session_.editState().draftId || session_.editState().isRepairingLegacyLinkedIn ||
        session_.editState().isGeneratingVariants || session_.editState().isRegeneratingVisibleVariants)
        return;
    std::vector<Variant> targets = legacyLinkedInVariants(variants);
    if (targets.empty())
        return;
    // Raised before the frame ends, for the same reason as in the backfill: repeated change
    // signals must not schedule the repair twice.
    session_.editState().isRepairingLegacyLinkedIn = true;
    const QString draftId = *session_.editState().draftId;
    runAfterFrame(
        [draftId, targets](ComposeVariantsController& c) { return c.repairLegacyLinkedIn(draftId, targets); });
}

void ComposeVariantsController::runAfterFrame(std::function<Task<void>(ComposeVariantsController&)> work)
{
    // The page can close before the frame is over, so the controller is looked up again when the
    // callback runs. The work returns a member coroutine with by-value parameters, which keeps its
    // own copies once the callback is gone.
    QPointer<ComposeVariantsController> self(this);
    session_.services().runAfterFrame([self, work = std::move(work)] {
        if (self)
            runDetached(work(*self));
    });
}

Task<void> ComposeVariantsController::repairLegacyLinkedIn(QString draftId, std::vector<Variant> targets)
{
    QPointer<ComposeVariantsController> self(this);
    auto variantRepo = session_.ref().read(variantRepoProvider);
    // Read once, so that all targets are compared with the same draft text. An empty draft gives
    // nothing to rebuild from, and the targets are then left as they are.
    const QString draft = trimText(session_.editState().editorText);
    int count = 0;
    if (!draft.isEmpty()) {
        try {
            for (const Variant& v : targets) {
                const QString newText = _normalizeLegacyLinkedInOutlineVariant(v.body, draft, v.platform);
                // Compared with the trimmed body, so a text that differs only in its outer spaces
                // is not rewritten: " A " against the result "A" is skipped.
                if (newText == trimText(v.body))
                    continue;
                // Only over the text the list showed: a newer one needs no repair from it.
                auto store = variantRepo->replaceVariantBody(v.id, v.body, newText);
                // Counts only replacements that took place; a variant edited since the list was
                // shown is left out.
                if (co_await store)
                    ++count;
            }
            if (count > 0)
                composeLogInfo(QStringLiteral("compose.variants.legacy_linkedin_outline_repaired_local"),
                    Json{{"draft_id", toStd(draftId)}, {"count", count}});
        } catch (...) {
            consoleLine(QStringLiteral("compose.variants.legacy_linkedin_outline_repair_failed draft_id=") + draftId +
                QStringLiteral(" error=") + failureText(std::current_exception()) + QStringLiteral(" stack="));
        }
    }
    // Lowered whether or not there was a draft text and whether or not the loop failed, so that a
    // later list can be checked again.
    if (self)
        session_.editState().isRepairingLegacyLinkedIn = false;
}

// --- Confirm posted, queue, export -------------------------------------------------------------

Task<void> ComposeVariantsController::confirmPosted(
    QString variantId, QString platform, QString body, std::optional<QString> initialExternalUrl)
{
    QPointer<ComposeVariantsController> self(this);
    const std::optional<Post> post = session_.activePost();
    const std::optional<QString> postId = post ? std::optional<QString>(post->id) : std::nullopt;
    auto analytics = analyticsOf(session_.ref());
    // The trimmed text is used for the length check and the reported character count, while the
    // dialog receives the body as it came.
    const QString trimmed = trimText(body);
    const std::optional<int> limit = platformCharLimit(platform);
    // Refused before the dialog opens and before any event is sent. A text of exactly the limit
    // passes.
    if (limit && trimmed.size() > *limit) {
        session_.services().showMessage(
            platformVariantLimitMessage(static_cast<int>(trimmed.size()), *limit, platform));
        co_return;
    }
    try {
        // Everything read from the page is taken before the dialog: the page may close meanwhile.
        auto publishService = session_.ref().read(assistedPublishServiceProvider);
        auto client = std::static_pointer_cast<HttpClient>(session_.ref().read(httpClientProvider));
        const QString apiBaseUrl = session_.ref().read(apiBaseUrlProvider);
        const std::shared_ptr<const Clock> clock = session_.services().clock();
        // Without a dialog there is no outcome to record, so the method ends silently.
        if (!deps_.confirmPublish)
            co_return;
        const std::optional<QString> title = post ? std::optional<QString>(post->title) : std::optional<QString>();
        auto ask = deps_.confirmPublish(platform, body, title, initialExternalUrl);
        const std::optional<AssistedPublishConfirmResult> result = co_await ask;
        // Leaving the dialog without a result changes nothing and sends no event: "requested" is
        // reported only after an outcome was chosen.
        if (!result)
            co_return;
        runDetached(
            track(analytics, QStringLiteral("publish_confirm"), QStringLiteral("requested"), QStringLiteral("publish"),
                confirmUsage(platform, postId, variantId, Json{{"char_count", trimmed.size()}})));
        // Only "posted" is sent to the backend. Any other outcome skips the request and is just
        // recorded, with the confirmation left at its defaults apart from the link.
        const bool posted = result->outcomeStatus == QLatin1String("posted");
        PublishConfirmAnswer confirm;
        confirm.externalUrl = result->externalPostUrl;
        if (posted) {
            auto request = confirmPublishedVariant(client, apiBaseUrl, variantId, result->externalPostUrl);
            confirm = co_await request;
        }
        AssistedPublishOutcome outcome;
        // After a request this is the link from its answer, otherwise the one from the dialog.
        outcome.externalUrl = confirm.externalUrl;
        outcome.mode = QStringLiteral("assisted");
        outcome.platform = platform;
        outcome.postId = postId;
        outcome.status = result->outcomeStatus;
        outcome.variantId = variantId;
        outcome.publishLogId = confirm.logId;
        // The time at which the outcome is recorded, after the dialog and the request, whatever
        // the outcome was.
        outcome.postedAt = clock->now();
        // Recorded before the check for the page, so an outcome the user has confirmed is kept
        // even if the page closed during the request.
        auto record = publishService->confirmPosted(outcome);
        co_await record;
        if (!self)
            co_return;
        session_.services().showMessage(publishOutcomeMessage(
            result->outcomeStatus, confirm.confirmed, QStringLiteral(" (saved locally). Saved locally as posted.")));
        // Asked only for a real posting, and after the message. The page may close while it is
        // open, hence the second check.
        if (posted && deps_.publishFeedback) {
            co_await deps_.publishFeedback();
            if (!self)
                co_return;
        }
        // A posting the backend did not confirm is reported as "failed" with saved_locally true,
        // although it was recorded on the device. Other outcomes are passed on under their own
        // name.
        const QString status = posted ? (confirm.confirmed ? QStringLiteral("succeeded") : QStringLiteral("failed"))
                                      : result->outcomeStatus;
        Json properties{{"saved_locally", !confirm.confirmed},
            {"has_external_url", !trimText(confirm.externalUrl.value_or(QString())).isEmpty()},
            {"outcome_status", toStd(result->outcomeStatus)}};
        if (confirm.backendError)
            properties["backend_error"] = toStd(*confirm.backendError);
        runDetached(track(analytics, QStringLiteral("publish_confirm"), status, QStringLiteral("publish"),
            confirmUsage(platform, postId, variantId, std::move(properties))));
    } catch (...) {
        // Described and reported before the check for the page, so the failure reaches analytics
        // even without a page to show it on.
        const QString text = failureText(std::current_exception());
        runDetached(track(analytics, QStringLiteral("publish_confirm"), QStringLiteral("failed"),
            QStringLiteral("publish"), confirmUsage(platform, postId, variantId, Json{{"error", toStd(text)}})));
        if (self)
            session_.services().showFailure(QStringLiteral("Confirm failed: ") +
                loggedUserErrorText(std::current_exception(), QStringLiteral("compose.variants.confirm_posted")));
    }
}

Task<void> ComposeVariantsController::queue(QString body, QString platform, QString variantId)
{
    // Bundles what the queue action needs from the page: the owning object, the navigation and the
    // clock. Queuing itself happens in queueVariantFromCompose(), and this method shows no message
    // of its own.
    ComposeQueuePage page;
    page.page = this;
    page.go = session_.services().go();
    page.clock = session_.services().clock();
    auto queued = queueVariantFromCompose(
        std::move(body), std::move(page), std::move(platform), session_.ref(), std::move(variantId));
    co_await queued;
}

Task<void> ComposeVariantsController::exportCsv()
{
    if (!session_.editState().draftId)
        co_return;
    // A copy, so the exported text, the reported number and the message all come from the same
    // list.
    const std::vector<Variant> list = session_.variants().valueOr({});
    // A list that is still loading or failed to load is answered like an empty one. The clipboard
    // is left untouched and no event is sent.
    if (!session_.variants().hasValue() || list.empty()) {
        session_.services().showMessage(QStringLiteral("No variants to export"));
        co_return;
    }
    if (session_.services().clipboard())
        session_.services().clipboard()->setText(variantsCsv(list));
    AnalyticsUsageOptions options;
    options.draftId = *session_.editState().draftId;
    // An export can happen without an active post; the event then carries only the draft id.
    options.postId = session_.activePost() ? std::optional<QString>(session_.activePost()->id) : std::nullopt;
    options.properties = Json{{"variant_count", list.size()}};
    runDetached(track(analyticsOf(session_.ref()), QStringLiteral("variants_export_csv"), QStringLiteral("succeeded"),
        QStringLiteral("export"), std::move(options)));
    session_.services().showMessage(copiedVariantsCsvMessage(static_cast<int>(list.size())));
}

} // namespace corvanta
