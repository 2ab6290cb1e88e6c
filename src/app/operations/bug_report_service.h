#pragma once

#include "core/instant.h"
#include "core/json.h"
#include "core/registry.h"
#include "core/task.h"
#include "frame/frame_log.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

class AnalyticsService;
class AppInfo;
class BrellowApi;
class InstallIdSource;

enum class FeedbackCategory { bugReport, featureRequest };

// "bug_report", "feature_request".
QString feedbackCategoryWireValue(FeedbackCategory category);

// The largest screenshot a report carries; checked before anything is encoded.
inline constexpr qint64 kMaxBugReportScreenshotBytes = 2'097'152;

struct BugReportAttachment {
    QString fileName;
    QString mimeType;
    QByteArray bytes;

    qint64 byteLength() const { return bytes.size(); }
    // {"filename", "mime_type", "data_base64"}.
    Json toPayload() const;

    bool operator==(const BugReportAttachment&) const = default;
};

// What the bug-report dialog hands to its submit action.
struct BugReportDraft {
    QString message;
    QString expectedBehavior;
    std::optional<BugReportAttachment> attachment;
};

// What the feature-request dialog hands to its submit action.
struct FeatureRequestDraft {
    QString message;
    std::optional<BugReportAttachment> attachment;
};

struct BugReportReceipt {
    QString reportId;

    bool operator==(const BugReportReceipt&) const = default;
};

using OptionalTextReader = std::function<std::optional<QString>()>;

// Sends one feedback report with the app's version, the device, the install and session
// identifiers and the active project and post; logs and records the outcome.
class BugReportService {
public:
    struct Logger {
        FrameLog lines;
        QString filePath;
    };
    struct Deps {
        std::shared_ptr<BrellowApi> api;
        std::shared_ptr<AnalyticsService> analytics; // may be null
        std::optional<Logger> logger;
        OptionalTextReader userId;
        OptionalTextReader userEmail;
        OptionalTextReader userDisplayName;
        OptionalTextReader activeProjectId;
        OptionalTextReader activePostId;
        std::shared_ptr<InstallIdSource> installIds;
        // The platform's package information; may throw.
        std::function<const AppInfo&()> appInfo;
        // The operating system's version as the platform reports it.
        std::function<QString()> osVersion;
        std::shared_ptr<const Clock> clock;
    };

    explicit BugReportService(Deps deps);

    const QString& sessionId() const { return sessionId_; }

    // Fails with a state error for a blank message or an oversize attachment before anything
    // is sent; a sending failure is logged, recorded and rethrown.
    Task<BugReportReceipt> submit(FeedbackCategory category, QString message, QString route,
        std::optional<BugReportAttachment> attachment, std::optional<QString> expectedBehavior = std::nullopt);

private:
    Task<Json> buildPayload(FeedbackCategory category, const QString& message, const QString& route,
        const std::optional<BugReportAttachment>& attachment, const QString& expectedBehavior);
    Task<Json> buildMetadata();
    QString readAppVersion() const;
    Task<void> trackOutcome(QString route, QString status, Json properties);

    Deps deps_;
    QString sessionId_;
};

extern const Provider<std::shared_ptr<BugReportService>> bugReportServiceProvider;

// The OS version Qt reports, for "os_version".
QString currentOsVersion();

} // namespace corvanta
