/*
 * Records usage events and sends them to the backend, and loads the usage summary that comes back
 * from it. The public entry points end in the awaitable track(), which drops blank names, calls
 * send() and logs the outcome; send() resolves the install id and app version, adds the context,
 * user and time, and submits one event. The fire-and-forget forms run the same coroutines
 * detached. The providers at the end wire the service to the container, with readers that look up
 * the project, post and user anew for each event.
 */
#include "operations/analytics_service.h"

#include "core/text.h"
#include "data/network/brellow_api.h"
#include "logging/app_logger.h"
#include "platform/app_info.h"
#include "account/auth_providers.h"
#include "core/platform_providers.h"
#include "data/repos/post_scope_providers.h"
#include "operations/app_identifier.h"
#include "operations/install_id_source.h"
#include "frame/version_check_service.h"

#include <QPointer>

namespace corvanta {

namespace {
const QString kTrackEvent = QStringLiteral("analytics.track");

// Gives the trimmed text, or none when the value is absent or only whitespace: " a " becomes "a"
// and "  " becomes none.
std::optional<QString> nonBlank(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = trimText(*value);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// An absent or blank value leaves the key out altogether instead of writing null or an empty
// string.
void putOptional(Json& event, const char* key, const std::optional<QString>& value)
{
    if (auto text = nonBlank(value))
        event[key] = toStd(*text);
}


// The fields of the "analytics.track" lines: the trimmed name, status and route as passed.
Json logFields(const QString& name, const std::optional<QString>& status, const std::optional<QString>& route)
{
    Json fields = Json::object();
    fields["name"] = toStd(name);
    fields["status"] = textOrNull(status);
    fields["route"] = textOrNull(route);
    return fields;
}

struct EventInput {
    QString name;
    std::optional<QString> route;
    std::optional<QString> status;
    // Not owned: it must outlive the buildEvent() call. In send() it points at that coroutine's
    // own options parameter.
    const AnalyticsTrackOptions* options;
    AnalyticsContextSnapshot context;
    std::optional<QString> userId;
    QString installId;
    QString sessionId;
    QString appVersion;
    Instant occurredAt;
};

// The event's keys in their fixed order; optional keys are left out when absent or blank.
Json buildEvent(const EventInput& in)
{
    const AnalyticsTrackOptions& o = *in.options;
    Json event = Json::object();
    event["name"] = toStd(in.name);
    putOptional(event, "status", in.status);
    putOptional(event, "route", in.route);
    putOptional(event, "platform", o.platform);
    putOptional(event, "project_id", in.context.projectId);
    // A blank post id counts as not given: with "  " in the options and "p1" as the active post,
    // the event carries "p1". Draft and variant ids have no such fallback.
    putOptional(event, "post_id", nonBlank(o.postId) ? o.postId : in.context.postId);
    putOptional(event, "draft_id", o.draftId);
    putOptional(event, "variant_id", o.variantId);
    // A blank id from the options arrives here unreplaced and is then left out, so that event has
    // no user_id even while someone is signed in.
    putOptional(event, "user_id", in.userId);
    event["install_id"] = toStd(in.installId);
    event["session_id"] = toStd(in.sessionId);
    event["app_version"] = toStd(in.appVersion);
    event["device_platform"] = "macOS";
    event["occurred_at"] = toStd(in.occurredAt.toIsoUtc());
    event["properties"] = o.properties;
    return event;
}

// The extra keys are written last, so one with the same name wins: area "editor" with an extra
// "usage_area" of "queue" yields "queue". Extra JSON that is not an object is ignored.
Json usageProperties(const QString& usageArea, bool nestedInAutoFlow, const Json& extra)
{
    Json properties = Json::object();
    properties["usage_area"] = toStd(usageArea);
    if (nestedInAutoFlow)
        properties["nested_in_auto_flow"] = true;
    if (extra.is_object())
        for (const auto& [key, value] : extra.items())
            properties[key] = value;
    return properties;
}

// Tests for a null QString, not an empty one: QString() becomes none, while "" stays a given value
// until buildEvent() drops it as blank.
std::optional<QString> optionalText(const QString& text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

// The client is taken by value so that the coroutine itself holds a share of it until the answer
// is in.
Task<Json> loadSummary(std::shared_ptr<BrellowApi> api, std::optional<int> days)
{
    auto load = api->analyticsSummary(days);
    Json summary = co_await load;
    co_return summary;
}

// Turns an exception into a task that fails. The co_return is not reached, but it makes this
// function a coroutine; without it the exception would leave the call directly instead of going
// into the task.
Task<Json> failedSummary(std::exception_ptr error)
{
    std::rethrow_exception(error);
    co_return Json();
}
} // namespace

AnalyticsService::AnalyticsService() = default;

// The session id is made from clock_, which works because members are initialized in declaration
// order and clock_ is declared before sessionId_. Keep that order in the class.
AnalyticsService::AnalyticsService(Deps deps)
    : api_(std::move(deps.api)), log_(std::move(deps.log)), enabled_(true), context_(std::move(deps.context)),
      userId_(std::move(deps.userId)), installIds_(std::move(deps.installIds)), appInfo_(std::move(deps.appInfo)),
      clock_(deps.clock ? std::move(deps.clock) : systemClock()),
      sessionId_(newAppIdentifier(QStringLiteral("session"), *clock_))
{}

// Uses new because std::make_shared cannot reach the private constructor. That constructor leaves
// enabled_ false, so track() returns before it needs the client, the log or the install id source,
// none of which are set here.
std::shared_ptr<AnalyticsService> AnalyticsService::disabled()
{
    std::shared_ptr<AnalyticsService> service(new AnalyticsService());
    service->context_ = [] { return AnalyticsContextSnapshot{}; };
    service->clock_ = systemClock();
    service->sessionId_ = QStringLiteral("disabled");
    return service;
}

// Resolves the install id and app version once and keeps them for later events. If a step throws,
// identity_ stays empty and the next event tries again.
Task<AnalyticsService::Identity> AnalyticsService::identity()
{
    if (identity_)
        co_return Identity(*identity_);
    if (!installIds_ || !appInfo_)
        throw StateError(QStringLiteral("AnalyticsService has no install id source or package information."));
    auto readInstallId = installIds_->installId();
    const QString installId = co_await readInstallId;
    const AppInfo& info = appInfo_();
    identity_ = Identity{installId, composeCurrentVersion(info.version(), info.buildNumber())};
    co_return Identity(*identity_);
}

Task<void> AnalyticsService::track(
    QString name, std::optional<QString> route, std::optional<QString> status, AnalyticsTrackOptions options)
{
    // The trimmed name is what gets sent and logged, and a name of only whitespace ends here
    // without a request or a log line.
    const QString trimmedName = trimText(name);
    if (!enabled_ || trimmedName.isEmpty())
        co_return;
    // Keeps the service alive while the request is out, whoever else lets go of it.
    const auto keepAlive = weak_from_this().lock();
    try {
        // Route and status are copied, not moved, because both log lines below read them again
        // after the send.
        auto sending = send(trimmedName, route, status, std::move(options));
        co_await sending;
        log_.logInfo(kTrackEvent, logFields(trimmedName, status, route));
    } catch (...) {
        // Every exception out of send() ends here, whether from the identity, a reader or the
        // request, which is what lets callers await track() without handling errors.
        log_.logException(std::current_exception(), kTrackEvent, logFields(trimmedName, status, route));
    }
}

Task<void> AnalyticsService::send(
    QString name, std::optional<QString> route, std::optional<QString> status, AnalyticsTrackOptions options)
{
    // The identity comes first, so the context, user and time below are read after that wait, just
    // before the event is built.
    auto readIdentity = identity();
    const Identity id = co_await readIdentity;
    EventInput input;
    input.name = name;
    input.route = route;
    input.status = status;
    input.options = &options;
    input.context = context_ ? context_() : AnalyticsContextSnapshot{};
    // A given user id, even a blank one, stands; only without one is the signed-in user asked.
    input.userId = options.userId ? options.userId : (userId_ ? userId_() : std::nullopt);
    input.installId = id.installId;
    input.sessionId = sessionId_;
    input.appVersion = id.appVersion;
    input.occurredAt = clock_->now();
    std::vector<Json> events;
    events.push_back(buildEvent(input));
    // Thrown inside the task, so track() logs it as a failed event like any failed request.
    if (!api_)
        throw StateError(QStringLiteral("AnalyticsService has no backend client."));
    auto submit = api_->submitAnalyticsEvents(std::move(events));
    co_await submit;
}

// Repacks the usage options into track options. They have no user id field, so a usage event falls
// back to the signed-in user.
Task<void> AnalyticsService::trackUsage(
    QString name, QString route, QString status, QString usageArea, AnalyticsUsageOptions options)
{
    AnalyticsTrackOptions track;
    track.platform = std::move(options.platform);
    track.postId = std::move(options.postId);
    track.draftId = std::move(options.draftId);
    track.variantId = std::move(options.variantId);
    track.properties = usageProperties(usageArea, options.nestedInAutoFlow, options.properties);
    // The local variable named track hides the method, hence the explicit this.
    auto tracking = this->track(std::move(name), std::move(route), std::move(status), std::move(track));
    co_await tracking;
}

Task<void> AnalyticsService::recordScreenView(QString route, Json properties)
{
    const QString path = trimText(route);
    if (path.isEmpty() || path == lastScreenViewPath_)
        co_return;
    // Stored before the send, so a repeat that arrives while the request is out is skipped too,
    // and a failed send does not make the same route count again. The routes /a, /a, /b, /a give
    // three events.
    lastScreenViewPath_ = path;
    AnalyticsTrackOptions options;
    options.properties = std::move(properties);
    auto tracking = track(QStringLiteral("screen_view"), path, QStringLiteral("succeeded"), std::move(options));
    co_await tracking;
}

Task<void> AnalyticsService::recordAppOpened()
{
    return track(QStringLiteral("app_opened"), QStringLiteral("/"), QStringLiteral("succeeded"));
}

void AnalyticsService::trackScreenView(const QString& route, const Json& properties)
{
    // The coroutine takes its parameters by value, so the caller's route and properties need not
    // outlive this call.
    runDetached(recordScreenView(route, properties));
}

void AnalyticsService::trackAppOpened()
{
    runDetached(recordAppOpened());
}

void AnalyticsService::track(const QString& event, const QString& route, const QString& status, const Json& properties)
{
    AnalyticsTrackOptions options;
    options.properties = properties;
    // The AnalyticsTrackOptions argument selects the awaitable overload; passing the Json itself
    // would call this method again.
    runDetached(track(QString(event), optionalText(route), optionalText(status), std::move(options)));
}

const Provider<AnalyticsContextReader> analyticsContextReaderProvider(
    QStringLiteral("analyticsContextReaderProvider"), [](Ref& ref) -> AnalyticsContextReader {
        // The resolved scope at the moment of the event, not the stored ids.
        QPointer<ProviderContainer> container(&ref.container());
        // The lookup happens on each call of the returned function, so an event gets the project
        // and post active at that time. Once the container is gone the snapshot is empty and the
        // event goes out without these ids, unless its options name a post.
        return [container]() -> AnalyticsContextSnapshot {
            if (!container)
                return {};
            AnalyticsContextSnapshot snapshot;
            if (const auto project = container->read(activeProjectProvider))
                snapshot.projectId = project->id;
            if (const auto post = container->read(activePostProvider))
                snapshot.postId = post->id;
            return snapshot;
        };
    });

const Provider<AnalyticsUserIdReader> analyticsUserIdReaderProvider(
    QStringLiteral("analyticsUserIdReaderProvider"), [](Ref& ref) -> AnalyticsUserIdReader {
        // The signed-in profile's "id"; an event never creates the sign-in controller itself.
        QPointer<ProviderContainer> container(&ref.container());
        return [container]() -> std::optional<QString> {
            if (!container || !container->exists(authControllerProvider))
                return std::nullopt;
            return container->read(authControllerProvider)->state().profileText("id");
        };
    });

const Provider<std::shared_ptr<AnalyticsService>> analyticsServiceProvider(
    QStringLiteral("analyticsServiceProvider"), [](Ref& ref) -> std::shared_ptr<AnalyticsService> {
        // Code that runs before start-up has set up the logger gets the disabled instance.
        if (!AppLogger::isInitialized())
            return AnalyticsService::disabled();
        AnalyticsService::Deps deps;
        deps.api = ref.watch(brellowApiProvider);
        deps.log = appLoggerFrameLog();
        deps.context = ref.watch(analyticsContextReaderProvider);
        deps.userId = ref.watch(analyticsUserIdReaderProvider);
        deps.installIds = ref.watch(installIdSourceProvider);
        ProviderContainer* container = &ref.container();
        // Looked up only when identity() calls it, so a failing lookup costs an event, which
        // track() logs, and not the creation of the service.
        deps.appInfo = [container]() -> const AppInfo& { return requirePlatformPlugin<AppInfo>(*container); };
        return std::make_shared<AnalyticsService>(std::move(deps));
    });

const FutureProviderFamily<Json, std::optional<int>> analyticsSummaryProvider(
    QStringLiteral("analyticsSummaryProvider"), [](Ref& ref, const std::optional<int>& days) {
        // Without a backend client (no logger, no configuration) the summary fails like a request
        // would, so the page that watches it shows the error instead of failing to open.
        std::shared_ptr<BrellowApi> api;
        // The client is fetched outside any coroutine, so an exception here would leave the
        // provider itself; failedSummary() carries it inside the returned task instead.
        try {
            api = ref.watch(brellowApiProvider);
        } catch (...) {
            return failedSummary(std::current_exception());
        }
        return loadSummary(std::move(api), days);
    });

} // namespace corvanta
