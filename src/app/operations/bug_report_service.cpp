/*
 * Turns a user's feedback into one JSON request and reports how it went. submit checks the text
 * and the screenshot size, has buildPayload and buildMetadata gather the details, sends them and
 * then logs and tracks success or failure. Details about the user, project and post come through
 * reader functions called while the payload is built, so they reflect that moment. When such a
 * detail is missing or blank, its key is left out. The provider at the end wires the readers to
 * the container.
 */
#include "operations/bug_report_service.h"

#include "account/auth_providers.h"
#include "core/platform_providers.h"
#include "core/text.h"
#include "data/network/brellow_api.h"
#include "data/network/network_providers.h"
#include "data/repos/post_scope_providers.h"
#include "logging/app_logger.h"
#include "operations/analytics_service.h"
#include "operations/app_identifier.h"
#include "operations/install_id_source.h"
#include "platform/app_info.h"

#include <QPointer>
#include <QSysInfo>

namespace corvanta {

namespace {

// Blank text counts as missing: " " gives none and " ab " gives "ab".
std::optional<QString> nonBlankReportText(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = trimText(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// An unset reader is treated like one that answers nothing, so Deps may leave readers empty.
std::optional<QString> read(const OptionalTextReader& reader)
{
    return reader ? nonBlankReportText(reader()) : std::nullopt;
}

void putIfPresent(Json& object, const char* key, const std::optional<QString>& value)
{
    if (value)
        object[key] = toStd(*value);
}

// Accepts an id that is not a string: {"report":{"id":42}} gives "42". A missing report, or an
// absent, null or blank id, gives "bug_report", so the receipt's id is not empty.
QString reportIdOf(const Json& answer)
{
    const Json empty = Json::object();
    const Json& report =
        (answer.is_object() && answer.contains("report") && answer["report"].is_object()) ? answer["report"] : empty;
    QString id;
    if (const auto it = report.find("id"); it != report.end()) {
        if (it->is_string())
            id = fromStd(it->get<std::string>());
        else if (!it->is_null())
            id = fromStd(it->dump());
    }
    id = trimText(id);
    return id.isEmpty() ? QStringLiteral("bug_report") : id;
}

} // namespace

QString feedbackCategoryWireValue(FeedbackCategory category)
{
    return category == FeedbackCategory::featureRequest ? QStringLiteral("feature_request")
                                                        : QStringLiteral("bug_report");
}

// Base64 lets the bytes travel in a JSON string at the cost of size: 3 bytes become 4 characters.
Json BugReportAttachment::toPayload() const
{
    Json payload = Json::object();
    payload["filename"] = toStd(fileName);
    payload["mime_type"] = toStd(mimeType);
    payload["data_base64"] = bytes.toBase64().toStdString();
    return payload;
}

QString currentOsVersion()
{
    return QSysInfo::productVersion();
}

BugReportService::BugReportService(Deps deps) : deps_(std::move(deps))
{
    // The clock must be set before the id is made, since newAppIdentifier reads it. The id is made
    // once, so reports from one service share a session.
    if (!deps_.clock)
        deps_.clock = systemClock();
    sessionId_ = newAppIdentifier(QStringLiteral("feedback_session"), *deps_.clock);
}

// Version "2.1" with build "45" gives "2.1+45". A failing lookup must not stop a report, so an
// exception becomes "unknown".
QString BugReportService::readAppVersion() const
{
    try {
        if (!deps_.appInfo)
            return QStringLiteral("unknown");
        const AppInfo& info = deps_.appInfo();
        const QString version = trimText(info.version());
        const QString build = trimText(info.buildNumber());
        if (version.isEmpty() && build.isEmpty())
            return QStringLiteral("unknown");
        if (!build.isEmpty())
            return version + u'+' + build;
        return version;
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// Needs installIds to be set, while logger and osVersion may be empty: without a logger the path
// key is absent, and without osVersion the version Qt reports is used.
Task<Json> BugReportService::buildMetadata()
{
    Json metadata = Json::object();
    // The same id analytics events carry; whichever needs it first creates it.
    metadata["install_id"] = toStd(co_await deps_.installIds->installId());
    metadata["session_id"] = toStd(sessionId_);
    putIfPresent(metadata, "project_id", read(deps_.activeProjectId));
    putIfPresent(metadata, "post_id", read(deps_.activePostId));
    if (deps_.logger)
        metadata["log_file_path"] = toStd(deps_.logger->filePath);
    metadata["os_name"] = "macos";
    metadata["os_version"] = toStd(deps_.osVersion ? deps_.osVersion() : currentOsVersion());
    co_return metadata;
}

// Several parameters are references held across an await, so the caller must keep the arguments
// alive until the task ends; submit does this by awaiting it at once.
Task<Json> BugReportService::buildPayload(FeedbackCategory category, const QString& message, const QString& route,
    const std::optional<BugReportAttachment>& attachment, const QString& expectedBehavior)
{
    Json payload = Json::object();
    payload["category"] = toStd(feedbackCategoryWireValue(category));
    payload["message"] = toStd(message);
    if (!expectedBehavior.isEmpty())
        payload["expected_behavior"] = toStd(expectedBehavior);
    putIfPresent(payload, "user_id", read(deps_.userId));
    putIfPresent(payload, "user_email", read(deps_.userEmail));
    putIfPresent(payload, "user_display_name", read(deps_.userDisplayName));
    payload["route"] = toStd(route);
    payload["app_version"] = toStd(readAppVersion());
    payload["device_platform"] = "macOS";
    payload["metadata"] = co_await buildMetadata();
    if (attachment)
        payload["screenshot"] = attachment->toPayload();
    co_return payload;
}

// Takes its arguments by value so that they live in the coroutine frame while the tracking call is
// pending. Without analytics it does nothing.
Task<void> BugReportService::trackOutcome(QString route, QString status, Json properties)
{
    if (!deps_.analytics)
        co_return;
    try {
        AnalyticsTrackOptions options;
        options.userId = read(deps_.userId).value_or(QString());
        options.properties = std::move(properties);
        auto track = deps_.analytics->track(QStringLiteral("feedback_submit"), route, status, std::move(options));
        co_await track;
    } catch (...) {
        // Analytics never decides whether a report was sent.
    }
}

Task<BugReportReceipt> BugReportService::submit(FeedbackCategory category, QString message, QString route,
    std::optional<BugReportAttachment> attachment, std::optional<QString> expectedBehavior)
{
    const QString trimmedMessage = trimText(message);
    if (trimmedMessage.isEmpty())
        throw StateError(QStringLiteral("Bug details are required."));
    const QString expected = expectedBehavior ? trimText(*expectedBehavior) : QString();
    // The picker has its own size check, but an attachment can also be built without it, so the
    // limit is enforced here for every caller.
    if (attachment && attachment->byteLength() > kMaxBugReportScreenshotBytes)
        throw StateError(QStringLiteral("Screenshot must be under 2 MB."));

    const QString wire = feedbackCategoryWireValue(category);
    const bool hasScreenshot = attachment.has_value();
    // Stands outside the try below, so a failure while gathering the details goes straight to the
    // caller and is neither logged nor tracked here.
    Json payload = co_await buildPayload(category, trimmedMessage, route, attachment, expected);

    QString reportId;
    // A catch block cannot contain co_await, so the exception is kept here and the failure is
    // tracked after the block has ended.
    std::exception_ptr error;
    try {
        // Tasks are named before they are awaited: GCC 12 destroys temporaries of a co_await
        // expression twice.
        auto send = deps_.api->submitFeedback(std::move(payload));
        const Json answer = co_await send;
        reportId = reportIdOf(answer);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (deps_.logger) {
            deps_.logger->lines.logException(error, QStringLiteral("bug_report.submit"),
                Json{{"category", toStd(wire)}, {"route", toStd(route)}, {"has_screenshot", hasScreenshot}});
        }
        Json properties = Json::object();
        properties["feedback_category"] = toStd(wire);
        properties["has_screenshot"] = hasScreenshot;
        properties["error_message"] = toStd(describeException(error));
        // trackOutcome swallows tracking errors, so the exception rethrown below is still the one
        // from sending.
        auto track = trackOutcome(route, QStringLiteral("failed"), std::move(properties));
        co_await track;
        std::rethrow_exception(error);
    }

    if (deps_.logger) {
        deps_.logger->lines.logInfo(QStringLiteral("feedback.submitted"),
            Json{{"category", toStd(wire)}, {"report_id", toStd(reportId)}, {"route", toStd(route)},
                {"has_screenshot", hasScreenshot}});
    }
    Json properties = Json::object();
    properties["feedback_category"] = toStd(wire);
    properties["has_screenshot"] = hasScreenshot;
    properties["report_id"] = toStd(reportId);
    auto track = trackOutcome(route, QStringLiteral("succeeded"), std::move(properties));
    co_await track;
    co_return BugReportReceipt{reportId};
}

const Provider<std::shared_ptr<BugReportService>> bugReportServiceProvider(
    QStringLiteral("bugReportServiceProvider"), [](Ref& ref) {
        // No clock is given here, so the constructor falls back to the system clock.
        BugReportService::Deps deps;
        deps.api = ref.watch(brellowApiProvider);
        deps.analytics = ref.watch(analyticsServiceProvider);
        // Without an initialised AppLogger the logger stays empty, which skips the log lines and
        // the "log_file_path" key.
        if (AppLogger::isInitialized())
            deps.logger = BugReportService::Logger{appLoggerFrameLog(), AppLogger::instance().filePath()};
        // Each reader looks at the state at the moment a report is built.
        QPointer<ProviderContainer> container(&ref.container());
        // The readers outlive this call, so they capture the container through a guarded pointer
        // and answer none once it is gone. The key is captured as a bare pointer, which works
        // because string literals are passed below.
        const auto profileText = [container](const char* key) -> OptionalTextReader {
            return [container, key]() -> std::optional<QString> {
                // A report never creates the sign-in controller itself.
                if (!container || !container->exists(authControllerProvider))
                    return std::nullopt;
                return container->read(authControllerProvider)->state().profileText(key);
            };
        };
        deps.userId = profileText("id");
        deps.userEmail = profileText("email");
        deps.userDisplayName = profileText("displayName");
        deps.activeProjectId = [container]() -> std::optional<QString> {
            if (!container)
                return std::nullopt;
            // There may be no active project even while the container lives; "project_id" is then
            // left out of the metadata.
            const auto project = container->read(activeProjectProvider);
            return project ? std::optional<QString>(project->id) : std::nullopt;
        };
        deps.activePostId = [container]() -> std::optional<QString> {
            if (!container)
                return std::nullopt;
            const auto post = container->read(activePostProvider);
            return post ? std::optional<QString>(post->id) : std::nullopt;
        };
        deps.installIds = ref.watch(installIdSourceProvider);
        ProviderContainer* raw = &ref.container();
        deps.appInfo = [raw]() -> const AppInfo& { return requirePlatformPlugin<AppInfo>(*raw); };
        deps.osVersion = currentOsVersion;
        return std::make_shared<BugReportService>(std::move(deps));
    });

} // namespace corvanta
