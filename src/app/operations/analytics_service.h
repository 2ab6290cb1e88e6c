#pragma once

#include "core/instant.h"
#include "core/json.h"
#include "core/registry.h"
#include "core/task.h"
#include "operations/analytics_sink.h"
#include "frame/frame_log.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

class AppInfo;
class BrellowApi;
class InstallIdSource;

// The active project and post at the moment an event is recorded.
struct AnalyticsContextSnapshot {
    std::optional<QString> projectId;
    std::optional<QString> postId;
};

using AnalyticsContextReader = std::function<AnalyticsContextSnapshot()>;
using AnalyticsUserIdReader = std::function<std::optional<QString>()>;
// The platform's package information; may throw.
using AppInfoReader = std::function<const AppInfo&()>;

struct AnalyticsTrackOptions {
    std::optional<QString> platform;
    // Blank or absent: the active post.
    std::optional<QString> postId;
    std::optional<QString> draftId;
    std::optional<QString> variantId;
    // When given (even blank) it replaces the signed-in user's id.
    std::optional<QString> userId;
    Json properties = Json::object();
};

struct AnalyticsUsageOptions {
    std::optional<QString> platform;
    std::optional<QString> postId;
    std::optional<QString> draftId;
    std::optional<QString> variantId;
    bool nestedInAutoFlow = false;
    Json properties = Json::object();
};

// The one sink of usage events. Each event is stamped with who, where and when and sent to
// the backend at once, one request per event: no queue, no batching, no retry. A failure is
// logged under "analytics.track" and never reaches the caller; the event is lost.
class AnalyticsService final : public AnalyticsSink, public std::enable_shared_from_this<AnalyticsService> {
public:
    struct Deps {
        std::shared_ptr<BrellowApi> api;
        FrameLog log;
        AnalyticsContextReader context;
        AnalyticsUserIdReader userId;
        std::shared_ptr<InstallIdSource> installIds;
        AppInfoReader appInfo;
        std::shared_ptr<Clock> clock;
    };

    // A working instance with a new "session" identifier. Make it with std::make_shared: an
    // event in flight keeps the service alive.
    explicit AnalyticsService(Deps deps);
    // Records nothing, sends nothing, logs nothing; its session id is "disabled".
    static std::shared_ptr<AnalyticsService> disabled();

    bool isEnabled() const { return enabled_; }
    const QString& sessionId() const { return sessionId_; }
    const std::optional<QString>& lastScreenViewPath() const { return lastScreenViewPath_; }

    // Completes once the event was sent or dropped; never fails. A blank name records nothing.
    Task<void> track(QString name, std::optional<QString> route = std::nullopt,
        std::optional<QString> status = std::nullopt, AnalyticsTrackOptions options = {});
    // An event about a feature being used: "usage_area" (and "nested_in_auto_flow": true when
    // nested) leads its properties.
    Task<void> trackUsage(
        QString name, QString route, QString status, QString usageArea, AnalyticsUsageOptions options = {});

    // AnalyticsSink: these start the event and return at once.
    // A route equal to the last one recorded is skipped, so only consecutive repeats drop out.
    void trackScreenView(const QString& route, const Json& properties = Json::object()) override;
    void trackAppOpened() override;
    void track(const QString& event, const QString& route, const QString& status, const Json& properties) override;

    // The awaitable forms of the two above.
    Task<void> recordScreenView(QString route, Json properties = Json::object());
    Task<void> recordAppOpened();

private:
    struct Identity {
        QString installId;
        QString appVersion;
    };
    AnalyticsService();
    Task<Identity> identity();
    Task<void> send(
        QString name, std::optional<QString> route, std::optional<QString> status, AnalyticsTrackOptions options);

    std::shared_ptr<BrellowApi> api_;
    FrameLog log_;
    bool enabled_ = false;
    AnalyticsContextReader context_;
    AnalyticsUserIdReader userId_;
    std::shared_ptr<InstallIdSource> installIds_;
    AppInfoReader appInfo_;
    std::shared_ptr<Clock> clock_;
    QString sessionId_;
    std::optional<QString> lastScreenViewPath_;
    std::optional<Identity> identity_;
};

// Seams for what the service reads at the moment of an event. Until the post scope and the
// sign-in state wire them, they answer an empty context and no user.
extern const Provider<AnalyticsContextReader> analyticsContextReaderProvider;
extern const Provider<AnalyticsUserIdReader> analyticsUserIdReaderProvider;

// The application's one AnalyticsService; the disabled instance while the logger is not set up.
extern const Provider<std::shared_ptr<AnalyticsService>> analyticsServiceProvider;

// The backend's usage summary of the last so many days (0: all time; none: the backend's
// default), cached per key until the entry is refreshed.
extern const FutureProviderFamily<Json, std::optional<int>> analyticsSummaryProvider;

} // namespace corvanta
