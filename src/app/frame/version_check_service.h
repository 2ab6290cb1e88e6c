#pragma once

#include "core/instant.h"
#include "core/iso_date_time.h"
#include "core/json.h"
#include "core/task.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

class HttpClient;
class PreferencesStore;

enum class VersionUpdateRequirement { none, optional, mandatory };

// "none", "optional" or "mandatory", as written to the log.
QString versionUpdateRequirementName(VersionUpdateRequirement requirement);

// The backend's version policy; every member of the answer is optional.
struct VersionPolicy {
    bool enabled = false;
    std::optional<QString> latestVersion;
    std::optional<QString> minimumSupportedVersion;
    std::optional<QString> updateUrl;
    std::optional<QString> optionalUpdateMessage;
    std::optional<QString> mandatoryUpdateMessage;

    static VersionPolicy fromJson(const Json& map);
};

struct VersionCheckResult {
    VersionUpdateRequirement requirement = VersionUpdateRequirement::none;
    QString currentVersion;
    std::optional<QString> latestVersion;
    std::optional<QString> minimumSupportedVersion;
    std::optional<QString> updateUrl;
    std::optional<QString> message;

    bool operator==(const VersionCheckResult&) const = default;
};

// A version as its numeric pieces ("1.4.2+17" → 1, 4, 2), kept as digit texts without
// leading zeros so that pieces of any length compare correctly; nullopt when unreadable.
using ParsedVersion = QStringList;
std::optional<ParsedVersion> parseVersion(const QString& text);
// Negative, zero or positive; a missing piece counts as 0 (1.2 equals 1.2.0).
int compareVersions(const ParsedVersion& a, const ParsedVersion& b);

class VersionCheckService {
public:
    // `client` is the plain (non-authorising) client.
    VersionCheckService(
        QString apiBaseUrl, std::shared_ptr<HttpClient> client, std::function<QString()> readCurrentVersion);

    // Fails when the request fails or the body is not valid JSON.
    Task<VersionCheckResult> checkForUpdate() const;
    QUrl policyUrl() const;

    static constexpr const char* kPolicyPath = "/app/version-policy";

private:
    QString baseUrl_;
    std::shared_ptr<HttpClient> client_;
    std::function<QString()> readCurrentVersion_;
};

// Whether the update prompt is due, and the 7-day snooze of an optional update.
class VersionPromptGate {
public:
    static constexpr std::int64_t kDefaultSnoozeSeconds = 7 * 24 * 60 * 60;
    static inline const QString kSnoozedVersionKey = QStringLiteral("version_prompt.optional.snoozed_version");
    static inline const QString kSnoozedUntilKey = QStringLiteral("version_prompt.optional.snoozed_until");

    explicit VersionPromptGate(
        std::shared_ptr<Clock> clock = nullptr, std::int64_t snoozeSeconds = kDefaultSnoozeSeconds);

    bool shouldPrompt(const PreferencesStore& store, const VersionCheckResult& result) const;
    void markOptionalDismissed(PreferencesStore& store, const VersionCheckResult& result) const;

private:
    Instant now() const;
    std::shared_ptr<Clock> clock_;
    std::int64_t snoozeSeconds_;
};

// The running version as "<version>+<build>", or the version alone without a build number.
QString composeCurrentVersion(const QString& version, const QString& buildNumber);

} // namespace corvanta
