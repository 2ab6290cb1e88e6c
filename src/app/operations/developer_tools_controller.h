#pragma once

#include "core/busy_guard.h"
#include "core/instant.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/network/blog_feed_api_key.h"
#include "data/network/integration_status.h"
#include "frame/frame_log.h"
#include "logging/log_display_tail.h"
#include "operations/developer_tools_rules.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta {

struct AuthState;

// May the signed-in user manage website feed keys: signed in, and not through the admin route.
bool canManageWebsiteKeys(const AuthState& state);

// The developer tools page's state and actions. Dialogs, the clipboard and messages come in
// as functions; the created token only passes through to its dialog and is never kept.
class DeveloperToolsController : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::shared_ptr<const Clock> clock;
        // First day, initial day, last day; none when cancelled.
        std::function<Task<std::optional<QDate>>(QDate, QDate, QDate)> pickDate;
        // Completes when the token dialog closes.
        std::function<Task<void>(QString token)> showToken;
        // True only for "Revoke".
        std::function<Task<bool>(QString title, QString text)> confirmRevoke;
        std::function<void(const LogDisplayTail& tail)> showLogs;
        std::function<void(const QString& text)> copyText;
        std::function<void(const QString& text)> showMessage;
        // A failure, shown ahead of ordinary messages; tellFailure uses showMessage where none is given.
        std::function<void(const QString& text)> showFailure;
        FrameLog log;
        // The resolved log file path.
        std::function<QString()> logFilePath;
    };

    DeveloperToolsController(ProviderContainer& ref, Deps deps, QObject* parent = nullptr);
    ~DeveloperToolsController() override;

    // Website feed keys.
    const QString& nameText() const { return name_; }
    const QString& originsText() const { return origins_; }
    void setNameText(const QString& text) { name_ = text; }
    void setOriginsText(const QString& text) { origins_ = text; }
    bool canManageKeys() const;
    const std::vector<BlogFeedApiKey>& keys() const { return keys_; }
    bool keysLoading() const { return keysLoading_; }
    bool keysLoaded() const { return keysLoaded_; }
    bool creatingKey() const { return creating_.isBusy(); }
    const std::optional<QString>& keyError() const { return keyError_; }
    const std::optional<QString>& revokingKeyId() const { return revokingId_; }
    const std::optional<Instant>& chosenExpiry() const { return expiry_; }
    // "No expiration" or "Expires 2025-03-07 23:59".
    QString expiryChipText() const;
    bool canRevoke(const BlogFeedApiKey& key) const;

    Task<void> loadKeys();
    Task<void> createKey();
    Task<void> pickExpiry();
    void clearExpiry();
    Task<void> revokeKey(BlogFeedApiKey key);
    void copyPrefix(const BlogFeedApiKey& key);

    // Debug logs.
    bool debugEnabled() const { return debugEnabled_; }
    bool debugLoading() const { return debugLoading_; }
    Task<void> setDebugEnabled(bool enabled);
    QString logFilePath() const;
    void copyLogPath();
    void showLogs();

    // Diagnostics.
    DiagnosticsCounts counts() const { return counts_; }
    bool syncing() const { return syncing_; }
    const std::optional<SyncSummary>& lastSummary() const { return lastSummary_; }
    const std::optional<QString>& lastSyncError() const { return lastError_; }
    const std::optional<Instant>& lastRunAt() const { return lastRunAt_; }
    const std::vector<SyncRunEntry>& runs() const { return runs_; }
    Task<void> runSync();
    void copySyncRuns();
    void copyDiagnosticsJson();

    // Integrations.
    const AsyncValue<std::vector<IntegrationStatusItem>>& integrations() const { return integrations_; }
    void refreshIntegrations();

signals:
    void changed();
    // The two text fields were emptied by a created key.
    void formCleared();

private:
    void watchCounts();

    QPointer<ProviderContainer> ref_;
    Deps deps_;
    QString name_;
    QString origins_;
    std::vector<SyncRunEntry> runs_;
    std::optional<Instant> expiry_;
    std::vector<BlogFeedApiKey> keys_;
    bool keysLoading_ = false;
    bool keysLoaded_ = false;
    BusyGuard creating_;
    std::optional<QString> keyError_;
    std::optional<QString> revokingId_;
    bool debugEnabled_ = false;
    bool debugLoading_ = true;
    bool syncing_ = false;
    std::optional<SyncSummary> lastSummary_;
    std::optional<QString> lastError_;
    std::optional<Instant> lastRunAt_;
    DiagnosticsCounts counts_;
    AsyncValue<std::vector<IntegrationStatusItem>> integrations_ =
        AsyncValue<std::vector<IntegrationStatusItem>>::loading();
    std::vector<Subscription> subscriptions_;
};

} // namespace corvanta
